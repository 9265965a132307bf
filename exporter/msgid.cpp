#include "exporter/msgid.h"

namespace qp {

serials::serials(os::Clock& clock) : clock_(clock), start_(clock.tenths()) {}

std::uint32_t serials::next() { return static_cast<std::uint32_t>((start_ + used_++) & 0xFFFFFFFFu); }

void serials::settle() {
    std::uint64_t passed = start_ + used_;
    for (std::uint64_t now = clock_.tenths(); now < passed; now = clock_.tenths()) clock_.pause(passed - now);
}

std::string hex8(std::uint32_t serial) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s(8, '0');
    for (int i = 7; i >= 0; --i, serial >>= 4) s[static_cast<std::size_t>(i)] = digits[serial & 0xF];
    return s;
}

}  // namespace qp
