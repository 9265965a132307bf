// Reads the type 2 packets a tosser writes into its outbound, so that a test
// can check what became of our netmail once a real tosser has packed it.
//
// A packet is a 58-byte header, then packed messages, each opened by the
// 16-bit word 2, then two zero bytes.  The reader takes nothing on trust: a
// packet that is cut short, lacks its end, or holds anything else is refused
// with a message that says where and why, and no byte past the data is read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qp::test {

// The packet header.  Zones and points come from the type 2+ part of the
// header when its capability word says the packet is 2+; otherwise the
// zones are the ones at offsets 34 and 36 and the points are 0.
struct pktheader {
    std::uint16_t origNode = 0, destNode = 0;
    std::uint16_t year = 0, month = 0, day = 0;  // month counts from 0
    std::uint16_t hour = 0, minute = 0, second = 0;
    std::uint16_t baud = 0;
    std::uint16_t version = 0;  // always 2 in a packet the reader accepts
    std::uint16_t origNet = 0, destNet = 0;
    std::string password;  // up to 8 characters
    bool twoplus = false;  // the capability word and its copy agree on 2+
    std::uint16_t origZone = 0, destZone = 0;
    std::uint16_t origPoint = 0, destPoint = 0;
};

// One packed message.  The strings hold the bytes as they stand, without
// the terminating zero; text keeps its CRs and control lines.
struct pktmsg {
    std::uint16_t origNode = 0, destNode = 0, origNet = 0, destNet = 0;
    std::uint16_t attribute = 0, cost = 0;
    std::string datetime;  // the 20-byte field up to its zero
    std::string to, from, subject, text;
};

struct packet {
    pktheader header;
    std::vector<pktmsg> messages;
};

// Reads the bytes of a whole packet.  False, with error set and out left in
// an unspecified state, when they are not a well-formed type 2 packet: the
// header or a message cut short, a field without its terminating zero (or
// longer than its limit: 36 bytes for the names, 72 for the subject, both
// counting the zero), a message that does not start with 2, no terminating
// zero word, or bytes after it.
bool parsepacket(std::string_view bytes, packet& out, std::string& error);

// Reads the packet file at path (any name: *.pkt, *.hut, *.out, ...).
bool readpacket(const std::string& path, packet& out, std::string& error);

// A netmail packet in a BinkleyTerm-style outbound, with the address and
// flavour its place and name stand for.
struct outpacket {
    std::string path;
    std::uint16_t zone = 0, net = 0, node = 0, point = 0;
    char flavour = 0;  // 'o' normal, 'c' crash, 'h' hold, 'd' direct, 'i' immediate
};

struct outscan {
    std::vector<outpacket> packets;  // sorted by path
    // Every other file under the outbound, sorted: flow files (*.flo,
    // *.hlo, ...) that list bundles kept elsewhere, busy flags, and names the
    // scan does not know.  A test that expects only plain packets checks
    // that this is empty.
    std::vector<std::string> others;
};

// Finds the packets of the outbound outdir (e.g. "/var/spool/ftn/outb"):
//   outdir/NNNNnnnn.Fut                   zone defaultzone, net NNNN, node nnnn (hex)
//   outdir.ZZZ/NNNNnnnn.Fut               zone ZZZ (3 hex digits)
//   <either>/NNNNnnnn.pnt/0000pppp.Fut    point pppp of that node
// where F is the flavour letter.  An outbound that does not exist (yet) holds
// nothing.  False, with error set, when a directory cannot be read.
bool findpackets(const std::string& outdir, std::uint16_t defaultzone, outscan& found, std::string& error);

}  // namespace qp::test
