// MSGID serials: where a run starts, what the counter file holds before a
// serial is handed out, and what happens when the counter cannot be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "exporter/msgid.h"
#include "fixture/hudson.h"
#include "tests/support/fakes.h"

namespace qp {
namespace {

using test::fakeclock;

// The clock of a fresh fakeclock, in ticks.
const std::uint64_t clockticks = fakeclock{}.now / serials::tick;

struct counterdir {
    test::tempdir dir;
    std::string path = dir / countername;

    // The last serial on record, or nothing when the file is missing or damaged.
    std::optional<std::uint64_t> last() const {
        if (!test::exists(path)) return std::nullopt;
        std::uint64_t n = 0;
        if (!readcounter(test::readfile(path), n)) return std::nullopt;
        return n;
    }
};

// The first serial is the larger of the clock and the last serial on record
// plus one; a counter that is missing or damaged counts as none and is
// written anew, with the first block on record before the serial comes out.
TEST(Serials, CounterDecidesWhereARunStarts) {
    const std::string atclock = std::to_string(clockticks);
    struct startcase {
        const char* what;
        std::optional<std::string> content;  // the counter file, if any
        std::uint64_t start;
    };
    const startcase cases[] = {
        {"no counter file", std::nullopt, clockticks},
        {"a counter below the clock", std::to_string(clockticks - 5000) + "\n", clockticks},
        {"the clock set back below the counter", std::to_string(clockticks + 5000) + "\n", clockticks + 5001},
        {"a counter at the clock: the same time at every boot", atclock + "\n", clockticks + 1},
        {"leading zeros", "000" + atclock + "\n", clockticks + 1},
        {"empty", "", clockticks},
        {"only a line end", "\n", clockticks},
        {"cut short: no line end", std::to_string(clockticks + 5000), clockticks},
        {"a letter among the digits", "680000O0000\n", clockticks},
        {"more after the line", std::to_string(clockticks + 5000) + "\n7\n", clockticks},
        {"a sign", "-" + atclock + "\n", clockticks},
        {"a carriage return", std::to_string(clockticks + 5000) + "\r\n", clockticks},
        {"beyond any time", "99999999999999999999\n", clockticks},
        {"just beyond any time", "72057594037927936\n", clockticks},
        {"a long file", std::string(5000, '7') + "\n", clockticks},
    };
    for (const startcase& c : cases) {
        SCOPED_TRACE(c.what);
        counterdir d;
        if (c.content) test::writefile(d.path, *c.content);
        fakeclock clock;
        serials ids(os::hostsystem().disk, clock, d.path);
        EXPECT_EQ(ids.next(), static_cast<std::uint32_t>(c.start));
        EXPECT_EQ(d.last(), c.start + serials::firstblock - 1);
        EXPECT_EQ(ids.next(), static_cast<std::uint32_t>(c.start + 1));
        EXPECT_FALSE(ids.unrecorded());
        ids.settle();
        // The counter comes back to the last serial handed out, a lead over
        // the clock too small to wait for.
        EXPECT_EQ(d.last(), c.start + 1);
        EXPECT_EQ(clock.paused, 0u);
    }
}

// Every serial is on record before it is handed out, in blocks that double
// in size; the serials step by one through the block ends.
TEST(Serials, OnRecordBeforeHandedOut) {
    counterdir d;
    fakeclock clock;
    serials ids(os::hostsystem().disk, clock, d.path);
    const std::uint64_t blocks = serials::firstblock * (1 + 2 + 4 + 8);
    for (std::uint64_t i = 0; i < blocks; ++i) {
        const std::uint32_t s = ids.next();
        ASSERT_EQ(s, static_cast<std::uint32_t>(clockticks + i));
        ASSERT_TRUE(d.last());
        ASSERT_GE(*d.last(), clockticks + i);
    }
    EXPECT_EQ(d.last(), clockticks + blocks - 1);
    ids.next();
    EXPECT_EQ(d.last(), clockticks + blocks + 16 * serials::firstblock - 1);
    ids.settle();
    EXPECT_EQ(clock.paused, 0u);  // far ahead of the clock: no wait
    // What the next run finds where the clock has not moved: the rest of
    // the reservation was given back.
    serials after(os::hostsystem().disk, clock, d.path);
    EXPECT_EQ(after.next(), static_cast<std::uint32_t>(clockticks + blocks + 1));
}

// A run that dies at any point after taking serials (nothing after that
// runs: no wait, no end of run) never has its serials handed out again,
// whether the clock stands still or is set back.
TEST(Serials, KilledRunNeverRepeats) {
    const std::uint64_t taken[] = {1, serials::firstblock, serials::firstblock + 1, 500};
    const std::int64_t clockmoves[] = {0, -3600 * 1000, 1000};  // ms between the runs
    for (std::uint64_t k : taken) {
        for (std::int64_t move : clockmoves) {
            SCOPED_TRACE(std::to_string(k) + " serials, clock moved by " + std::to_string(move) + " ms");
            counterdir d;
            fakeclock clock;
            std::set<std::uint32_t> first;
            {
                serials ids(os::hostsystem().disk, clock, d.path);
                for (std::uint64_t i = 0; i < k; ++i) first.insert(ids.next());
            }
            clock.now = static_cast<std::uint64_t>(static_cast<std::int64_t>(clock.now) + move);
            serials again(os::hostsystem().disk, clock, d.path);
            for (int i = 0; i < 100; ++i) ASSERT_EQ(first.count(again.next()), 0u) << i;
        }
    }
}

// Where the counter cannot be written, the serials come from the clock and
// the last on record as before, the run says why, and its end waits until the
// clock has passed them, so that the next run starts above them all the same.
TEST(Serials, UnwritableCounterFallsBackOnTheClock) {
    struct breakcase {
        const char* what;
        test::failcall kind;
        int after;
        std::uint64_t used;
    };
    const breakcase cases[] = {
        {"the temporary file cannot be created", test::failcall::create, 0, 5},
        {"its write fails", test::failcall::write, 0, 5},
        {"its sync fails", test::failcall::sync, 0, 5},
        {"its close fails", test::failcall::close, 0, 5},
        {"the rename fails", test::failcall::place, 0, 5},
        {"the directory's sync fails", test::failcall::syncdir, 0, 5},
        {"the second reservation fails", test::failcall::create, 1, serials::firstblock + 6},
    };
    for (const breakcase& c : cases) {
        SCOPED_TRACE(c.what);
        counterdir d;
        test::failingdisk disk(os::hostsystem().disk);
        disk.failing = c.kind;
        disk.after = c.after;
        fakeclock clock;
        serials ids(disk, clock, d.path);
        for (std::uint64_t i = 0; i < c.used; ++i) EXPECT_EQ(ids.next(), static_cast<std::uint32_t>(clockticks + i));
        EXPECT_TRUE(ids.unrecorded());
        EXPECT_EQ(ids.why(), disk.reason);
        ids.settle();
        EXPECT_EQ(clock.paused, c.used * serials::tick);
        // The temporary file of a failed reservation is gone.
        std::vector<std::string> names = os::hostsystem().disk.names(d.dir.path(), "");
        names.erase(std::remove(names.begin(), names.end(), std::string(countername)), names.end());
        EXPECT_EQ(names, std::vector<std::string>{});

        serials after(disk, clock, d.path);
        EXPECT_GE(after.next(), static_cast<std::uint32_t>(clockticks + c.used));
    }
}

// The wait is never longer than one tick per serial of the run, and it
// counts the time the run took.
TEST(Serials, FallbackWaitIsBounded) {
    struct waitcase {
        const char* what;
        std::int64_t moved;    // how far the clock moved during the run, in ticks
        std::uint64_t waited;  // in ticks
    };
    const waitcase cases[] = {
        {"a run faster than the clock", 0, 5},
        {"a run that took part of its serials' time", 2, 3},
        {"a run slower than the clock", 9, 0},
        {"a clock set back during the run", -600, 5},
    };
    for (const waitcase& c : cases) {
        SCOPED_TRACE(c.what);
        counterdir d;
        test::failingdisk disk(os::hostsystem().disk);
        disk.failing = test::failcall::create;
        fakeclock clock;
        serials ids(disk, clock, d.path);
        for (int i = 0; i < 5; ++i) ids.next();
        clock.now = static_cast<std::uint64_t>(static_cast<std::int64_t>(clock.now) +
                                               c.moved * static_cast<std::int64_t>(serials::tick));
        ids.settle();
        EXPECT_EQ(clock.paused, c.waited * serials::tick);
    }
}

}  // namespace
}  // namespace qp
