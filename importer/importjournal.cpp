#include "importer/importjournal.h"

#include "ownfiles/journalfile.h"

#include <cstdio>
#include <string_view>

namespace qp {
namespace {

constexpr std::string_view firstline = "qpstin journal 2\n";
constexpr std::string_view olderfirstline = "qpstin journal\n";
// Far above what any run leaves: a batch's lines are a few kilobytes, and
// the file is cut back whenever nothing is open.
constexpr std::int64_t mostread = 16 << 20;

bool readnumber(std::string_view& text, std::uint64_t& n) {
    std::size_t i = 0;
    n = 0;
    while (i < text.size() && i < 10 && text[i] >= '0' && text[i] <= '9')
        n = n * 10 + static_cast<unsigned>(text[i++] - '0');
    text.remove_prefix(i);
    return i > 0;
}

std::string hex8(std::uint32_t n) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", n);
    return buf;
}

bool readhex8(std::string_view& text, std::uint32_t& n) {
    if (text.size() < 8) return false;
    n = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const char c = text[i];
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return false;
        n = n << 4 | static_cast<std::uint32_t>(d);
    }
    text.remove_prefix(8);
    return true;
}

// A line is its seal (the check of what follows it, in hex), a blank, and
// "in RECORD CHECK PATH" (CHECK "-" where none is known) or "out PATH".
std::string sealed(const std::string& body) { return hex8(journalcheck(body)) + " " + body + "\n"; }

std::string inline_(const journalentry& e) {
    return sealed("in " + std::to_string(e.record) + " " + (e.check ? hex8(*e.check) : std::string("-")) + " " +
                  e.path);
}
std::string outline(const std::string& path) { return sealed("out " + path); }

// The lines of this format: the files named and not yet marked.  A line
// whose seal does not hold is not believed.
std::map<std::string, journalentry> readlines(std::string_view lines) {
    std::map<std::string, journalentry> named;
    while (!lines.empty()) {
        const std::size_t eol = lines.find('\n');
        if (eol == std::string_view::npos) break;  // torn at the end
        std::string_view line = lines.substr(0, eol);
        lines.remove_prefix(eol + 1);
        std::uint32_t seal = 0;
        if (!readhex8(line, seal) || !line.starts_with(' ')) continue;
        line.remove_prefix(1);
        if (journalcheck(line) != seal) continue;
        if (line.starts_with("out ") && line.size() > 4) {
            named.erase(std::string(line.substr(4)));
            continue;
        }
        if (!line.starts_with("in ")) continue;
        line.remove_prefix(3);
        std::uint64_t record = 0;
        if (!readnumber(line, record) || record > 0xFFFFFFFFu || !line.starts_with(' ')) continue;
        line.remove_prefix(1);
        journalentry e{{}, static_cast<std::uint32_t>(record), std::nullopt};
        if (line.starts_with("- ")) {
            line.remove_prefix(2);
        } else {
            std::uint32_t check = 0;
            if (!readhex8(line, check) || !line.starts_with(' ')) continue;
            line.remove_prefix(1);
            e.check = check;
        }
        if (line.empty()) continue;
        e.path = std::string(line);
        named[e.path] = e;
    }
    return named;
}

// The older format: "<record> <path>\n" lines after its first line, then
// "end <bytes> <checksum>\n" of everything before it; torn, it names
// nothing.
std::map<std::string, journalentry> readolder(std::string_view text) {
    std::map<std::string, journalentry> named;
    const std::size_t endat = text.rfind("end ");
    if (!text.starts_with(olderfirstline) || endat == std::string_view::npos || !text.ends_with("\n")) return {};
    std::string_view tail = text.substr(endat + 4);
    std::uint64_t bytes = 0, sum = 0;
    if (!readnumber(tail, bytes) || !tail.starts_with(' ')) return {};
    tail.remove_prefix(1);
    if (!readnumber(tail, sum) || tail != "\n" || bytes != endat || sum != journalcheck(text.substr(0, endat)))
        return {};
    std::string_view lines = text.substr(olderfirstline.size(), endat - olderfirstline.size());
    while (!lines.empty()) {
        std::uint64_t record = 0;
        const std::size_t eol = lines.find('\n');
        if (eol == std::string_view::npos) return {};
        std::string_view line = lines.substr(0, eol);
        lines.remove_prefix(eol + 1);
        if (!readnumber(line, record) || record > 0xFFFFFFFFu || !line.starts_with(' ') || line.size() < 2) return {};
        const std::string path(line.substr(1));
        named[path] = {path, static_cast<std::uint32_t>(record), std::nullopt};
    }
    return named;
}

}  // namespace

