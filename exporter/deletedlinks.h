// The reply links that name a message the export deleted.  A netmail
// message that goes out is marked exported, which deletes it for the
// board (hudson/messagebase.h), but the message it answers still names it
// in its nextreply, and a reply to it in its prevreply: a reader shows a
// link that leads nowhere.  Each link that names a number whose only
// header carries the export's mark is cleared, in the header as it stands
// under the board's lock, the field alone.
//
// The table is filled from the run's scan, so that a link a killed run
// left behind is mended by the next run whether or not that run exports
// anything: the mend works from the headers alone, as the delete of the
// index does, and writes only a link that still names the deleted number.
// It is not synced here: the run syncs the header file once for all its
// writes, and a link it loses to a power failure is mended again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hudson/records.h"
#include "platform/os.h"

namespace qp {

class deletedlinks {
  public:
    // Room for the headers of a scan of that many records.
    void reserve(std::size_t records) { records_.reserve(records); }
    // Each header of the scan, in the order of the header file.
    void add(const msghdrs& h);
    // This run marked the header of record `record` exported.
    void exported(std::uint32_t record);
    // Whether some live header read names in a link a message the export
    // deleted, and no live header carries that number.
    bool pending() const;
    // Clears those links, to be called under the board's lock: each header
    // read again, and its link written only where it is the same message,
    // still live, still names the number, and the deleted header still
    // stands deleted where it did.  written counts the links written.
    // False at a failed write, with why set; a header that cannot be read
    // is left to the next run.
    bool mend(os::Stream& hdrfile, std::size_t& written, os::failure& why);

  private:
    enum class state : std::uint8_t { live, gone, deleted };  // gone: deleted by the export's mark
    struct entry {
        std::uint16_t num, prev, next;
        state is;
    };
    // The record of the export-deleted header with number num where no
    // live header has it; -1 where none.
    std::vector<std::int64_t> gonerecords() const;

    std::vector<entry> records_;
};

}  // namespace qp
