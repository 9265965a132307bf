// Hidden temporary files, in which a file is written whole before it is
// renamed into place, so that no other program ever sees it half-written.
#pragma once

#include <string>
#include <string_view>

#include "platform/os.h"

namespace qp {

// The temporary file of this process in dir: prefix, process id, ".tmp".
std::string tempname(std::string_view dir, std::string_view prefix);

// Removes the temporary files with this prefix that an interrupted run
// left in dir.
void sweeptemps(os::Disk& disk, const std::string& dir, std::string_view prefix);

}  // namespace qp
