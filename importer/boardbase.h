// The Hudson message base as the importer adds to it: all five files, the
// repair of what an interrupted run left, the search for a message that is
// in the base already, and the appending of a message.
//
// Every write goes to the end of a file or over a record in place, and
// each step is made durable before the next begins:
//
//   1. the text blocks are appended to msgtxt.bbs, and synced;
//   2. the header is appended to msghdr.bbs, its index records to
//      msgidx.bbs and msgtoidx.bbs, and the three are synced;
//   3. msginfo.bbs is rewritten with the new numbers, and synced;
//   4. (by the caller) the netmail file is marked Received, and synced.
//
// So whatever the moment of a crash, the disk holds a prefix of these
// steps, and opening the base repairs it before anything else is done:
//
//   - text blocks that no header names (step 1 done, step 2 not) are
//     harmless; a partial block at the end is filled up with zeros, so the
//     next message's text starts on a whole block.
//   - msghdr.bbs is the record of what the base holds: a partial record at
//     its end is cut off; msgidx.bbs and msgtoidx.bbs are brought to its
//     length, their missing records rebuilt from the headers and any
//     record beyond the last header cut off (a partial step 2, in any
//     order of the three files).
//   - msginfo.bbs keeps the board's own numbers, and counts in the headers
//     numbered above its highest number (step 2 done, step 3 not); a
//     missing or torn one is counted anew from the headers and the index.
//
// A message that is in the base but whose netmail file was not marked
// (steps 1 to 3 done, 4 not) is found again by holds(): a header of board 1
// with the same recipient, sender and subject, the same date where the
// message has a readable one, and the same text, its MSGID line and every
// other byte included.  The caller then marks the file and adds nothing.
//
// A write that fails (a full disk) undoes the steps of that message: the
// files are cut back to their lengths before it, and msginfo.bbs is written
// back as it was, so the base is as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/records.h"
#include "platform/os.h"

namespace qp {

// What went wrong with which file.
struct basefault {
    std::string doing;  // "open", "read", "write"
    std::string path;
    std::string why;
};

class boardbase {
public:
    explicit boardbase(os::Disk& disk) : disk_(disk) {}

    // Opens msghdr.bbs and msgtxt.bbs in mailpath, which must exist.
    bool open(const std::string& mailpath, basefault& fault);
    // Opens the other three files, making those that are missing, and
    // repairs the base: the first writes of a run.
    bool prepare(const std::string& mailpath, basefault& fault);
    const std::string& hdrpath() const { return hdr_.path; }

    // Sets held to whether the base holds the message of this header and
    // text already; the header's date counts only where datecounts is set.
    // False when the base could not be read.
    bool holds(const msghdrs& h, std::string_view text, bool datecounts, bool& held, basefault& fault);

    enum class added { done, full, failed };
    // Appends a message: h gets its number and its text blocks.  full: the
    // base has no room for it (no number or no block left), nothing written.
    added append(msghdrs& h, std::string_view text, basefault& fault);

    // Closes the files.
    bool close(basefault& fault);

    // The numbers as msginfo.bbs holds them after the repair.
    const msginfo& info() const { return info_; }

private:
    struct file {
        std::string path;
        std::unique_ptr<os::Stream> s;
    };
    bool openfile(file& f, const std::string& mailpath, const char* name, bool make, basefault& fault);
    bool scanheaders(basefault& fault);
    bool settleinfo(basefault& fault);
    bool repairindex(file& f, std::size_t recsize, basefault& fault);
    bool repairtext(basefault& fault);
    bool writeinfo(const msginfo& info, basefault& fault);
    bool readheader(std::uint32_t n, msghdrs& h, basefault& fault);
    bool readtext(const msghdrs& h, std::string& text, basefault& fault);
    bool fail(basefault& fault, const file& f, const char* doing);
    // Cuts the files back to the given lengths after a failed append.
    void undo(std::int64_t txtlen, std::uint32_t records, const msginfo& before);

    os::Disk& disk_;
    file hdr_, txt_, idx_, toidx_, infofile_;
    std::uint32_t records_ = 0;  // headers in msghdr.bbs
    std::uint32_t blocks_ = 0;   // text blocks in msgtxt.bbs
    msginfo info_{};
    // Number, board and deletion of every header, for settleinfo.
    struct numbered {
        std::uint16_t num;
        std::uint8_t board;
        bool live;  // not deleted in its header
    };
    std::vector<numbered> numbers_;
    // Board-1 headers by a hash of recipient, sender and subject.
    std::unordered_multimap<std::size_t, std::uint32_t> known_;
};

// The index records of a header.
msgidx indexof(const msghdrs& h);
msgtoidx toindexof(const msghdrs& h);

}  // namespace qp
