// Serial numbers for MSGID lines.  Duplicate checkers compare MSGIDs, so no
// two messages from this system may share one, in one run or in two, even
// when the clock is set back or starts at the same time at every boot.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os.h"

namespace qp {

// The counter file, in the directory qpst runs in (beside qpst.cfg): one
// line, the decimal number of the last serial that a run may have used
// (serials counted in 25 ms ticks since 1970), ending with a line end.
inline constexpr const char* countername = "qpst.ser";

// A run's serials start at the larger of the clock, counted in ticks of
// 25 ms (so that a serial repeats only after 3.4 years), and the last serial
// on record plus one, and step by one per message.  Before a serial is
// handed out it is on record: serials are reserved in blocks, each written
// durably to the counter file, so a run killed at any moment never hands
// its serials out again.  Where the counter cannot be written, the run
// falls back on the clock and waits at its end until the clock has passed
// the serials that are not on record.
class serials {
public:
    static constexpr std::uint64_t tick = 25;  // milliseconds
    // Reservations start small, for the usual run of a few messages, and
    // double up to a limit, so that a large run costs a few syncs.
    static constexpr std::uint64_t firstblock = 64;
    static constexpr std::uint64_t largestblock = 4096;

    // The counter file is read and written at the first serial, not before:
    // a run that exports nothing does not touch it.
    serials(os::Disk& disk, os::Clock& clock, std::string counterpath = countername);
    std::uint32_t next();
    // Whether a reservation could not be written (the serials from there on
    // are not on record), and why.
    bool unrecorded() const { return !recording_; }
    const std::string& why() const { return why_; }
    // Waits, where serials were handed out that are not on record, until
    // the clock has passed them, so the next run starts above them: at most
    // one tick per serial of the run.  Where all are on record it returns
    // at once.
    void settle();

private:
    void start();
    void reserve();

    os::Disk& disk_;
    os::Clock& clock_;
    const std::string path_;
    bool started_ = false;
    bool recording_ = true;         // false once a reservation failed
    std::uint64_t next_ = 0;        // the next serial, in ticks (before it is cut to 32 bits)
    std::uint64_t reserved_ = 0;    // serials below this one are on record
    std::uint64_t block_ = firstblock;
    std::uint64_t used_ = 0;        // serials handed out
    std::string why_;
};

// The last serial on record in the counter file's content; false when the
// content is not of the counter's form.
bool readcounter(std::string_view content, std::uint64_t& last);
// The counter file's content for the last serial on record.
std::string countertext(std::uint64_t last);

}  // namespace qp
