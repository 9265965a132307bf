// Network addresses zone:net/node.point: the one type, read, shown and
// compared here, for every program and every address it meets, typed on
// the command line or in qpst.areas, or found in a message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qp {

// Every part is 0 to 65535; a node's point is 0.  The netmail header and
// the board's header hold net and node in words of the same range.
struct netaddr {
    std::uint16_t zone = 0;
    std::uint16_t net = 0;
    std::uint16_t node = 0;
    std::uint16_t point = 0;
};

// Why a text is no address.  outofrange: it has the form, but a part passes
// 65535; otherwise it is not of the form.
struct addressflaw {
    bool outofrange = false;
    std::string why;  // "its net 70000 passes 65535", "no \"/\" after its net"
};

// Reads zone:net/node, with an optional .point, from the start of text: each
// part one or more decimal digits, no sign, no blank, at most 65535.  used
// gets how many characters it took, so that the caller decides what may
// follow (the board's recipient field has text after the address).  False,
// with flaw set and a and used as they were, where the text does not begin
// with such an address.
bool parseaddress(std::string_view text, netaddr& a, std::size_t& used, addressflaw& flaw);

// The same for a text that is an address and nothing else.
bool readaddress(std::string_view text, netaddr& a, addressflaw& flaw);

// A number of decimal digits only, at most 65535: the whole text.
bool parsenumber(std::string_view text, std::uint16_t& n);

// zone:net/node, and .point where the point is not 0.
std::string addresstext(const netaddr& a);

// Whether two addresses name one system: zone, net, node and point alike.
bool sameaddress(const netaddr& a, const netaddr& b);

// The addresses one after the other, the last two joined by last:
// "21:1/100, 21:2/2 and 92:1/1".
std::string addresslist(const std::vector<netaddr>& list, std::string_view last = "and");

// Of a board's addresses, the one its netmail into zone goes out from: the
// main one where it is in that zone, else the first of the others that is,
// else the main one.
const netaddr& addressforzone(const netaddr& main, const std::vector<netaddr>& akas, std::uint16_t zone);

}  // namespace qp
