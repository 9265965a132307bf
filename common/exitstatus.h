// The exit statuses of the programs: these two, exitusage (common/cmdline.h)
// and exitstopped (common/stopping.h).
#pragma once

namespace qp {

inline constexpr int exitok = 0;
inline constexpr int exitfailed = 1;  // a file could not be read or written

}  // namespace qp
