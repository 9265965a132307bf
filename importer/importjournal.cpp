/*
 * Maps file paths to record numbers in a checksummed text file that is rewritten whole at each
 * change. open must come first: it sets path_ and fills left_ from the file. Each batch then takes
 * a begin and a settle, which share left_ and carried_, and finish closes the stream. All three
 * write through one private method, whose broken_ flag also decides whether finish may remove the
 * file.
 */
#include "importer/importjournal.h"

#include "common/journalfile.h"

#include <string_view>

namespace qp {
namespace {

constexpr std::string_view firstline = "qpstin journal\n";
constexpr std::int64_t mostread = 1 << 20;  // far above any batch's names

// "<record> <path>\n" lines after the first line, then "end <bytes>
// <checksum>\n" of everything before it: a journal torn by a crash while
// it was written over an older one names nothing.
std::string journaltext(const std::map<std::string, std::uint32_t>& named) {
    std::string text(firstline);
    for (const auto& [path, record] : named) text += std::to_string(record) + " " + path + "\n";
    // The size is also the offset at which "end " starts. With the single entry "7 a.msg", 15
    // bytes of first line and 8 of entry give "end 23 " and the checksum of those 23 bytes.
    return text + "end " + std::to_string(text.size()) + " " + std::to_string(journalcheck(text)) + "\n";
}

// Takes at most ten digits off the front of text, so n cannot overflow. An eleventh digit stays in
// text and fails the caller's check of what follows.
bool readnumber(std::string_view& text, std::uint64_t& n) {
    std::size_t i = 0;
    n = 0;
    while (i < text.size() && i < 10 && text[i] >= '0' && text[i] <= '9') n = n * 10 + static_cast<unsigned>(text[i++] - '0');
    text.remove_prefix(i);
    return i > 0;
}

std::map<std::string, std::uint32_t> readjournal(std::string_view text) {
    std::map<std::string, std::uint32_t> named;
    // The last "end " is the one to use, since a path may contain those letters too.
    const std::size_t endat = text.rfind("end ");
    if (!text.starts_with(firstline) || endat == std::string_view::npos || !text.ends_with("\n")) return {};
    std::string_view tail = text.substr(endat + 4);
    std::uint64_t bytes = 0, sum = 0;
    if (!readnumber(tail, bytes) || !tail.starts_with(' ')) return {};
    tail.remove_prefix(1);
    if (!readnumber(tail, sum) || tail != "\n" || bytes != endat || sum != journalcheck(text.substr(0, endat))) return {};
    std::string_view lines = text.substr(firstline.size(), endat - firstline.size());
    while (!lines.empty()) {
        std::uint64_t record = 0;
        const std::size_t eol = lines.find('\n');
        if (eol == std::string_view::npos) return {};
        std::string_view line = lines.substr(0, eol);
        lines.remove_prefix(eol + 1);
        // Ten digits can pass 32 bits: 4294967296 is refused here. One bad line discards the whole
        // journal.
        if (!readnumber(line, record) || record > 0xFFFFFFFFu || !line.starts_with(' ') || line.size() < 2) return {};
        named[std::string(line.substr(1))] = static_cast<std::uint32_t>(record);
    }
    return named;
}

}  // namespace

bool importjournal::open(const std::string& mailpath, bool writable, os::failure& why) {
    path_ = os::joinpath(mailpath, journalname);
    left_.clear();
    carried_.clear();
    broken_ = false;
    // One longer than most is not ours: it names nothing.
    std::string text;
    if (!readjournalfile(disk_, path_, writable, mostread, s_, text, why)) return false;
    left_ = readjournal(text);
    return true;
}

std::optional<std::uint32_t> importjournal::left(const std::string& path) const {
    if (auto it = left_.find(path); it != left_.end()) return it->second;
    return std::nullopt;
}

std::map<std::string, std::uint32_t> importjournal::all() const {
    std::map<std::string, std::uint32_t> named = left_;
    // A path in both maps gets this run's record.
    for (const auto& [path, record] : carried_) named[path] = record;
    return named;
}

bool importjournal::write(const std::map<std::string, std::uint32_t>& named, os::failure& why) {
    // After a failed write the file is left as that write left it: whole it
    // names at least what it must, torn it names nothing.
    if (broken_) return true;
    if (!s_ && named.empty()) return true;
    // Set before the first step that can fail and cleared only after the sync, so every early
    // return leaves it set.
    broken_ = true;
    if (!s_) {
        s_ = disk_.createnew(path_, why);
        if (!s_) return false;
        if (!disk_.syncdir(os::dirof(path_), why)) return false;
    }
    const std::string text = named.empty() ? std::string() : journaltext(named);
    // The truncate cuts off the rest of a longer, older journal. Left there, its end line would be
    // found last and its size would not match its offset.
    if (!s_->writeat(0, text.data(), text.size()) || !s_->truncate(static_cast<std::int64_t>(text.size())) || !s_->sync()) {
        why = s_->error();
        return false;
    }
    broken_ = false;
    return true;
}

bool importjournal::begin(const std::vector<journalentry>& batch, os::failure& why) {
    // The batch goes into the file only, not into left_ or carried_, so settle drops its names
    // simply by writing all() again.
    std::map<std::string, std::uint32_t> named = all();
    for (const journalentry& e : batch) named[e.path] = e.record;
    return write(named, why);
}

bool importjournal::settle(const std::vector<journalentry>& batch, const std::vector<bool>& unmarked,
                           os::failure& why) {
    for (std::size_t i = 0; i < batch.size(); ++i) {
        left_.erase(batch[i].path);
        // Kept apart from left_, which finish clears after a whole pass: these names must outlast
        // it.
        if (unmarked[i]) carried_[batch[i].path] = batch[i].record;
        else carried_.erase(batch[i].path);
    }
    return write(all(), why);
}

bool importjournal::finish(bool wholepass, os::failure& why) {
    if (wholepass) left_.clear();
    const std::map<std::string, std::uint32_t> named = all();
    if (!write(named, why)) return false;
    if (!s_) return true;
    const bool closed = s_->close();
    if (!closed) why = s_->error();
    s_.reset();
    // Emptied first: a journal that could not be removed names nothing.
    os::failure ignored;
    if (closed && named.empty() && !broken_) disk_.remove(path_, ignored);
    return closed;
}

}  // namespace qp
