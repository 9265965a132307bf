// Which messages of a Hudson message base wait to go out as netmail: the
// exporter's choice, which the viewer shows in the same words.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/records.h"

namespace qp {

// Whether the record is netmail to export: the netmail board, a recipient
// text whose first "@" is followed by a decimal digit, not deleted, and not
// netmail that came in (the netmail bit without Local).  When it is, whoto
// gets the recipient text and atsign the
// position of its first "@".
bool isnetmailtoexport(const msghdrs& msghdr, std::string& whoto, std::size_t& atsign);

// Why isnetmailtoexport() passes the record over, in the words a sysop reads: "not
// board 1", "deleted or already exported", "came in from the network
// (netmail without Local)", "no address after \"@\"".  Empty when it takes it.
std::string_view whynotnetmailtoexport(const msghdrs& msghdr);

}  // namespace qp
