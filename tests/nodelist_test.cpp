// A nodelist named in qpst.areas: netmail to a node it lacks (or lists as
// Down) is not sent; its writer gets a notice on board 1 from the sysop,
// and the letter is marked as a sent one.  A point goes where its boss is
// listed; echomail is never checked; a nodelist that cannot be read is
// said once, and netmail goes out without the check.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hudson/lpstring.h"
#include "ftn/nodelist.h"
#include "ownfiles/journalfile.h"
#include "fixture/hudson.h"
#include "tests/support/board.h"
#include "tests/support/fakes.h"
#include "tests/support/readerview.h"
#include "tests/support/runprog.h"
#include "viewer/qpstdump.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

// A small nodelist in FTS-5000's form: a zone, a region, a net with its
// host, hub, plain, private, held and down nodes, comments, CR LF line
// ends and a ^Z at its end, after which nothing counts.
const std::string smallnodelist = ";A Test nodelist for Friday, January 1, 2027 -- Day number 001 : 12345\r\n"
                                  ";\r\n"
                                  "Zone,2,Europe,Somewhere,Zone_Coordinator,-Unpublished-,300,CM\r\n"
                                  "Region,24,Germany,Somewhere,Region_Coordinator,49-0-0,300,CM\r\n"
                                  ",5,Region_Node,Somewhere,Someone,49-0-1,300,CM\r\n"
                                  "Host,250,Tidewell_Net,Somewhere,Net_Host,49-0-2,300,CM,IBN\r\n"
                                  "Hub,100,Hub_One,Somewhere,Hub_Sysop,49-0-3,300,CM\r\n"
                                  ",1,Uplink,Somewhere,Bob_Uplink,49-0-4,300,CM,IBN\r\n"
                                  "Pvt,7,Private,Somewhere,Pat_Private,-Unpublished-,300,\r\n"
                                  "Hold,8,Held,Somewhere,Hal_Held,49-0-5,300,\r\n"
                                  "Down,9,Down_Node,Somewhere,Dan_Down,49-0-6,300,\r\n"
                                  "Zone,3,Australasia,Somewhere,Zone_Coordinator,-Unpublished-,300,CM\r\n"
                                  "Host,4600,Aus_Net,Somewhere,Net_Host,61-0-0,300,CM\r\n"
                                  ",17,Our_Board,Somewhere,Sysop,61-0-1,300,CM\r\n"
                                  "\x1a"
                                  ",99,After_The_End,Somewhere,Nobody,49-0-7,300,\r\n";

TEST(Nodelist, ListsWhatItsLinesSay) {
    nodelist nodes;
    // Handed in pieces that cut its lines anywhere, as a read does.
    for (std::size_t i = 0; i < smallnodelist.size(); i += 7) nodes.add(std::string_view(smallnodelist).substr(i, 7));
    nodes.end();
    const struct {
        netaddr at;
        nodelist::listing is;
    } cases[] = {
        {{2, 2, 0}, nodelist::listing::listed},       // Zone: zone 2, net 2, node 0
        {{2, 24, 0}, nodelist::listing::listed},      // Region: net 24, node 0
        {{2, 24, 5}, nodelist::listing::listed},      // a node of the region
        {{2, 250, 0}, nodelist::listing::listed},     // Host
        {{2, 250, 100}, nodelist::listing::listed},   // Hub
        {{2, 250, 1}, nodelist::listing::listed},     // plain
        {{2, 250, 1, 5}, nodelist::listing::listed},  // a point, by its boss
        {{2, 250, 7}, nodelist::listing::listed},     // Pvt
        {{2, 250, 8}, nodelist::listing::listed},     // Hold
        {{2, 250, 9}, nodelist::listing::down},       // Down
        {{2, 250, 2}, nodelist::listing::missing},    {{2, 250, 5}, nodelist::listing::missing},  // node 5 is of net 24
        {{2, 1, 1}, nodelist::listing::missing},       // a net the zone lacks
        {{1, 250, 1}, nodelist::listing::otherzone},   // a zone it has no Zone line for
        {{21, 1, 100}, nodelist::listing::otherzone},  // another network's
        {{3, 4600, 17}, nodelist::listing::listed},   {{3, 4600, 99}, nodelist::listing::missing},  // after the ^Z
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(addresstext(c.at));
        EXPECT_EQ(nodes.of(c.at), c.is);
    }
    EXPECT_EQ(nodes.size(), 12u);
}

std::string areaswith(const std::string& nodelistpath) { return "nodelist " + nodelistpath + "\n"; }

