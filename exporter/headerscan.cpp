#include "exporter/headerscan.h"

#include <cstring>

namespace qp {

hdrscan::hdrscan(os::Stream& hdrfile, std::size_t chunksize)
    : mh_(hdrfile), buf_(chunksize < sizeof(msghdrs) ? sizeof(msghdrs) : chunksize) {}

bool hdrscan::refill() {
    if (ended_) return false;
    // A record cut by the end of the chunk: its front moves to the start of
    // the buffer and the chunk that follows completes it.
    const std::size_t rest = have_ - at_;
    std::memmove(buf_.data(), buf_.data() + at_, rest);
    bufstart_ += static_cast<std::int64_t>(at_);
    at_ = 0;
    const std::size_t want = buf_.size() - rest;
    const std::size_t got = mh_.read(buf_.data() + rest, want);
    have_ = rest + got;
    if (got < want) {
        ended_ = true;
        if (mh_.readerror()) {
            failed_ = true;
            error_ = mh_.error();
        }
    }
    return have_ >= sizeof(msghdrs);
}

std::int32_t seektext(os::Stream& txtfile, std::uint16_t startblock) {
    std::int32_t mestart = static_cast<std::int32_t>(startblock) * static_cast<std::int32_t>(blocksize);
    txtfile.seek(mestart);
    return mestart;
}

bool markexported(os::Stream& hdrfile, std::int64_t recstart, msghdrs& msghdr) {
    msghdr.msgattr = exported;
    return writeattr(hdrfile, recstart, msghdr.msgattr);
}

}  // namespace qp
