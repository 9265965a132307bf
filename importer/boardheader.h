// A stored netmail message as the board keeps it: the header record of
// board 1 that the importer writes for it.
#pragma once

#include "common/netmsg.h"
#include "common/records.h"
#include "importer/addressee.h"
#include "platform/os.h"

namespace qp {

// The header of message m, posted at `when`: board 1, netmail, private
// when m is; recipient, sender and subject cut to their fields; the
// addresses of its route (a zone above 255, which the record cannot hold,
// as 0).  Number and text blocks are left for the base to set.
msghdrs boardheader(const storedmsg& m, const route& r, const os::civiltime& when);

}  // namespace qp
