// The import's batch commit: the files of a batch, each read and waiting
// for its mark, written into the base together under the board's lock, then
// marked Received.  The order of its steps, and what a cut-off run finds,
// is run/importbase.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ftn/netmsg.h"
#include "hudson/messagebase.h"
#include "hudson/records.h"
#include "platform/os.h"

namespace qp {

struct importrun;

// A file of the batch, waiting for its mark: it stays open, so that
// Received goes into the file that was read, whatever its name is given
// to meanwhile.
struct batchfile {
    std::string path;
    std::unique_ptr<os::Stream> in;
    msgheader header;
    std::string names;
    std::uint16_t num;
    std::uint32_t record;               // its header in msghdr.bbs
    std::uint32_t check;                // of its message, as the base keeps it (messagecheck)
    bool held;                          // in the board before: marked, not added
    bool echo = false;                  // from an echo area
    std::uint8_t board = netmailboard;  // the board it goes into
};

// How many messages the first batch of a run takes at most, until a batch
// has shown how many the disk writes and marks in good time.
inline constexpr std::size_t firstbatchlimit = 8;

// Writes the batch into the base, then marks each of its files Received;
// false when the run must end (its status set).  The batch is empty after.
bool settlebatch(importrun& r, std::vector<batchfile>& batch);

}  // namespace qp
