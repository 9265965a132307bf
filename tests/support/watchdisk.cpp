/*
 * Passes each disk call on to the real disk, reporting it to the test's watch function first and
 * keeping count of the writes not yet synced. The open calls share one path: note the call, open
 * the real file, and let watched() wrap the stream so that its writes, syncs and closes are
 * reported under the same path. Since note() comes before the real call, a watch that throws there
 * prevents the call itself.
 */
#include "tests/support/watchdisk.h"

namespace qp::test {
namespace {

class watchedstream final : public relaystream {
  public:
    watchedstream(std::unique_ptr<os::Stream> real, watchdisk& disk, std::string path)
        : relaystream(std::move(real)), disk_(disk), path_(std::move(path)) {}
    bool write(const void* b, std::size_t n) override {
        disk_.note(diskcall::write, path_);
        // Counted before the real write, so a write that fails counts as unsynced too.
        ++disk_.unsynced[path_];
        return real_->write(b, n);
    }
    bool writeat(std::int64_t o, const void* b, std::size_t n) override {
        disk_.note(diskcall::write, path_);
        ++disk_.unsynced[path_];
        return real_->writeat(o, b, n);
    }
    bool sync() override {
        disk_.note(diskcall::sync, path_);
        const bool ok = real_->sync();
        // Only a sync that succeeded clears the count; after a failed one the path still shows as
        // unsynced.
        if (ok) disk_.unsynced.erase(path_);
        return ok;
    }
    bool truncate(std::int64_t length) override {
        disk_.note(diskcall::write, path_);
        // A change of length needs a sync as much as new data does, so it is reported and counted
        // as a write.
        ++disk_.unsynced[path_];
        return real_->truncate(length);
    }
    bool close() override {
        disk_.note(diskcall::close, path_);
        return real_->close();
    }

  private:
    watchdisk& disk_;
    std::string path_;
};

}  // namespace

std::unique_ptr<os::Stream> watchdisk::watched(std::unique_ptr<os::Stream> s, const std::string& path) {
    // A failed open gives no stream and no second report, so the test sees after set only for
    // files that did open.
    if (!s) return nullptr;
    note(diskcall::open, path, true);
    return std::make_unique<watchedstream>(std::move(s), *this, path);
}

std::unique_ptr<os::Stream> watchdisk::openread(const std::string& p, os::failure& why) {
    // Set before the first note(), so watch can already rely on it there; the other open calls
    // keep this order.
    lastwritable = false;
    note(diskcall::open, p);
    readonly.insert(p);
    return watched(real_.openread(p, why), p);
}
std::unique_ptr<os::Stream> watchdisk::openupdate(const std::string& p, os::failure& why) {
    lastwritable = true;
    note(diskcall::open, p);
    return watched(real_.openupdate(p, why), p);
}
std::unique_ptr<os::Stream> watchdisk::createnew(const std::string& p, os::failure& why) {
    lastwritable = true;
    note(diskcall::open, p);
    return watched(real_.createnew(p, why), p);
}
std::unique_ptr<os::Stream> watchdisk::createheld(const std::string& p, bool& exists, os::failure& why) {
    lastwritable = true;
    note(diskcall::open, p);
    return watched(real_.createheld(p, exists, why), p);
}
std::unique_ptr<os::Stream> watchdisk::openappend(const std::string& p, os::failure& why) {
    lastwritable = true;
    note(diskcall::open, p);
    return watched(real_.openappend(p, why), p);
}
std::unique_ptr<os::Stream> watchdisk::openshared(const std::string& p, bool writable, os::failure& why) {
    // A shared open without writable clears lastwritable, but does not enter the path in readonly,
    // which is for openread alone.
    lastwritable = writable;
    note(diskcall::open, p);
    return watched(real_.openshared(p, writable, why), p);
}
os::Placed watchdisk::placenew(const std::string& f, const std::string& t, os::failure& why) {
    note(diskcall::place, t);
    const os::Placed placed = real_.placenew(f, t, why);
    // The counts move only when the file was really placed. With 2 unsynced writes under f and
    // none under t, t then shows 2 and f has no entry.
    if (placed == os::Placed::done) {
        // What was written under the temporary name is the placed file's.
        if (auto it = unsynced.find(f); it != unsynced.end()) {
            unsynced[t] += it->second;
            unsynced.erase(it);
        }
        note(diskcall::place, t, true);
    }
    return placed;
}
bool watchdisk::replace(const std::string& f, const std::string& t, os::failure& why) {
    note(diskcall::place, t);
    const bool ok = real_.replace(f, t, why);
    if (ok) {
        // The pending writes follow the file to its new name, as in placenew, so a rename does not
        // pass for a sync.
        if (auto it = unsynced.find(f); it != unsynced.end()) {
            unsynced[t] += it->second;
            unsynced.erase(it);
        }
        note(diskcall::place, t, true);
    }
    return ok;
}
bool watchdisk::remove(const std::string& p, os::failure& why) {
    note(diskcall::remove, p);
    // Writes to a file that is being removed need no sync any more.
    unsynced.erase(p);
    return real_.remove(p, why);
}
// Leaves unsynced alone: syncing a directory makes names durable, not the contents of the files in
// it.
bool watchdisk::syncdir(const std::string& d, os::failure& why) {
    note(diskcall::syncdir, d);
    return real_.syncdir(d, why);
}

}  // namespace qp::test
