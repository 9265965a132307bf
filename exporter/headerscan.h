// The Hudson message base as the exporter reads it: header records and
// text blocks, the choice of records to export, and the mark that keeps an
// exported record from going out twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/lpstring.h"
#include "common/messagebase.h"
#include "common/outgoing.h"
#include "platform/os.h"

namespace qp {

// The header file read from its first record to its last, a large chunk at
// a time (one call per record would make a scan of a big base many times
// slower than copying the file).  Each record comes with the offset at which
// it stands, so that its mark is written there and nowhere else.  Memory
// stays at one chunk whatever the size of the base.
class hdrscan {
public:
    static constexpr std::size_t chunk = 64 * 1024;

    // chunksize: how much one read asks for (at least one record).
    explicit hdrscan(os::Stream& hdrfile, std::size_t chunksize = chunk);

    // The next whole record, where it stands in the chunk (valid until the
    // next call: a scan reads most records only in a byte or two, and a copy
    // of each would cost it more than the rest of its work); null at the end
    // of the file (a trailing piece shorter than a record is not a record)
    // or at a read error.  The records that arrived whole before an error
    // still come.
    const msghdrs* next() {
        if (have_ - at_ < sizeof(msghdrs) && !refill()) return nullptr;
        // A record is bytes only (alignment 1), so it is read in place.
        const auto* rec = reinterpret_cast<const msghdrs*>(buf_.data() + at_);
        recstart_ = bufstart_ + static_cast<std::int64_t>(at_);
        at_ += sizeof(msghdrs);
        return rec;
    }
    // The byte offset of the record last returned.
    std::int64_t offset() const { return recstart_; }
    // Whether the scan ended at a read error rather than the end of the
    // file, and the reason.
    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }

private:
    // Reads the next chunk behind what is left of the last; false when no
    // whole record is left.
    bool refill();

    os::Stream& mh_;
    std::vector<std::uint8_t> buf_;
    std::size_t have_ = 0;        // bytes in buf_
    std::size_t at_ = 0;          // where the next record begins in buf_
    std::int64_t bufstart_ = 0;   // the file offset of buf_[0]
    std::int64_t recstart_ = -1;  // the file offset of the record last returned
    bool ended_ = false;          // nothing more to read
    bool failed_ = false;
    std::string error_;
};

// Moves txtfile to the message's first text block; returns that byte offset.
std::int32_t seektext(os::Stream& txtfile, std::uint16_t startblock);

// Writes the exported mark into msgattr of the record that stands at byte
// recstart of the header file, by a write at that absolute offset: the mark
// lands in that record's msgattr or nowhere, wherever reading stands.  False
// if the write failed.
bool markexported(os::Stream& hdrfile, std::int64_t recstart, msghdrs& msghdr);

}  // namespace qp
