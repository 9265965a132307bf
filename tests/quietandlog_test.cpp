// What a run of the built qpst reports under -q, as from cron, and what it
// writes into its log, and a log that cannot be opened.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "exporter/qpst.h"
#include "platform/os.h"
#include "fixture/hudson.h"
#include "tests/support/board.h"
#include "tests/support/exportrun.h"
#include "tests/support/runprog.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

// Quiet, as from cron: the Found and Written lines, failures and the
// closing line, without the box, the origin line or a single bell; and not
// a word from a run that had nothing to do.
TEST(QuietAndLog, Quiet) {
    board b;
    base m;
    m.add(hdr().to("Ann @2:250/1").from("Bob"), "one");
    m.add(hdr().to("Carl @2:250/2").from("Dora").board(2), "echo");
    m.add(hdr().to("Emil @2:250/3").from("Fay"), "two");
    b.put(m);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-q", "3:4600/17"}, std::vector<std::string>{"3:4600/17", "--quiet"}}) {
        SCOPED_TRACE(args[0]);
        fs::remove_all(b.net);
        fs::create_directory(b.net);
        b.put(m);
        ran r = b.qpst(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, foundline("Ann @2:250/1", "Bob") + writtenline(2) + foundline("Emil @2:250/3", "Fay") +
                             writtenline(3) + "\nExported 2 messages: 2.msg to 3.msg\n");
        r = b.qpst(args);
        EXPECT_EQ(r.out, "") << "nothing to do: not a word, for cron";
        EXPECT_EQ(r.status, 0);
    }
    const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string shown;
    } failures[] = {
        {"a wrong address",
         {"-q", "3:4600"},
         2,
         "\nYou must specify a valid network ID  EX: 3:4600/17\nThe address \"3:4600\" is not of the form "
         "ZONE:NET/NODE or ZONE:NET/NODE.POINT\n"},
        {"no qpst.cfg",
         {"-q", "3:4600/17"},
         1,
         "\nThis program must be run from the directory\nwhere the configuration program resides\n"},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.what);
        tempdir dir;
        ran r = runprog(qpstexe(), c.args, dir.path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.out.starts_with(c.shown)) << r.out;
        EXPECT_FALSE(hasbell(r.out)) << r.out;
    }
}

// One line of a log: its mark, the program and its pid, what happened.
struct logline {
    char mark;
    std::string pid, text;
};

std::vector<logline> loglines(const std::string& log) {
    static const std::regex form(R"(([+!]) \d{4}-\d\d-\d\d \d\d:\d\d:\d\d qpst(?:in)?\[(\d+)\] (.*))");
    std::vector<logline> lines;
    std::size_t from = 0;
    while (from < log.size()) {
        std::size_t end = log.find('\n', from);
        if (end == std::string::npos) {
            ADD_FAILURE() << "the log's last line has no line end: " << log.substr(from);
            break;
        }
        const std::string line = log.substr(from, end - from);
        std::smatch m;
        if (std::regex_match(line, m, form))
            lines.push_back({m[1].str()[0], m[2].str(), m[3].str()});
        else
            ADD_FAILURE() << "not a log line: " << line;
        from = end + 1;
    }
    return lines;
}

// text matched as it stands in a regular expression (a path with backslashes).
std::string literal(std::string_view text) {
    std::string quoted;
    for (char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) quoted += '\\';
        quoted += c;
    }
    return quoted;
}

// What a run logged, its pid checked to be one: "+ text" and "! text".
std::vector<std::string> logged(const std::string& log) {
    std::vector<std::string> out;
    const std::vector<logline> lines = loglines(log);
    for (const logline& l : lines) {
        EXPECT_EQ(l.pid, lines.front().pid) << "one run, one pid";
        out.push_back(std::string(1, l.mark) + " " + l.text);
    }
    return out;
}

