// Numbering of *.msg files, in the netmail directory and in each echo
// area's directory alike: N.msg, one above the highest number in the
// directory and above a tosser's highwater mark.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os.h"

namespace qp {

// The highest number a file gets: mailers and tossers read the numbers as
// signed 32-bit values.
inline constexpr std::int64_t highestnumber = 2147483647;

// The message number of a file name: its leading decimal number as strtol
// reads it (white space, a sign, digits), 0 without one.  A number beyond
// the signed 32-bit range is none that a mailer or tosser gives: it reads
// as 0, as a name without digits does, so that it neither wraps round nor
// leaves no number for the files that follow.
std::int64_t msgnumber(std::string_view name);

// The highest message number among the *.msg files of dir (which may be
// below 0: "-5.msg"), or 0 when the search lists none; nothing, with why
// set, when the directory cannot be listed.
std::optional<std::int64_t> highestmsgfile(os::Disk& disk, const std::string& dir, os::failure& why);

// The highwater mark a tosser keeps in a directory of *.msg: the replyTo
// field of its 1.msg (the name in any letter case) when that file holds a
// whole header; 0 otherwise.  The tosser looks at no number up to its mark
// again, so new files must be numbered above it.  1.msg is only read, and
// only where it is a regular file: else skipped gets the reason.
std::int64_t highwater(os::Disk& disk, const std::string& dir, std::string& skipped);

// The highest number that a new file must be numbered above: highestmsgfile or the
// tosser's highwater mark, whichever is greater; nothing, with why set, when
// the directory cannot be listed.  skipped as for highwater.
std::optional<std::int64_t> highestused(os::Disk& disk, const std::string& dir, os::failure& why, std::string& skipped);

// The number a new file takes after the highest used.  Never 1: tossers
// keep their highwater mark in 1.msg and overwrite it.  Above highestnumber
// when none is left.
std::int64_t nextnumber(std::int64_t highest);

// "N.msg".
std::string msgname(std::int64_t number);

}  // namespace qp
