/*
 * Sets the caller's copy to exported first, even if the write then fails.
 */
#include "exporter/headerscan.h"

namespace qp {

bool markexported(os::Stream& hdrfile, std::int64_t recstart, msghdrs& msghdr) {
    msghdr.msgattr = exported;
    return writeattr(hdrfile, recstart, msghdr.msgattr);
}

}  // namespace qp
