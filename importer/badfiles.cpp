/*
 * Keeps a text record of bad files between runs, one line each with size, change time and escaped
 * path. A run calls open() first, which fills before_; reportedbefore() and reported() then gather
 * in met_ the bad files it comes across, and save() merges the two maps and writes the result.
 * Files are told apart by path, and a stamp that differs from the one recorded makes a file count
 * as new.
 */
#include "importer/badfiles.h"

#include <cstdio>

#include "ownfiles/replacefile.h"

namespace qp {
namespace {

constexpr std::string_view tmpprefix = ".qpstin.bad.";  // hidden

// '%' is among them so that every '%' in the record starts an escape; an escaped newline in a path
// cannot end its line early.
bool escaped(unsigned char c) { return c < 0x20 || c == 0x7F || c == '%'; }

std::string escape(std::string_view path) {
    std::string out;
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (!escaped(c)) {
            out += ch;
            continue;
        }
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += hex;
    }
    return out;
}

// Capitals only, as escape() writes them; -1 for anything else.
int hexdigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool unescape(std::string_view text, std::string& path) {
    path.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (escaped(static_cast<unsigned char>(text[i])) && text[i] != '%') return false;
        if (text[i] != '%') {
            path += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return false;
        const int hi = hexdigit(text[i + 1]), lo = hexdigit(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        path += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return !path.empty();
}

// A number of at most 18 digits and a blank after it, with a minus sign
// before it where withsign is set.
bool number(std::string_view& text, std::int64_t& n, bool withsign = false) {
    // Eighteen digits always fit in 64 bits. A nineteenth stands where the blank must be, so the
    // number is refused, and text is left as it was.
    const bool minus = withsign && text.starts_with('-');
    std::size_t i = minus ? 1 : 0;
    const std::size_t digits = i;
    n = 0;
    while (i < text.size() && i - digits < 18 && text[i] >= '0' && text[i] <= '9') n = n * 10 + (text[i++] - '0');
    if (i == digits || i >= text.size() || text[i] != ' ') return false;
    if (minus) n = -n;
    text.remove_prefix(i + 1);
    return true;
}

}  // namespace

std::string badfilestext(const std::map<std::string, filestamp>& files) {
    std::string text;
    for (const auto& [path, stamp] : files)
        text += std::to_string(stamp.size) + " " + std::to_string(stamp.modified) + " " + escape(path) + "\n";
    return text;
}

std::map<std::string, filestamp> readbadfiles(std::string_view content) {
    std::map<std::string, filestamp> files;
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        if (end == std::string_view::npos) break;  // a line cut short
        std::string_view line = content.substr(0, end);
        content.remove_prefix(end + 1);
        filestamp stamp;
        std::string path;
        // Each number() takes its part off the front of line, so the order matters and the path
        // may hold blanks: "120 -5 a%25b" gives size 120, time -5 and path "a%b".
        if (number(line, stamp.size) && number(line, stamp.modified, true) && stamp.known() && unescape(line, path))
            files[path] = stamp;
    }
    return files;
}

bool badfiles::open(const std::string& path, os::failure& why) {
    path_ = path;
    // Read whole, however long: a record read in part would lose the rest
    // when written back.
    std::string content;
    if (!readrecordfile(disk_, path, content, why)) {
        readable_ = false;
        return false;
    }
    before_ = readbadfiles(content);
    return true;
}

bool badfiles::reportedbefore(const std::string& path, const filestamp& now) {
    const auto it = before_.find(path);
    if (it == before_.end() || !now.known() || it->second != now) return false;
    // Noted as met, or a whole pass would drop it from the record in save().
    met_[path] = now;
    return true;
}

void badfiles::reported(const std::string& path, const filestamp& now) {
    if (!now.known()) return;
    met_[path] = now;
    const auto it = before_.find(path);
    // A file recorded with this same stamp gives no cause to write.
    if (it == before_.end() || it->second != now) changed_ = true;
}

bool badfiles::save(bool wholepass, os::failure& why) {
    if (!readable_) return true;  // never over a record that could not be read
    // Where both maps name a path, the stamp from this run wins over the older one.
    std::map<std::string, filestamp> kept = met_;
    for (const auto& [path, stamp] : before_) {
        if (kept.count(path)) continue;
        if (wholepass) {
            changed_ = true;  // gone, or changed and not bad any more
            continue;
        }
        // After a partial pass an unmet file may simply not have been looked at, so its entry
        // stays.
        kept[path] = stamp;
    }
    if (!changed_) return true;
    if (kept.empty()) {
        if (disk_.kind(path_) == os::Disk::Kind::missing) return true;
        return disk_.remove(path_, why);
    }
    bool placed = false;
    return replacefile(disk_, path_, tmpprefix, badfilestext(kept), placed, why) || placed;
}

}  // namespace qp
