// qpst.areas as the sysop writes it: the entries taken, the lines refused
// with their number and reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ownfiles/echoareas.h"
#include "tests/support/fakes.h"

namespace qp::test {
namespace {

// Zone, net, node and point. A point of 0 is left out where the address is written, so this one
// stands in the texts below as 3:4600/17.
const netaddr address{3, 4600, 17, 0};
const std::string netpath = "/srv/ftn/netmail/";  // as qpst.cfg gives it
const std::string mailpath = "/srv/tidewell/mail/";
// Constants at namespace scope are initialised in the order they stand in the file, so both paths
// must stay above this line that uses them.
const configdirs config{netpath, mailpath};

// A disk on which nothing is found, so that directories are told apart by
// their full paths alone, whatever the test's machine holds.
struct nothingfound final : relaydisk {
    // What is not overridden here stays with relaydisk over the system's own disk; only the answer
    // to identify is fixed.
    nothingfound() : relaydisk(os::hostsystem().disk) {}
    std::optional<os::Identity> identify(const std::string&) override { return std::nullopt; }
};

// A text that parseareas must take, with what it must give: the areas in the order of their lines,
// and an empty origin where the text has no origin line.
struct goodcase {
    const char* what;
    std::string text;
    std::vector<echoarea> areas;
    std::string origin;
};

// Each text is parsed into a fresh echoareas, and its boards, directories and origin are compared
// with the case's. The akas are not looked at here; AkaLines does that.
TEST(EchoAreas, GoodFiles) {
    // The origin line without its text is 23 characters: 11 for " * Origin: " and 12 for the blank
    // and the address in brackets. That leaves 79 - 23 = 56 for the text, the longest that is
    // still taken.
    const std::string fits(79 - std::string(" * Origin:  (3:4600/17)").size(), 'x');
    // Blanks around a value are dropped and those inside it kept, so "origin   Tidewell  BBS,
    // Harbour  " gives "Tidewell  BBS, Harbour". A directory comes back as it was written, its
    // last separator included, and a # starts a comment only where it is the first thing on a
    // line.
    const goodcase cases[] = {
        {"empty file", "", {}, ""},
        {"comments and blank lines only", "# areas\n\n   \n\t# indented comment\n", {}, ""},
        {"an origin alone", "origin Tidewell BBS\n", {}, "Tidewell BBS"},
        {"one area", "origin Tidewell BBS\n2 /srv/echo/tide\n", {{2, "/srv/echo/tide"}}, "Tidewell BBS"},
        {"origin after the areas, blanks inside kept",
         "2\t/srv/echo/tide chat/\n200   C:\\Echo Mail\\Local  \norigin   Tidewell  BBS, Harbour  \n",
         {{2, "/srv/echo/tide chat/"}, {200, "C:\\Echo Mail\\Local"}},
         "Tidewell  BBS, Harbour"},
        {"DOS line ends, no line end at the last line",
         "origin T\r\n# x\r\n7 /e/seven\r\n12 /e/twelve",
         {{7, "/e/seven"}, {12, "/e/twelve"}},
         "T"},
        {"the keyword in any letter case", "ORIGIN T\n3 /e\n", {{3, "/e"}}, "T"},
        {"an origin line of exactly 79 characters", "origin " + fits + "\n2 /e\n", {{2, "/e"}}, fits},
        {"leading zeros in a board number", "origin T\n002 /e\n", {{2, "/e"}}, "T"},
        {"a comment sign inside a directory", "origin T\n2 /e/#tide\n", {{2, "/e/#tide"}}, "T"},
    };
    for (const goodcase& c : cases) {
        SCOPED_TRACE(c.what);
        echoareas got;
        // No line has this number, so a message that shows -1 tells that parseareas set none.
        int line = -1;
        std::string what;
        nothingfound disk;
        // ASSERT leaves the whole test at the first text refused, as the comparisons below mean
        // nothing without a result; the cases after it are then not run.
        ASSERT_TRUE(parseareas(c.text, address, {}, disk, config, got, line, what)) << "line " << line << ": " << what;
        // The loop indexes got.areas by the expected count, so a shorter result has to stop the
        // test here before it is read past its end.
        ASSERT_EQ(got.areas.size(), c.areas.size());
        for (std::size_t i = 0; i < c.areas.size(); ++i) {
            EXPECT_EQ(got.areas[i].board, c.areas[i].board);
            EXPECT_EQ(got.areas[i].directory, c.areas[i].directory);
        }
        EXPECT_EQ(got.origin, c.origin);
    }
}

struct badcase {
    const char* what;
    std::string text;
    int line;
    std::string reason;  // a part of what the refusal says
};

// The file is refused at the line, for a reason of which c.reason is a part.
void expectrefused(const badcase& c, const std::vector<netaddr>& akas) {
    SCOPED_TRACE(c.what);
    echoareas got;
    // The cases count from 1, so a refusal that leaves the line unset fails the comparison below.
    int line = -1;
    std::string what;
    nothingfound disk;
    EXPECT_FALSE(parseareas(c.text, address, akas, disk, config, got, line, what));
    EXPECT_EQ(line, c.line);
    // The search takes a part of the message, so a case can give just the words that tell its
    // reason from the others. An empty reason would match whatever was said.
    EXPECT_NE(what.find(c.reason), std::string::npos) << what;
}

TEST(EchoAreas, RefusedFiles) {
    // One more than fits, so 57 characters: the origin line would be 80 long, and the refusal must
    // ask for 1 less.
    const std::string toolong(79 - std::string(" * Origin:  (3:4600/17)").size() + 1, 'x');
    // The board of twenty nines is more than 64 bits hold, so it checks that a number too large is
    // refused and does not wrap round to a valid board.
    const badcase cases[] = {
        {"board 0", "origin T\n0 /e\n", 2, "board 0 is out of range"},
        {"board 201", "origin T\n201 /e\n", 2, "board 201 is out of range"},
        {"a board number of many digits", "origin T\n# c\n99999999999999999999 /e\n", 3, "out of range"},
        {"board 1, the netmail board", "origin T\n1 /srv/net\n", 2, "board 1 is the netmail board"},
        {"board 1 with leading zeros", "origin T\n001 /srv/net\n", 2, "board 1 is the netmail board"},
        {"a board given twice", "origin T\n2 /e/a\n3 /e/b\n2 /e/c\n", 4,
         "board 2 is given twice (the first is on line 2)"},
        {"a directory given twice", "origin T\n2 /e/a\n3 /e/a\n", 3, "the directory /e/a is given twice"},
        {"a directory given twice, once with its separator", "origin T\n2 /e/a/\n3 /e/a\n", 3, "given twice"},
        {"areas without an origin", "# areas\n2 /e/a\n3 /e/b\n", 2, "there is no origin line"},
        {"an origin one character too long", "2 /e\norigin " + toolong + "\n", 2, "shorten the text by 1"},
        {"an origin without text", "origin   \n2 /e\n", 1, "the origin has no text"},
        {"two origins", "origin A\n2 /e\norigin B\n", 3, "a second origin (the first is on line 1)"},
        {"a board without a directory", "origin T\n2   \n", 2, "board 2 has no directory"},
        {"a board number run into its directory", "origin T\n2/e\n", 2, "neither BOARD DIRECTORY nor origin TEXT"},
        {"an unknown keyword", "origin T\narea 2 /e\n", 2, "neither BOARD DIRECTORY nor origin TEXT"},
        {"a keyword that only begins with origin", "originals T\n2 /e\n", 1, "neither"},
        {"a negative board", "origin T\n-2 /e\n", 2, "neither"},
        {"the netmail directory", "origin T\n2 /srv/ftn/netmail\n", 2, "is the netmail directory of qpst.cfg:"},
        {"the netmail directory by another way", "origin T\n2 /srv/ftn/x/../netmail\n", 2,
         "the directory /srv/ftn/x/../netmail is the netmail directory of qpst.cfg, as /srv/ftn/netmail/: an echo "
         "area needs a directory of its own"},
        {"the mail directory", "origin T\n2 /srv/tidewell/./mail\n", 2,
         "the directory /srv/tidewell/./mail is the mail directory of qpst.cfg, as /srv/tidewell/mail/:"},
        {"a directory given twice by two ways", "origin T\n2 /e/a\n3 /e//a/.\n", 3,
         "the directory /e//a/. is given twice (the first is on line 2, as /e/a)"},
    };
    for (const badcase& c : cases) expectrefused(c, {});
}

// aka BOARD ADDRESS: the address an area's posts go out from, one of the
// board's; the line may stand before or after its area's.
TEST(EchoAreas, AkaLines) {
    // The main address goes to parseareas on its own and is not in this list, yet an aka line may
    // name it too. The last aka is there for its length, which the origin limit below needs.
    const std::vector<netaddr> akas = {{21, 1, 100, 0}, {92, 1, 1, 0}, {21, 12345, 12345, 0}};
    // The word aka counts as a keyword only at the start of a line: "2 aka 21:1/100" is board 2
    // with the directory "aka 21:1/100", and so has no aka.
    const struct {
        const char* what;
        std::string text;
        std::vector<std::optional<std::string>> akaof;  // of each area, in order
    } good[] = {
        {"after its area", "origin T\n2 /e\n3 /f\naka 3 21:1/100\n", {std::nullopt, "21:1/100"}},
        {"before its area, in capitals", "origin T\nAKA\t2   92:1/1  \n2 /e\n", {"92:1/1"}},
        {"the main address", "origin T\n2 /e\naka 2 3:4600/17\n", {"3:4600/17"}},
        {"a directory that begins with the word", "origin T\n2 aka 21:1/100\n", {std::nullopt}},
    };
    for (const auto& c : good) {
        SCOPED_TRACE(c.what);
        echoareas got;
        int line = -1;
        std::string what;
        nothingfound disk;
        ASSERT_TRUE(parseareas(c.text, address, akas, disk, config, got, line, what)) << line << ": " << what;
        ASSERT_EQ(got.areas.size(), c.akaof.size());
        // The aka is compared as text, with nullopt for none, so an aka missing, one too many and
        // a wrong address each fail and are shown readably.
        for (std::size_t i = 0; i < c.akaof.size(); ++i)
            EXPECT_EQ(got.areas[i].aka ? std::optional<std::string>(addresstext(*got.areas[i].aka)) : std::nullopt,
                      c.akaof[i])
                << i;
    }
    const std::string fits(79 - std::string(" * Origin:  (3:4600/17)").size(), 'x');
    const badcase bad[] = {
        {"an address not the board's", "origin T\n2 /e\naka 2 21:1/101\n", 3,
         "the aka 21:1/101 is none of the board's addresses (3:4600/17, 21:1/100, 92:1/1 or 21:12345/12345): give it "
         "with --aka, or "
         "mend the line"},
        {"no address", "origin T\n2 /e\naka 2\n", 3, "it is not aka BOARD ADDRESS"},
        {"no board", "origin T\n2 /e\naka 21:1/100\n", 3, "it is not aka BOARD ADDRESS"},
        {"text after the address", "origin T\n2 /e\naka 2 21:1/100 zone 21\n", 3,
         "the aka 21:1/100 zone 21 is no address: \" zone 21\" follows it"},
        {"a board without an area", "origin T\n2 /e\naka 3 21:1/100\n", 3, "board 3 is no area of the file"},
        {"two akas for a board", "origin T\n2 /e\naka 2 21:1/100\naka 2 92:1/1\n", 4,
         "board 2 has an aka already (on line 3)"},
        {"an origin that fits the main address alone", "origin " + fits + "\n2 /e\naka 2 21:12345/12345\n", 3,
         "shorten the text by 5"},
        {"a keyword that only begins with aka", "origin T\nakas 2 21:1/100\n", 2,
         "neither BOARD DIRECTORY nor origin TEXT nor aka BOARD ADDRESS"},
    };
    // The same akas must go in here: the first reason lists them in this order after the main
    // address, and other cases need 21:1/100 to be one of the board's, or they would be refused
    // for a different reason.
    for (const badcase& c : bad) expectrefused(c, akas);
}

// The limit counts the address that the origin line carries: a point makes
// the line longer.
TEST(EchoAreas, OriginLimitCountsTheAddress) {
    // 56 characters of text again, which fill the line exactly for an address without a point.
    // There are no areas, so the limit holds for an origin alone too.
    const std::string text = "origin " + std::string(79 - std::string(" * Origin:  (3:4600/17)").size(), 'x') + "\n";
    echoareas got;
    int line = 0;
    std::string what;
    nothingfound disk;
    EXPECT_TRUE(parseareas(text, {3, 4600, 17, 0}, {}, disk, config, got, line, what)) << what;
    EXPECT_FALSE(parseareas(text, {3, 4600, 17, 1}, {}, disk, config, got, line, what));
    EXPECT_EQ(originline("Tidewell", "3:4600/17.1"), " * Origin: Tidewell (3:4600/17.1)");
}

// netmail BOARD: a board whose netmail is kept the standard way, with the
// aka its mail goes out from where an aka line gives one; refused where it
// cannot work.
TEST(EchoAreas, NetmailLines) {
    const std::vector<netaddr> akas = {{21, 1, 100, 0}};
    // The boards are expected in the order of their netmail lines; an aka line before them adds no
    // board and does not change that order.
    const struct {
        const char* what;
        std::string text;
        std::vector<int> boards;
        std::vector<std::optional<std::string>> akaof;  // of each netmail board, in order
    } good[] = {
        {"one board, no origin needed", "netmail 5\n", {5}, {std::nullopt}},
        {"board 1, and 200, in capitals", "NETMAIL 1\nnetmail\t200  \n", {1, 200}, {std::nullopt, std::nullopt}},
        {"beside echo areas, an aka before its line",
         "origin T\n2 /e\naka 7 21:1/100\nnetmail 7\nnetmail 8\n",
         {7, 8},
         {"21:1/100", std::nullopt}},
    };
    for (const auto& c : good) {
        SCOPED_TRACE(c.what);
        echoareas got;
        int line = -1;
        std::string what;
        nothingfound disk;
        ASSERT_TRUE(parseareas(c.text, address, akas, disk, config, got, line, what)) << line << ": " << what;
        ASSERT_EQ(got.netmail.size(), c.boards.size());
        for (std::size_t i = 0; i < c.boards.size(); ++i) {
            EXPECT_EQ(got.netmail[i].board, c.boards[i]);
            EXPECT_EQ(got.netmail[i].aka ? std::optional<std::string>(addresstext(*got.netmail[i].aka)) : std::nullopt,
                      c.akaof[i])
                << i;
            // The addresses are compared, not the contents: standardnetmail must point into got
            // itself, so its result is good only while got.netmail is left unchanged.
            EXPECT_EQ(standardnetmail(got, c.boards[i]), &got.netmail[i]);
        }
        // This reads the boards from the bare text, without addresses, disk or directories, and
        // must agree with what the full parse found.
        EXPECT_EQ(netmailboardsnamed(c.text), c.boards);
    }
    const badcase bad[] = {
        {"board 0", "netmail 0\n", 1, "board 0 is out of range: a netmail board is a board from 1 to 200"},
        {"board 201", "# n\nnetmail 201\n", 2, "board 201 is out of range"},
        {"many digits", "netmail 00000000000000000005\n", 1, "is out of range"},
        {"no board", "netmail\n", 1, "it is not netmail BOARD"},
        {"text after the board", "netmail 5 /srv/net\n", 1, "it is not netmail BOARD"},
        {"given twice", "netmail 5\nnetmail 6\nnetmail 005\n", 3, "board 5 is given twice (the first is on line 1)"},
        {"an echo area too, the area first", "origin T\n5 /e\nnetmail 5\n", 3,
         "board 5 is an echo area (on line 2) and a netmail board (on line 3): a board is one or the other"},
        {"an echo area too, the netmail line first", "netmail 5\norigin T\n5 /e\n", 3, "board 5 is an echo area"},
        {"an aka of no area nor netmail board", "netmail 5\naka 6 21:1/100\n", 2,
         "board 6 is no area of the file: an aka names the board of an area line or of a netmail line"},
        {"an aka that is none of ours", "netmail 5\naka 5 21:1/101\n", 2, "the aka 21:1/101 is none of the board's"},
    };
    for (const badcase& c : bad) expectrefused(c, akas);
}

// Netmail that came in goes into the netmail board of the address it came
// to, or of its zone; else into the first without an aka; else the first.
TEST(EchoAreas, NetmailBoardOfAnAddress) {
    const netaddr main{3, 4600, 17, 0};
    const std::vector<netaddr> akas = {{21, 1, 100, 0}, {21, 2, 2, 0}};
    echoareas none, mixed, akasonly;
    // Board 5, the one without an aka, stands second on purpose: a choice of it can then be told
    // from a choice of the first board, 6.
    mixed.netmail = {{6, netaddr{21, 1, 100, 0}}, {5}, {7, netaddr{3, 4600, 17, 0}}};
    akasonly.netmail = {{6, netaddr{21, 1, 100, 0}}, {7, netaddr{3, 4600, 17, 0}}};
    // Without netmail lines the answer is board 1.
    EXPECT_EQ(netmailboardfor(none, {21, 2, 2, 0}, main, akas), 1);
    EXPECT_EQ(netmailboardfor(mixed, {21, 1, 100, 0}, main, akas), 6);
    EXPECT_EQ(netmailboardfor(mixed, {3, 4600, 17, 0}, main, akas), 7);
    EXPECT_EQ(netmailboardfor(mixed, {21, 2, 2, 0}, main, akas), 6);  // the board of its zone's address
    // No board has an address in zone 92 and none is without an aka, so the last rule gives the
    // first board, 6.
    EXPECT_EQ(netmailboardfor(akasonly, {92, 1, 1, 0}, main, {{92, 1, 1, 0}}), 6);
    // With board 7 gone nothing is left in zone 3, so mail to the main address falls to board 5,
    // which has no aka, and not to board 6, which stands before it.
    mixed.netmail.pop_back();
    EXPECT_EQ(netmailboardfor(mixed, {3, 4600, 17, 0}, main, akas), 5);
}

}  // namespace
}  // namespace qp::test
