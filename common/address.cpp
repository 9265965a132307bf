#include "common/address.h"

#include <string>

#include "common/atol.h"

namespace qp {
namespace {

// atol's rules; the low 16 bits are kept.
std::int16_t convert(std::string_view part) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(atol32(part)) & 0xFFFF));
}

// The address scan: each part is cut at its separator, after a fixed number
// of characters, or at the end of the text, and converted.
netaddr scan(std::string_view s) {
    std::size_t pos = 0;
    auto part = [&](char stop, std::size_t most) {
        std::string temp;
        while (pos < s.size() && s[pos] != stop && temp.size() < most) temp += s[pos++];
        return convert(temp);
    };
    auto stepover = [&] {
        if (pos < s.size()) ++pos;
    };
    netaddr a;
    a.zone = part(':', 4);
    stepover();
    a.net = part('/', 5);
    stepover();
    a.node = part('\0', 5);
    return a;
}

// A run of 1 to `most` digits at pos whose value lies in [low, high].
bool number(std::string_view s, std::size_t& pos, std::size_t most, long low, long high) {
    std::size_t start = pos;
    long value = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && pos - start < most) value = value * 10 + (s[pos++] - '0');
    if (pos == start || (pos < s.size() && s[pos] >= '0' && s[pos] <= '9')) return false;
    return value >= low && value <= high;
}

}  // namespace

netaddr osplitad(std::string_view string) { return scan(string); }

netaddr splitad(std::string_view string) { return scan(string.empty() ? string : string.substr(1)); }

int pointof(std::string_view text) {
    std::size_t pos = text.find('/');
    if (pos == std::string_view::npos) return 0;
    ++pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    if (pos >= text.size() || text[pos] != '.') return 0;
    std::size_t start = ++pos;
    long point = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 5)
        point = point * 10 + (text[pos++] - '0');
    return point <= 32767 ? static_cast<int>(point) : 0;
}

bool validorigin(std::string_view text) {
    // The digit limits keep every accepted text within the cuts of the
    // address scan, so the numbers echoed are the numbers written.
    std::size_t pos = 0;
    auto sep = [&](char c) { return pos < text.size() && text[pos++] == c; };
    if (!number(text, pos, 4, 1, 9999) || !sep(':')) return false;
    if (!number(text, pos, 5, 0, 32767) || !sep('/')) return false;
    if (!number(text, pos, 5, 0, 32767)) return false;
    if (pos == text.size()) return true;
    return sep('.') && number(text, pos, 5, 0, 32767) && pos == text.size();
}

}  // namespace qp
