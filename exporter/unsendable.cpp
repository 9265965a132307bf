/*
 * Remembers from run to run what was already reported, as a set of 64-bit checks written one to a
 * line. open loads the earlier checks into before_, and during the run saidbefore, said and stays
 * gather in met_ those that still hold. save merges the two sets and touches the disk only when
 * the result differs from what was read. open has to come first, since save relies on the path and
 * the readable flag it leaves.
 */
#include "exporter/unsendable.h"

#include <cstdio>

#include "hudson/lpstring.h"
#include "ownfiles/replacefile.h"

namespace qp {
namespace {

// Left-overs of an interrupted replacement begin with this.
constexpr std::string_view tmpprefix = ".qpst.bad.";

// FNV-1a, 64 bits, over each part with its length, so that parts that
// run into each other ("ab" "c", "a" "bc") differ.
void mix(std::uint64_t& h, std::string_view part) {
    // "ab" and "c" are hashed as "2:ab1:c", "a" and "bc" as "1:a2:bc".
    const std::string len = std::to_string(part.size()) + ":";
    for (const std::string_view piece : {std::string_view(len), part})
        for (const char c : piece) {
            // Without the cast a byte above 0x7F would be sign-extended where char is signed, and
            // the same message would get another check there.
            h ^= static_cast<unsigned char>(c);
            h *= 0x100000001b3ULL;
        }
}

}  // namespace

std::uint64_t unsendablecheck(const msghdrs& rec) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    // The fields and their order decide the stored values: change either and the checks already on
    // record match nothing, so those messages are said again.
    mix(h, std::to_string(rec.msgnum.get()));
    mix(h, fieldtext(rec.whofrom));
    mix(h, fieldtext(rec.whoto));
    mix(h, fieldtext(rec.subject));
    mix(h, fieldtext(rec.postdate));
    mix(h, fieldtext(rec.posttime));
    return h;
}

std::uint64_t unsendablecheck(std::initializer_list<std::string_view> parts) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const std::string_view part : parts) mix(h, part);
    return h;
}

std::string unsendabletext(const std::set<std::uint64_t>& checks) {
    std::string text;
    char line[24];
    for (const std::uint64_t c : checks) {
        std::snprintf(line, sizeof line, "%016llx\n", static_cast<unsigned long long>(c));
        text += line;
    }
    return text;
}

std::set<std::uint64_t> readunsendable(std::string_view content) {
    std::set<std::uint64_t> checks;
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        if (end == std::string_view::npos) break;  // a line cut short
        const std::string_view line = content.substr(0, end);
        content.remove_prefix(end + 1);
        // The length excludes the line feed, so a line ended by CR LF counts 17 and is passed
        // over.
        if (line.size() != 16) continue;
        std::uint64_t c = 0;
        bool hex = true;
        for (const char d : line) {
            // Only lower case is read, which is what %016llx writes.
            const int v = d >= '0' && d <= '9' ? d - '0' : d >= 'a' && d <= 'f' ? d - 'a' + 10 : -1;
            if (v < 0) hex = false;
            c = c << 4 | static_cast<std::uint64_t>(v < 0 ? 0 : v);
        }
        if (hex) checks.insert(c);
    }
    return checks;
}

bool unsendables::open(const std::string& path, os::failure& why) {
    path_ = path;
    // Read whole, however long: a record read in part would lose the rest
    // when written back.
    std::string content;
    if (!readrecordfile(disk_, path, content, why)) {
        readable_ = false;
        return false;
    }
    before_ = readunsendable(content);
    return true;
}

bool unsendables::saidbefore(const msghdrs& rec) { return saidbefore(unsendablecheck(rec)); }

void unsendables::said(const msghdrs& rec) { said(unsendablecheck(rec)); }

bool unsendables::saidbefore(std::uint64_t c) {
    if (!before_.contains(c)) return false;
    met_.insert(c);
    return true;
}

void unsendables::said(std::uint64_t c) {
    met_.insert(c);
    if (!before_.contains(c)) changed_ = true;
}

void unsendables::stays(std::uint64_t c) {
    // A check that is not on record is not added, so the thing is still said when it is next met.
    if (before_.contains(c)) met_.insert(c);
}

bool unsendables::save(bool wholescan, os::failure& why) {
    if (!readable_) return true;  // never over a record that could not be read
    std::set<std::uint64_t> kept = met_;
    for (const std::uint64_t c : before_) {
        if (kept.contains(c)) continue;
        if (wholescan) {
            changed_ = true;  // gone, mended or changed
            continue;
        }
        // After a partial scan an unmet check may still hold. With A and B on record and only A
        // met, a whole scan writes A alone, while a partial one keeps both and writes nothing.
        kept.insert(c);
    }
    if (!changed_) return true;
    if (kept.empty()) {
        if (disk_.kind(path_) == os::Disk::Kind::missing) return true;
        return disk_.remove(path_, why);
    }
    bool placed = false;
    // A replacement that returns false but has set placed counts as saved.
    return replacefile(disk_, path_, tmpprefix, unsendabletext(kept), placed, why) || placed;
}

}  // namespace qp
