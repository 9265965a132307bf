// What the built qpst says to a command line that is wrong, and to --help,
// --version and options it does not know: the usage message with the
// reason, or the answer, and nothing touched.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "exporter/qpst.h"
#include "fixture/hudson.h"
#include "tests/support/board.h"
#include "tests/support/exportrun.h"
#include "tests/support/runprog.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

// The usage message, then the line that says which way the operands are wrong.
TEST(Usage, WrongArgumentsGetTheUsageMessage) {
    const std::string form = " is not of the form ZONE:NET/NODE or ZONE:NET/NODE.POINT\n";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "No address was given\n"},
        {{"3:4600/17", "1:2/3"}, "More than one address was given: 3:4600/17 1:2/3\n"},
        {{"3:4600/17", "3:4600/17"}, "More than one address was given: 3:4600/17 3:4600/17\n"},
        {{"3:4600/17x"}, "The address \"3:4600/17x\"" + form},
        {{"3:4600"}, "The address \"3:4600\"" + form},
        {{"1:2/65536"}, "The address \"1:2/65536\" is out of range: its node 65536 passes 65535\n"},
        {{"1:2/3.99999"}, "The address \"1:2/3.99999\" is out of range: its point 99999 passes 65535\n"},
        {{"65536:1/1"}, "The address \"65536:1/1\" is out of range: its zone 65536 passes 65535\n"},
        {{"1:-2/3"}, "The address \"1:-2/3\"" + form},
        {{" 3:4600/17"}, "The address \" 3:4600/17\"" + form},
        {{"3:4600/17@fidonet"}, "The address \"3:4600/17@fidonet\"" + form},
        {{""}, "The address \"\"" + form},
    };
    for (const auto& [args, reason] : cases) {
        const std::string said = usage + reason;
        SCOPED_TRACE(args.empty() ? "no argument" : '"' + args[0] + '"' + (args.size() > 1 ? " and more" : ""));
        // No configuration is needed to be told the command line is wrong...
        tempdir empty;
        ran r = runprog(qpstexe(), args, empty.path());
        EXPECT_EQ(r.out, screen() + said);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(listing(empty.path()).empty());

        // ...and where there is one, nothing is touched.
        board b;
        b.put(onemessage());
        const std::string before = b.hdrfile();
        r = b.qpst(args);
        EXPECT_EQ(r.out, screen() + said);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(b.hdrfile(), before);
        EXPECT_TRUE(b.netnames().empty());
    }
}

// --help and --version say what they are asked and nothing else: no box, no
// bells, no file opened, not even the log.  Any other option is a usage
// error that touches nothing either.
TEST(Usage, HelpVersionAndUnknownOptions) {
    const std::string unknown = "Usage: qpst [-q] [-n] [-v] [--log FILE] [--aka ADDRESS]... [--hold] [--resend "
                                "BOARD:NUMBER] ZONE:NET/NODE[.POINT]\nTry 'qpst --help' for more information.\n";
    struct optioncase {
        std::vector<std::string> args;
        int status;
        std::string begins;  // the output's first line
        std::string whole;   // the whole output, where it is pinned down
    };
    const optioncase cases[] = {
        {{"--help"},
         0,
         "Usage: qpst [-q] [-n] [-v] [--log FILE] [--aka ADDRESS]... [--hold] [--resend BOARD:NUMBER] "
         "ZONE:NET/NODE[.POINT]\n",
         ""},
        {{"-h", "3:4600/17"},
         0,
         "Usage: qpst [-q] [-n] [-v] [--log FILE] [--aka ADDRESS]... [--hold] [--resend BOARD:NUMBER] "
         "ZONE:NET/NODE[.POINT]\n",
         ""},
        {{"3:4600/17", "--version"}, 0, "qpst (Quillpost) 2.01\n", ""},
        {{"-V"}, 0, "qpst (Quillpost) 2.01\n", ""},
        {{"--bogus", "3:4600/17"}, 2, "", "qpst: unknown option --bogus\n" + unknown},
        {{"-q", "-x"}, 2, "", "qpst: unknown option -x\n" + unknown},
        {{"3:4600/17", "--log"}, 2, "", "qpst: option --log needs the name of the log file\n" + unknown},
        {{"-3:4600/17"}, 2, "", "qpst: unknown option -3:4600/17\n" + unknown},
        {{"--resend", "1:", "3:4600/17"},
         2,
         "",
         "qpst: option --resend 1:: the message number is a number from 1 to 65535\n" + unknown},
        {{"--resend=201:1", "3:4600/17"},
         2,
         "",
         "qpst: option --resend 201:1: the board is a number from 1 to 200\n" + unknown},
        {{"--resend", "1:0", "3:4600/17"},
         2,
         "",
         "qpst: option --resend 1:0: the message number is a number from 1 to 65535\n" + unknown},
        {{"--resend", "57", "3:4600/17"},
         2,
         "",
         "qpst: option --resend 57 is not BOARD:NUMBER (1:57, say)\n" + unknown},
        {{"--resend", "1:+5", "3:4600/17"},
         2,
         "",
         "qpst: option --resend 1:+5: the message number is a number from 1 to 65535\n" + unknown},
        {{"3:4600/17", "--resend"}, 2, "", "qpst: option --resend needs BOARD:NUMBER\n" + unknown},
        {{"--resend", "1:1", "--resend", "1:2", "3:4600/17"},
         2,
         "",
         "qpst: option --resend is given twice: one message a run\n" + unknown},
    };
    for (const optioncase& c : cases) {
        SCOPED_TRACE(c.args[0]);
        board b;
        b.put(onemessage());
        const std::string before = b.hdrfile();
        ran r = b.qpst(c.args, {"QPST_LOG=" + (b.dir / "qpst.log")});
        EXPECT_EQ(r.status, c.status);
        if (!c.whole.empty()) {
            EXPECT_EQ(r.out, c.whole);
        }
        EXPECT_TRUE(r.out.starts_with(c.begins)) << r.out;
        EXPECT_FALSE(hasbell(r.out));
        EXPECT_EQ(r.out.find("Quillpost Version"), std::string::npos) << "no box";
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(b.hdrfile(), before);
        EXPECT_TRUE(b.netnames().empty());
        EXPECT_EQ(listing(b.dir.path()), (std::vector<std::string>{"mail", "net", "qpst.adr", "qpst.cfg"})) << "no log";
    }
    // The help says what the program is for and how it ends.
    tempdir empty;
    ran r = runprog(qpstexe(), {"--help"}, empty.path());
    for (const char* part : {"Hudson message base", "qpst.cfg", "qpstcfg", "-q, --quiet", "--log FILE", "QPST_LOG",
                             "-h, --help", "-V, --version", "Exit status"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace qp::test
