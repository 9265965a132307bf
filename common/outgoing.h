// Which messages of a Hudson message base wait to go out as netmail: the
// exporter's choice, which the viewer shows in the same words.
#pragma once

#include <cstddef>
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

// Whether whynotnetmailtoexport() has nothing against the record.  When it
// is netmail to export, whoto gets the recipient text and atsign the
// position of its first "@".
bool isnetmailtoexport(const msghdrs& msghdr);
bool isnetmailtoexport(const msghdrs& msghdr, std::string& whoto, std::size_t& atsign);

}  // namespace qp
