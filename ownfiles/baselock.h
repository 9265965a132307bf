// One run at a time on a message base.  Every program of this system that
// changes the base holds the lock file in the mail directory for its whole
// run, and a second run that finds it held ends before it touches anything.
//
// The lock is advisory and on a file of its own: the board knows nothing of
// it and reads and writes its base as ever.  Each write to the base is made
// under the board's own lock besides (hudson/boardlock.h).  The file stays
// from run to run (made by a board's first run, emptied at the end of each):
// the lock on it, never the file being there, says that a run holds the
// base.  While a run holds it, it holds one line that names its holder, for
// the run that finds it busy to say who: "qpst, process 4242, started
// 2026-12-25 23:08:07" and a line end (a run killed outright leaves its
// line, which the next run writes over).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/os.h"

namespace qp {

inline constexpr const char* lockname = "qpst.lck";

// The lock of a message base, as a run tried to take it.
struct baselock {
    std::unique_ptr<os::Held> held;  // null when it was not taken
    std::string path;                // the lock file
    bool busy = false;               // another run holds it
    std::string holder;              // where busy, who that is, as its lock file names it ("" when it does not)
    os::failure why;                 // else why it could not be taken
};

// How a holder is named: "qpst, process 4242, started 2026-12-25 23:08:07".
std::string holdername(std::string_view program, unsigned long pid, const os::civiltime& started);
// The holder that a lock file's content names, as holdername gives it; ""
// for content of any other shape (empty, half written, not ours).
std::string holderof(std::string_view content);

// Takes the lock of the message base in mailpath, without waiting, and
// names holder in the lock file (nothing where holder is empty).  Where
// another run holds it, reads who that is.
baselock lockbase(os::Disk& disk, const std::string& mailpath, std::string_view holder = {});

// What a run that could not take the lock says: that the base, named by its
// header file, is in use by another run, which it names where it can, or
// why the lock file could not be held.
std::string lockfailure(const baselock& lock, const std::string& hdrpath);

}  // namespace qp
