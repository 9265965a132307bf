/*
 * Takes and gives back the board's lock on a stream that on() lends and this class does not own.
 * take() counts nested holds in depth_, polls while another program has the byte, and ends with a
 * hold, a stop or a failure text. release() undoes one level, and the last unlocks through
 * letgo().
 */
#include "hudson/boardlock.h"

#include "frame/exitstatus.h"

namespace qp {

void boardlock::on(os::Stream* info, std::string path) {
    // Unlocks through the old info_ before it is replaced, so that stream must still exist if its
    // lock is held.
    letgo();
    info_ = info;
    path_ = std::move(path);
}

boardlock::outcome boardlock::take() {
    if (depth_ > 0) {
        ++depth_;
        return outcome::held;
    }
    if (!info_) {
        depth_ = 1;
        return outcome::held;
    }
    const std::uint64_t start = clock_.millis();
    // Once a run has waited its time in vain, the board is busy for the rest
    // of it: a later write tries once, and the failure is not said again.
    bool tried = false;
    for (;;) {
        switch (info_->lockbytes(boardlockbyte, 1)) {
        case os::Stream::Lock::held:
            locked_ = true;
            depth_ = 1;
            return outcome::held;
        case os::Stream::Lock::unsupported:
            // No locks here: the board goes on without them, and so do we.
            depth_ = 1;
            // locked_ stays false, so letgo() makes no unlock call for this hold.
            return outcome::held;
        case os::Stream::Lock::failed:
            failure_ = "\nCould not lock byte 406 of " + path_ + ": " + info_->error().text + "\n";
            return outcome::failed;
        case os::Stream::Lock::busy: break;
        }
        if (stops_.requested()) return outcome::stopped;
        if (gaveup_ && tried) {
            failure_.clear();
            return outcome::failed;
        }
        tried = true;
        // Checked after a try, not before: polls 50 ms apart allow some 100 tries in 5000 ms.
        if (!gaveup_ && clock_.millis() - start >= waitms) {
            gaveup_ = true;
            failure_ = "\nThe board kept its message base locked: byte 406 of " + path_ + " stayed locked for " +
                       std::to_string(waitms / 1000) + " seconds" + holdertext() + "\n" +
                       "Run again once the board has written its message; if no node of the board is running, "
                       "end the program that holds the lock\n";
            return outcome::failed;
        }
        clock_.pause(pollms);
    }
}

std::string boardlock::holdertext() const {
    const unsigned long holder = info_->lockholder(boardlockbyte, 1);
    if (holder == 0) return ", by a program the system does not name";
    const std::string name = os::processname(holder);
    return ", by process " + std::to_string(holder) + (name.empty() ? "" : " (" + name + ")");
}

void boardlock::release() {
    // A release with no level held does nothing, so depth_ stays at 0 or above.
    if (depth_ > 0 && --depth_ == 0) letgo();
}

void boardlock::letgo() {
    if (locked_ && info_) info_->unlockbytes(boardlockbyte, 1);
    locked_ = false;
    depth_ = 0;
}

int boardsection::end(runoutput& out, std::string_view rest) const {
    if (outcome_ == boardlock::outcome::stopped) return exitstopped;
    // failure() may be empty, where an earlier take told the sysop already; then rest alone is
    // said.
    return out.fail(lock_.failure() + std::string(rest));
}

}  // namespace qp
