// Network addresses zone:net/node.point: parsed, shown and compared here,
// for every program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qp {

// The parts are kept as the netmail header keeps them, in signed words,
// though each is 0 to 65535; a node's point is 0.
struct netaddr {
    std::int16_t zone = 0;
    std::int16_t net = 0;
    std::int16_t node = 0;
    std::uint16_t point = 0;
};

// Parses the origin address text, its point included (as pointof reads it).
// Never fails: a malformed text gives whatever numbers its parts convert
// to, often 0.
netaddr parseorigin(std::string_view string);
// The same for a destination address text, which begins with its "@".
netaddr parsedestination(std::string_view string);

// zone:net/node, and .point where the point is not 0: each part 0 to 65535.
std::string addresstext(const netaddr& a);

// Whether two addresses name one system: zone, net, node and point alike.
bool sameaddress(const netaddr& a, const netaddr& b);

// The point number of an address text: the digits after a "." that follows
// the node's digits ("2:250/1.4" gives 4), or 0 when there is none or it
// passes 65535.
int pointof(std::string_view text);

// An address whose every part lies in 0 to 65,535.
struct fulladdress {
    std::uint16_t zone = 0, net = 0, node = 0, point = 0;
};

// Reads zone:net/node, with an optional .point, from the start of text: each
// part one or more decimal digits, no sign, no blank, at most 65535.  used
// gets how many characters it took, so that the caller decides what may
// follow.  False with why set ("its net 70000 passes 65535") where the text
// does not begin with such an address.
bool parseaddress(std::string_view text, fulladdress& a, std::size_t& used, std::string& why);

// A number of decimal digits only, at most 65535: the whole text.
bool parsenumber(std::string_view text, std::uint16_t& n);

// Whether text is an origin address that can be put in netmail as it stands:
// zone:net/node with an optional .point, decimal digits only, zone 1 to
// 9999, net, node and point 0 to 32767.
bool validorigin(std::string_view text);

}  // namespace qp
