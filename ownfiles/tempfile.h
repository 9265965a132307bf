// Hidden temporary files, in which a file is written whole before it is
// renamed into place, so that no other program ever sees it half-written.
//
// Each name has a random part and is created exclusively, so no other run,
// on this host or another that shares the directory, writes into it; the
// run holds the file while it is open, and the sweep of left-overs removes
// only files that no live run holds.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/os.h"

namespace qp {

// A temporary file being written, held for as long as fp is open.
struct tempfile {
    std::unique_ptr<os::Stream> fp;
    std::string path;
};

// Creates a new temporary file in dir, named prefix, a random part and
// ".tmp".  A name that is in use is never touched: another is chosen.
// False with why set when no file could be created.
bool maketemp(os::Disk& disk, std::string_view dir, std::string_view prefix, tempfile& file, os::failure& why);

// Removes the temporary files with this prefix in dir that no live run
// holds: the ones an interrupted run left.
void sweeptemps(os::Disk& disk, const std::string& dir, std::string_view prefix);
// The same, in one listing, for the files of one owner among several that
// share the prefix: those named ownprefix (the prefix and the owner's tag)
// and a random part, and those in which the random part alone follows the
// prefix (hexadecimal digits, no tag between), the left-overs of runs that
// named no owner.  Where ownprefix is the prefix, as sweeptemps.
void sweepowned(os::Disk& disk, const std::string& dir, std::string_view prefix, std::string_view ownprefix);

}  // namespace qp
