// A stop request ends a run within two seconds even where a call blocks: a
// FIFO given as the log, or standard output or the log into a pipe that
// nobody reads while the base is locked.  The lock goes with the run, and
// the next run takes the rest.  POSIX only: the requests are signals.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "hudson/messagebase.h"
#include "ftn/netmsg.h"
#include "fixture/hudson.h"
#include "platform/os.h"
#include "tests/support/board.h"
#include "tests/support/runprog.h"

namespace qp::test {
namespace {

#ifndef _WIN32
namespace fs = std::filesystem;

// Sleeps for ms milliseconds, whatever signals come meanwhile.
void sleepfor(long ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&ts, &ts) != 0) {}
}

// How a child that catches stop requests ended: requests signals sent to
// itself inside a section of sectionms milliseconds, after which it goes on
// for 10 seconds unless it is ended.
struct ending {
    int status = -1;  // its exit status, or -1
    int signal = 0;   // the signal that ended it, or 0
    double seconds = 0;
};
ending requestsinsection(int requests, long sectionms) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        os::catchstops();
        os::hoststops().defer();
        for (int n = 0; n < requests; ++n) ::kill(::getpid(), SIGTERM);
        sleepfor(sectionms);
        os::hoststops().allow();
        sleepfor(10000);
        ::_exit(0);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    ending e;
    e.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (WIFEXITED(st)) e.status = WEXITSTATUS(st);
    if (WIFSIGNALED(st)) e.signal = WTERMSIG(st);
    return e;
}

// The grace counts from the request, also when it comes inside a section:
// a section longer than the grace ends the program at its end, not two
// seconds after.  A second request inside a section ends the program as
// the section ends, and not before.
TEST(BlockedStop, GraceCountsFromTheRequest) {
    const ending late = requestsinsection(1, 2500);
    EXPECT_EQ(late.status, 3);
    EXPECT_GE(late.seconds, 2.5);
    EXPECT_LT(late.seconds, 4.0) << "the grace began at the end of the section";
    const ending twice = requestsinsection(2, 800);
    EXPECT_EQ(twice.signal, SIGTERM);
    EXPECT_GE(twice.seconds, 0.8) << "the second request did not wait for the section";
    EXPECT_LT(twice.seconds, 2.0) << "the second request did not end it at the section's end";
}

// Run, each with a FIFO that nobody opens as its log: it blocks there.
TEST(BlockedStop, FifoAsTheLog) {
    for (const std::string& exe : {qpstexe(), qpstinexe()}) {
        SCOPED_TRACE(exe);
        board b;
        b.put(2);
        const std::string fifo = b.dir / "log.fifo";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
        background run(exe, {"3:4600/17", "--log", fifo}, b.dir.path(), b.dir / "out");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(run.running()) << "it did not block";
        const auto asked = std::chrono::steady_clock::now();
        run.stop();  // a request, and a kill only after 5 s
        EXPECT_EQ(run.status(), 3);
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3));
    }
}

// qpst with the base locked, blocked writing into a full pipe that is held
// open and never read: its screen, or its log.  Netmail and echomail alike:
// no screen or log line is written where a request must wait.  The lock
// goes with the run, and the next run takes the rest, each message once.
struct pipecase {
    const char* what;
    const char* name;  // the case's name in the test's, one word
    bool echo;
    bool log;  // the pipe is the log, not the screen
};
void PrintTo(const pipecase& c, std::ostream* os) { *os << c.what; }
const pipecase pipecases[] = {
    {"netmail, the screen", "netmail_screen", false, false},
    {"echomail, the screen", "echomail_screen", true, false},
    {"netmail, the log", "netmail_log", false, true},
    {"echomail, the log", "echomail_log", true, true},
};
// Each case its own test, so that they run side by side.
class BlockedStop : public ::testing::TestWithParam<pipecase> {};

TEST_P(BlockedStop, FullPipeWhileTheBaseIsLocked) {
    constexpr std::size_t messages = 1500;  // more than a pipe's 64 KiB of lines
    const pipecase& c = GetParam();
    board b;
    const std::string area = b.dir / "tide";
    const std::string outbox = c.echo ? area : b.net;
    if (c.echo) {
        fs::create_directory(area);
        base posts;
        for (std::size_t i = 0; i < messages; ++i)
            posts.add(hdr().board(2).attr(0x60).to("All").from("Bob").subject("msg " + std::to_string(i)),
                      board::text("msg", i));
        b.put(posts);
        writefile(b.dir / "qpst.areas", "origin Tidewell BBS\n2 " + area + "\n");
    } else {
        b.put(messages);
    }
    const std::string fifo = b.dir / "full.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    // Held open for reading and never read, so that the pipe fills.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    {
        std::vector<std::string> args{"3:4600/17"};
        if (c.log) args.insert(args.end(), {"--log", fifo});
        background run(qpstexe(), args, b.dir.path(), c.log ? b.dir / "out" : fifo);
        // Until the files stop coming: it is blocked.
        std::size_t seen = 0;
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::size_t now =
                static_cast<std::size_t>(std::distance(fs::directory_iterator(outbox), fs::directory_iterator()));
            if (now > 0 && now == seen) break;
            seen = now;
        }
        ASSERT_TRUE(run.running()) << "it did not block";
        ASSERT_LT(seen, messages);
        const auto asked = std::chrono::steady_clock::now();
        run.stop();  // a request, and a kill only after 5 s
        EXPECT_EQ(run.status(), 3);
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3));
    }
    ::close(reader);
    ran again = runprog(qpstexe(), {"3:4600/17"}, b.dir.path());
    EXPECT_EQ(again.status, 0) << again.out.substr(0, 500);
    std::map<std::string, int> times;
    for (const std::string& name : listing(outbox)) {
        storedmsg m;
        ASSERT_TRUE(name.ends_with(".msg")) << name << " left";
        ASSERT_TRUE(readstored(readfile(outbox + "/" + name), m)) << name;
        ++times[m.subject];
    }
    EXPECT_EQ(times.size(), messages);
    for (const auto& [subject, n] : times) EXPECT_EQ(n, 1) << subject;
    const boardfiles f = readboard(b.mail);
    for (std::size_t n = 0; n < f.hdrs.size(); ++n)
        EXPECT_TRUE(c.echo ? (f.hdrs[n].msgattr & attrunsentechomail) == 0 : f.hdrs[n].msgattr == exported) << n;
}

INSTANTIATE_TEST_SUITE_P(Pipes, BlockedStop, ::testing::ValuesIn(pipecases),
                         [](const ::testing::TestParamInfo<pipecase>& p) { return std::string(p.param.name); });
#endif

}  // namespace
}  // namespace qp::test
