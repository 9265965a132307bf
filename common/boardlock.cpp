/*
 * Holds one byte of a stream locked, counting levels so that nested takes share one hold. The
 * first take polls the stream while the byte is busy; further ones only raise depth_, and the
 * release that brings it to 0 unlocks. depth_ counts even where there is nothing to lock, while
 * locked_ tells whether there is a byte to unlock.
 */
#include "common/boardlock.h"

#include "common/exitstatus.h"

namespace qp {

void boardlock::on(os::Stream* info, std::string path) {
    // Comes before info_ changes, because the unlock goes to the old stream, which must still be
    // open if its byte is held.
    letgo();
    info_ = info;
    path_ = std::move(path);
}

boardlock::taken boardlock::take() {
    if (depth_ > 0) {
        ++depth_;
        return taken::held;
    }
    if (!info_) {
        depth_ = 1;
        return taken::held;
    }
    const std::uint64_t start = clock_.millis();
    for (;;) {
        switch (info_->lockbytes(boardlockbyte, 1)) {
        case os::Stream::Lock::held:
            locked_ = true;
            depth_ = 1;
            return taken::held;
        case os::Stream::Lock::unsupported:
            // No locks here: the board goes on without them, and so do we.
            depth_ = 1;
            return taken::held;
        case os::Stream::Lock::failed:
            failure_ = "\nCould not lock byte 406 of " + path_ + ": " + info_->error().text + "\n";
            return taken::failed;
        case os::Stream::Lock::busy:
            break;
        }
        // Looked at only after a busy try, so a free byte is taken even when a stop was requested.
        if (stops_.requested()) return taken::stopped;
        if (clock_.millis() - start >= waitms) {
            failure_ = "\nThe board kept its message base locked: byte 406 of " + path_ + " stayed locked for " +
                       std::to_string(waitms / 1000) + " seconds\n" +
                       "Run again once the board has written its message; if no node of the board is running, "
                       "end the program that holds the lock\n";
            return taken::failed;
        }
        clock_.pause(pollms);
    }
}

void boardlock::release() {
    // After three takes, two releases only count down and the third unlocks; one without a take
    // does nothing.
    if (depth_ > 0 && --depth_ == 0) letgo();
}

void boardlock::letgo() {
    if (locked_ && info_) info_->unlockbytes(boardlockbyte, 1);
    locked_ = false;
    depth_ = 0;
}

int boardsection::end(runoutput& out, std::string_view rest) const {
    // A stop adds no message and drops rest.
    if (taken_ == boardlock::taken::stopped) return exitstopped;
    return out.fail(lock_.failure() + std::string(rest));
}

}  // namespace qp
