// The exit statuses that the programs share.
#pragma once

namespace qp {

inline constexpr int exitok = 0;
inline constexpr int exitfailed = 1;   // a file could not be read or written, or the base is in use
inline constexpr int exitusage = 2;    // the command line is wrong
inline constexpr int exitstopped = 3;  // a stop request ended the run between messages

// What --help says of them, for the programs that run over a message base.
inline constexpr const char* exitstatustext =
    "Exit status: 0 when the run went through, 1 when a file could not be read or\n"
    "written or another run is working on the message base, 2 when the command\n"
    "line is wrong, 3 when Ctrl-C or a signal stopped the run between messages.\n";

}  // namespace qp
