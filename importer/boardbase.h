// The Hudson message base as the importer adds to it: the search for a
// message that is in the base already, and the appending of messages, a
// batch at a time.  Opening the files, the repair and the counting are the
// message base's own (common/messagebase.h).
//
// Every write goes to the end of a file or over a record in place, and
// each step is made durable, for the whole batch, before the next begins:
//
//   1. the text blocks of every message of the batch are appended to
//      msgtxt.bbs, and synced;
//   2. their headers are appended to msghdr.bbs, their index records to
//      msgidx.bbs and msgtoidx.bbs, and the three are synced;
//   3. msginfo.bbs is rewritten with the new numbers, and synced;
//   4. (by the caller) each netmail file of the batch is marked Received,
//      and synced.
//
// So a run costs about one sync a message (its mark) and five a batch.
// Whatever the moment of a crash, the disk holds a prefix of these steps,
// and opening the base repairs it before anything else is done:
//
//   - text blocks that no header names (step 1 done, step 2 not) are
//     harmless; a partial block at the end is filled up with zeros, so the
//     next message's text starts on a whole block.
//   - msghdr.bbs is the record of what the base holds: a partial record at
//     its end is cut off; the index files are brought to its length and
//     msginfo.bbs is counted anew from the headers (a partial step 2 in any
//     order of the three files, or step 2 done and step 3 not).
//
// A message that is in the base but whose *.msg file was not marked
// (steps 1 to 3 done, 4 not) is found again by holds(): a header of the
// same board with the same recipient, sender and subject, the same date
// where the message has a readable one, and the same text, its MSGID line
// and every other byte included.  The caller then marks the file and adds
// nothing.
//
// A write that fails (a full disk) undoes the steps of the batch: the files
// are cut back to their lengths before it, and msginfo.bbs is written back
// as it was, so the base is as it was before the batch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/messagebase.h"
#include "platform/os.h"

namespace qp {

class boardbase {
public:
    // The most messages and text bytes a batch holds before it is written.
    static constexpr std::size_t batchmessages = 200;
    static constexpr std::size_t batchtext = 4 * 1024 * 1024;

    explicit boardbase(os::Disk& disk) : disk_(disk), index_(disk) {}

    // Opens msghdr.bbs and msgtxt.bbs in mailpath, which must exist.
    bool open(const std::string& mailpath, basefault& fault);
    // Opens the other three files, making those that are missing, and
    // repairs the base: the first writes of a run.
    bool prepare(const std::string& mailpath, basefault& fault);
    const std::string& hdrpath() const { return hdr_.path; }

    // For a run that writes nothing: msghdr.bbs and msgtxt.bbs opened read
    // only, then read as prepare() reads them, with nothing made or mended
    // (a partial record or block at the end is left where it is).  holds()
    // and add() then answer as they would in a run that writes, and nothing
    // may be committed.
    bool openread(const std::string& mailpath, basefault& fault);
    bool survey(const std::string& mailpath, basefault& fault);

    // Sets held to whether the base, or the batch waiting to be written,
    // holds the message of this header and text already; the header's date
    // counts only where datecounts is set.  False when the base could not be
    // read.
    bool holds(const msghdrs& h, std::string_view text, bool datecounts, bool& held, basefault& fault);

    enum class added { queued, full };
    // Adds a message to the board `h.board` in the batch: h gets its number
    // and its text blocks.  full: the base has no room for it (no number or
    // no block left), nothing added.
    added add(msghdrs& h, std::string_view text);
    // Whether the batch should be written before more is added.
    bool batchready() const { return batch_.size() >= batchmessages || batchtext_.size() >= batchtext; }
    bool batchempty() const { return batch_.empty(); }

    // Writes the batch, steps 1 to 3.  On failure the base is as it was
    // before the batch, and the batch is dropped.
    bool commit(basefault& fault);

    // Closes the files.
    bool close(basefault& fault);

    // The numbers as msginfo.bbs holds them.
    const msginfo& info() const { return info_; }

private:
    bool scanheaders(std::vector<headerfacts>& facts, basefault& fault, bool mend = true);
    bool repairtext(basefault& fault);
    bool readheader(std::uint32_t n, msghdrs& h, basefault& fault);
    bool readtext(const msghdrs& h, std::string& text, basefault& fault);
    // Cuts the files back to where they stood before the batch.
    void undo();

    os::Disk& disk_;
    basefile hdr_, txt_;
    indexfiles index_;
    std::uint32_t records_ = 0;  // headers in msghdr.bbs
    std::uint32_t blocks_ = 0;   // text blocks in msgtxt.bbs
    msginfo info_{};
    // The batch: its headers, text and the numbers it will leave.
    struct waiting {
        msghdrs h;
        std::string text;
    };
    std::vector<waiting> batch_;
    std::string batchtext_;  // its text blocks
    msginfo batchinfo_{};
    // Headers of every board by a hash of recipient, sender and subject:
    // the record number, counting on into the batch.
    std::unordered_multimap<std::size_t, std::uint32_t> known_;
};

}  // namespace qp