// A board whose qpst.areas names the nodelist beside it and carries board
// 2 into an echo area.
struct returnboard : board {
    std::string echo = dir / "echo";
    returnboard() {
        fs::create_directory(echo);
        writefile(dir / "nodelist.001", smallnodelist);
        writefile(dir / "qpst.areas", "2 " + echo + "\norigin Tidewell\n" + areaswith("nodelist.001"));
    }
};

// The notices on board 1 a run left: every header of board 1 from the
// sysop.
std::vector<msghdrs> notices(const boardfiles& f) {
    std::vector<msghdrs> got;
    for (const msghdrs& h : f.hdrs)
        if (h.board == 1 && fieldtext(h.whofrom) == "Sysop") got.push_back(h);
    return got;
}

TEST(Nodelist, ALetterToAnUnlistedNodeGoesBackToItsWriter) {
    returnboard b;
    base m;
    m.add(hdr().to("Bob Uplink @2:250/1").from("Ann Reader").subject("listed"), "to a listed node\r");
    m.add(hdr().to("Nobody @2:250/2").from("Ann Reader").subject("lost letter"), "to no node\r");
    m.add(hdr().to("Pat Point @2:250/1.5").from("Cy Writer").subject("to a point"), "to a point of a listed boss\r");
    m.add(hdr().to("Dan Down @2:250/9").from("Cy Writer").subject("to a down node"), "to a node that is down\r");
    m.add(hdr().board(2).attr(attrunsentechomail | attrlocal).to("All").from("Cy Writer").subject("a post"), "post\r");
    m.add(hdr().to("Ola Other @21:1/100").from("Cy Writer").subject("othernet"), "to another network\r");
    b.putboard(m);

    ran first = b.qpst({"3:4600/17"});
    EXPECT_EQ(first.status, 0) << first.out;
    EXPECT_EQ(b.netnames(), (std::vector<std::string>{"2.msg", "3.msg", "4.msg"})) << first.out;
    EXPECT_NE(b.netfile("2.msg").find("to a listed node"), std::string::npos);
    EXPECT_NE(b.netfile("3.msg").find("to a point of a listed boss"), std::string::npos);
    EXPECT_NE(b.netfile("4.msg").find("to another network"), std::string::npos) << "a zone the nodelist does not have";
    EXPECT_NE(
        first.out.find("\nNot sent: the message to Nobody @2:250/2 from Ann Reader\n2:250/2 is not in the nodelist "
                       "nodelist.001: the network has no such node, and the letter would be lost on its way\n"
                       "It went back to Ann Reader in a message on board 1, and is marked as exported\n"),
        std::string::npos)
        << first.out;
    EXPECT_NE(first.out.find("2:250/9 is listed as Down in the nodelist nodelist.001"), std::string::npos) << first.out;

    const boardfiles f = readboard(b.mail);
    EXPECT_EQ(inconsistency(f), "");
    // Every letter is marked: two sent, two gone back.
    for (const std::size_t i : {0u, 1u, 2u, 3u, 5u}) EXPECT_EQ(f.hdrs[i].msgattr, exported) << i;
    EXPECT_EQ(f.hdrs[4].msgattr & attrunsentechomail, 0) << "the post went out unchecked";
    EXPECT_EQ(listing(b.echo).size(), 1u);
    const std::vector<msghdrs> back = notices(f);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(fieldtext(back[0].whoto), "Ann Reader");
    EXPECT_EQ(fieldtext(back[0].subject), "Not sent: lost letter");
    EXPECT_NE(f.text(back[0]).find("Your letter to Nobody @2:250/2 of "), std::string::npos) << f.text(back[0]);
    EXPECT_NE(f.text(back[0]).find("2:250/2 is not in the nodelist nodelist.001"), std::string::npos);
    EXPECT_EQ(fieldtext(back[1].whoto), "Cy Writer");
    EXPECT_FALSE(fs::exists(b.mail + "/" + exportjournalname)) << "the journal is removed once all is durable";

    // Nothing goes again, and no second notice is written.
    ran second = b.qpst({"3:4600/17"});
    EXPECT_EQ(second.status, 0) << second.out;
    EXPECT_EQ(b.netnames(), (std::vector<std::string>{"2.msg", "3.msg", "4.msg"}));
    EXPECT_EQ(notices(readboard(b.mail)).size(), 2u);
    // A run of qpstin does not take a notice for mail to send either.
    EXPECT_EQ(readerfaults(b.mail), "");
}

