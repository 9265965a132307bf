// A stop request (Ctrl-C, kill, a closed terminal) during a run: the
// message in hand is finished, placed and marked, then the run stops, says
// how many went out and ends with its own status.  The requests here come
// at chosen moments; sidebyside_test sends real signals at random ones.
#include <gtest/gtest.h>

#include <filesystem>

#include "exporter/qpst.h"
#include "tests/support/board.h"
#include "tests/support/fakes.h"
#include "tests/support/inprocess.h"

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

TEST(StopRequest, MessageInHandIsFinishedThenTheRunStops) {
    struct stopcase {
        int during;  // the message being placed and marked when the request comes, from 1; 0: before the run
        int sent;
    };
    const stopcase cases[] = {{0, 0}, {1, 1}, {2, 2}, {4, 4}};
    for (const stopcase& c : cases) {
        SCOPED_TRACE(c.during);
        board b;
        b.put(4);
        inprocess first;
        fakestops stops;
        stops.during = c.during;
        EXPECT_EQ(runqpst(b, stops, first), exitstopped);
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
        EXPECT_EQ(listing(b.mail), (std::vector<std::string>{"msghdr.bbs", "msgtxt.bbs"})) << "the lock file left";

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

}  // namespace
}  // namespace qp::test
