// Length-prefixed strings, as the Hudson message base holds all its text: a
// fixed-size field whose first byte counts the characters that follow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qp {

// The text of a length-prefixed field of `capacity` characters: at most
// count characters, ending early at a zero byte.
std::string fieldtext(const std::uint8_t* field, std::size_t capacity);
template <std::size_t N>
std::string fieldtext(const std::uint8_t (&field)[N]) {
    return fieldtext(field, N - 1);
}

// Stores text in a field of `capacity` characters: its first `capacity`
// characters after their count, the rest of the field zero.
void setfieldtext(std::uint8_t* field, std::size_t capacity, std::string_view text);
template <std::size_t N>
void setfieldtext(std::uint8_t (&field)[N], std::string_view text) {
    setfieldtext(field, N - 1, text);
}

}  // namespace qp
