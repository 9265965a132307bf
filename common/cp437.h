// Texts of the board's own character set, CP437, made fit for the screen.
#pragma once

#include <string>
#include <string_view>

namespace qp {

// The UTF-8 form of one CP437 byte.
std::string cp437utf8(unsigned char c);

// CP437 bytes as they are to be shown: when utf8 is set every byte from 128
// on becomes its UTF-8 character, otherwise it goes out as it stands (for a
// terminal that shows CP437 itself).  Bytes below 0x20 and 0x7F would act on
// the terminal instead of showing; they become '?'.
std::string showtext(std::string_view text, bool utf8);

}  // namespace qp
