// Whole runs of the built qpst as they meet on a real system: qpstcfg
// started with a standard stream closed, several at once on one message base, stopped by
// signals at any moment, and as process 1 of containers that share one
// netmail directory.  Whatever happens, every message goes out exactly
// once, whole, and no file is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "tests/support/board.h"
#include "tests/support/procs.h"
#include "tests/support/runprog.h"

namespace qp::test {
namespace {

using clocktype = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string inuse = " is in use by another run\nNothing was done: what is waiting goes on the next run\n";

std::vector<std::string> qpstrun() { return {qpstexe(), "3:4600/17"}; }

std::vector<std::size_t> upto(std::size_t n) {
    std::vector<std::size_t> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(i);
    return v;
}

// What a run left agrees with itself: each marked record has exactly one
// netmail file, whole, and no other record has one; the header file has
// changed in the marks only.  Only a run killed outright may leave its lock
// file and a temporary file, for the next run to take over.
void agrees(const board& b, const std::string& tag, bool killed) {
    netmailfiles files = netmailin(b.net);
    EXPECT_TRUE(files.notwhole.empty()) << files.notwhole.size() << " files are not whole, the first "
                                        << files.notwhole[0];
    std::vector<std::size_t> marked = b.marked();
    for (std::size_t i : marked) {
        auto it = files.bysubject.find(tag + " " + std::to_string(i));
        EXPECT_TRUE(it != files.bysubject.end() && it->second.size() == 1)
            << tag << " " << i << " is marked but has " << (it == files.bysubject.end() ? 0 : it->second.size())
            << " netmail files";
    }
    std::size_t ours = 0;
    for (const auto& [subject, names] : files.bysubject) ours += subject.starts_with(tag + " ") ? 1u : 0u;
    EXPECT_EQ(ours, marked.size()) << "netmail files of records that are not marked";
    EXPECT_TRUE(b.onlymarkschanged());
    if (!killed) {
        EXPECT_EQ(mailnames(b.mail), (std::vector<std::string>{"msghdr.bbs", "msgtxt.bbs"}));
        for (const std::string& name : listing(b.net)) EXPECT_TRUE(name.ends_with(".msg")) << name << " left";
    }
}

// Everything went out, once.
void allout(const board& b, const std::string& tag = "msg") {
    EXPECT_EQ(b.marked(), upto(b.count));
    agrees(b, tag, false);
}

// qpstcfg started with a standard stream closed (qpst and qpstin:
// RunGuarantee.ClosedStandardStreamsTakeNoFilesPlace).
TEST(SideBySide, ConfigurationWithAStandardStreamClosed) {
    const std::vector<std::vector<int>> cases = {{0}, {1}, {2}, {0, 1, 2}};
    for (const std::vector<int>& closed : cases) {
        SCOPED_TRACE(::testing::PrintToString(closed));
        board b;
        // The configuration program writes the record and nothing else into
        // qpst.cfg; without its input it leaves the file as it was.
        const std::string record = readfile(b.dir / "qpst.cfg");
        std::filesystem::remove(b.dir / "qpst.cfg");
        const bool inopen = std::find(closed.begin(), closed.end(), 0) == closed.end();
        child cfg({qpstcfgexe()}, b.dir.path(), closed, b.net + "/\n" + b.mail + "/\n");
        ended c = cfg.wait();
        if (inopen) {
            EXPECT_EQ(c.status, 0) << c.out;
            EXPECT_EQ(readfile(b.dir / "qpst.cfg"), record);
        } else {
            EXPECT_FALSE(exists(b.dir / "qpst.cfg"));
        }
        for (const std::string& name : listing(b.dir.path())) EXPECT_NE(name.front(), '.') << name << " left";
    }
}

// Two or three runs on one base, started together, over and over: one
// exports, the others end at once saying the base is in use, or find
// nothing left when they come after.
TEST(SideBySide, RunsStartedTogether) {
    const auto deadline = clocktype::now() + std::chrono::seconds(20);
    for (int runs : {2, 3}) {
        for (int trial = 0; trial < 25 && clocktype::now() < deadline; ++trial) {
            SCOPED_TRACE(std::to_string(runs) + " runs, trial " + std::to_string(trial));
            board b;
            b.put(8);
            std::vector<std::unique_ptr<child>> started;
            for (int k = 0; k < runs; ++k) started.push_back(std::make_unique<child>(qpstrun(), b.dir.path()));
            std::set<std::string> pids;
            for (const auto& run : started) pids.insert(std::to_string(run->pid()));
            int exported = 0;
            for (auto& run : started) {
                const std::string self = std::to_string(run->pid());
                ended e = run->wait();
                if (e.status == 0) {
                    ++exported;
                    continue;
                }
                EXPECT_EQ(e.status, 1) << e.out;
                // The holder is named, unless the refused run read its lock
                // file before the holder had written it.
                std::string out = e.out;
                std::smatch named;
                static const std::regex holder(
                    ": qpst, process ([0-9]+), started [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}\n");
                if (std::regex_search(e.out, named, holder)) {
                    EXPECT_TRUE(pids.count(named[1]) == 1 && named[1] != self) << "not another of the runs: " << e.out;
                    out = named.prefix().str() + "\n" + named.suffix().str();
                }
                EXPECT_TRUE(
                    out.ends_with(std::string(5, '\a') + "\nThe message base " + b.mail + "/msghdr.bbs" + inuse))
                    << e.out;
                EXPECT_EQ(e.out.find("Found"), std::string::npos) << e.out;
            }
            EXPECT_GE(exported, 1);
            allout(b);
        }
    }
}

// Signals at random moments of many runs, and at the moment a file has
// been placed: whatever a run had done when it stopped agrees with itself,
// and the next run takes the rest.
TEST(SideBySide, SignalsAtRandomMoments) {
    constexpr std::size_t messages = 30;
    // How long a run takes here to export them all, to spread the signals
    // over that (what follows, the wait that keeps the next run's MSGID
    // serials apart, cuts nothing).
    milliseconds span;
    {
        board b;
        b.put(messages);
        auto start = clocktype::now();
        child run(qpstrun(), b.dir.path());
        while (b.marked().size() < messages && clocktype::now() - start < std::chrono::seconds(5))
            std::this_thread::sleep_for(milliseconds(1));
        span = std::max(milliseconds(5), std::chrono::duration_cast<milliseconds>(clocktype::now() - start));
        ASSERT_EQ(run.wait().status, 0);
    }
    const auto deadline = clocktype::now() + std::chrono::seconds(25);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    // Trials side by side, each with a random source of its own.
    auto trials = [&](unsigned seed) {
        std::mt19937 random(seed);
        for (int trial = 0; trial < 25 && clocktype::now() < deadline; ++trial) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", trial " + std::to_string(trial));
            board b;
            b.put(messages);
            const int sig = signals[random() % 3];
            const bool twice = random() % 2 == 0;
            const auto wait1 = std::chrono::microseconds(random() % static_cast<unsigned>(span.count() * 1000 + 1));
            const auto wait2 = std::chrono::microseconds(random() % 3000);
            // Half the trials send two signals the moment the run has placed
            // one of its files, before it marks the record.
            const bool onplace = random() % 2 == 0;
            const int placed = static_cast<int>(random() % messages) + 1;
            placements files(b.net);
            child run(qpstrun(), b.dir.path());
            if (onplace) {
                for (int k = 0; k < placed && files.next(2000); ++k) {}
            } else {
                std::this_thread::sleep_for(wait1);
            }
            run.signal(sig);
            if (onplace) {
                // The second, which ends the run at once, right behind the first.
                run.signal(signals[random() % 3]);
            } else if (twice) {
                std::this_thread::sleep_for(wait2);
                run.signal(signals[random() % 3]);
            }
            ended e = run.wait();
            const std::size_t sent = b.marked().size();
            if (e.status == 3) {
                std::string line = "\nStopped on request: " + std::to_string(sent) +
                                   (sent == 1 ? " message" : " messages") +
                                   " went out, the rest goes on the next run\n";
                EXPECT_TRUE(e.out.ends_with(line)) << e.out;
            } else if (e.status == 0) {
                EXPECT_EQ(sent, messages) << e.out;
            } else {
                // Killed outright: by a second signal, or by one that came
                // before the run began to catch them.
                EXPECT_NE(e.signal, 0) << "status " << e.status << ": " << e.out;
            }
            agrees(b, "msg", e.signal != 0);

            child next(qpstrun(), b.dir.path());
            ended again = next.wait();
            EXPECT_EQ(again.status, 0) << again.out;
            allout(b);
        }
    };
    std::vector<std::thread> side;
    const unsigned seed = std::random_device{}();
    for (unsigned k = 0; k < 4; ++k) side.emplace_back(trials, seed + k);
    for (std::thread& t : side) t.join();
}

