// qpstdump: a netmail file and a message base shown as the sysop reads them,
// and its answers to a wrong command line or a file it cannot show.
#include <gtest/gtest.h>

#include "fixture/hudson.h"
#include "fixture/storedmsg.h"
#include "tests/support/fakes.h"
#include "viewer/qpstdump.h"

namespace qp::test {
namespace {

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
    f.subject = "Stra\xe1" "e";        // CP437 sharp s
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
              std::string::npos) << out;
    EXPECT_NE(out.find("Text:\n  | First line\n  | \n  | Last \u00a2 line\n"), std::string::npos) << out;
    // Control lines are not text, and no raw SOH reaches the terminal.
    EXPECT_EQ(out.find("| \x01"), std::string::npos) << out;
    EXPECT_EQ(out.find('\x01'), std::string::npos) << out;
}

TEST(QpstdumpFile, AttributeWordsByName) {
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
    EXPECT_NE(r.con.shown.find((dir / "3.msg") + " is not a netmail file: it is shorter than a header (100 of 190 bytes)"),
              std::string::npos) << r.con.shown;
    EXPECT_NE(r.con.shown.find("Subject:    Re: Routing for zone 2"), std::string::npos) << r.con.shown;
}

TEST(QpstdumpBase, ListsEachMessageWithItsState) {
    tempdir dir;
    base b;
    b.add(hdr().to("Bob @2:250/1").from("Sysop").subject("Out").date("12-20-26").time("09:15").attr(0x49));
    b.add(hdr().board(2).to("All").from("Ann").subject("Echo").date("12-21-26").time("10:00").attr(0x60));
    b.add(hdr().to("Sysop").from("Bob Uplink").subject("Re: Out").date("12-22-26").time("11:30").attr(0x0c));
    b.add(hdr().to("Gone").from("M\x81ller").subject("Old").date("12-01-26").time("08:00").attr(0x01));
    b.add(hdr().to("Carl @1:2/3").from("Sysop").subject("Waiting").date("12-23-26").time("12:00").attr(0x4e));
    b.write(dir.path());

    dumprun all({"--base", dir.path()});
    EXPECT_EQ(all.status, 0);
    const std::string& out = all.con.shown;
    struct row {
        const char* line;
    } rows[] = {
        {"    1     1  12-20-26 09:15  Sysop -> Bob @2:250/1: Out [exported]\n"},
        {"    2     2  12-21-26 10:00  Ann -> All: Echo [local]\n"},
        {"    3     1  12-22-26 11:30  Bob Uplink -> Sysop: Re: Out [netmail private]\n"},
        {"    4     1  12-01-26 08:00  M\u00fcller -> Gone: Old [deleted]\n"},
        {"    5     1  12-23-26 12:00  Sysop -> Carl @1:2/3: Waiting [local netmail private]\n"},
    };
    for (const auto& r : rows) EXPECT_NE(out.find(r.line), std::string::npos) << r.line << "\nin\n" << out;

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
    EXPECT_NE(missing.con.shown.find("Cannot open " + os::joinpath(empty.path(), "msghdr.bbs") + ": "), std::string::npos)
        << missing.con.shown;
}

TEST(QpstdumpCommandLine, WrongLinesAreUsageErrors) {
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
        EXPECT_EQ(r.status, 2) << c.says;
        EXPECT_NE(r.con.shown.find(c.says), std::string::npos) << r.con.shown;
        EXPECT_NE(r.con.shown.find("Usage: qpstdump FILE.msg..."), std::string::npos) << r.con.shown;
    }
}

TEST(QpstdumpCommandLine, HelpAndVersionWinAndSucceed) {
    dumprun help({"2.msg", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.con.shown.find("qpstdump --base DIR [--board N]"), std::string::npos) << help.con.shown;
    dumprun version({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.con.shown.rfind("qpstdump (Quillpost) 2.01\n", 0), 0u) << version.con.shown;
}

}  // namespace
}  // namespace qp::test
