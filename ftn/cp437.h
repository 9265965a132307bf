// The board's own character set, CP437: the byte of a character, and texts
// of it made fit for the screen.
#pragma once

#include <string>
#include <string_view>

namespace qp {

// The UTF-8 form of one CP437 byte.
std::string cp437utf8(unsigned char c);

// The CP437 byte of a Unicode character, or -1 where CP437 has none.
// Characters below 128 are their own byte.
int cp437byte(char32_t u);

// CP437 bytes as they are to be shown: when utf8 is set every byte from 128
// on becomes its UTF-8 character, otherwise it goes out as it stands (for a
// terminal that shows CP437 or Latin-1 itself).  Bytes that would act on the
// terminal instead of showing become '?': those below 0x20, 0x7F, and,
// without utf8, 0x80 to 0x9F, which an 8-bit terminal takes as controls
// (0x9B opens an escape sequence like ESC [).
std::string showtext(std::string_view text, bool utf8);

// A text of several lines shown the same way, its line ends kept.
std::string showlines(std::string_view text, bool utf8);

}  // namespace qp
