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

netaddr parseorigin(std::string_view string) {
    netaddr a = scan(string);
    a.point = static_cast<std::uint16_t>(pointof(string));
    return a;
}

netaddr parsedestination(std::string_view string) { return parseorigin(string.empty() ? string : string.substr(1)); }

std::string addresstext(const netaddr& a) {
    auto show = [](std::int16_t part) { return std::to_string(static_cast<std::uint16_t>(part)); };
    std::string text = show(a.zone) + ":" + show(a.net) + "/" + show(a.node);
    if (a.point != 0) text += "." + std::to_string(a.point);
    return text;
}

bool sameaddress(const netaddr& a, const netaddr& b) {
    return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point;
}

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
    if (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') return 0;  // more digits than any point has
    return point <= 65535 ? static_cast<int>(point) : 0;
}

namespace {

// One part at pos: digits up to 65535.  where names it for why.
bool part(std::string_view s, std::size_t& pos, const char* where, std::uint16_t& value, std::string& why) {
    if (pos < s.size() && (s[pos] == '-' || s[pos] == '+')) {
        why = std::string("its ") + where + " has a sign";
        return false;
    }
    const std::size_t start = pos;
    std::uint32_t n = 0;
    bool over = false;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        n = n * 10 + static_cast<std::uint32_t>(s[pos++] - '0');
        if (n > 65535) {
            over = true;
            n = 65536;  // stays beyond the range however many digits follow
        }
    }
    if (pos == start) {
        why = std::string("it has no ") + where + " number";
        return false;
    }
    if (over) {
        why = std::string("its ") + where + " " + std::string(s.substr(start, pos - start)) + " passes 65535";
        return false;
    }
    value = static_cast<std::uint16_t>(n);
    return true;
}

}  // namespace

bool parseaddress(std::string_view text, fulladdress& a, std::size_t& used, std::string& why) {
    std::size_t pos = 0;
    fulladdress got;
    auto sep = [&](char c, const char* after) {
        if (pos < text.size() && text[pos] == c) {
            ++pos;
            return true;
        }
        why = std::string("no \"") + c + "\" after its " + after;
        return false;
    };
    if (!part(text, pos, "zone", got.zone, why) || !sep(':', "zone")) return false;
    if (!part(text, pos, "net", got.net, why) || !sep('/', "net")) return false;
    if (!part(text, pos, "node", got.node, why)) return false;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        if (!part(text, pos, "point", got.point, why)) return false;
    }
    a = got;
    used = pos;
    return true;
}

bool parsenumber(std::string_view text, std::uint16_t& n) {
    std::size_t pos = 0;
    std::string why;
    return part(text, pos, "number", n, why) && pos == text.size();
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
