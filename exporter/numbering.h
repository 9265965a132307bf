// Numbering of netmail files: N.msg, one above the highest number in the
// netmail directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os.h"

namespace qp {

// The message number of a file name: its leading decimal number as strtol
// reads it (white space, a sign, digits, in 32-bit arithmetic), 0 without one.
std::int32_t msgnumber(std::string_view name);

// The highest message number among the *.msg files of netpath, or 0 when
// the search lists none.
std::int32_t curmn(os::Disk& disk, const std::string& netpath);

// The number a new file takes after curmn.  Never 1: tossers keep their
// highwater mark in 1.msg and overwrite it.
std::int64_t nextnumber(std::int32_t curmn);

// "N.msg".
std::string msgname(std::int64_t number);

// The full path of the next netmail file in netpath.
std::string prsfn(os::Disk& disk, const std::string& netpath);

}  // namespace qp
