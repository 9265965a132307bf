// The real disk, with a record of everything a run changed on it: each
// file made, each write with its bytes and place, each cut, rename and
// removal, each sync of a file and of a directory, in the order the run
// made them.  The record starts from a snapshot of the tree under a root
// directory taken when the disk is made, so that a test can build from the
// two whatever a power cut at any moment could have left on the disk
// (tests/support/powercut.h).  Paths are kept relative to the root, with
// '/' between their parts; the root itself is "".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fakes.h"

namespace qp::test {

// One change a run made on the disk.  A file is known by a number of its
// own (as a file system knows it by its inode), so that what is written to
// a file follows it through its renames.
struct diskop {
    enum class kind { create, write, truncate, sync, rename, remove, syncdir };
    kind what = kind::write;
    int file = -1;            // create, write, truncate, sync, rename: the file
    std::string path;         // create, remove: the name; rename: the old name;
                              // syncdir: the directory; write, truncate, sync:
                              // the name the file had then
    std::string to;           // rename: the new name
    std::int64_t offset = 0;  // write: where
    std::string bytes;        // write: what
    std::int64_t length = 0;  // truncate: to how many bytes
    bool extends = false;     // write: it reached past the end of the file as it was then

    bool names() const { return what == kind::create || what == kind::rename || what == kind::remove; }
    bool changesdata() const { return what == kind::write || what == kind::truncate; }
    // The directories whose entries it changes.
    std::vector<std::string> dirs() const;
    // In a line: "write mail/msghdr.bbs 374+187 (appended)".
    std::string said() const;
};

// The tree a run started from and what the run did to it.
struct recording {
    std::vector<std::string> dirs;          // every directory of the tree, the root ("") first
    std::map<std::string, int> startnames;  // the files the tree held: name to file
    std::vector<std::string> startbytes;    // by file: what it held at the start ("" for one made)
    std::vector<diskop> ops;
};

// The directory part of a path in a recording ("" for a name in the root).
std::string recordeddir(const std::string& path);

class recorddisk final : public relaydisk {
  public:
    // Takes the snapshot of the tree under root.  Paths the run names
    // outside it are passed on and not recorded.
    recorddisk(os::Disk& real, const std::string& root);

    const recording& record() const { return record_; }

    std::unique_ptr<os::Stream> openread(const std::string& p, os::failure& why) override;
    std::unique_ptr<os::Stream> openupdate(const std::string& p, os::failure& why) override;
    std::unique_ptr<os::Stream> createnew(const std::string& p, os::failure& why) override;
    std::unique_ptr<os::Stream> createheld(const std::string& p, bool& exists, os::failure& why) override;
    bool removeunheld(const std::string& p) override;
    std::unique_ptr<os::Held> hold(const std::string& p, std::string_view content, bool& busy,
                                   os::failure& why) override;
    std::unique_ptr<os::Stream> openappend(const std::string& p, os::failure& why) override;
    std::unique_ptr<os::Stream> openshared(const std::string& p, bool writable, os::failure& why) override;
    os::Placed placenew(const std::string& f, const std::string& t, os::failure& why) override;
    bool replace(const std::string& f, const std::string& t, os::failure& why) override;
    bool remove(const std::string& p, os::failure& why) override;
    bool syncdir(const std::string& d, os::failure& why) override;

    // For the streams and holds it hands out.
    void wrote(int file, std::int64_t offset, std::string_view bytes);
    void cut(int file, std::int64_t length);
    void synced(int file);
    void released(int file, const std::string& path);
    std::int64_t length(int file) const { return sizes_[static_cast<std::size_t>(file)]; }

  private:
    // The path relative to the root, or "" with inside false.
    std::string relative(const std::string& path, bool& inside) const;
    // The file a name stands for now, -1 for none.
    int fileat(const std::string& rel) const;
    int made(const std::string& rel);
    void add(diskop op) { record_.ops.push_back(std::move(op)); }
    std::unique_ptr<os::Stream> watched(std::unique_ptr<os::Stream> s, const std::string& path, bool append);

    std::string given_, root_;
    recording record_;
    std::map<std::string, int> names_;  // the names now
    std::vector<std::int64_t> sizes_;   // by file: its length now
};

}  // namespace qp::test
