// A FidoNet nodelist (FTS-5000), as the tosser keeps it: which nodes
// exist, so that a letter to a node that does not is not sent to be lost
// far away.  The file is lines of comma-separated fields, the keyword
// first: none for a plain node, Hub, Pvt and Hold for nodes that are
// listed, Down for a node that is listed but not operating, Zone, Region
// and Host for the coordinators' own entries, which also set where the
// numbers of the lines after them belong (Zone N: zone N, net N, node 0;
// Region N and Host N: net N, node 0).  Lines that begin with ";" are
// comments, a ^Z ends the file, and a Boss or Point line (a point list's)
// lists no node.  A point is judged by its boss node.  An address in a zone
// the nodelist has no Zone line for is not judged at all: it is another
// network's (a board in two networks has one nodelist for each, and names
// the one), and the nodelist cannot tell of it.
//
// Nodelists are large (a real one is some 150,000 lines): the file is read
// once, a piece at a time, and only the addresses are kept, each packed
// into 64 bits in one sorted vector.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ftn/address.h"
#include "platform/os.h"

namespace qp {

class nodelist {
  public:
    // What the nodelist says of an address.
    enum class listing { listed, down, missing, otherzone };

    // Reads the nodelist at path through one descriptor that follows no
    // link; false with why set where it cannot be opened or read.  A line
    // that is none of the nodelist's is passed over.
    bool read(os::Disk& disk, const std::string& path, os::failure& why);
    // Reads nodelist text handed a piece at a time; end() after the last.
    void add(std::string_view piece);
    void end();

    // What the nodelist says of the node of address (a point: of its boss).
    listing of(const netaddr& address) const;
    std::size_t size() const { return keys_.size(); }

  private:
    void line(std::string_view l);
    std::vector<std::uint64_t> keys_;   // zone, net, node and the down bit, sorted
    std::vector<std::uint16_t> zones_;  // of its Zone lines, sorted
    std::string partial_;               // a line cut by the end of a piece
    std::uint16_t zone_ = 0, net_ = 0;
    bool ended_ = false;  // a ^Z was read
};

// Why a letter to address does not go out by the nodelist nodes read from
// path ("2:250/99 is not in the nodelist /var/lib/ftn/nodelist: the network
// has no such node, ..."); empty where its node is listed.
std::string unlistedwhy(const nodelist& nodes, const netaddr& address, std::string_view path);

}  // namespace qp
