#include "exporter/exportjournal.h"

#include "ownfiles/journalfile.h"
#include "frame/remedy.h"
#include "ownfiles/replacefile.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace qp {
namespace {

constexpr std::string_view firstline = "qpst journal\n";
constexpr std::int64_t mostread = std::int64_t{1} << 27;  // above the lines of 65,535 messages with long paths

// A line is its fields, a blank and the check of the fields: a line torn by
// a kill while it was written reads as none, and so does all after it.
std::string sealed(const std::string& fields) { return fields + " " + std::to_string(journalcheck(fields)) + "\n"; }

std::string counted(const std::string& s) { return std::to_string(s.size()) + ":" + s; }

// "m KIND RECORD MSGNUM CHECK TEXTCHECK VOLUME FILE TEMP NAME", the paths
// counted ("<length>:<bytes>").  An earlier version wrote "p KIND RECORD
// CHECK TEMP NAME", its check over the number, the place of the text and
// the header fields.
std::string placing(exportkind kind, std::int64_t record, bool legacy, std::uint16_t msgnum, std::uint32_t check,
                    std::uint32_t text, const os::Identity& dir, const std::string& temp, const std::string& name) {
    const std::string k(1, static_cast<char>(kind));
    if (legacy)
        return sealed("p " + k + " " + std::to_string(record) + " " + std::to_string(check) + " " + counted(temp) +
                      " " + counted(name));
    return sealed("m " + k + " " + std::to_string(record) + " " + std::to_string(msgnum) + " " + std::to_string(check) +
                  " " + std::to_string(text) + " " + std::to_string(dir.volume) + " " + std::to_string(dir.file) + " " +
                  counted(temp) + " " + counted(name));
}

// "b RECORD MSGNUM CHECK TEXTCHECK NOTICERECORD NOTICECHECK": the record
// goes back to its writer, in the notice at NOTICERECORD.
std::string noticing(std::int64_t record, std::uint16_t msgnum, std::uint32_t check, std::uint32_t text,
                     std::uint32_t noticerecord, std::uint32_t noticecheck) {
    return sealed("b " + std::to_string(record) + " " + std::to_string(msgnum) + " " + std::to_string(check) + " " +
                  std::to_string(text) + " " + std::to_string(noticerecord) + " " + std::to_string(noticecheck));
}

std::string withdrawal(std::int64_t record) { return sealed("w " + std::to_string(record)); }

bool number(std::string_view& text, std::uint64_t& n) {
    std::size_t i = 0;
    n = 0;
    while (i < text.size() && i < 20 && text[i] >= '0' && text[i] <= '9') {
        const auto digit = static_cast<unsigned>(text[i] - '0');
        if (n > (UINT64_MAX - digit) / 10) return false;
        n = n * 10 + digit;
        ++i;
    }
    text.remove_prefix(i);
    return i > 0;
}

bool blank(std::string_view& text) {
    if (!text.starts_with(' ')) return false;
    text.remove_prefix(1);
    return true;
}

// A number and the blank after it.
bool field(std::string_view& text, std::uint64_t& n, std::uint64_t most) {
    return number(text, n) && n <= most && blank(text);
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

std::uint32_t headercheck(const msghdrs& rec) {
    const auto* bytes = reinterpret_cast<const char*>(&rec);
    std::uint32_t h = journalcheck({bytes + 10, 12});            // numblocks to origzone
    return journalcheck({bytes + 26, sizeof(msghdrs) - 26}, h);  // board, date, time, names, subject
}

std::uint32_t textcheck(std::string_view piece, std::uint32_t h) { return journalcheck(piece, h); }

std::uint32_t formercheck(const msghdrs& rec) {
    const auto* bytes = reinterpret_cast<const char*>(&rec);
    std::uint32_t h = journalcheck({bytes, 2});                  // msgnum
    h = journalcheck({bytes + 8, 14}, h);                        // startblock to origzone
    return journalcheck({bytes + 26, sizeof(msghdrs) - 26}, h);  // board, date, time, names, subject
}

bool exportjournal::open(const std::string& mailpath, bool writable, os::failure& why) {
    path_ = os::joinpath(mailpath, exportjournalname);
    writable_ = writable;
    earlier_.clear();
    lines_.clear();
    earliernotices_.clear();
    notices_.clear();
    heldalike_.clear();
    end_ = 0;
    std::string all;
    if (!readjournalfile(disk_, path_, writable, mostread, s_, all, why)) return false;
    if (!s_) return true;  // no run was interrupted
    if (all.empty() && s_->size() > 0) {
        // Longer than any journal of ours: whatever it is, its lines are
        // not read as none.
        why = {os::fault::other, "it is longer than any journal of qpst"};
        leave();
        return false;
    }
    std::vector<line> read;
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
            std::uint64_t record = 0, check = 0, msgnum = 0, textsum = 0, volume = 0, file = 0;
            if (f.starts_with("w ")) {
                f.remove_prefix(2);
                if (!number(f, record) || !f.empty()) break;
                // The withdrawal of the line its run wrote last for the record.
                const auto last = std::find_if(read.rbegin(), read.rend(), [&](const line& l) {
                    return l.record == static_cast<std::int64_t>(record);
                });
                if (last != read.rend()) read.erase(std::next(last).base());
                continue;
            }
            if (f.starts_with("b ")) {
                f.remove_prefix(2);
                std::uint64_t noticerecord = 0, noticecheck = 0;
                if (!field(f, record, INT64_MAX) || !field(f, msgnum, 0xFFFFu) || !field(f, check, 0xFFFFFFFFu) ||
                    !field(f, textsum, 0xFFFFFFFFu) || !field(f, noticerecord, 0xFFFFFFFFu) ||
                    !number(f, noticecheck) || noticecheck > 0xFFFFFFFFu || !f.empty())
                    break;
                earliernotices_.push_back(
                    {static_cast<std::int64_t>(record),
                     static_cast<std::uint16_t>(msgnum),
                     static_cast<std::uint32_t>(check),
                     static_cast<std::uint32_t>(textsum),
                     {static_cast<std::uint32_t>(noticerecord), static_cast<std::uint32_t>(noticecheck)}});
                continue;
            }
            line l;
            if (f.size() < 4 || !(f.starts_with("p ") || f.starts_with("m ")) || (f[2] != 'n' && f[2] != 'e') ||
                f[3] != ' ')
                break;
            l.legacy = f[0] == 'p';
            l.kind = static_cast<exportkind>(f[2]);
            f.remove_prefix(4);
            if (!field(f, record, INT64_MAX)) break;
            if (l.legacy
                    ? !field(f, check, 0xFFFFFFFFu)
                    : !field(f, msgnum, 0xFFFFu) || !field(f, check, 0xFFFFFFFFu) || !field(f, textsum, 0xFFFFFFFFu) ||
                          !field(f, volume, UINT64_MAX) || !field(f, file, UINT64_MAX))
                break;
            if (!counted(f, l.temp) || !blank(f) || !counted(f, l.name) || !f.empty()) break;
            l.record = static_cast<std::int64_t>(record);
            l.msgnum = static_cast<std::uint16_t>(msgnum);
            l.check = static_cast<std::uint32_t>(check);
            l.textcheck = static_cast<std::uint32_t>(textsum);
            l.dir = {volume, file};
            // A later line for the record's same file names the number it
            // takes instead (another program took the one named first), as
            // the run that wrote them held it.
            if (!l.legacy)
                std::erase_if(read, [&](const line& e) {
                    return !e.legacy && e.record == l.record && e.kind == l.kind && e.temp == l.temp;
                });
            read.push_back(std::move(l));
        }
    }
    // Whether each file was placed, told by what is durable; before the
    // sweep of this run.  A line whose file never went out names nothing to
    // keep (that file is swept next).
    for (line& l : read) {
        prove(l);
        if (l.state != proof::placed || !l.temp.empty()) earlier_.push_back(std::move(l));
    }
    // The next lines go behind whole ones only; a dry run changes nothing.
    const std::string canonical = this->text();
    if (writable_ && canonical != all && !rewrite(canonical, why)) return false;
    end_ = static_cast<std::int64_t>(canonical.size());
    return true;
}

