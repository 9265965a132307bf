// The command line every program reads the same way, and what a program
// answers to --help, --version and a wrong command line.
#include <gtest/gtest.h>

#include "frame/cmdline.h"
#include "tests/support/fakes.h"

namespace qp::test {
namespace {

using asks = cmdline::asks;

// One command line and the cmdline expected from it. The expected fields are independent: a line
// that asks for help can still carry operands and an error text.
struct linecase {
    std::vector<std::string> args;
    // The options the program accepts. With none, "--log x" makes --log unknown and leaves x as an
    // operand, while with all x becomes the log path.
    optionset takes;
    asks what;
    bool quiet;
    std::string logpath;
    std::vector<std::string> operands;
    // The first error found, empty if there is none: "-x -y" names -x. It stays set when a later
    // --help turns the line into a request for help.
    std::string wrong;
};

const optionset all{.quiet = true, .log = true};
const optionset none{};
// Picks the expected outcome of the "/?" rows at run time, by the path separator of the system the
// test runs on.
const bool dos = os::pathsep() == '\\';

TEST(Cmdline, Reading) {
    // The rows fix the precedence: --log takes the next argument even if it looks like an option,
    // "--" turns all that follows into operands, help wins over an earlier unknown option, and of
    // -V and -h the first one counts.
    const linecase cases[] = {
        {{}, all, asks::run, false, "", {}, ""},
        {{"3:4600/17"}, all, asks::run, false, "", {"3:4600/17"}, ""},
        {{"-q", "3:4600/17"}, all, asks::run, true, "", {"3:4600/17"}, ""},
        {{"3:4600/17", "--quiet"}, all, asks::run, true, "", {"3:4600/17"}, ""},
        {{"--log", "/var/log/qpst.log", "3:4600/17"}, all, asks::run, false, "/var/log/qpst.log", {"3:4600/17"}, ""},
        {{"--log=my log", "-q", "a", "b"}, all, asks::run, true, "my log", {"a", "b"}, ""},
        {{"--log", "-q"}, all, asks::run, false, "-q", {}, ""},
        {{"--", "-3:1/2", "--help"}, all, asks::run, false, "", {"-3:1/2", "--help"}, ""},
        {{"--log"}, all, asks::wrong, false, "", {}, "option --log needs the name of the log file"},
        {{"--log=", "3:4600/17"},
         all,
         asks::wrong,
         false,
         "",
         {"3:4600/17"},
         "option --log needs the name of the log file"},
        {{"-x", "-y"}, all, asks::wrong, false, "", {}, "unknown option -x"},
        {{"-"}, all, asks::wrong, false, "", {}, "unknown option -"},
        {{"-qV"}, all, asks::wrong, false, "", {}, "unknown option -qV"},
        {{"--Help"}, all, asks::wrong, false, "", {}, "unknown option --Help"},
        {{"-q"}, none, asks::wrong, false, "", {}, "unknown option -q"},
        {{"--log", "x"}, none, asks::wrong, false, "", {"x"}, "unknown option --log"},
        {{"ignored", "C:\\X\\"}, none, asks::run, false, "", {"ignored", "C:\\X\\"}, ""},
        {{"-h"}, none, asks::help, false, "", {}, ""},
        {{"3:4600/17", "--help"}, all, asks::help, false, "", {"3:4600/17"}, ""},
        {{"--bogus", "--help"}, all, asks::help, false, "", {}, "unknown option --bogus"},
        {{"--version"}, none, asks::version, false, "", {}, ""},
        {{"-V", "-h"}, all, asks::version, false, "", {}, ""},
        {{"-h", "-V"}, all, asks::help, false, "", {}, ""},
        // "/?" is the help where the system's own commands take it so, and
        // elsewhere a path like any other.
        dos ? linecase{{"3:4600/17", "/?"}, all, asks::help, false, "", {"3:4600/17"}, ""}
            : linecase{{"3:4600/17", "/?"}, all, asks::run, false, "", {"3:4600/17", "/?"}, ""},
        dos ? linecase{{"/?"}, none, asks::help, false, "", {}, ""}
            : linecase{{"/?"}, none, asks::run, false, "", {"/?"}, ""},
        {{"--", "/?"}, all, asks::run, false, "", {"/?"}, ""},
    };
    for (const linecase& c : cases) {
        std::string shown;
        // The brackets keep the argument boundaries visible in a failure, so "--log=my log" reads
        // as one argument and not two.
        for (const std::string& a : c.args) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        const cmdline got = readcmdline(c.args, c.takes);
        EXPECT_EQ(got.what, c.what);
        EXPECT_EQ(got.quiet, c.quiet);
        EXPECT_EQ(got.logpath, c.logpath);
        EXPECT_EQ(got.operands, c.operands);
        EXPECT_EQ(got.wrong, c.wrong);
    }
}

// The two programs are opposites: exporter has operands, a closing text and both options, setup
// has none of these. Together they show that the texts leave out what a program lacks.
const programinfo exporter{"qpst", "ZONE:NET/NODE", "Exports netmail.\n", "Exit status: 0.\n", all};
const programinfo setup{"qpstcfg", "", "Asks for two paths.\n", "", none};

TEST(Cmdline, Texts) {
    EXPECT_EQ(usageline(exporter), "Usage: qpst [-q] [--log FILE] ZONE:NET/NODE\n");
    EXPECT_EQ(usageline(setup), "Usage: qpstcfg\n");

    const std::string help = helptext(exporter);
    EXPECT_TRUE(help.starts_with("Usage: qpst [-q] [--log FILE] ZONE:NET/NODE\nExports netmail.\n\nOptions:\n"))
        << help;
    EXPECT_TRUE(help.ends_with("\nExit status: 0.\n")) << help;
    for (const char* option : {"-q, --quiet", "--log FILE", "QPST_LOG", "-h, --help", "-V, --version"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    // The scheduler each system has: cron, or the Task Scheduler on Windows.
    const bool windows = os::pathsep() == '\\';
    // Compared as booleans so that both directions are tested: the scheduler of this system must
    // be named and the other one must not.
    EXPECT_EQ(help.find("cron") != std::string::npos, !windows) << help;
    EXPECT_EQ(help.find("Task Scheduler") != std::string::npos, windows) << help;

    const std::string shorter = helptext(setup);
    // The closing text of setup is empty, so the help has to end right after the last option, with
    // no blank line behind it.
    EXPECT_TRUE(shorter.ends_with("Options:\n  -h, --help      show this help and end\n"
                                  "  -V, --version   show the version and end\n"))
        << shorter;
    for (const char* option : {"--quiet", "--log", "QPST_LOG"})
        EXPECT_EQ(shorter.find(option), std::string::npos) << option;

    for (const programinfo& p : {exporter, setup}) {
        SCOPED_TRACE(p.name);
        for (const std::string& line : {helptext(p), versiontext(p)}) {
            std::size_t from = 0;
            while (from < line.size()) {
                std::size_t end = line.find('\n', from);
                // This must stop the test: npos + 1 wraps to 0, so going on without a line end
                // would start the text over forever.
                ASSERT_NE(end, std::string::npos) << "every line ends";
                // The length is counted in bytes and without the newline.
                EXPECT_LE(end - from, 79u) << "fits an 80-column screen: " << line.substr(from, end - from);
                from = end + 1;
            }
        }
    }
    // The version number is written out here, so it has to change along with the program's.
    EXPECT_TRUE(versiontext(setup).starts_with("qpstcfg (Quillpost) 2.01\n"));
}

// An empty status means that the program goes on with its work and has shown nothing; otherwise
// status is the exit status to end with.
struct answercase {
    std::vector<std::string> args;
    std::optional<int> status;
    std::string shown;
};

TEST(Cmdline, Answers) {
    // In the last row the escape byte comes out as "?" while the printable "[2J" stays, so an
    // argument echoed in the error cannot control the terminal.
    const answercase cases[] = {
        {{"3:4600/17"}, std::nullopt, ""},
        {{"--help", "3:4600/17"}, 0, helptext(exporter)},
        {{"-V"}, 0, versiontext(exporter)},
        {{"-z", "3:4600/17"},
         2,
         "qpst: unknown option -z\nUsage: qpst [-q] [--log FILE] ZONE:NET/NODE\nTry 'qpst --help' for more "
         "information.\n"},
        {{"--\x1b[2J"},
         2,
         "qpst: unknown option --?[2J\nUsage: qpst [-q] [--log FILE] ZONE:NET/NODE\nTry 'qpst --help' for more "
         "information.\n"},
    };
    for (const answercase& c : cases) {
        // Needs at least one argument in every row, since front() of an empty vector is undefined.
        SCOPED_TRACE(c.args.front());
        fakeconsole con;
        EXPECT_EQ(answered(readcmdline(c.args, exporter.takes), exporter, con), c.status);
        EXPECT_EQ(con.shown, c.shown) << "nothing but the text: no box, no bells";
        // The program ends after an answer, so the text must have been flushed by then. Without an
        // answer nothing is asked of the flushes.
        if (c.status) {
            EXPECT_GT(con.flushes, 0);
        }
    }
}

}  // namespace
}  // namespace qp::test
