// Which messages of a Hudson message base wait to go out as netmail or as
// echomail: the exporter's choice, which the viewer shows in the same words.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hudson/records.h"

namespace qp {

// Why the record is not netmail to export in board 1's own form ("Name
// @ADDRESS"), in the words a sysop reads: "not board 1", "deleted or
// already exported", "came in from the network (netmail without Local)"
// (the netmail bit without Local), "no address after \"@\"" (the first
// "@" of the recipient text is not followed by a decimal digit).  Where
// the record is netmail kept the standard way instead (lookslikestandard()),
// the remedy: "standard netmail: add `netmail 5` to qpst.areas to send it".
// Empty when it is.
std::string whynotnetmailtoexport(const msghdrs& msghdr);

// Netmail kept the standard Hudson way, in a board that qpst.areas names
// with a netmail line: a message waits to go out while it has the
// unsent-outgoing-netmail bit and is not deleted.
bool isstandardnetmailtoexport(const msghdrs& msghdr);
// Why a record of such a board does not go out; empty when it does.
std::string_view whynotstandardnetmailtoexport(const msghdrs& msghdr);
// Whether a record, of a board that has no netmail line, is netmail written
// the standard way waiting to go out: Local, the netmail and unsent bits, a
// destination in the header, not deleted.
bool lookslikestandard(const msghdrs& msghdr);
// What such a record is told by, with the remedy.
std::string standardnetmailhint(int board);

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

// Whether the record is echomail to export from a board whose area is at
// areaofboard[board] (-1: no area): not deleted, and its unsent-echomail bit
// set.
bool isechomailtoexport(const msghdrs& msghdr, const std::vector<int>& areaofboard);
// What a post that waits with that bit on a board no area carries is told
// by, with the remedy: "echomail: add `3 DIRECTORY` to qpst.areas to send it".
std::string echoareahint(int board);

}  // namespace qp
