// The MSGID serials of one run against those of every other: apart whether
// the clock stands still, is set back or goes on, after a kill, and where
// the counter cannot be written.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "exporter/msgid.h"
#include "exporter/qpst.h"
#include "platform/os.h"
#include "fixture/hudson.h"
#include "tests/support/board.h"
#include "tests/support/exportrun.h"
#include "tests/support/fakes.h"
#include "tests/support/inprocess.h"
#include "tests/support/runprog.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

// The serials of every netmail file in the board's netmail directory.
std::vector<std::string> allserials(const board& bd) {
    std::vector<std::string> found;
    for (const std::string& name : bd.netnames())
        if (name.ends_with(".msg")) found.push_back(serialof(split(bd.netfile(name)).msgid));
    return found;
}

bool alldiffer(const std::vector<std::string>& serials) {
    std::set<std::string> seen(serials.begin(), serials.end());
    return seen.size() == serials.size() && seen.count("") == 0;
}

// Appends n messages to the board's message base (a new base at first).
void addmessages(const board& bd, int n) {
    base more;
    for (int i = 0; i < n; ++i) more.add(hdr().to("Mail Desk @2:250/1").from("Bob").subject("s"), "text");
    if (!exists(bd.hdrpath())) {
        more.write(bd.mail);
        return;
    }
    // The new records take the text of the first message.
    std::ofstream(bd.hdrpath(), std::ios::binary | std::ios::app) << more.hdrfile();
}

// Runs started one after the other never share a serial, whether the clock
// stands still (a machine that boots to the same time), is set back or goes
// on, and no run waits for the clock at its end, not even one whose serials
// run seconds ahead of it.
TEST(SerialsAcrossRuns, SerialsDifferBetweenRuns) {
    struct movecase {
        const char* what;
        std::int64_t move;  // milliseconds between runs
        int messages;       // a run
    };
    const movecase moves[] = {
        {"the clock stands still", 0, 3},
        {"the clock is set back a day", -86400 * 1000, 3},
        {"the clock goes on", 2000, 3},
        {"runs of 200, 5 s ahead of a clock that stands still", 0, 200},
    };
    for (const auto& [what, move, messages] : moves) {
        SCOPED_TRACE(what);
        board bd;
        inprocess p;
        for (int run = 0; run < 3; ++run) {
            addmessages(bd, messages);
            ASSERT_EQ(runqpst(p, bd, os::hostsystem().disk), 0) << p.con.shown;
            p.clock.now = static_cast<std::uint64_t>(static_cast<std::int64_t>(p.clock.now) + move);
        }
        std::vector<std::string> serials = allserials(bd);
        EXPECT_EQ(serials.size(), static_cast<std::size_t>(3 * messages));
        EXPECT_TRUE(alldiffer(serials));
        EXPECT_EQ(p.clock.paused, 0u);
    }
}

// The same with the program as built, on the real clock.
TEST(SerialsAcrossRuns, SerialsDifferBetweenRealRuns) {
    board bd;
    for (int run = 0; run < 3; ++run) {
        addmessages(bd, 2);
        ran r = bd.qpst({origin}, {"TZ=UTC0"});
        ASSERT_EQ(r.status, 0) << r.out;
    }
    std::vector<std::string> serials = allserials(bd);
    EXPECT_EQ(serials.size(), 6u);
    EXPECT_TRUE(alldiffer(serials));
}

// The real disk until the run comes to give a netmail file the given
// number: there the run dies (the exception stands for the kill; nothing
// after it runs, no end of run).
class dyingdisk final : public relaydisk {
  public:
    struct killed {};
    dyingdisk(os::Disk& real, std::string at) : relaydisk(real), at_(std::move(at)) {}
    os::Placed placenew(const std::string& f, const std::string& t, os::failure& why) override {
        if ("place " + fs::path(t).filename().string() == at_) throw killed{};
        return real_.placenew(f, t, why);
    }

  private:
    std::string at_;
};

// A run killed after its serials were reserved (while writing a file, or
// just before giving it its number) never has them handed out again, though
// the clock stands still: the serial in the file it left behind differs
// from every serial of the runs after it.
TEST(SerialsAcrossRuns, KilledRunNeverRepeatsItsSerials) {
    const char* killpoints[] = {"place 2.msg", "place 3.msg"};
    for (const char* at : killpoints) {
        SCOPED_TRACE(at);
        board bd;
        addmessages(bd, 3);
        inprocess p;
        dyingdisk dying(os::hostsystem().disk, at);
        EXPECT_THROW(runqpst(p, bd, dying), dyingdisk::killed);
        // The serials of the files of the batch that got no number: the
        // one killed and the ones after it.
        std::vector<std::string> left;
        for (const std::string& name : bd.netnames())
            if (name.starts_with(".qpst-")) left.push_back(serialof(split(bd.netfile(name)).msgid));
        EXPECT_EQ(left.size(), std::string(at) == "place 2.msg" ? 3u : 2u);

        ASSERT_EQ(runqpst(p, bd, os::hostsystem().disk), 0) << p.con.shown;
        addmessages(bd, 2);
        ASSERT_EQ(runqpst(p, bd, os::hostsystem().disk), 0) << p.con.shown;
        std::vector<std::string> serials = allserials(bd);
        serials.insert(serials.end(), left.begin(), left.end());
        EXPECT_TRUE(alldiffer(serials));
        EXPECT_EQ(p.clock.paused, 0u);
    }
}

// Where the counter cannot be written (here a directory stands in its
// place, which even root cannot replace), the run fails, naming the
// counter's full path, and still waits for the clock at its end as it
// must: the serials differ between runs.
TEST(SerialsAcrossRuns, UnwritableCounterFallsBackOnTheClock) {
    board bd;
    fs::create_directory(bd.dir / "qpst.ser");
    inprocess p;
    for (int run = 0; run < 2; ++run) {
        addmessages(bd, 2);
        const std::uint64_t waited = p.clock.paused;
        ASSERT_EQ(runqpst(p, bd, os::hostsystem().disk), 1) << p.con.shown;
        EXPECT_EQ(p.clock.paused - waited, 2 * serials::tick);
    }
    // The reason is the system's own ("Is a directory" on POSIX systems).
    const std::regex said("\nCould not record the MSGID serials in " +
                          std::regex_replace(os::joinpath(bd.dir.path(), "qpst.ser"), std::regex("[.\\\\]"), "\\$&") +
                          ": [^\n]+\n(.*\n)?Waiting for the clock, so that the next run's serials differ\n");
    EXPECT_TRUE(std::regex_search(p.con.shown, said)) << p.con.shown;
    std::vector<std::string> serials = allserials(bd);
    EXPECT_EQ(serials.size(), 4u);
    EXPECT_TRUE(alldiffer(serials));
    // No temporary file of the counter is left behind.
    EXPECT_EQ(os::hostsystem().disk.names(bd.dir.path(), ".qpst.ser"), std::vector<std::string>{});
}

}  // namespace
}  // namespace qp::test
