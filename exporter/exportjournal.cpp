#include "exporter/exportjournal.h"

#include "common/journalfile.h"
#include "common/replacefile.h"

#include <cstddef>
#include <string_view>

namespace qp {
namespace {

constexpr std::string_view firstline = "qpst journal\n";
constexpr std::int64_t mostread = std::int64_t{1} << 27;  // above the lines of 65,535 messages with long paths

// A line is its fields, a blank and the check of the fields: a line torn by
// a kill while it was written reads as none, and so does all after it.
std::string sealed(const std::string& fields) { return fields + " " + std::to_string(journalcheck(fields)) + "\n"; }

std::string placing(std::int64_t record, exportkind kind, std::uint32_t check, const std::string& temp,
                    const std::string& name) {
    return sealed("p " + std::string(1, static_cast<char>(kind)) + " " + std::to_string(record) + " " +
                  std::to_string(check) + " " + std::to_string(temp.size()) + ":" + temp + " " +
                  std::to_string(name.size()) + ":" + name);
}

std::string withdrawal(std::int64_t record) { return sealed("w " + std::to_string(record)); }

bool number(std::string_view& text, std::uint64_t& n) {
    std::size_t i = 0;
    n = 0;
    while (i < text.size() && i < 19 && text[i] >= '0' && text[i] <= '9') n = n * 10 + static_cast<unsigned>(text[i++] - '0');
    text.remove_prefix(i);
    return i > 0;
}

bool blank(std::string_view& text) {
    if (!text.starts_with(' ')) return false;
    text.remove_prefix(1);
    return true;
}

// "<length>:<bytes>"
bool counted(std::string_view& text, std::string& out) {
    std::uint64_t n = 0;
    if (!number(text, n) || !text.starts_with(':') || n > text.size() - 1) return false;
    out.assign(text.substr(1, static_cast<std::size_t>(n)));
    text.remove_prefix(static_cast<std::size_t>(n) + 1);
    return true;
}

}  // namespace

std::uint32_t recordcheck(const msghdrs& rec) {
    const auto* bytes = reinterpret_cast<const char*>(&rec);
    std::uint32_t h = journalcheck({bytes, 2});                   // msgnum
    h = journalcheck({bytes + 8, 14}, h);                         // startblock to origzone
    return journalcheck({bytes + 26, sizeof(msghdrs) - 26}, h);  // board, date, time, names, subject
}

bool exportjournal::open(const std::string& mailpath, bool writable, os::failure& why) {
    path_ = os::joinpath(mailpath, exportjournalname);
    writable_ = writable;
    lines_.clear();
    end_ = 0;
    std::string all;
    if (!readjournalfile(disk_, path_, writable, mostread, s_, all, why)) return false;
    if (!s_) return true;  // no run was interrupted
    std::string_view text = all;
    if (text.starts_with(firstline)) {
        text.remove_prefix(firstline.size());
        for (std::size_t eol; (eol = text.find('\n')) != std::string_view::npos; text.remove_prefix(eol + 1)) {
            const std::string_view whole = text.substr(0, eol);
            const std::size_t cut = whole.rfind(' ');
            std::string_view sum = cut == std::string_view::npos ? std::string_view() : whole.substr(cut + 1);
            std::uint64_t seal = 0;
            if (!number(sum, seal) || !sum.empty() || seal != journalcheck(whole.substr(0, cut))) break;
            std::string_view f = whole.substr(0, cut);
            std::uint64_t record = 0, check = 0;
            if (f.starts_with("w ")) {
                f.remove_prefix(2);
                if (!number(f, record) || !f.empty()) break;
                lines_.erase(static_cast<std::int64_t>(record));
                continue;
            }
            line l;
            if (f.size() < 4 || !f.starts_with("p ") || (f[2] != 'n' && f[2] != 'e') || f[3] != ' ') break;
            l.kind = static_cast<exportkind>(f[2]);
            f.remove_prefix(4);
            if (!number(f, record) || !blank(f) || !number(f, check) || check > 0xFFFFFFFFu || !blank(f) ||
                !counted(f, l.temp) || !blank(f) || !counted(f, l.name) || !f.empty())
                break;
            l.check = static_cast<std::uint32_t>(check);
            l.fromearlier = true;
            lines_[static_cast<std::int64_t>(record)] = std::move(l);
        }
    }
    // The temporary file tells whether the rename came: it is there until
    // then, and the sweep of this run has not come yet.  A line whose file
    // never went out names nothing to keep (that file is swept next); where
    // it cannot be told, the message goes out again rather than not at all.
    std::erase_if(lines_, [&](const auto& entry) { return disk_.kind(entry.second.temp) != os::Disk::Kind::missing; });
    // The next lines go behind whole ones only.
    const std::string canonical = this->text();
    if (writable_ && canonical != all && !rewrite(canonical, why)) return false;
    end_ = static_cast<std::int64_t>(canonical.size());
    return true;
}

std::string exportjournal::text() const {
    std::string t(firstline);
    for (const auto& [record, l] : lines_) t += placing(record, l.kind, l.check, l.temp, l.name);
    return t;
}

const std::string* exportjournal::placed(const outgoing& going) {
    auto it = lines_.find(going.record);
    if (it == lines_.end() || !it->second.fromearlier || it->second.kind != going.kind || it->second.check != going.check)
        return nullptr;
    it->second.asked = true;
    return &it->second.name;
}

std::vector<exportjournal::placedfile> exportjournal::placedearlier() const {
    std::vector<placedfile> all;
    for (const auto& [record, l] : lines_)
        if (l.fromearlier) all.push_back({{l.kind, record, l.check}, l.name});
    return all;
}

bool exportjournal::rewrite(const std::string& t, os::failure& why) {
    // Replaced whole, never written over in place: a kill in the middle
    // leaves the old lines or the new ones, never a mix that names less.
    if (s_) s_->close();
    s_.reset();
    bool placed = false;
    if (!replacefile(disk_, path_, ".qpst-jnl-", t, placed, why)) return false;
    s_ = disk_.openshared(path_, true, why);
    if (!s_) return false;
    end_ = static_cast<std::int64_t>(t.size());
    return true;
}

bool exportjournal::append(const std::string& t, os::failure& why) {
    if (!s_) {
        s_ = disk_.createnew(path_, why);
        if (!s_) return false;
        if (!disk_.syncdir(os::dirof(path_), why)) return false;
        const std::string whole = std::string(firstline) + t;
        if (!s_->writeat(0, whole.data(), whole.size()) || !s_->sync()) {
            why = s_->error();
            return false;
        }
        end_ = static_cast<std::int64_t>(whole.size());
        return true;
    }
    if (!s_->writeat(end_, t.data(), t.size()) || !s_->sync()) {
        why = s_->error();
        return false;
    }
    end_ += static_cast<std::int64_t>(t.size());
    return true;
}

bool exportjournal::intend(const outgoing& going, const std::string& temp, const std::string& name, os::failure& why) {
    auto it = lines_.find(going.record);
    if (it != lines_.end() && !it->second.fromearlier && it->second.temp == temp && it->second.name == name) return true;
    if (!append(placing(going.record, going.kind, going.check, temp, name), why)) return false;
    line& l = lines_[going.record];
    l = line{going.kind, going.check, temp, name};
    return true;
}

bool exportjournal::withdraw(const outgoing& going, os::failure& why) {
    if (!append(withdrawal(going.record), why)) return false;
    lines_.erase(going.record);
    return true;
}

void exportjournal::settle(const outgoing& going) {
    if (auto it = lines_.find(going.record); it != lines_.end()) it->second.settled = true;
}

bool exportjournal::finish(bool netwhole, bool echowhole, os::failure& why) {
    std::erase_if(lines_, [&](const auto& entry) {
        const line& l = entry.second;
        if (l.settled) return true;
        // A line of an earlier run whose record the scan passed by: that
        // record is marked, or deleted, or no longer the same message.
        const bool whole = l.kind == exportkind::netmail ? netwhole : echowhole;
        return l.fromearlier && whole && !l.asked;
    });
    if (!s_) return true;
    bool ok = true;
    if (!lines_.empty()) {
        ok = rewrite(text(), why);
    }
    const bool closed = !s_ || s_->close();
    if (!closed && ok) {
        why = s_->error();
        ok = false;
    }
    s_.reset();
    // A removal lost in a crash leaves lines of marked records: they are
    // passed by as the records are.
    os::failure ignored;
    if (ok && lines_.empty()) disk_.remove(path_, ignored);
    return ok;
}

void exportjournal::leave() {
    if (s_) s_->close();
    s_.reset();
}

}  // namespace qp
