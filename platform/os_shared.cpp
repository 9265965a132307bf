/*
 * Picks and tests the environment's locale name, mixes a number from clock, process id and call
 * count, and resolves an empty directory.
 */
#include "platform/os_shared.h"

#include <cstdlib>

#include "platform/names.h"
#include "platform/os.h"

namespace qp::os {

std::string requestedlocale() {
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* v = std::getenv(var); v && *v) return v;
    return "";
}

bool namesutf8(std::string_view locale) {
    std::string name(locale);
    for (char& c : name) c = lowerascii(c);
    return name.find("utf-8") != std::string::npos || name.find("utf8") != std::string::npos;
}

std::uint64_t fallbackrandom(std::uint64_t now, std::uint64_t process) {
    static std::uint64_t count = 0;
    std::uint64_t n = now ^ (process << 40);
    // The multiplier is odd, so distinct counts give distinct products modulo 2^64: two calls with
    // the same clock reading still differ.
    n += ++count * 0x9E3779B97F4A7C15u;
    return n;
}

std::string showndir(const std::string& dir) { return dir.empty() ? currentdir() : dir; }

}  // namespace qp::os
