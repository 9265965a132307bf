/*
 * Passes disk calls on to the real disk and, when they succeed, appends what they changed to a
 * list of operations. The constructor numbers the files already in the tree, names_ follows which
 * name stands for which number, and sizes_ follows their lengths. Opened files come back wrapped
 * in a recordedstream and locks in a recordedheld, which report to the same recorddisk through
 * wrote, cut, synced and released. The order of the list is therefore the order in which the calls
 * were reported.
 */
#include "tests/support/recorddisk.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "fixture/hudson.h"

namespace qp::test {

namespace fs = std::filesystem;

// mail/msghdr.bbs gives mail; a name without a slash gives the empty string, the root.
std::string recordeddir(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

// A rename within one directory lists it once: a/x to a/y gives a, while a/x to b/y gives a and b.
// Writes, cuts and syncs change no directory entries and give an empty list.
std::vector<std::string> diskop::dirs() const {
    if (what == kind::create || what == kind::remove) return {recordeddir(path)};
    if (what != kind::rename) return {};
    if (recordeddir(path) == recordeddir(to)) return {recordeddir(path)};
    return {recordeddir(path), recordeddir(to)};
}

std::string diskop::said() const {
    // An empty path is the root directory, or a file that had no name left when the operation was
    // recorded.
    const std::string shown = path.empty() ? "." : path;
    switch (what) {
    case kind::create: return "create " + shown;
    case kind::write:
        return "write " + shown + " at " + std::to_string(offset) + ", " + std::to_string(bytes.size()) + " bytes" +
               (extends ? " (appended)" : "");
    case kind::truncate: return "cut " + shown + " to " + std::to_string(length) + " bytes";
    case kind::sync: return "sync " + shown;
    case kind::rename: return "rename " + shown + " to " + to;
    case kind::remove: return "remove " + shown;
    case kind::syncdir: return "sync directory " + shown;
    }
    return "?";
}

namespace {

// A stream whose changes go into the record.  Writes without an offset go
// where the stream stands, which it follows as the program reads, writes
// and seeks; a stream opened for appending writes at the file's end.
class recordedstream final : public relaystream {
  public:
    recordedstream(std::unique_ptr<os::Stream> real, recorddisk& disk, int file, bool append)
        : relaystream(std::move(real)), disk_(disk), file_(file), append_(append) {}

    std::size_t read(void* b, std::size_t n) override {
        const std::size_t got = real_->read(b, n);
        // A short read moves the position by what it got, not by n, so that a write after it is
        // recorded at the right place.
        at_ += static_cast<std::int64_t>(got);
        return got;
    }
    bool write(const void* b, std::size_t n) override {
        // An appending stream writes at the end wherever at_ stands. The end is the length kept in
        // the record, which wrote then moves on.
        const std::int64_t where = append_ ? disk_.length(file_) : at_;
        if (!real_->write(b, n)) return false;
        disk_.wrote(file_, where, {static_cast<const char*>(b), n});
        at_ = where + static_cast<std::int64_t>(n);
        return true;
    }
    // Takes its place from the caller and leaves at_ alone, so a plain write afterwards is
    // recorded where the stream stood before.
    bool writeat(std::int64_t o, const void* b, std::size_t n) override {
        if (!real_->writeat(o, b, n)) return false;
        disk_.wrote(file_, o, {static_cast<const char*>(b), n});
        return true;
    }
    bool seek(std::int64_t o) override {
        if (!real_->seek(o)) return false;
        at_ = o;
        return true;
    }
    // A sync that failed must not enter the record, where it would pass for data made lasting.
    bool sync() override {
        if (!real_->sync()) return false;
        disk_.synced(file_);
        return true;
    }
    bool truncate(std::int64_t length) override {
        if (!real_->truncate(length)) return false;
        disk_.cut(file_, length);
        return true;
    }
    using os::Stream::write;

  private:
    // Held by reference, so the recorddisk has to outlive the streams it hands out.
    recorddisk& disk_;
    // Fixed when the stream is opened, so that later writes still belong to the same file after a
    // rename.
    int file_;
    bool append_;
    std::int64_t at_ = 0;
};

// A lock file whose removal at its release goes into the record.
class recordedheld final : public os::Held {
  public:
    recordedheld(std::unique_ptr<os::Held> real, recorddisk& disk, int file, std::string path)
        : real_(std::move(real)), disk_(disk), file_(file), path_(std::move(path)) {}
    // The removal is recorded before the real lock is let go, while path_ and file_ still describe
    // it.
    ~recordedheld() override {
        disk_.released(file_, path_);
        real_.reset();
    }

  private:
    std::unique_ptr<os::Held> real_;
    recorddisk& disk_;
    int file_;
    std::string path_;
};

}  // namespace

// A file's number is its index in both startbytes and sizes_, so the two have to grow together,
// here and in made.
recorddisk::recorddisk(os::Disk& real, const std::string& root)
    : relaydisk(real), given_(fs::absolute(root).lexically_normal().string()), root_(fs::canonical(root).string()) {
    record_.dirs.push_back("");
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
        const std::string rel = e.path().lexically_relative(root_).generic_string();
        if (e.is_directory())
            record_.dirs.push_back(rel);
        else if (e.is_regular_file())
            files.push_back(rel);
    }
    std::sort(record_.dirs.begin() + 1, record_.dirs.end());
    // Directory iteration promises no order. Sorting makes the numbers repeatable: files a and b
    // get 0 and 1 however they were found.
    std::sort(files.begin(), files.end());
    for (const std::string& rel : files) {
        const int file = static_cast<int>(record_.startbytes.size());
        record_.startbytes.push_back(readfile(root_ + "/" + rel));
        sizes_.push_back(static_cast<std::int64_t>(record_.startbytes.back().size()));
        record_.startnames[rel] = file;
        names_[rel] = file;
    }
}

// With root /tmp/t, the path /tmp/t/net/ gives net, and /tmp/t itself gives an empty string with
// inside true. /tmp/x comes out as ../x and counts as outside, so callers have to look at inside,
// not at the string.
std::string recorddisk::relative(const std::string& path, bool& inside) const {
    std::error_code ec;
    const fs::path full = fs::absolute(fs::path(path), ec).lexically_normal();
    inside = false;
    if (ec) return "";
    // The root as the test named it, or as the system names it (a
    // temporary directory reached through a link).
    for (const std::string& root : {given_, root_}) {
        const std::string rel = full.lexically_relative(root).generic_string();
        if (rel.empty() || rel.starts_with("..")) continue;
        inside = true;
        // A directory named with a separator at its end ("net/") is the
        // directory itself.
        std::string named = rel;
        while (named.ends_with("/") || named.ends_with("/.")) named.resize(named.rfind('/'));
        return named == "." ? "" : named;
    }
    return "";
}

int recorddisk::fileat(const std::string& rel) const {
    auto it = names_.find(rel);
    return it == names_.end() ? -1 : it->second;
}

// Gives the file the next free number, with no starting bytes and length 0. A name used a second
// time gets a new number, so the operations on the earlier file stay apart from it.
int recorddisk::made(const std::string& rel) {
    const int file = static_cast<int>(record_.startbytes.size());
    record_.startbytes.emplace_back();
    sizes_.push_back(0);
    names_[rel] = file;
    diskop op;
    op.what = diskop::kind::create;
    op.file = file;
    op.path = rel;
    add(std::move(op));
    return file;
}

// A negative file, one not followed by the record, and an empty write leave no operation. The name
// is looked up by number and stays empty when the file has none any more, as after a removal while
// it was open.
void recorddisk::wrote(int file, std::int64_t offset, std::string_view bytes) {
    if (file < 0 || bytes.empty()) return;
    diskop op;
    op.what = diskop::kind::write;
    op.file = file;
    for (const auto& [name, f] : names_)
        if (f == file) op.path = name;
    op.offset = offset;
    op.bytes = bytes;
    std::int64_t& size = sizes_[static_cast<std::size_t>(file)];
    // With 374 bytes in the file, 187 more written at 374 end at 561: extends is true and the size
    // becomes 561. Writing 4 bytes at 0 gives extends false and leaves the size at 374.
    const std::int64_t end = offset + static_cast<std::int64_t>(bytes.size());
    op.extends = end > size;
    if (end > size) size = end;
    add(std::move(op));
}

void recorddisk::cut(int file, std::int64_t length) {
    if (file < 0) return;
    diskop op;
    op.what = diskop::kind::truncate;
    op.file = file;
    for (const auto& [name, f] : names_)
        if (f == file) op.path = name;
    op.length = length;
    // Later appends and the extends of later writes are reckoned from this new end.
    sizes_[static_cast<std::size_t>(file)] = length;
    add(std::move(op));
}

void recorddisk::synced(int file) {
    if (file < 0) return;
    diskop op;
    op.what = diskop::kind::sync;
    op.file = file;
    for (const auto& [name, f] : names_)
        if (f == file) op.path = name;
    add(std::move(op));
}

// Acts only while path still stands for this file. If a lock was file 3 and its name has since
// been made anew as file 5, letting go of 3 must not record the removal of 5.
void recorddisk::released(int file, const std::string& path) {
    if (file < 0 || fileat(path) != file) return;
    names_.erase(path);
    diskop op;
    op.what = diskop::kind::remove;
    op.file = file;
    op.path = path;
    add(std::move(op));
}

std::unique_ptr<os::Stream> recorddisk::watched(std::unique_ptr<os::Stream> s, const std::string& path, bool append) {
    if (!s) return nullptr;
    bool inside = false;
    const std::string rel = relative(path, inside);
    // With -1 the stream still reads and writes the real file, but wrote, cut and synced drop what
    // it reports.
    const int file = inside ? fileat(rel) : -1;
    return std::make_unique<recordedstream>(std::move(s), *this, file, append);
}

std::unique_ptr<os::Stream> recorddisk::openread(const std::string& p, os::failure& why) {
    return watched(real_.openread(p, why), p, false);
}
std::unique_ptr<os::Stream> recorddisk::openupdate(const std::string& p, os::failure& why) {
    return watched(real_.openupdate(p, why), p, false);
}
std::unique_ptr<os::Stream> recorddisk::openshared(const std::string& p, bool writable, os::failure& why) {
    return watched(real_.openshared(p, writable, why), p, false);
}
std::unique_ptr<os::Stream> recorddisk::createnew(const std::string& p, os::failure& why) {
    auto s = real_.createnew(p, why);
    bool inside = false;
    const std::string rel = relative(p, inside);
    // made has to come before watched, which finds the number by name; the other way round the
    // stream would get -1 and its writes would be missing from the record.
    if (s && inside) made(rel);
    return watched(std::move(s), p, false);
}
std::unique_ptr<os::Stream> recorddisk::createheld(const std::string& p, bool& exists, os::failure& why) {
    auto s = real_.createheld(p, exists, why);
    bool inside = false;
    const std::string rel = relative(p, inside);
    if (s && inside) made(rel);
    return watched(std::move(s), p, false);
}
std::unique_ptr<os::Stream> recorddisk::openappend(const std::string& p, os::failure& why) {
    bool inside = false;
    const std::string rel = relative(p, inside);
    // Opening for append may make the file. A create is recorded only when the name was not known
    // before, so an existing file keeps its number and its length.
    const bool existed = inside && fileat(rel) >= 0;
    auto s = real_.openappend(p, why);
    if (s && inside && !existed) made(rel);
    return watched(std::move(s), p, true);
}
std::unique_ptr<os::Held> recorddisk::hold(const std::string& p, std::string_view content, bool& busy,
                                           os::failure& why) {
    bool inside = false;
    const std::string rel = relative(p, inside);
    int file = inside ? fileat(rel) : -1;
    auto held = real_.hold(p, content, busy, why);
    if (!held || !inside) return held;
    // As the platform layer says it: made where it is missing, its old
    // content cut where it has any, and the holder's line written.
    if (file < 0) file = made(rel);
    // A file just made has length 0 and gets a create and a write; an existing one of 12 bytes
    // gets a truncate to 0 and a write.
    if (length(file) != 0) cut(file, 0);
    wrote(file, 0, content);
    return std::make_unique<recordedheld>(std::move(held), *this, file, rel);
}
bool recorddisk::removeunheld(const std::string& p) {
    if (!real_.removeunheld(p)) return false;
    bool inside = false;
    const std::string rel = relative(p, inside);
    if (inside) released(fileat(rel), rel);
    return true;
}
bool recorddisk::remove(const std::string& p, os::failure& why) {
    if (!real_.remove(p, why)) return false;
    bool inside = false;
    const std::string rel = relative(p, inside);
    // fileat gives -1 for a name the record does not know, and released then does nothing.
    if (inside) released(fileat(rel), rel);
    return true;
}
os::Placed recorddisk::placenew(const std::string& f, const std::string& t, os::failure& why) {
    const os::Placed placed = real_.placenew(f, t, why);
    bool fromin = false, toin = false;
    const std::string from = relative(f, fromin), to = relative(t, toin);
    if (placed != os::Placed::done || !fromin || !toin) return placed;
    diskop op;
    op.what = diskop::kind::rename;
    op.file = fileat(from);
    op.path = from;
    op.to = to;
    // The old name goes first and the new one is set after it; op.file already holds the number,
    // which the erase would otherwise lose.
    names_.erase(from);
    names_[to] = op.file;
    add(std::move(op));
    return placed;
}
bool recorddisk::replace(const std::string& f, const std::string& t, os::failure& why) {
    if (!real_.replace(f, t, why)) return false;
    bool fromin = false, toin = false;
    const std::string from = relative(f, fromin), to = relative(t, toin);
    if (!fromin || !toin) return true;
    diskop op;
    op.what = diskop::kind::rename;
    op.file = fileat(from);
    op.path = from;
    op.to = to;
    names_.erase(from);
    // A file that held the name before loses it here but keeps its number, so its starting bytes
    // and earlier operations stay valid in the record.
    names_[to] = op.file;
    add(std::move(op));
    return true;
}
bool recorddisk::syncdir(const std::string& d, os::failure& why) {
    if (!real_.syncdir(d, why)) return false;
    bool inside = false;
    // An empty name is taken as the current directory, which is not necessarily the root.
    const std::string rel = relative(d.empty() ? "." : d, inside);
    if (!inside) return true;
    diskop op;
    op.what = diskop::kind::syncdir;
    op.path = rel;
    add(std::move(op));
    return true;
}

}  // namespace qp::test
