// The console and the clock of a program run inside a benchmark: what the
// run shows is dropped, and the clock moves only when the run waits, and
// then without waiting, so that the time measured is the run's work and
// not a terminal's or a pause's.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/os.h"

namespace qp::bench {

class silentconsole final : public os::Console {
  public:
    bool screen() const override { return false; }
    bool utf8() const override { return true; }
    void clear() override {}
    void colour(int, int) override {}
    void plain() override {}
    void out(std::string_view) override {}
    void flush() override {}
    int in() override { return -1; }
    bool typed() const override { return false; }
};

class stillclock final : public os::Clock {
  public:
    std::uint64_t now = 1700000000000;  // milliseconds
    std::uint64_t millis() override { return now; }
    void pause(std::uint64_t t) override { now += t; }
    os::civiltime localnow() override { return {2026, 12, 22, 14, 5, 30}; }
    int utcoffset(const os::civiltime&) override { return 60; }
};

}  // namespace qp::bench
