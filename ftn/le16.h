// A 16-bit integer as the FidoNet formats and the Hudson base keep it: a
// little-endian byte pair, read and written through get and set whatever the
// host's byte order.
#pragma once

#include <cstdint>

namespace qp {

struct le16 {
    std::uint8_t b[2];

    std::uint16_t get() const { return static_cast<std::uint16_t>(b[0] | (b[1] << 8)); }
    void set(std::uint16_t v) {
        b[0] = static_cast<std::uint8_t>(v & 0xFF);
        b[1] = static_cast<std::uint8_t>(v >> 8);
    }
};
static_assert(sizeof(le16) == 2);

}  // namespace qp
