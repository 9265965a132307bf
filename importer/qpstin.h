// The importer's run: from the command line to the last message taken in.
#pragma once

#include <string>
#include <vector>

#include "frame/exitstatus.h"
#include "version.h"
#include "platform/os.h"

namespace qp {

inline constexpr const char* qpstintitle = "Quillpost Import Version " QUILLPOST_VERSION;

// Runs the importer with the given arguments (the program name not among
// them); returns the exit status.
int qpstin(const std::vector<std::string>& args, os::System& sys);

}  // namespace qp
