// The exporter's view of the base: which records go out (hudson/outgoing.h),
// and the mark that keeps an exported record from going out twice.  The
// headers and texts are read through hudson/messagebase.h.
#pragma once

#include <cstdint>

#include "hudson/lpstring.h"
#include "hudson/messagebase.h"
#include "hudson/outgoing.h"
#include "hudson/records.h"
#include "platform/os.h"

namespace qp {

// Writes the exported mark into msgattr of the record that stands at byte
// recstart of the header file, by a write at that absolute offset: the mark
// lands in that record's msgattr or nowhere, wherever reading stands.  False
// if the write failed.
bool markexported(os::Stream& hdrfile, std::int64_t recstart, msghdrs& msghdr);

}  // namespace qp
