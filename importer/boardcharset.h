// A message that comes in, put into the board's character set: the board
// shows CP437 alone, so mail that names another set it can be made from
// is converted, and mail in CP437, in a set it cannot be made from or
// naming none is taken as it came.
#pragma once

#include "common/charset.h"
#include "common/netmsg.h"

namespace qp {

// Converts the sender, recipient, subject and text of m from the set its
// text names into CP437 (common/charset.h), and has its CHRS line say
// "CP437 2" (a CODEPAGE line "437"); what the set was is returned.  A
// message whose set is not convertible is left as it is.
namedset intoboardset(storedmsg& m);

}  // namespace qp