// A base of msghdr.bbs and msgtxt.bbs alone (the index files and
// msginfo.bbs not made yet) gets its notice as qpstin would add a message,
// and reads whole after the run.
TEST(Nodelist, ABaseOfTwoFilesReadsWholeAfterTheNotice) {
    returnboard b;
    base m;
    m.add(hdr().to("Nobody @2:250/2").from("Ann Reader").subject("lost letter"), "to no node\r");
    m.add(hdr().to("Bob Uplink @2:250/1").from("Ann Reader").subject("listed"), "to a listed node\r");
    b.put(m);
    ran r = b.qpst({"3:4600/17"});
    EXPECT_EQ(r.status, 0) << r.out;
    const boardfiles f = readboard(b.mail);
    EXPECT_EQ(inconsistency(f), "");
    EXPECT_EQ(readerfaults(f), "");
    EXPECT_EQ(notices(f).size(), 1u);
}

TEST(Nodelist, ADryRunSaysWhatWouldHappenAndWritesNothing) {
    returnboard b;
    base m;
    m.add(hdr().to("Nobody @2:250/2").from("Ann Reader").subject("lost letter"), "to no node\r");
    b.putboard(m);
    const std::string before = b.snapshot();
    // qpstdump, beside qpst.areas, says the same.
    fakeconsole con;
    fakeclock clock;
    os::System sys{os::hostsystem().disk, con, clock};
    const std::string was = fs::current_path().string();
    fs::current_path(b.dir.path());
    qpstdump({"--base", b.mail}, sys);
    fs::current_path(was);
    EXPECT_NE(
        con.shown.find("Ann Reader -> Nobody @2:250/2: lost letter [netmail that goes back to its writer: 2:250/2 "
                       "is not in the nodelist nodelist.001"),
        std::string::npos)
        << con.shown;
    ran dry = b.qpst({"-n", "3:4600/17"});
    EXPECT_EQ(dry.status, 0) << dry.out;
    EXPECT_NE(dry.out.find("Would not be sent: 2:250/2 is not in the nodelist nodelist.001"), std::string::npos)
        << dry.out;
    EXPECT_NE(dry.out.find("It would go back to Ann Reader in a message on board 1\n"), std::string::npos) << dry.out;
    EXPECT_EQ(b.snapshot(), before);
}

TEST(Nodelist, ANodelistThatCannotBeReadIsSaidOnceAndHoldsNothingBack) {
    returnboard b;
    writefile(b.dir / "qpst.areas", areaswith("nodelist.999"));  // and no echo area
    base m;
    m.add(hdr().to("Nobody @2:250/2").from("Ann Reader").subject("first"), "one\r");
    b.putboard(m);
    ran first = b.qpst({"-q", "3:4600/17"});
    EXPECT_EQ(first.status, 1) << first.out;
    EXPECT_NE(first.out.find("\nCannot read the nodelist "), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("netmail goes out without the check"), std::string::npos) << first.out;
    EXPECT_EQ(b.netnames(), std::vector<std::string>{"2.msg"});

    // Said once: a run without netmail keeps it said, and the next letter
    // goes out quietly.
    ran idle = b.qpst({"-q", "3:4600/17"});
    EXPECT_EQ(idle.status, 0) << idle.out;
    EXPECT_EQ(idle.out.find("nodelist"), std::string::npos) << idle.out;
    base more;
    more.add(hdr().to("Nobody @2:250/2").from("Ann Reader").subject("first").attr(exported), "one\r");
    more.add(hdr().to("Nobody @2:250/3").from("Ann Reader").subject("second"), "two\r");
    b.putboard(more);
    ran second = b.qpst({"-q", "3:4600/17"});
    EXPECT_EQ(second.status, 0) << second.out;
    EXPECT_EQ(second.out.find("nodelist"), std::string::npos) << second.out;
    EXPECT_EQ(b.netnames(), (std::vector<std::string>{"2.msg", "3.msg"}));

    // Once it can be read, the check is back.
    writefile(b.dir / "nodelist.999", smallnodelist);
    base third;
    third.add(hdr().to("Nobody @2:250/4").from("Ann Reader").subject("third"), "three\r");
    b.putboard(third);
    ran checked = b.qpst({"-q", "3:4600/17"});
    EXPECT_EQ(checked.status, 0) << checked.out;
    EXPECT_EQ(b.netnames(), (std::vector<std::string>{"2.msg", "3.msg"}));
    EXPECT_EQ(notices(readboard(b.mail)).size(), 1u);
}

}  // namespace
}  // namespace qp::test
