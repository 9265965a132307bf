// The configuration program's run: two questions, then qpst.cfg.
#pragma once

#include <string>
#include <vector>

#include "frame/exitstatus.h"
#include "version.h"
#include "platform/os.h"

namespace qp {

inline constexpr const char* qpstcfgtitle = "Quillpost Configuration Version " QUILLPOST_VERSION;

// Asks for the netmail directory and the mail directory and stores both in
// qpst.cfg in the current directory; returns the exit status: exitok,
// exitfailed when qpst.cfg was not written (no answers, or the disk
// refused), exitusage when the command line is wrong.  args (the
// program name not among them) may ask for the help or the version.
int qpstcfg(const std::vector<std::string>& args, os::System& sys);

}  // namespace qp
