// What the POSIX and the Windows implementations of the platform layer
// share: the parts that need nothing but the C++ library and the layer's
// own calls, written once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qp::os {

// The locale the environment asks for, as setlocale would pick it: the
// first of LC_ALL, LC_CTYPE and LANG that is set and not empty, else "".
std::string requestedlocale();
// Whether a locale's name says its character set is UTF-8 ("en_GB.UTF-8",
// "C.utf8"), in any letter case.
bool namesutf8(std::string_view locale);

// A number for when the system's source of random numbers fails: the
// clock's reading now (in any unit), the process id and a count of calls
// still differ from call to call and from run to run.
std::uint64_t fallbackrandom(std::uint64_t now, std::uint64_t process);

}  // namespace qp::os
