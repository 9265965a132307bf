// A message that comes in, put into the board's character set: the board
// shows CP437 alone, so mail that names another set it can be made from
// is converted, as is mail that names none but is UTF-8 throughout; mail
// in CP437, in a set it cannot be made from or in the sender's PC set is
// taken as it came.
#pragma once

#include "ftn/charset.h"
#include "ftn/netmsg.h"

namespace qp {

// Converts the sender, recipient, subject and text of m from the set its
// text names into CP437 (ftn/charset.h), and has its CHRS line say
// "CP437 2" (a CODEPAGE line "437"); what the set was is returned.  A
// message naming no set is read as UTF-8 when its fields and text, some
// byte of them above 127, are UTF-8 (a field may end in a character cut
// off).  A message whose set is not convertible is left as it is.
namedset intoboardset(storedmsg& m);

}  // namespace qp
