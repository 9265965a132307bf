// The exporter's run: from the command line to the last exported message.
#pragma once

#include <string>
#include <vector>

#include "common/cmdline.h"
#include "common/stopping.h"
#include "platform/os.h"

namespace qp {

inline constexpr const char* qpsttitle = "Quillpost Version 2.01";

// Exit statuses.
inline constexpr int exitok = 0;
inline constexpr int exitfailed = 1;  // a file could not be read or written
// and exitusage, the command line is wrong
// and exitstopped, a stop request ended the run before the end of the base

// Runs the exporter with the given arguments (the program name not among
// them); returns the exit status.
int qpst(const std::vector<std::string>& args, os::System& sys);

}  // namespace qp