// The hidden file was made durable in its directory before the line named
// it: in that directory, still the same one and listed, its absence is the
// rename's proof, and its presence proves the file never went out (temp is
// then cleared).  Anything else proves nothing.
void exportjournal::prove(line& l) {
    const std::string dir = os::dirof(l.temp);
    const std::string shown = os::showndir(dir);
    l.state = proof::unproven;
    const os::Disk::Kind kind = disk_.kind(dir);
    if (kind == os::Disk::Kind::missing) {
        l.why = shown + " is missing";
        return;
    }
    if (kind != os::Disk::Kind::directory) {
        std::vector<std::string> found;
        os::failure failed;
        l.why = shown + (kind == os::Disk::Kind::notdirectory ? " is no directory" : " cannot be looked at");
        if (!disk_.search(dir, "*", found, failed)) l.why += ": " + failed.text + "\n" + dirremedy(dir, failed);
        return;
    }
    if (!l.legacy) {
        const std::optional<os::Identity> now = disk_.identify(dir);
        if (!now) {
            l.why = shown + " cannot be looked at";
            return;
        }
        if (*now != l.dir) {
            l.why = shown + " is another directory than the one it was placed in";
            return;
        }
    }
    switch (disk_.kind(l.temp)) {
    case os::Disk::Kind::missing: l.state = proof::placed; return;
    case os::Disk::Kind::notdirectory:
        l.state = proof::placed;
        l.temp.clear();  // never placed
        return;
    default: {
        std::vector<std::string> found;
        os::failure failed;
        l.why = shown + " cannot be listed";
        if (!disk_.search(dir, "*", found, failed)) l.why += ": " + failed.text + "\n" + dirremedy(dir, failed);
        return;
    }
    }
}

