// The configuration program's run: two questions, then qpst.cfg.
#pragma once

#include "platform/os.h"

namespace qp {

inline constexpr const char* qpstcfgtitle = "Quillpost Configuration Version 2.01";

// Exit statuses.
inline constexpr int cfgok = 0;
inline constexpr int cfgfailed = 1;  // qpst.cfg could not be written

// Asks for the netmail directory and the mail directory and stores both in
// qpst.cfg in the current directory; returns the exit status.
int qpstcfg(os::System& sys);

}  // namespace qp
