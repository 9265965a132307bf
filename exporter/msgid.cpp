#include "exporter/msgid.h"

#include <algorithm>

namespace qp {

serials::serials(os::Clock& clock) : clock_(clock), start_(clock.millis() / tick) {}

std::uint32_t serials::next() { return static_cast<std::uint32_t>((start_ + used_++) & 0xFFFFFFFFu); }

void serials::settle() {
    // Never longer than one tick per serial: a clock set back meanwhile
    // must not hold the run up.
    const std::uint64_t passed = (start_ + used_) * tick, most = used_ * tick;
    std::uint64_t waited = 0;
    for (std::uint64_t now = clock_.millis(); now < passed && waited < most; now = clock_.millis()) {
        std::uint64_t wait = std::min(passed - now, most - waited);
        clock_.pause(wait);
        waited += wait;
    }
}

}  // namespace qp
