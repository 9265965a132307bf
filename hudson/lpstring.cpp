/*
 * Reads and writes length-prefixed fields, which take capacity + 1 bytes with their count.
 */
#include "hudson/lpstring.h"

#include <algorithm>
#include <cstring>

namespace qp {

std::string fieldtext(const std::uint8_t* field, std::size_t capacity) {
    // A count above capacity is cut to it, so that nothing past the field is read.
    const std::size_t n = field[0] < capacity ? field[0] : capacity;
    // Up to its first zero byte, taken at once.
    const void* zero = std::memchr(field + 1, 0, n);
    const std::size_t length =
        zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - (field + 1)) : n;
    return std::string(reinterpret_cast<const char*>(field + 1), length);
}

void setfieldtext(std::uint8_t* field, std::size_t capacity, std::string_view text) {
    // The count is one byte and cannot tell more than 255.
    const std::size_t n = std::min({text.size(), capacity, std::size_t{255}});
    std::memset(field, 0, capacity + 1);
    field[0] = static_cast<std::uint8_t>(n);
    std::memcpy(field + 1, text.data(), n);
}

}  // namespace qp
