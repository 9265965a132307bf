// A stored netmail message as the board keeps it: the header record of
// board 1 that the importer writes for it.
#pragma once

#include <cstdint>
#include <string_view>

#include "ftn/address.h"
#include "ftn/netmsg.h"
#include "hudson/records.h"
#include "importer/addressee.h"
#include "platform/os.h"

namespace qp {

// The header of message m, posted at `when`: board 1, netmail, private
// when m is; recipient, sender and subject cut to their fields; the
// addresses of its route (a zone above 255, which the record cannot hold,
// as 0).  Number and text blocks are left for the base to set.
msghdrs boardheader(const storedmsg& m, const route& r, const os::civiltime& when);

// The header of echomail message m on `board`: the same fields, but no
// destination, and none of the netmail, private, local or unsent bits.  The
// sender's address is the one its origin line gives, where that line can be
// read; else the header's net and node in zone `ourzone`, that of the
// address the area goes out from.
msghdrs echoboardheader(const storedmsg& m, std::uint8_t board, std::uint16_t ourzone, const os::civiltime& when);

// The address in the origin line that ends an echomail text
// (" * Origin: TEXT (2:250/1)"), a point after it ignored; false when the
// text has no such line or its address cannot be read.
bool originaddress(std::string_view text, netaddr& from);

}  // namespace qp
