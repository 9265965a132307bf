/*
 * Takes the message base's lock file without waiting, and words the message for a run that did not
 * get it.
 */
#include "common/baselock.h"

#include "common/remedy.h"

namespace qp {

baselock lockbase(os::Disk& disk, const std::string& mailpath) {
    baselock lock;
    lock.path = os::joinpath(mailpath, disk.findname(mailpath, lockname));
    lock.held = disk.hold(lock.path, lock.busy, lock.why);
    return lock;
}

std::string lockfailure(const baselock& lock, const std::string& hdrpath) {
    // why holds the reason only when no other run has the lock, so busy is tested first.
    if (!lock.busy)
        return "\nCannot lock " + lock.path + ": " + lock.why + "\n" +
               (os::refused(lock.why) ? rightsremedy(os::dirof(lock.path), true) : "");
    return "\nThe message base " + hdrpath + " is in use by another run\n" +
           "Nothing was done: what is waiting goes on the next run\n";
}

}  // namespace qp
