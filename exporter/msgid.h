// Serial numbers for MSGID lines.  Duplicate checkers compare MSGIDs, so no
// two messages from this system may share one, in one run or in two.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os.h"

namespace qp {

// A run's serials start at the clock, counted in ticks of 25 ms (so that
// they repeat only after 3.4 years), and step by one per message.
class serials {
public:
    static constexpr std::uint64_t tick = 25;  // milliseconds

    explicit serials(os::Clock& clock);
    std::uint32_t next();
    // Waits, where the run was faster than the clock, until the clock has
    // passed every serial handed out, so the next run starts above them:
    // at most one tick per message.
    void settle();

private:
    os::Clock& clock_;
    std::uint64_t start_;  // in ticks
    std::uint64_t used_ = 0;
};

}  // namespace qp