bool importjournal::open(const std::string& mailpath, bool writable, os::failure& why) {
    path_ = os::joinpath(mailpath, journalname);
    left_.clear();
    carried_.clear();
    current_ = false;
    end_ = 0;
    broken_ = false;
    std::string text;
    if (!readjournalfile(disk_, path_, writable, mostread, s_, text, why)) return false;
    if (text.starts_with(firstline)) {
        left_ = readlines(std::string_view(text).substr(firstline.size()));
        current_ = true;
        // Appended after the last whole line: a torn one is cut off first.
        end_ = static_cast<std::int64_t>(text.rfind('\n') + 1);
        broken_ = end_ != static_cast<std::int64_t>(text.size());
    } else {
        left_ = readolder(text);
    }
    return true;
}

std::optional<journalentry> importjournal::left(const std::string& path) const {
    if (auto it = left_.find(path); it != left_.end()) return it->second;
    return std::nullopt;
}

std::vector<std::uint32_t> importjournal::leftrecords() const {
    std::vector<std::uint32_t> records;
    for (const auto& [path, e] : left_) records.push_back(e.record);
    return records;
}

bool importjournal::append(const std::string& lines, os::failure& why) {
    if (lines.empty()) return true;
    if (!s_) {
        s_ = disk_.createnew(path_, why);
        if (!s_) return false;
        // Its name durable before any line of it is relied on.
        if (!disk_.syncdir(os::dirof(path_), why)) {
            s_.reset();
            return false;
        }
    }
    bool ok;
    if (!current_) {
        // A new file, or one of the older format: written whole from its
        // start, with the files the older journal named that are still open.
        std::string text(firstline);
        for (const auto& [path, e] : left_) text += inline_(e);
        text += lines;
        ok = s_->writeat(0, text.data(), text.size()) && s_->truncate(static_cast<std::int64_t>(text.size())) &&
             s_->sync();
        if (ok) end_ = static_cast<std::int64_t>(text.size());
    } else {
        // After a failed write, what it left past the last whole line goes
        // first, so that no torn piece stands between two whole lines.
        ok = (!broken_ || s_->truncate(end_)) && s_->writeat(end_, lines.data(), lines.size()) && s_->sync();
        if (ok) end_ += static_cast<std::int64_t>(lines.size());
    }
    if (!ok) {
        why = s_->error();
        broken_ = true;
        return false;
    }
    current_ = true;
    broken_ = false;
    return true;
}

bool importjournal::cutback(os::failure& why) {
    if (!s_ || !current_ || anyopen() || end_ == static_cast<std::int64_t>(firstline.size())) return true;
    if (!s_->truncate(static_cast<std::int64_t>(firstline.size())) || !s_->sync()) {
        why = s_->error();
        broken_ = true;
        return false;
    }
    end_ = static_cast<std::int64_t>(firstline.size());
    broken_ = false;
    return true;
}

bool importjournal::begin(const std::vector<journalentry>& batch, os::failure& why) {
    std::string lines;
    for (const journalentry& e : batch) lines += inline_(e);
    return append(lines, why);
}

bool importjournal::settle(const std::vector<journalentry>& batch, const std::vector<bool>& unmarked,
                           os::failure& why) {
    std::string lines;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        left_.erase(batch[i].path);
        if (unmarked[i]) {
            carried_[batch[i].path] = batch[i];
        } else {
            carried_.erase(batch[i].path);
            lines += outline(batch[i].path);
        }
    }
    return append(lines, why) && cutback(why);
}

bool importjournal::finish(bool wholepass, os::failure& why) {
    if (!s_) return true;
    bool ok = true;
    if (wholepass && !left_.empty()) {
        // Gone or marked: they leave the journal.
        std::string lines;
        for (const auto& [path, e] : left_) lines += outline(path);
        left_.clear();
        if (current_) ok = append(lines, why);
    }
    const bool empty = !anyopen();
    // Emptied first: a journal that could not be removed names nothing.
    if (ok && empty && !(s_->truncate(0) && s_->sync())) {
        why = s_->error();
        ok = false;
    }
    const bool closed = s_->close();
    if (!closed && ok) {
        why = s_->error();
        ok = false;
    }
    s_.reset();
    os::failure ignored;
    if (ok && empty) disk_.remove(path_, ignored);
    return ok;
}

}  // namespace qp
