// Decimal numbers in text, read as the C library's atol reads them.
#pragma once

#include <cstdint>
#include <string_view>

namespace qp {

// White space (blank, tab, line feed, vertical tab, form feed, carriage
// return), one optional sign, then decimal digits up to the first other
// character, in 32-bit two's-complement arithmetic.  0 without a digit.
std::int32_t atol32(std::string_view text);

// The same text read without wrapping: a number whose size passes most
// (which must be below 2^62) reads as most, or as -most with a "-".
std::int64_t atolupto(std::string_view text, std::int64_t most);

}  // namespace qp