// Two boards in containers of their own share one netmail directory, and
// each run is process 1 of its process-id namespace: the names of their
// temporary files must not meet all the same.
TEST(SideBySide, ProcessOneOfTwoContainersSharingANetmailDirectory) {
    if (std::string why = nopidnamespace(); !why.empty()) GTEST_SKIP() << why;
    const auto deadline = clocktype::now() + std::chrono::seconds(15);
    for (int trial = 0; trial < 6 && clocktype::now() < deadline; ++trial) {
        SCOPED_TRACE(trial);
        tempdir shared;
        board first(shared.path()), second(shared.path());
        first.put(12, "first");
        second.put(12, "second");
        std::vector<std::string> contained = {"unshare", "-p", "-f", "--mount-proc", qpstexe(), "3:4600/17"};
        child a(contained, first.dir.path()), b(contained, second.dir.path());
        ended ea = a.wait(), eb = b.wait();
        EXPECT_EQ(ea.status, 0) << ea.out << ea.err;
        EXPECT_EQ(eb.status, 0) << eb.out << eb.err;
        EXPECT_EQ(first.marked(), upto(12));
        EXPECT_EQ(second.marked(), upto(12));
        agrees(first, "first", false);
        agrees(second, "second", false);
        EXPECT_EQ(listing(shared.path()).size(), 24u);
    }
}

}  // namespace
}  // namespace qp::test
