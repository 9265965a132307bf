// A stop request ends a run within a second or two even where a call
// blocks: a FIFO given as the log, or standard output into a pipe that
// nobody reads while the base is locked.  The lock goes with the run, and
// the next run takes the rest.  POSIX only: the requests are signals.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/board.h"
#include "tests/support/runprog.h"

namespace qp::test {
namespace {

#ifndef _WIN32
namespace fs = std::filesystem;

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
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    }
}

// qpst with the base locked, blocked writing its screen into a full pipe.
TEST(BlockedStop, FullPipeWhileTheBaseIsLocked) {
    board b;
    b.put(3000);
    const std::string fifo = b.dir / "out.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    // Held open for reading and never read, so that the pipe fills.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    {
        background run(qpstexe(), {"3:4600/17"}, b.dir.path(), fifo);
        // Until the files stop coming: it is blocked.
        std::size_t seen = 0;
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::size_t now = static_cast<std::size_t>(
                std::distance(fs::directory_iterator(b.net), fs::directory_iterator()));
            if (now > 0 && now == seen) break;
            seen = now;
        }
        ASSERT_TRUE(run.running()) << "it did not block";
        ASSERT_LT(seen, 3000u);
        run.stop();
        EXPECT_EQ(run.status(), 3);
    }
    ::close(reader);
    // The lock went with it; the next run takes the rest, each message once.
    ran again = runprog(qpstexe(), {"3:4600/17"}, b.dir.path());
    EXPECT_EQ(again.status, 0) << again.out.substr(0, 500);
    std::vector<std::size_t> all(3000);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    EXPECT_EQ(b.marked(), all);
    netmailfiles files = netmailin(b.net);
    EXPECT_TRUE(files.notwhole.empty());
    EXPECT_EQ(files.bysubject.size(), 3000u);
    for (const auto& [subject, names] : files.bysubject) EXPECT_EQ(names.size(), 1u) << subject;
}
#endif

}  // namespace
}  // namespace qp::test