bool exportjournal::searching() const {
    return std::any_of(earlier_.begin(), earlier_.end(), [](const line& l) { return !l.legacy; });
}

void exportjournal::locate(std::int64_t record, const msghdrs& rec, bool waiting,
                           const std::function<std::optional<std::uint32_t>()>& text) {
    const std::uint32_t check = headercheck(rec);
    std::optional<std::optional<std::uint32_t>> got;  // read once
    for (line& l : earlier_) {
        if (l.legacy || l.check != check) continue;
        if (!got) got = text();
        // A text that cannot be read may be the one: it counts as alike.
        if (*got && **got != l.textcheck) continue;
        l.found.push_back(record);
        l.waiting.push_back(waiting);
    }
}

void exportjournal::resolve() {
    heldalike_.clear();
    // The lines of one message's checks and the records that match them: as
    // many records as lines name them are theirs, in the order of the
    // header file.  More are alike, wherever they stand: a renumbering pack
    // gives the record at a line's place the number it had, whichever
    // record that is.
    std::vector<line*> open;
    for (line& l : earlier_) {
        if (l.legacy) continue;
        l.at = -1;
        l.alike = false;
        open.push_back(&l);
    }
    std::vector<bool> done(open.size(), false);
    for (std::size_t i = 0; i < open.size(); ++i) {
        if (done[i]) continue;
        std::vector<line*> group;
        for (std::size_t j = i; j < open.size(); ++j)
            if (!done[j] && open[j]->check == open[i]->check && open[j]->textcheck == open[i]->textcheck) {
                group.push_back(open[j]);
                done[j] = true;
            }
        const std::vector<std::int64_t>& records = open[i]->found;
        const std::vector<bool>& waiting = open[i]->waiting;
        const bool anywaiting = std::find(waiting.begin(), waiting.end(), true) != waiting.end();
        for (line* l : group) l->moot = !anywaiting;
        if (records.size() <= group.size()) {
            for (std::size_t k = 0; k < records.size(); ++k) group[k]->at = records[k];
            continue;
        }
        for (line* l : group) l->alike = true;
        for (std::size_t k = 0; k < records.size(); ++k)
            if (waiting[k]) heldalike_.push_back(records[k]);
    }
}

earlierfile exportjournal::placed(const goingout& going) {
    earlierfile was;
    for (line& l : earlier_) {
        const bool named = l.legacy ? l.record == going.record && l.check == going.formercheck : l.at == going.record;
        if (!named || l.kind != going.kind) continue;
        l.asked = true;
        was.name = l.name;
        was.is = l.state == proof::placed ? earlierfile::what::placed : earlierfile::what::unproven;
        return was;
    }
    if (std::find(heldalike_.begin(), heldalike_.end(), going.record) != heldalike_.end()) {
        for (const line& l : earlier_)
            if (l.alike && l.kind == going.kind &&
                std::find(l.found.begin(), l.found.end(), going.record) != l.found.end()) {
                was.name = l.name;
                was.is = earlierfile::what::alike;
                return was;
            }
    }
    return was;
}

std::vector<std::string> exportjournal::unproven() const {
    std::vector<std::string> said;
    for (const line& l : earlier_)
        if (l.state == proof::unproven && (l.legacy || !l.moot)) said.push_back(l.name + ": " + l.why + "\n");
    return said;
}

std::string exportjournal::text() const {
    std::string t(firstline);
    for (const line& l : earlier_)
        t += placing(l.kind, l.record, l.legacy, l.msgnum, l.check, l.textcheck, l.dir, l.temp, l.name);
    for (const auto& [record, l] : lines_)
        t += placing(l.kind, record, false, l.msgnum, l.check, l.textcheck, l.dir, l.temp, l.name);
    for (const std::vector<notice>* v : {&earliernotices_, &notices_})
        for (const notice& n : *v) t += noticing(n.record, n.msgnum, n.check, n.textcheck, n.of.record, n.of.check);
    return t;
}

