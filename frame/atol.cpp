#include "frame/atol.h"

#include <algorithm>

namespace qp {
namespace {

// Passes over the white space and the sign before the digits; true for "-".
bool leadin(std::string_view text, std::size_t& i) {
    i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    return negative;
}

bool digit(std::string_view text, std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; }

}  // namespace

std::int32_t atol32(std::string_view text) {
    std::size_t i;
    bool negative = leadin(text, i);
    std::uint32_t value = 0;  // unsigned, so that a long run of digits wraps instead of overflowing
    for (; digit(text, i); ++i) value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

std::int64_t atolupto(std::string_view text, std::int64_t most) {
    std::size_t i;
    bool negative = leadin(text, i);
    std::int64_t value = 0;
    for (; digit(text, i); ++i) value = std::min(value * 10 + (text[i] - '0'), most);
    return negative ? -value : value;
}

}  // namespace qp
