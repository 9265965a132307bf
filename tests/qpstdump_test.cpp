// qpstdump: a netmail file and a message base shown as the sysop reads them,
// and its answers to a wrong command line or a file it cannot show.
#include <gtest/gtest.h>

#include "fixture/hudson.h"
#include "fixture/storedmsg.h"
#include "tests/support/fakes.h"
#include "tests/support/inprocess.h"
#include "hudson/outgoing.h"
#include "viewer/qpstdump.h"

namespace qp::test {
namespace {

// Runs qpstdump inside the test process: the constructor does the whole run on the real disk, with
// a fake console and a fake clock, so a test lays out its files first, then builds a dumprun and
// reads con.shown and status. The tests expect three statuses: 0 when what was asked for was
// shown, 1 when a file or base could not be, 2 for a wrong command line. The initial -1 matches
// none of them.
struct dumprun {
    fakeconsole con;
    fakeclock clock;
    int status = -1;
    explicit dumprun(const std::vector<std::string>& args) {
        os::System sys{os::hostsystem().disk, con, clock};
        status = qpstdump(args, sys);
    }
};

TEST(QpstdumpFile, ShowsHeaderAttributesControlLinesAndTextInUtf8) {
    tempdir dir;
    storedfile f;
    f.from = "J\x81rgen M\x94ller";  // CP437 u and o umlaut
    f.subject = "Stra\xe1"
                "e";  // CP437 sharp s
    f.controllines = "\x01INTL 3:4600/17 2:250/1\r\x01MSGID: 2:250/1 6a3f0c21\r";
    f.body = "First line\r\rLast \x9b line\r";  // CP437 0x9B is a cent sign, not a control
    writefile(dir / "2.msg", f.bytes());
    dumprun r({dir / "2.msg"});
    EXPECT_EQ(r.status, 0);
    const std::string& out = r.con.shown;
    EXPECT_NE(out.find("From:       J\u00fcrgen M\u00f6ller, net 250 node 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("To:         Sysop One, net 4600 node 17\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Subject:    Stra\u00dfe\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Date:       22 Dec 26  14:05:00\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Attributes: Private Sent Hold (0x0209)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Control:    INTL 3:4600/17 2:250/1\n  Control:    MSGID: 2:250/1 6a3f0c21\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Text:\n  | First line\n  | \n  | Last \u00a2 line\n"), std::string::npos) << out;
    // Control lines are not text, and no raw SOH reaches the terminal.
    EXPECT_EQ(out.find("| \x01"), std::string::npos) << out;
    EXPECT_EQ(out.find('\x01'), std::string::npos) << out;
}

TEST(QpstdumpFile, AttributeWordsByName) {
    // Names are listed from the lowest bit up, whatever their number: 0x8082 is 0x0002 Crash,
    // 0x0080 KillSent and 0x8000 FileUpdateRequest. A word with no bits set reads "none" rather
    // than an empty string.
    struct attrcase {
        std::uint16_t word;
        const char* names;
    } cases[] = {
        {0x0000, "none"},
        {0x0301, "Private Local Hold"},
        {0x0004, "Received"},
        {0x0400, "0x0400"},  // a bit with no name
        {0x8082, "Crash KillSent FileUpdateRequest"},
    };
    for (const auto& c : cases) EXPECT_EQ(attributenames(c.word), c.names) << std::hex << c.word;
}

TEST(QpstdumpFile, FilesItCannotShowFailButTheOthersAreShown) {
    tempdir dir;
    writefile(dir / "3.msg", std::string(100, 'x'));
    storedfile f;
    writefile(dir / "2.msg", f.bytes());
    dumprun r({dir / "missing.msg", dir / "3.msg", dir / "2.msg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.con.shown.find("cannot read " + (dir / "missing.msg") + ": "), std::string::npos) << r.con.shown;
    EXPECT_NE(
        r.con.shown.find((dir / "3.msg") + " is not a netmail file: it is shorter than a header (100 of 190 bytes)"),
        std::string::npos)
        << r.con.shown;
    EXPECT_NE(r.con.shown.find("Subject:    Re: Routing for zone 2"), std::string::npos) << r.con.shown;
}

// A file that opens but whose read fails is said as one that cannot be
// opened, and nothing of it is shown.
TEST(QpstdumpFile, FileWhoseReadFailsIsSaid) {
    tempdir dir;
    writefile(dir / "2.msg", storedfile().bytes());
    failingdisk disk(os::hostsystem().disk);
    disk.failing = failcall::read;
    disk.only = dir / "2.msg";
    fakeconsole con;
    fakeclock clock;
    os::System sys{disk, con, clock};
    EXPECT_EQ(qpstdump({dir / "2.msg"}, sys), 1);
    EXPECT_TRUE(disk.tripped());
    EXPECT_EQ(con.shown, "qpstdump: cannot read " + (dir / "2.msg") + ": " + disk.reason.text + "\n");
}

// Each message with its state in words, from its attribute bits and its
// board; netmail waits to go out exactly where qpst would take it.
TEST(QpstdumpBase, ListsEachMessageWithItsState) {
    struct staterow {
        hdr h;
        const char* line;
    } rows[] = {
        {hdr().to("Bob @2:250/1").from("Sysop").subject("Out").date("12-20-26").time("09:15").attr(0x49),
         "    1     1  12-20-26 09:15  Sysop -> Bob @2:250/1: Out [exported]\n"},
        {hdr().board(2).to("All").from("Ann").subject("Echo").date("12-21-26").time("10:00").attr(0x60),
         "    2     2  12-21-26 10:00  Ann -> All: Echo [echomail waiting to go out]\n"},
        {hdr().to("Sysop").from("Bob Uplink").subject("Re: Out").date("12-22-26").time("11:30").attr(0x0c),
         "    3     1  12-22-26 11:30  Bob Uplink -> Sysop: Re: Out [received, private]\n"},
        {hdr().to("Gone").from("M\x81ller").subject("Old").date("12-01-26").time("08:00").attr(0x01),
         "    4     1  12-01-26 08:00  M\u00fcller -> Gone: Old [deleted]\n"},
        {hdr().to("Carl @1:2/3").from("Sysop").subject("Waiting").date("12-23-26").time("12:00").attr(0x4e),
         "    5     1  12-23-26 12:00  Sysop -> Carl @1:2/3: Waiting [netmail waiting to go out, private]\n"},
        // As a board without the netmail bits writes it: no bit at all.
        {hdr().to("Mail Desk @2:250/1").from("Sysop").subject("Plain").date("12-23-26").time("12:05"),
         "    6     1  12-23-26 12:05  Sysop -> Mail Desk @2:250/1: Plain [netmail waiting to go out]\n"},
        {hdr().board(2).to("All").from("Ann").subject("Gone out").date("12-21-26").time("10:05").attr(0x40),
         "    7     2  12-21-26 10:05  Ann -> All: Gone out [sent]\n"},
        {hdr().board(2).to("All").from("Far").subject("Tossed").date("12-21-26").time("10:10"),
         "    8     2  12-21-26 10:10  Far -> All: Tossed [received]\n"},
        {hdr().to("Sysop").from("A Caller").subject("Hello").date("12-21-26").time("19:00").attr(0x50),
         "    9     1  12-21-26 19:00  A Caller -> Sysop: Hello [local, read]\n"},
        // Netmail that came in with an address in its recipient stays in.
        {hdr().to("Sysop @3:4600/17").from("Bob").subject("In").date("12-22-26").time("11:35").attr(0x04),
         "   10     1  12-22-26 11:35  Bob -> Sysop @3:4600/17: In [received]\n"},
    };
    tempdir dir;
    base b;
    for (const staterow& r : rows) b.add(r.h);
    b.write(dir.path());
    // Beside qpst.areas, which carries board 2, as qpst runs.
    writefile(dir / "qpst.areas", "origin Tidewell\n2 " + (dir / "echo") + "\n");
    indir in(dir.path());

    dumprun all({"--base", dir.path()});
    EXPECT_EQ(all.status, 0);
    const std::string& out = all.con.shown;
    for (const staterow& r : rows) {
        EXPECT_NE(out.find(r.line), std::string::npos) << r.line << "\nin\n" << out;
        std::string whoto;
        std::size_t atsign = 0;
        EXPECT_EQ(std::string(r.line).find("netmail waiting") != std::string::npos,
                  isnetmailtoexport(r.h.rec, whoto, atsign))
            << r.line;
    }

    dumprun echo({"--base", dir.path(), "--board", "2"});
    EXPECT_EQ(echo.status, 0);
    EXPECT_NE(echo.con.shown.find("Ann -> All: Echo"), std::string::npos) << echo.con.shown;
    EXPECT_EQ(echo.con.shown.find("Sysop ->"), std::string::npos) << echo.con.shown;
}

TEST(QpstdumpBase, FindsTheHeaderFileWhateverItsLetterCaseAndNamesAMissingOne) {
    tempdir dir;
    base b;
    b.add(hdr().to("All").from("Ann").subject("Upper case").date("12-21-26").time("10:00"));
    writefile(dir / "MSGHDR.BBS", b.hdrfile());
    dumprun found({"--base", dir.path()});
    EXPECT_EQ(found.status, 0);
    EXPECT_NE(found.con.shown.find("Upper case"), std::string::npos) << found.con.shown;

    tempdir empty;
    dumprun missing({"--base", empty.path()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.con.shown.find("Could not open " + os::joinpath(empty.path(), "msghdr.bbs") + ": "),
              std::string::npos)
        << missing.con.shown;
}

TEST(QpstdumpCommandLine, WrongLinesAreUsageErrors) {
    // 0 and 201 stand just outside the range of boards, and 2x checks that a number with something
    // after it is refused rather than read as 2.
    struct wrongcase {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, "no netmail file named"},
        {{"--base"}, "--base wants a value"},
        {{"--board", "2", "2.msg"}, "--board goes with --base DIR"},
        {{"--base", "mail", "--board", "0"}, "from 1 to 200, not 0"},
        {{"--base", "mail", "--board", "201"}, "from 1 to 200, not 201"},
        {{"--base", "mail", "--board", "2x"}, "from 1 to 200, not 2x"},
        {{"--base", "mail", "2.msg"}, "takes no netmail files"},
        {{"-x", "2.msg"}, "unknown option -x"},
    };
    for (const auto& c : cases) {
        dumprun r(c.args);
        // No case creates the files or the directory it names, so status 2 instead of 1 shows that
        // the line is judged before the disk is tried.
        EXPECT_EQ(r.status, 2) << c.says;
        EXPECT_NE(r.con.shown.find(c.says), std::string::npos) << r.con.shown;
        EXPECT_NE(r.con.shown.find("Usage: qpstdump FILE.msg..."), std::string::npos) << r.con.shown;
    }
}

// The options read as every program reads its own: a value after "=" as
// well, "--" ending the options (a file whose name begins with "-"), and a
// lone "-" no file but an option it does not know.
TEST(QpstdumpCommandLine, ReadAsTheOtherProgramsRead) {
    tempdir dir;
    base b;
    b.add(hdr().board(2).to("All").from("Ann").subject("Echo").date("12-21-26").time("10:00"));
    b.add(hdr().board(3).to("All").from("Bob").subject("Other").date("12-21-26").time("10:05"));
    b.write(dir.path());
    writefile(dir / "-odd.msg", storedfile().bytes());
    const struct {
        std::vector<std::string> args;
        int status;
        const char* says;
        const char* absent;
    } cases[] = {
        {{"--base=" + dir.path(), "--board=2"}, 0, "Ann -> All: Echo", "Bob"},
        {{"--board=3", "--base", dir.path()}, 0, "Bob -> All: Other", "Ann"},
        {{"--", dir / "-odd.msg"}, 0, "Subject:    Re: Routing for zone 2", "unknown option"},
        {{"-"}, 2, "qpstdump: unknown option -\nUsage: qpstdump FILE.msg...\n", "cannot read"},
        {{"--board=0", "--base", dir.path()}, 2, "from 1 to 200, not 0", "Board"},
    };
    for (const auto& c : cases) {
        dumprun r(c.args);
        EXPECT_EQ(r.status, c.status) << c.says << "\n" << r.con.shown;
        EXPECT_NE(r.con.shown.find(c.says), std::string::npos) << r.con.shown;
        EXPECT_EQ(r.con.shown.find(c.absent), std::string::npos) << r.con.shown;
    }
}

// "/?" is the help on Windows, as for the other programs; elsewhere it is a
// file name like any other.
TEST(QpstdumpCommandLine, SlashQuestionMarkIsTheHelpOnWindows) {
    dumprun r({"/?"});
    if (os::pathsep() == '\\') {
        EXPECT_EQ(r.status, 0);
        // rfind from position 0 can match only at the very start, so nothing may be shown ahead of
        // the usage line.
        EXPECT_EQ(r.con.shown.rfind("Usage: qpstdump FILE.msg...\n", 0), 0u) << r.con.shown;
    } else {
        // Here the argument is an absolute path in the root directory, and the test relies on no
        // such file being there.
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.con.shown.find("cannot read /?"), std::string::npos) << r.con.shown;
    }
}

TEST(QpstdumpCommandLine, HelpAndVersionWinAndSucceed) {
    // 2.msg does not exist, so trying it would give status 1; help must win even when it stands
    // after a file name.
    dumprun help({"2.msg", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.con.shown.find("qpstdump --base DIR [--board N]"), std::string::npos) << help.con.shown;
    dumprun version({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.con.shown.rfind("qpstdump (Quillpost) 2.01\n", 0), 0u) << version.con.shown;
}

}  // namespace
// A post waits to go out exactly where qpst would send it: on a board that
// an area line of qpst.areas in the current directory carries.  With the
// unsent-echomail bit on another board, it is told by the line that would
// send it, as standard netmail on a board without its netmail line is.
TEST(QpstdumpBase, EchomailWaitsOnlyOnABoardAnAreaCarries) {
    const struct {
        hdr h;
        const char* state;
    } rows[] = {
        {hdr().board(2).attr(0x60).subject("Carried"), "Carried [echomail waiting to go out]"},
        {hdr().board(200).attr(0x20).subject("Far board"), "Far board [echomail waiting to go out]"},
        {hdr().board(3).attr(0x60).subject("No area"),
         "No area [echomail: add `3 DIRECTORY` to qpst.areas to send it]"},
        {hdr().board(3).attr(0x40).subject("Old post"), "Old post [sent]"},
        {hdr().board(5).attr(0x60).subject("Netmail board"), "Netmail board [local]"},
        {hdr().board(2).attr(0x61).subject("Killed"), "Killed [deleted]"},
    };
    tempdir dir;
    base b;
    for (const auto& r : rows) b.add(hdr(r.h).to("All").from("Ann").date("12-21-26").time("10:00"));
    b.write(dir.path());
    writefile(dir / "qpst.areas", "origin Tidewell\n 2 " + (dir / "a") + "\n200\t" + (dir / "b") +
                                      "\naka 3 21:1/100\nnetmail 5\n# 3 /not/an/area\n");
    std::vector<int> areaofboard(201, -1);
    areaofboard[2] = 0;
    areaofboard[200] = 1;
    std::string shown;
    {
        indir in(dir.path());
        dumprun all({"--base", dir.path()});
        EXPECT_EQ(all.status, 0);
        shown = all.con.shown;
    }
    for (const auto& r : rows) {
        EXPECT_NE(shown.find(r.state), std::string::npos) << r.state << "\nin\n" << shown;
        EXPECT_EQ(std::string(r.state).find("echomail waiting") != std::string::npos,
                  isechomailtoexport(r.h.rec, areaofboard))
            << r.state;
    }
}

// Netmail kept the standard way: on the boards that the netmail lines of
// qpst.areas in the current directory name, waiting while it has the
// unsent-netmail bit, then sent; on a board without its line, the line
// that would send it.
TEST(QpstdumpBase, StandardNetmailBoards) {
    auto standard = [](std::uint8_t board, std::uint8_t attr, std::uint8_t netattr, const char* subject) {
        hdr h =
            hdr().board(board).attr(attr).to("Bob Hill").from("Ann").subject(subject).date("12-22-26").time("11:35");
        h.rec.destzone = 2;
        h.rec.destnet.set(250);
        h.rec.destnode.set(5);
        h.rec.netattr = netattr;
        return h;
    };
    constexpr std::uint8_t unsent = 0x4e;  // Local, netmail, unsent, private
    const struct {
        hdr h;
        const char* state;
    } rows[] = {
        {standard(5, unsent, 0, "Waiting"), "Waiting [netmail waiting to go out, private]"},
        {standard(5, 0x4c, 0x02, "Sent copy"), "Sent copy [sent, private]"},
        {standard(5, 0x0c, 0, "Came in"), "Came in [received, private]"},
        {standard(5, 0x4d, 0x03, "Killed"), "Killed [deleted, private]"},
        {standard(6, unsent, 0, "No line"), "No line [standard netmail: add `netmail 6` to qpst.areas to send it]"},
        {standard(1, unsent, 0, "Board 1"), "Board 1 [standard netmail: add `netmail 1` to qpst.areas to send it]"},
        {standard(1, unsent, 0, "Own form").to("Bob Hill @2:250/5"), "Own form [netmail waiting to go out, private]"},
    };
    tempdir dir;
    base b;
    for (const auto& r : rows) b.add(r.h);
    b.write(dir.path());
    writefile(dir / "qpst.areas", "# the board's netmail\nnetmail 5\n");
    std::string shown;
    {
        indir in(dir.path());
        dumprun all({"--base", dir.path()});
        EXPECT_EQ(all.status, 0);
        shown = all.con.shown;
    }
    for (const auto& r : rows) EXPECT_NE(shown.find(r.state), std::string::npos) << r.state << "\nin\n" << shown;
}

}  // namespace qp::test
