// Serial numbers for MSGID lines.  Duplicate checkers compare MSGIDs, so no
// two messages from this system may share one, in one run or in two, even
// when the clock is set back or starts at the same time at every boot.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/runoutput.h"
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
    // Where a missing or damaged counter leaves the run to look for the
    // serials it handed out before: the MSGID lines of its origins (every
    // address of the board, as MSGID writes it) in the *.msg files of these
    // directories.
    void lookin(std::vector<std::string> dirs, std::vector<std::string> origins);
    std::uint32_t next();
    // Whether no serial has been handed out yet.
    bool unused() const { return used_ == 0; }
    // What was wrong with the counter when the run started (missing or
    // damaged, and where the serials start instead); empty when nothing was.
    const std::string& counternotice() const { return notice_; }
    // Whether a reservation could not be written (the serials from there on
    // are not on record), and why.
    bool unrecorded() const { return !recording_; }
    const os::failure& why() const { return why_; }
    // The end of a run.  Where all serials are on record, the counter is
    // brought back from the end of its reservation to the last serial
    // handed out, and the run does not wait: the next run starts above the
    // counter, and where the counter is lost, above the serials of ours that
    // the directories still hold.  Where serials were handed out that are
    // not on record (the counter could not be written, and the run fails),
    // nothing but the clock keeps them from the next run's: the run waits
    // until the clock has passed them, at most one tick per serial of the
    // run.
    void settle();

  private:
    void start();
    void reserve();

    os::Disk& disk_;
    os::Clock& clock_;
    const std::string path_;
    bool started_ = false;
    bool recording_ = true;       // false once a reservation failed
    std::uint64_t next_ = 0;      // the next serial, in ticks (before it is cut to 32 bits)
    std::uint64_t reserved_ = 0;  // serials below this one are on record
    std::uint64_t block_ = firstblock;
    std::uint64_t used_ = 0;  // serials handed out
    os::failure why_;
    std::vector<std::string> dirs_;
    std::vector<std::string> origins_;
    std::string notice_;
};

// The last serial on record in the counter file's content; false when the
// content is not of the counter's form.
bool readcounter(std::string_view content, std::uint64_t& last);
// The counter file's content for the last serial on record.
std::string countertext(std::uint64_t last);

// The highest serial of the MSGID lines of the origins ("3:4600/17@QPST-NET
// 1a2b3c4d" for 3:4600/17) in the *.msg files of dirs, as a tick count: of the counts
// whose lower 32 bits are the serial, the one nearest to clockticks.  0 when
// there is none.  Only the header and the control lines at the text's start
// are read, through openshared, and a directory that cannot be listed is
// passed over.
std::uint64_t highestserial(os::Disk& disk, const std::vector<std::string>& dirs,
                            const std::vector<std::string>& origins, std::uint64_t clockticks);

// The next serial of the run; the first one taken says, on the screen and
// in the log, what became of a counter that could not be trusted.
std::uint32_t nextserial(serials& ids, runoutput& out);

}  // namespace qp
