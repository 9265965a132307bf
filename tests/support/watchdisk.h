// The real disk, with a test's eye on every call: the opening of a file,
// its writes, syncs and closes, placements, removals and directory syncs.
// A test acts at the moment of its choosing (a stop request while a
// message is written, a kill inside a section) and reads afterwards what
// was written and what was made durable.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>

#include "tests/support/fakes.h"

namespace qp::test {

enum class diskcall { open, write, sync, close, place, remove, syncdir };  // syncdir: the path is the directory

class watchdisk final : public relaydisk {
  public:
    explicit watchdisk(os::Disk& real) : relaydisk(real) {}

    // Called before each call on the path (the path a file was opened by,
    // for the calls on its stream), and once more after a successful open
    // or placement, with after set.  It may throw to cut the run off there.
    std::function<void(diskcall, const std::string& path, bool after)> watch;

    // The paths written whose last write was not followed by a sync.
    std::map<std::string, int> unsynced;  // path: writes since its last sync
    // The paths opened by openread, for reading only.
    std::set<std::string> readonly;
    // Whether the last open (as watch sees it after the open) may write:
    // false for openread and for openshared without writable.
    bool lastwritable = true;

    std::unique_ptr<os::Stream> openread(const std::string& p, os::failure& why) override;
    std::unique_ptr<os::Stream> openupdate(const std::string& p, os::failure& why) override;
    std::unique_ptr<os::Stream> createnew(const std::string& p, os::failure& why) override;
    std::unique_ptr<os::Stream> createheld(const std::string& p, bool& exists, os::failure& why) override;
    std::unique_ptr<os::Stream> openappend(const std::string& p, os::failure& why) override;
    std::unique_ptr<os::Stream> openshared(const std::string& p, bool writable, os::failure& why) override;
    os::Placed placenew(const std::string& f, const std::string& t, os::failure& why) override;
    bool replace(const std::string& f, const std::string& t, os::failure& why) override;
    bool remove(const std::string& p, os::failure& why) override;
    bool syncdir(const std::string& d, os::failure& why) override;

    void note(diskcall c, const std::string& path, bool after = false) {
        if (watch) watch(c, path, after);
    }

  private:
    std::unique_ptr<os::Stream> watched(std::unique_ptr<os::Stream> s, const std::string& path);
};

}  // namespace qp::test
