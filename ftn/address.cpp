/*
 * Reads addresses strictly, and shows, compares and chooses among them. part reads one number and
 * moves the position it shares with its caller; parseaddress chains it with the separators, and
 * readaddress and parsenumber add the demand that nothing follows. An address is built in a local
 * and copied out only on success, which leaves the caller's own untouched by a failed parse.
 */
#include "ftn/address.h"

#include <string>

namespace qp {
namespace {

// One part at pos: digits up to 65535.  where names it for the flaw.
bool part(std::string_view s, std::size_t& pos, const char* where, std::uint16_t& value, addressflaw& flaw) {
    // Caught here so that a sign gets its own reason instead of "it has no ... number".
    if (pos < s.size() && (s[pos] == '-' || s[pos] == '+')) {
        flaw = {false, std::string("its ") + where + " has a sign"};
        return false;
    }
    const std::size_t start = pos;
    std::uint32_t n = 0;
    bool over = false;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        n = n * 10 + static_cast<std::uint32_t>(s[pos++] - '0');
        if (n > 65535) {
            over = true;
            // 70000 becomes 65536 here, so the next digit makes at most 655369 and n cannot wrap.
            // The loop still runs on, so that the flaw can quote the whole number.
            n = 65536;  // stays beyond the range however many digits follow
        }
    }
    if (pos == start) {
        flaw = {false, std::string("it has no ") + where + " number"};
        return false;
    }
    if (over) {
        flaw = {true, std::string("its ") + where + " " + std::string(s.substr(start, pos - start)) + " passes 65535"};
        return false;
    }
    value = static_cast<std::uint16_t>(n);
    return true;
}

}  // namespace

bool parseaddress(std::string_view text, netaddr& a, std::size_t& used, addressflaw& flaw) {
    std::size_t pos = 0;
    netaddr got;
    auto sep = [&](char c, const char* after) {
        if (pos < text.size() && text[pos] == c) {
            ++pos;
            return true;
        }
        flaw = {false, std::string("no \"") + c + "\" after its " + after};
        return false;
    };
    // || stops at the first failure, so flaw tells of the leftmost fault.
    if (!part(text, pos, "zone", got.zone, flaw) || !sep(':', "zone")) return false;
    if (!part(text, pos, "net", got.net, flaw) || !sep('/', "net")) return false;
    if (!part(text, pos, "node", got.node, flaw)) return false;
    // The point may be left out, but a dot must have digits after it: "1:2/3." fails.
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        if (!part(text, pos, "point", got.point, flaw)) return false;
    }
    a = got;
    used = pos;
    return true;
}

bool readaddress(std::string_view text, netaddr& a, addressflaw& flaw) {
    netaddr got;
    std::size_t used = 0;
    if (!parseaddress(text, got, used, flaw)) return false;
    if (used != text.size()) {
        flaw = {false, "\"" + std::string(text.substr(used)) + "\" follows it"};
        return false;
    }
    a = got;
    return true;
}

bool parsenumber(std::string_view text, std::uint16_t& n) {
    std::size_t pos = 0;
    addressflaw flaw;
    // "12x" stores 12 before the end check fails, so n counts only when this returns true.
    return part(text, pos, "number", n, flaw) && pos == text.size();
}

std::string addresstext(const netaddr& a) {
    std::string text = std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
    if (a.point != 0) text += "." + std::to_string(a.point);
    return text;
}

bool sameaddress(const netaddr& a, const netaddr& b) {
    return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point;
}

std::string addresslist(const std::vector<netaddr>& list, std::string_view last) {
    std::string text;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Three addresses give "a, b and c", two give "a and b".
        if (i > 0) text += i + 1 == list.size() ? " " + std::string(last) + " " : ", ";
        text += addresstext(list[i]);
    }
    return text;
}

// The result refers to main or to an element of akas, so it lasts only as long as they do.
const netaddr& addressforzone(const netaddr& main, const std::vector<netaddr>& akas, std::uint16_t zone) {
    if (main.zone == zone) return main;
    for (const netaddr& a : akas)
        if (a.zone == zone) return a;
    return main;
}

}  // namespace qp
