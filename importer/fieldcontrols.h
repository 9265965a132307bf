// Control bytes in the header fields of mail that comes in.  The board shows
// the sender, the recipient and the subject on its callers' terminals, where
// an ESC starts a terminal's command sequence and a BEL, a backspace or a
// line end moves or rings; the text is the board's business and passes as it
// is, but a header field holds a name or a line and nothing else.
#pragma once

#include <string>

#include "ftn/netmsg.h"

namespace qp {

// Each byte below 32, and DEL, in s made "?"; whether there was one.
bool replacecontrols(std::string& s);

// The same for the sender, recipient and subject of m; whether any had one.
bool replacefieldcontrols(storedmsg& m);

}  // namespace qp
