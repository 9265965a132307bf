// The board's own lock on its message base.  Boards that run on several
// nodes, and the tools that write their bases, lock one byte of msginfo.bbs
// (offset 406, just past its record) while they add or change a message:
// taken before msginfo.bbs is read, released once it is written back.
// Both programs take the same lock around every write to the five files,
// and only there, so that the board is kept waiting for a moment at most;
// under it they look again at the files as they are, since the board may
// have added to them meanwhile.
//
// Where the file system keeps no locks (the call is refused as not
// supported), the programs go on without it, as the board does.  A base
// without msginfo.bbs has no lock to take.
//
// The lock goes with the stream of msginfo.bbs it was taken on: the run
// keeps that one stream open while it holds the lock and opens no other
// stream of the file meanwhile (where the locks are the process's, the
// close of any stream of the file would let it go).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "hudson/records.h"
#include "frame/runoutput.h"
#include "platform/os.h"

namespace qp {

// The byte the board locks.
inline constexpr std::int64_t boardlockbyte = sizeof(msginfo);
static_assert(boardlockbyte == 406);

class boardlock {
  public:
    // How long a run waits for the board, and how often it looks.
    static constexpr std::uint64_t waitms = 5000;
    static constexpr std::uint64_t pollms = 50;

    boardlock(os::Clock& clock, os::Stops& stops) : clock_(clock), stops_(stops) {}
    boardlock(const boardlock&) = delete;
    boardlock& operator=(const boardlock&) = delete;
    ~boardlock() { letgo(); }

    // The stream of msginfo.bbs, open for update, that the lock is taken
    // on, and its path; null: the base has none, and there is nothing to lock.
    void on(os::Stream* info, std::string path);

    enum class outcome {
        held,     // the lock is the run's, or there is none to take
        stopped,  // a stop request came while the board held it
        failed,   // the board held it past waitms (or still held it after a take of the
                  // run gave up), or the lock failed: failure() says so
    };
    // Takes the lock, waiting while another holds it; a take while it is
    // held already is one more level of the same hold.
    outcome take();
    // Gives back one level; the last lets the lock go.
    void release();
    // What a failed take tells the sysop: what, where, who holds the lock
    // where the system tells it, and what to do; empty where an earlier take
    // of the run said it already.
    const std::string& failure() const { return failure_; }
    // Whether a take of this run waited its time in vain.
    bool gaveup() const { return gaveup_; }

  private:
    void letgo();
    // ", by process 4242 (dosemu)", as the system tells of the holder.
    std::string holdertext() const;

    os::Clock& clock_;
    os::Stops& stops_;
    os::Stream* info_ = nullptr;
    std::string path_;
    int depth_ = 0;
    bool locked_ = false;  // a lock of the system is held (not only a level of none)
    bool gaveup_ = false;
    std::string failure_;
};

// Holds the board's lock for as long as it lives, where it could be taken.
class boardsection {
  public:
    explicit boardsection(boardlock& lock) : lock_(lock), outcome_(lock.take()) {}
    ~boardsection() { release(); }
    boardsection(const boardsection&) = delete;
    boardsection& operator=(const boardsection&) = delete;

    explicit operator bool() const { return outcome_ == boardlock::outcome::held && !released_; }
    // Lets the lock go before the end of the section's scope.
    void release() {
        if (outcome_ == boardlock::outcome::held && !released_) lock_.release();
        released_ = true;
    }
    // The status a run that could not take the lock ends with: stopped, or
    // failed with the lock's line, then `rest` (what is left, with its line
    // end), said and logged.
    int end(runoutput& out, std::string_view rest) const;

  private:
    boardlock& lock_;
    boardlock::outcome outcome_;
    bool released_ = false;
};

}  // namespace qp
