// Which messages of a Hudson message base wait to go out as netmail: the
// exporter's choice, which the viewer shows in the same words.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/records.h"

namespace qp {

// Why the record is not netmail to export, in the words a sysop reads: "not
// board 1", "deleted or already exported", "came in from the network
// (netmail without Local)" (the netmail bit without Local), "no address
// after \"@\"" (the first "@" of the recipient text is not followed by a
// decimal digit).  Empty when it is.
std::string_view whynotnetmailtoexport(const msghdrs& msghdr);

// Why a message of board 1 that was meant to go out as netmail cannot go
// out as it is, in the words a sysop reads: its recipient has an "@" that no
// address follows ("Bob @"), blanks between the "@" and the address ("Bob @
// 2:250/1"), or an address that cannot be read ("Bob @2:250", a part beyond
// 65535).  Nothing for any other record: one to export, local mail (no "@",
// or no digit after it: "Bob @home"), deleted or exported, come in from the
// network, or of another board.
std::optional<std::string> whynetmailcannotgoout(const msghdrs& msghdr);

// Whether whynotnetmailtoexport() has nothing against the record.  When it
// is netmail to export, whoto gets the recipient text and atsign the
// position of its first "@".
bool isnetmailtoexport(const msghdrs& msghdr);
bool isnetmailtoexport(const msghdrs& msghdr, std::string& whoto, std::size_t& atsign);

}  // namespace qp
