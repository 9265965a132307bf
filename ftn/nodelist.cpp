/*
 * Turns nodelist text into a sorted set of packed addresses and answers from it whether a node
 * exists. read() streams the file through add(), which cuts it into lines; line() parses each one
 * against the zone and net set by the lines before it, so pieces must arrive in file order. end()
 * then sorts both vectors, and of() finds addresses in them by binary search, so it must not be
 * asked before end() has run.
 */
#include "ftn/nodelist.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace qp {
namespace {

constexpr std::uint64_t downbit = 1;

// Packs zone into bits 33 to 48, net into 17 to 32 and node into 1 to 16, leaving bit 0 for
// downbit, so that keys sort by zone, net and node: 2:250/1 gives 17212637186, and the same node
// marked down 17212637187.
std::uint64_t keyof(std::uint16_t zone, std::uint16_t net, std::uint16_t node) {
    return std::uint64_t{zone} << 33 | std::uint64_t{net} << 17 | std::uint64_t{node} << 1;
}

bool samekeyword(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x - 'A' + 'a' : x) == (y >= 'A' && y <= 'Z' ? y - 'A' + 'a' : y);
           });
}

// A number of 1 to 5 digits that fits 16 bits, and nothing else.
bool number16(std::string_view text, std::uint16_t& n) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // Five digits reach 99999 at most, so v cannot overflow before the check against 0xFFFF: 65535
    // passes, 65536 does not. On failure n keeps its old value.
    if (text.empty() || text.size() > 5) return false;
    std::uint32_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (v > 0xFFFF) return false;
    n = static_cast<std::uint16_t>(v);
    return true;
}

}  // namespace

bool nodelist::read(os::Disk& disk, const std::string& path, os::failure& why) {
    *this = nodelist{};
    std::unique_ptr<os::Stream> s = disk.openshared(path, false, why);
    if (!s) return false;
    std::array<char, 64 * 1024> buf;
    for (std::size_t n; (n = s->read(buf.data(), buf.size())) > 0;) add({buf.data(), n});
    // The loop ends on an error as well as at the end of the file. After an error end() is not
    // run, keys_ may be unsorted, and of() must not be asked.
    if (s->readerror()) {
        why = s->error();
        s->close();
        return false;
    }
    s->close();
    end();
    return true;
}

void nodelist::add(std::string_view piece) {
    while (!ended_ && !piece.empty()) {
        const std::size_t eol = piece.find('\n');
        if (eol == std::string_view::npos) {
            // The rest of a line too long for any nodelist's is not kept.
            if (partial_.size() < 4096) partial_.append(piece.substr(0, 4096 - partial_.size()));
            return;
        }
        if (partial_.empty()) {
            line(piece.substr(0, eol));
        } else {
            if (partial_.size() < 4096)
                partial_.append(piece.substr(0, std::min<std::size_t>(eol, 4096 - partial_.size())));
            line(partial_);
            partial_.clear();
        }
        piece.remove_prefix(eol + 1);
    }
}

void nodelist::end() {
    // A last line without a line feed is still waiting in partial_.
    if (!partial_.empty() && !ended_) line(partial_);
    partial_.clear();
    std::sort(keys_.begin(), keys_.end());
    // Only equal keys are merged: a node with both a plain and a Down line keeps two keys.
    keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
    keys_.shrink_to_fit();
    std::sort(zones_.begin(), zones_.end());
    zones_.erase(std::unique(zones_.begin(), zones_.end()), zones_.end());
}

void nodelist::line(std::string_view l) {
    // What stands before the ^Z on its line still counts; ended_ makes add() and end() pass over
    // the rest.
    if (const std::size_t z = l.find('\x1a'); z != std::string_view::npos) {
        ended_ = true;
        l = l.substr(0, z);
    }
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    if (l.empty() || l.front() == ';') return;
    const std::size_t comma = l.find(',');
    if (comma == std::string_view::npos) return;
    const std::string_view keyword = l.substr(0, comma);
    std::string_view rest = l.substr(comma + 1);
    std::uint16_t n = 0;
    if (!number16(rest.substr(0, rest.find(',')), n)) return;
    if (samekeyword(keyword, "zone")) {
        zone_ = n;
        net_ = n;
        zones_.push_back(n);
        keys_.push_back(keyof(zone_, net_, 0));
        return;
    }
    if (zone_ == 0) return;  // no zone to put the line's number in
    if (samekeyword(keyword, "region") || samekeyword(keyword, "host")) {
        net_ = n;
        keys_.push_back(keyof(zone_, net_, 0));
        return;
    }
    if (keyword.empty() || samekeyword(keyword, "hub") || samekeyword(keyword, "pvt") || samekeyword(keyword, "hold")) {
        keys_.push_back(keyof(zone_, net_, n));
        return;
    }
    if (samekeyword(keyword, "down")) keys_.push_back(keyof(zone_, net_, n) | downbit);
    // Anything else (Boss, Point, a keyword of a later format) lists no node.
}

nodelist::listing nodelist::of(const netaddr& address) const {
    if (!std::binary_search(zones_.begin(), zones_.end(), address.zone)) return listing::otherzone;
    const std::uint64_t key = keyof(address.zone, address.net, address.node);
    // The key sought has downbit clear, so the search lands on a plain entry before a Down one;
    // where both exist, the node counts as listed.
    const auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
    if (it == keys_.end() || (*it & ~downbit) != key) return listing::missing;
    return (*it & downbit) ? listing::down : listing::listed;
}

std::string unlistedwhy(const nodelist& nodes, const netaddr& address, std::string_view path) {
    const nodelist::listing l = nodes.of(address);
    if (l == nodelist::listing::listed || l == nodelist::listing::otherzone) return "";
    // Point 0 names the boss node, the one of() has judged.
    const std::string node = addresstext({address.zone, address.net, address.node, 0});
    const std::string who = address.point ? addresstext(address) + " is a point of " + node + ", and " + node : node;
    if (l == nodelist::listing::down)
        return who + " is listed as Down in the nodelist " + std::string(path) +
               ": it takes no mail until it is up again";
    return who + " is not in the nodelist " + std::string(path) +
           ": the network has no such node, and the letter would be lost on its way";
}

}  // namespace qp