TEST(QuietAndLog, Log) {
    board b;
    base m;
    m.add(hdr().to("Ann Smith @2:250/1").from("Bob Jones"), "one");
    m.add(hdr().to("J\x81rgen @2:250/3.4").from("Fay"), "two");
    b.put(m);
    const std::string log = b.dir / "qpst.log";
    const std::string earlier = "+ a line from before\n";
    writefile(log, earlier);

    ran r = b.qpst({"--log", log, "-q", "3:4600/17"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> lines = logged(readfile(log).substr(earlier.size()));
    ASSERT_EQ(lines.size(), 5u) << readfile(log);
    EXPECT_EQ(lines[0], "+ run started with address 3:4600/17");
    const std::string baseline = "+ message base " + b.mail + "/, netmail directory " + b.net + "/";
    EXPECT_EQ(lines[1], baseline);
    lines.erase(lines.begin() + 1);
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("\\+ exported " + literal(b.net) +
                                                      "/2\\.msg to Ann Smith @2:250/1 from Bob Jones, "
                                                      "MSGID 3:4600/17@QPST-NET [0-9a-f]{8}")))
        << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex("\\+ exported " + literal(b.net) +
                                                      "/3\\.msg to Jürgen @2:250/3\\.4 from Fay, "
                                                      "MSGID 3:4600/17@QPST-NET [0-9a-f]{8}")))
        << lines[2];
    EXPECT_EQ(lines[3], "+ run ended with status 0");
    EXPECT_TRUE(readfile(log).starts_with(earlier)) << "appended, not replaced";

    // Nothing to do, the log named by the environment, and a second run's
    // line after the first's: one line, the start, the base and the end in
    // it, so that cron's idle runs every 15 minutes do not fill the log.
    std::string before = readfile(log);
    r = b.qpst({"3:4600/17"}, {"QPST_LOG=" + log});
    ASSERT_EQ(r.status, 0) << r.out;
    lines = logged(readfile(log).substr(before.size()));
    const std::string idleline = "+ nothing to do: run started with address 3:4600/17; message base " + b.mail +
                                 "/, netmail directory " + b.net + "/; ended with status 0";
    EXPECT_EQ(lines, std::vector<std::string>{idleline});
    // So does an idle qpstin; an idle run with -v that says nothing more
    // than that is idle too.
    for (const bool importer : {true, false}) {
        SCOPED_TRACE(importer ? "qpstin" : "qpst -v");
        before = readfile(log);
        r = importer ? b.qpstin({"3:4600/17"}, {"QPST_LOG=" + log}) : b.qpst({"-v", "3:4600/17"}, {"QPST_LOG=" + log});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(logged(readfile(log).substr(before.size())), std::vector<std::string>{idleline});
    }

    // A failure, with --log winning over the environment.
    fs::remove_all(b.net);
    m.add(hdr().to("Carl @2:250/2").from("Dora"), "three");
    b.put(m);
    before = readfile(log);
    r = b.qpst({"3:4600/17", "--log=" + log}, {"QPST_LOG=" + (b.dir / "other.log")});
    EXPECT_EQ(r.status, 1);
    lines = logged(readfile(log).substr(before.size()));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "+ run started with address 3:4600/17", baseline,
                         "! Cannot write into the netmail directory " + b.net +
                             "/: No such file or directory / The "
                             "netmail path in qpst.cfg names " +
                             b.net + "/, which does not exist: " +
                             (os::pathsep() == '\\' ? "mkdir \"" + b.net + "/\"" : "mkdir -p " + b.net + "/") +
                             ", or run qpstcfg in " + b.dir.path() + " if the path is mistyped",
                         "+ run ended with status 1"}));
    EXPECT_FALSE(exists(b.dir / "other.log"));

    // A wrong address is a failure too.
    before = readfile(log);
    r = b.qpst({"3:4600", "--log", log});
    EXPECT_EQ(r.status, 2);
    lines = logged(readfile(log).substr(before.size()));
    EXPECT_EQ(lines, (std::vector<std::string>{"+ run started with address 3:4600",
                                               "! You must specify a valid network ID  EX: 3:4600/17 / The "
                                               "address \"3:4600\" is not of the form ZONE:NET/NODE or "
                                               "ZONE:NET/NODE.POINT",
                                               "+ run ended with status 2"}));
}

// A log that cannot be opened is reported with what to do, and the run
// does its work all the same.
TEST(QuietAndLog, LogThatCannotBeOpened) {
    board b;
    b.put(onemessage());
    const std::string log = b.dir / "no/such/dir/qpst.log";
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "with the box");
        fs::remove_all(b.net);
        fs::create_directory(b.net);
        b.put(onemessage());
        std::vector<std::string> args{"--log", log, "3:4600/17"};
        if (quiet) args.push_back("-q");
        ran r = b.qpst(args);
        EXPECT_EQ(r.status, 0);
        const std::string dir = b.dir / "no/such/dir";
        const std::string why = "\nCannot open the log file " + log +
                                ": No such file or directory\nMake its directory: " +
                                (os::pathsep() == '\\' ? "mkdir \"" + dir + "\"" : "mkdir -p " + dir) + "\n";
        EXPECT_EQ(r.out, (quiet ? "" : screen()) + why + (quiet ? "" : origin3) + exportedone("Sysop @1:2/3", "Me"));
        EXPECT_EQ(b.netnames(), std::vector<std::string>{"2.msg"});
    }
}

}  // namespace
}  // namespace qp::test
