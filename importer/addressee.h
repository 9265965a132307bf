// Which stored netmail the importer takes in: mail addressed to this
// system that was neither written here nor taken in before.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "ftn/address.h"
#include "ftn/netmsg.h"

namespace qp {

// Where a message comes from and goes to.  The INTL line gives both
// addresses; without one the header's nets and nodes are taken in our zone.
// The destination's point comes from the TOPT line, else from a point in
// INTL.
struct route {
    netaddr dest, orig;
    bool readable = true;  // false for an INTL line that names no address
};
route routeof(const storedmsg& m, std::uint16_t ourzone);

enum class verdict {
    take,      // for us, to be taken in
    local,     // written on this system
    received,  // taken in already
    elsewhere  // addressed to another system
};
// What the attribute word alone says: local or received, else take (the
// addressee, where there is one, is still to be read).
verdict byattributes(std::uint16_t attr);
// Netmail is for an addressee, echomail for every system of its area.
enum class mailkind { netmail, echomail };
// Whether a message is taken in, of either kind: one written on this
// system or taken in before never is; echomail, which has no addressee, is
// otherwise; netmail where it is addressed to one of ours, which holds every
// address of this system, the main one first: the route is read in the zone
// of each, and to gets the one the message is for.
verdict judge(const storedmsg& m, mailkind kind, const std::vector<netaddr>& ours, route* to = nullptr);

// Whether a netmail file of this name is a message rather than a tosser's
// highwater mark (1.msg).
bool ismessagefile(std::string_view name);

}  // namespace qp
