// A stop request (Ctrl-C, kill, a closed terminal) during a run: the
// message in hand is finished, placed and marked, then the run stops, says
// how many went out and ends with its own status.  The requests here come
// at chosen moments; sidebyside_test sends real signals at random ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "exporter/qpst.h"
#include "importer/qpstin.h"
#include "tests/support/board.h"
#include "tests/support/fakes.h"
#include "tests/support/inprocess.h"
#include "tests/support/watchdisk.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

std::string stopline(int sent) {
    return "\nStopped on request: " + std::to_string(sent) + (sent == 1 ? " message" : " messages") +
           " went out, the rest goes on the next run\n";
}

// Runs the exporter in-process in the board's directory.
int runqpst(const board& b, os::Stops& stops, inprocess& p) {
    return p.run(qpst, b.dir.path(), {"3:4600/17"}, os::hostsystem().disk, stops);
}

// The messages go out in batches: a request while a batch fills places the
// batch with the message in hand, one while it is placed finishes it.
TEST(StopRequest, MessageInHandIsFinishedThenTheRunStops) {
    struct stopcase {
        int writing;  // the message whose file is being written when the request comes, from 1; 0: none
        int during;   // the batch being placed and marked when it comes, from 1; 0: before the run
        int sent;
    };
    const stopcase cases[] = {{0, 0, 0}, {1, -1, 1}, {2, -1, 2}, {4, -1, 4}, {0, 1, 4}};
    for (const stopcase& c : cases) {
        SCOPED_TRACE(std::to_string(c.writing) + " " + std::to_string(c.during));
        board b;
        b.put(4);
        inprocess first;
        fakestops stops;
        stops.during = c.during;
        watchdisk disk(os::hostsystem().disk);
        int opened = 0;
        disk.watch = [&](diskcall call, const std::string& path, bool after) {
            if (call == diskcall::open && after && fs::path(path).filename().string().starts_with(".qpst-") &&
                ++opened == c.writing)
                stops.during = 0;
        };
        EXPECT_EQ(first.run(qpst, b.dir.path(), {"3:4600/17"}, disk, stops), exitstopped);
        EXPECT_TRUE(first.con.shown.ends_with(stopline(c.sent))) << first.con.shown;
        std::vector<std::size_t> marked;
        for (std::size_t i = 0; i < static_cast<std::size_t>(c.sent); ++i) marked.push_back(i);
        EXPECT_EQ(b.marked(), marked);
        EXPECT_TRUE(b.onlymarkschanged());
        netmailfiles files = netmailin(b.net);
        EXPECT_EQ(files.bysubject.size(), marked.size());
        for (std::size_t i : marked) EXPECT_EQ(files.bysubject["msg " + std::to_string(i)].size(), 1u) << i;
        EXPECT_TRUE(files.notwhole.empty());
        EXPECT_EQ(listing(b.net).size(), marked.size()) << "a temporary file left";
        EXPECT_EQ(mailnames(b.mail), (std::vector<std::string>{"msghdr.bbs", "msgtxt.bbs"}))
            << "the lock file not let go";

        // The next run takes the rest.
        fakestops none;
        inprocess again;
        EXPECT_EQ(runqpst(b, none, again), exitok) << again.con.shown;
        EXPECT_EQ(b.marked(), (std::vector<std::size_t>{0, 1, 2, 3}));
        files = netmailin(b.net);
        EXPECT_EQ(files.bysubject.size(), 4u);
        for (const auto& [subject, names] : files.bysubject) EXPECT_EQ(names.size(), 1u) << subject;
    }
}

// Stop requests that never come, with an eye on what the run does while
// it keeps them waiting, and on how long that takes by the run's clock.
class sectionwatch final : public os::Stops {
  public:
    explicit sectionwatch(const inprocess& run) : run_(run) {}
    bool requested() override { return false; }
    void defer() override {
        if (depth++ == 0) {
            shownat_ = run_.con.shown.size();
            began_ = run_.clock.now;
        }
        ++sections;
    }
    void allow() override {
        if (--depth > 0) return;
        if (run_.con.shown.size() != shownat_) held += "screen: " + run_.con.shown.substr(shownat_) + "\n";
        if (const std::uint64_t took = run_.clock.now - began_; took >= 2000)
            held += "a section of " + std::to_string(took) + " ms\n";
    }
    int depth = 0;
    int sections = 0;
    std::string held;  // what a section held that can block or take long

  private:
    const inprocess& run_;
    std::size_t shownat_ = 0;
    std::uint64_t began_ = 0;
};

// A section that keeps stop requests waiting holds only quick steps, so
// that a stop request is never kept waiting for long: no line on the
// screen or in the log (either may block), and on a slow disk (a tenth of
// a second for each sync) less than the two seconds in which a stopped run
// ends, where a batch of the import, written and marked in one section,
// held a request off for seconds.  Both programs, netmail and echomail.
TEST(StopRequest, SectionsHoldOnlyQuickSteps) {
    constexpr int messages = 20;
    struct sectioncase {
        const char* what;
        programbody body;
        void (*give)(board&, const std::string& area);
    };
    const sectioncase cases[] = {
        {"qpst netmail", qpst, [](board& b, const std::string&) { b.put(messages); }},
        {"qpst echomail", qpst,
         [](board& b, const std::string&) {
             base posts;
             for (int i = 0; i < messages; ++i)
                 posts.add(hdr().board(2).attr(0x60).to("All").from("Bob").subject("post"), "text\r");
             b.put(posts);
         }},
        {"qpstin netmail", qpstin,
         [](board& b, const std::string&) {
             b.putboard(base());
             b.putreplies(messages);
         }},
        {"qpstin echomail", qpstin,
         [](board& b, const std::string& area) {
             b.putboard(base());
             for (int i = 0; i < messages; ++i) {
                 storedfile m;
                 m.to = "All";
                 m.attr = 0x0008;
                 m.body = "post " + std::to_string(i) + "\r * Origin: Far (2:250/1)\r";
                 writefile(area + "/" + std::to_string(i + 2) + ".msg", m.bytes());
             }
         }},
    };
    for (const sectioncase& c : cases) {
        SCOPED_TRACE(c.what);
        board b;
        const std::string area = b.dir / "tide";
        fs::create_directory(area);
        writefile(b.dir / "qpst.areas", "origin Tidewell BBS\n2 " + area + "\n");
        c.give(b, area);
        const std::string log = b.dir / "run.log";
        inprocess run;
        sectionwatch stops(run);
        watchdisk disk(os::hostsystem().disk);
        disk.watch = [&](diskcall call, const std::string& path, bool) {
            if (call == diskcall::sync) run.clock.now += 100;
            if (stops.depth > 0 && call == diskcall::write && path == log) stops.held += "a log line\n";
        };
        EXPECT_EQ(run.run(c.body, b.dir.path(), {"--log", log, "3:4600/17"}, disk, stops), exitok) << run.con.shown;
        EXPECT_GE(stops.sections, 1);
        EXPECT_EQ(stops.held, "");
    }
}

}  // namespace
}  // namespace qp::test
