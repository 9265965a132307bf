// What a sysop can do about a path that a run could not use: one line that
// follows the system's reason in a failure text, the same in every program.
#pragma once

#include <string>
#include <string_view>

#include "platform/os.h"

namespace qp {

// The two paths of qpst.cfg: the tosser's netmail directory and the
// board's mail directory, which holds the base.
enum class cfgpath { netmail, mail };
// The word qpst.cfg's path is named by in what a run says ("netmail", "mail").
std::string_view cfgpathword(cfgpath which);

// A directory as qpst.cfg names it, and which of its two paths that is.
struct configured {
    cfgpath field;
    std::string dir;  // the path as the run uses it ("" for the current directory)
};

// The line (with its line end) that tells what to do about path, the
// directory `named` itself or a file in it, after an operation on it failed
// with why, chosen by why's kind: for a refusal, who the run is and who owns
// the path, and chmod or chown; for a missing or wrong directory, which path of qpst.cfg named
// it and mkdir -p or qpstcfg; for a missing file of the message base, the
// path of qpst.cfg that named its directory; for a full disk, to free space
// on the file system that holds the directory; for a limit of the base's
// format (a full base, a message too big for it), the board's packer.
// Empty when there is nothing the sysop can do from here (a failing disk,
// no file number left in the netmail directory).
std::string remedy(os::Disk& disk, const std::string& path, const os::failure& why, const configured& named);

// The line for a file the run makes or appends to at path, outside the
// directories of qpst.cfg (a log): for a refusal, who the run is and who
// owns the file or its directory; for a missing directory, mkdir -p; for a
// full disk, to free space where the file is.
std::string placeremedy(os::Disk& disk, const std::string& path, const os::failure& why);

// The line for a file at path that the run replaces whole (a record it
// keeps beside the base): for a refusal, who owns its directory, since a
// replacement wants the directory's rights; else as placeremedy.
std::string replaceremedy(os::Disk& disk, const std::string& path, const os::failure& why);

// The line for a directory the run could not list or write into (that of
// the base's lock file): for a refusal, who the run is and who owns the
// directory; for a full disk, to free space there; else empty.
std::string dirremedy(const std::string& dir, const os::failure& why);

// The line for a refusal alone: who the run is and who owns path.
std::string rightsremedy(const std::string& path, bool directory);

}  // namespace qp
