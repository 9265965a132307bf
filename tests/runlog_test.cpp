// The run log: the form of its lines, and how it keeps
// what was there and reports what it could not write.
#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

#include "frame/runlog.h"
#include "fixture/hudson.h"
#include "tests/support/fakes.h"

namespace qp::test {
namespace {

// Each test builds its own bench: the log writes real files in a temporary directory, through a
// disk that can be told to fail. The order of the members matters, as path is built from dir, and
// sys from disk, con and clock.
struct logbench {
    tempdir dir;
    failingdisk disk{os::hostsystem().disk};
    fakeconsole con;
    fakeclock clock;
    os::System sys{disk, con, clock};
    std::string path = dir / "qpst.log";
    // Fits only while the clock keeps its starting time; the process number is the real one and
    // differs from run to run.
    std::string stamp() const { return "2026-12-22 14:05:30 qpst[" + std::to_string(::getpid()) + "] "; }
};

TEST(Runlog, Lines) {
    logbench b;
    // A line already there shows that open appends and does not truncate.
    writefile(b.path, "+ an earlier line\n");
    runlog log(b.sys, "qpst");
    os::failure why;
    ASSERT_TRUE(log.open(b.path, why)) << why.text;
    EXPECT_EQ(log.path(), b.path);
    log.event("run started with address 3:4600/17");
    // 0x81 is ü in CP437 and comes out as UTF-8; the escape byte becomes "?".
    log.event("exported 2.msg to J\x81rgen @1:2/3 from \x1b[2JBob, MSGID 3:4600/17@QPST-NET 0000abcd");
    // A failure of several lines stays one line of the log: the outer newlines go, each run of
    // newlines between becomes " / ", and "!" stands where an event has "+".
    log.failure("\nCannot write into the netmail directory /x/: No such file or directory\n"
                "\nInvalid netmail path name\n\nPlease re-run the configuration program\n");
    // The time is taken at each event, not at open, and single digits are padded: 3, 4, 5 gives
    // 03:04:05.
    b.clock.local = {2027, 1, 2, 3, 4, 5};
    log.event("run ended with status 1");
    ASSERT_TRUE(log.close(why)) << why.text;
    EXPECT_EQ(readfile(b.path), "+ an earlier line\n"
                                "+ " +
                                    b.stamp() +
                                    "run started with address 3:4600/17\n"
                                    "+ " +
                                    b.stamp() +
                                    "exported 2.msg to Jürgen @1:2/3 from ?[2JBob, MSGID 3:4600/17@QPST-NET 0000abcd\n"
                                    "! " +
                                    b.stamp() +
                                    "Cannot write into the netmail directory /x/: No such file or directory"
                                    " / Invalid netmail path name / Please re-run the configuration program\n"
                                    "+ 2027-01-02 03:04:05 qpst[" +
                                    std::to_string(::getpid()) + "] run ended with status 1\n");
}

TEST(Runlog, Failures) {
    {
        SCOPED_TRACE("cannot be opened");
        logbench b;
        runlog log(b.sys, "qpst");
        os::failure why;
        EXPECT_FALSE(log.open(b.dir / "no/such/dir/qpst.log", why));
        EXPECT_EQ(why.kind, os::fault::missing);
        EXPECT_EQ(why.text, "No such file or directory");
        EXPECT_FALSE(log.isopen());
        // Without an open file an event is dropped quietly, and close then succeeds, as it has no
        // lost line to report.
        log.event("goes nowhere");
        EXPECT_TRUE(log.close(why)) << "nothing to close";
    }
    // after is the number of such calls that still succeed: with write and 1, "one" is written and
    // "two" fails.
    const struct {
        failcall failing;
        int after;
        const char* what;
    } faults[] = {{failcall::write, 1, "second line"}, {failcall::sync, 0, "sync"}, {failcall::close, 0, "close"}};
    for (const auto& [failing, after, what] : faults) {
        SCOPED_TRACE(what);
        logbench b;
        b.disk.failing = failing;
        b.disk.after = after;
        b.disk.reason = os::failureof(os::fault::refused);
        runlog log(b.sys, "qpst");
        os::failure why;
        ASSERT_TRUE(log.open(b.path, why)) << why.text;
        log.event("one");
        log.event("two");
        log.event("three");
        // The events themselves report nothing here; a failed write is kept until close, which
        // also ends the log when it fails.
        EXPECT_FALSE(log.close(why));
        EXPECT_EQ(why.kind, os::fault::refused);  // the kind travels with the first failure
        EXPECT_EQ(why.text, b.disk.reason.text);
        EXPECT_FALSE(log.isopen());
        // Only the write fault settles what the file holds, so the other two are not compared.
        if (failing == failcall::write) {
            EXPECT_EQ(readfile(b.path), "+ " + b.stamp() + "one\n");
        }
    }
}

TEST(Runlog, Chosen) {
    fakeenvironment env;
    EXPECT_EQ(runlog::chosen("", env), "");
    EXPECT_EQ(runlog::chosen("given.log", env), "given.log");
    env.vars["QPST_LOG"] = "/var/log/qpst.log";
    EXPECT_EQ(runlog::chosen("", env), "/var/log/qpst.log");
    EXPECT_EQ(runlog::chosen("given.log", env), "given.log") << "the command line wins";
}

}  // namespace
}  // namespace qp::test
