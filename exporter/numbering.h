// Numbering of netmail files: N.msg, one above the highest number in the
// netmail directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os.h"

namespace qp {

// The highest number a netmail file gets: mailers and tossers read the
// numbers as signed 32-bit values.
inline constexpr std::int64_t highestnumber = 2147483647;

// The message number of a file name: its leading decimal number as strtol
// reads it (white space, a sign, digits), 0 without one.  A number beyond
// the 32-bit range reads as one step beyond it, so that it never wraps
// round to a small one.
std::int64_t msgnumber(std::string_view name);

// The highest message number among the *.msg files of netpath, or 0 when
// the search lists none.
std::int64_t curmn(os::Disk& disk, const std::string& netpath);

// The number a new file takes after curmn.  Never 1: tossers keep their
// highwater mark in 1.msg and overwrite it.  Above highestnumber when none
// is left.
std::int64_t nextnumber(std::int64_t curmn);

// "N.msg".
std::string msgname(std::int64_t number);

// The full path of the next netmail file in netpath.
std::string prsfn(os::Disk& disk, const std::string& netpath);

}  // namespace qp
