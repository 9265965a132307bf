// The network flags a board's user sets on netmail (the header's netattr),
// as the attribute word of the netmail file carries them.
#pragma once

#include <cstdint>

#include "hudson/messagebase.h"  // the bits of netattr

namespace qp {

// How netmail that the user did not mark crash goes out.  routed: normal
// flavour, which the tosser sends as its ROUTE lines say (through the
// uplink, for a leaf board) to any node of the network.  hold (--hold):
// Hold for pickup, which the tosser keeps for the addressee itself until
// that node calls; only for a board whose mail its polling nodes pick up.
enum class plainflavour { routed, hold };

// The attribute word of the netmail file of a message with these flags:
// Private and Local always; Crash where the user asked for it, else the
// plain flavour; Kill/Sent, Return receipt and Audit requested where asked.
// A file attach is never carried: the subject would name a file of this
// system for the mailer to send, which a board's user must not be able to
// do (fileattachdropped() tells).
std::uint16_t netmailattributesof(std::uint8_t netattr, plainflavour plain);

inline bool fileattachdropped(std::uint8_t netattr) { return (netattr & netfileattached) != 0; }

}  // namespace qp
