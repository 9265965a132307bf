// Network addresses zone:net/node.
#pragma once

#include <cstdint>
#include <string_view>

namespace qp {

struct netaddr {
    std::int16_t zone = 0;
    std::int16_t net = 0;
    std::int16_t node = 0;
};

// Parses the origin address text.  Never fails: a malformed text gives
// whatever numbers its parts convert to, often 0.
netaddr osplitad(std::string_view string);
// The same for a destination address text, which begins with its "@".
netaddr splitad(std::string_view string);

// The point number of an address text: the digits after a "." that follows
// the node's digits ("2:250/1.4" gives 4), or 0 when there is none.
int pointof(std::string_view text);

// Whether text is an origin address that can be put in netmail as it stands:
// zone:net/node with an optional .point, decimal digits only, zone 1 to
// 9999, net, node and point 0 to 32767.
bool validorigin(std::string_view text);

}  // namespace qp
