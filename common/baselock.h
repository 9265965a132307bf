// One run at a time on a message base.  Every program of this system that
// changes the base holds the lock file in the mail directory for its whole
// run, and a second run that finds it held ends before it touches anything.
//
// The lock is advisory and on a file of its own: the board knows nothing of
// it and reads and writes its base as ever.  Each write to the base is made
// under the board's own lock besides (common/boardlock.h).  The file is empty and is there
// only while a run holds it (or after a run that was killed outright, when
// the next run takes it over).
#pragma once

#include <memory>
#include <string>

#include "platform/os.h"

namespace qp {

inline constexpr const char* lockname = "qpst.lck";

// The lock of a message base, as a run tried to take it.
struct baselock {
    std::unique_ptr<os::Held> held;  // null when it was not taken
    std::string path;                // the lock file
    bool busy = false;               // another run holds it
    std::string why;                 // else why it could not be taken
};

// Takes the lock of the message base in mailpath, without waiting.
baselock lockbase(os::Disk& disk, const std::string& mailpath);

// What a run that could not take the lock says: that the base, named by its
// header file, is in use by another run, or why the lock file could not be
// held.
std::string lockfailure(const baselock& lock, const std::string& hdrpath);

}  // namespace qp