std::vector<exportjournal::placedfile> exportjournal::placedearlier() const {
    std::vector<placedfile> all;
    for (const line& l : earlier_) {
        if (l.state != proof::placed || (!l.legacy && l.at < 0)) continue;
        placedfile f{{l.kind, l.legacy ? l.record : l.at, l.msgnum, l.check, l.textcheck}, l.legacy, l.name};
        if (l.legacy) f.going.formercheck = l.check;
        all.push_back(std::move(f));
    }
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

bool exportjournal::intend(const goingout& going, const os::Identity& dir, const std::string& temp,
                           const std::string& name, os::failure& why) {
    return intend(std::vector<intent>{{going, temp, name}}, dir, why);
}

bool exportjournal::intend(const std::vector<intent>& batch, const os::Identity& dir, os::failure& why) {
    std::string text;
    std::vector<const intent*> fresh;  // the ones whose record's line does not say so already
    for (const intent& i : batch) {
        auto it = lines_.find(i.going.record);
        if (it != lines_.end() && it->second.temp == i.temp && it->second.name == i.name) continue;
        fresh.push_back(&i);
        text += placing(i.going.kind, i.going.record, false, i.going.msgnum, i.going.check, i.going.textcheck, dir,
                        i.temp, i.name);
    }
    if (text.empty()) return true;
    if (!append(text, why)) return false;
    for (const intent* f : fresh) {
        const intent& i = *f;
        line& l = lines_[i.going.record];
        l = line{};
        l.kind = i.going.kind;
        l.record = i.going.record;
        l.msgnum = i.going.msgnum;
        l.check = i.going.check;
        l.textcheck = i.going.textcheck;
        l.dir = dir;
        l.temp = i.temp;
        l.name = i.name;
    }
    return true;
}

bool exportjournal::withdraw(const goingout& going, os::failure& why) {
    if (!append(withdrawal(going.record), why)) return false;
    lines_.erase(going.record);
    return true;
}

void exportjournal::settle(const goingout& going) {
    if (auto it = lines_.find(going.record); it != lines_.end()) it->second.settled = true;
    for (line& l : earlier_)
        if (l.asked && (l.legacy ? l.record == going.record : l.at == going.record)) l.settled = true;
}

bool exportjournal::intendnotice(const goingout& going, std::uint32_t noticerecord, std::uint32_t noticecheck,
                                 os::failure& why) {
    if (!append(noticing(going.record, going.msgnum, going.check, going.textcheck, noticerecord, noticecheck), why))
        return false;
    notices_.push_back({going.record, going.msgnum, going.check, going.textcheck, {noticerecord, noticecheck}});
    return true;
}

bool exportjournal::noticeswaitfor(std::uint32_t check) const {
    return std::any_of(earliernotices_.begin(), earliernotices_.end(),
                       [&](const notice& n) { return !n.asked && n.check == check; });
}

std::optional<exportjournal::noticeline> exportjournal::noticeearlier(const goingout& going) {
    notice* best = nullptr;
    for (notice& n : earliernotices_) {
        if (n.asked || n.check != going.check || n.textcheck != going.textcheck) continue;
        // The packer may have renumbered it; the line of its number first.
        if (!best || (n.msgnum == going.msgnum && best->msgnum != going.msgnum)) best = &n;
    }
    if (!best) return std::nullopt;
    best->asked = true;
    best->record = going.record;
    return best->of;
}

void exportjournal::settlenotice(const goingout& going) {
    for (std::vector<notice>* v : {&earliernotices_, &notices_})
        for (notice& n : *v)
            if (n.record == going.record && (v == &notices_ || n.asked)) n.settled = true;
}

bool exportjournal::finish(bool netwhole, bool echowhole, os::failure& why) {
    std::erase_if(lines_, [](const auto& entry) { return entry.second.settled; });
    std::erase_if(notices_, [](const notice& n) { return n.settled; });
    // A notice line of a run cut off whose record the whole scan passed by:
    // that record is marked, or deleted, or no longer the same message.
    std::erase_if(earliernotices_, [&](const notice& n) { return n.settled || (netwhole && !n.asked); });
    std::erase_if(earlier_, [&](const line& l) {
        if (l.settled) return true;
        // A directory away, or records alike: nothing is told yet, unless
        // no record it may name still waits.
        if (l.moot) return true;
        if (l.state == proof::unproven || l.alike) return false;
        // A line whose record the scan passed by: that record is marked, or
        // deleted, or no longer the same message.
        const bool whole = l.kind == exportkind::netmail ? netwhole : echowhole;
        return whole && !l.asked;
    });
    if (!s_) return true;
    bool ok = true;
    const bool empty = lines_.empty() && earlier_.empty() && notices_.empty() && earliernotices_.empty();
    if (!empty) ok = rewrite(text(), why);
    const bool closed = !s_ || s_->close();
    if (!closed && ok) {
        why = s_->error();
        ok = false;
    }
    s_.reset();
    // A removal lost in a crash leaves lines of marked records: they are
    // passed by as the records are.
    os::failure ignored;
    if (ok && empty) disk_.remove(path_, ignored);
    return ok;
}

void exportjournal::leave() {
    if (s_) s_->close();
    s_.reset();
}

}  // namespace qp
