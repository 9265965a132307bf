// The exporter's run: from the command line to the last exported message.
#pragma once

#include <string>
#include <vector>

#include "frame/cmdline.h"
#include "frame/exitstatus.h"
#include "frame/stopping.h"
#include "version.h"
#include "platform/os.h"

namespace qp {

inline constexpr const char* qpsttitle = "Quillpost Version " QUILLPOST_VERSION;

// Runs the exporter with the given arguments (the program name not among
// them); returns the exit status.
int qpst(const std::vector<std::string>& args, os::System& sys);

}  // namespace qp
