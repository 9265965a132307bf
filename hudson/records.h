// The on-disk records of the Hudson message base, byte for byte as they
// stand in the files.  Integers are kept as little-endian byte pairs and
// read and written through le16, whatever the host's byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ftn/le16.h"

namespace qp {

// One record of the Hudson header file msghdr.bbs.  The text fields are
// length-prefixed: a count byte, then the characters.
struct msghdrs {
    le16 msgnum;
    le16 prevreply;
    le16 nextreply;
    le16 timesread;
    le16 startblock;  // number of the first 256-byte block in msgtxt.bbs
    le16 numblocks;
    le16 destnet;
    le16 destnode;
    le16 originet;
    le16 originode;
    std::uint8_t destzone;
    std::uint8_t origzone;
    le16 cost;
    std::uint8_t msgattr;  // attribute bits: hudson/messagebase.h
    std::uint8_t netattr;
    std::uint8_t board;
    std::uint8_t posttime[6];
    std::uint8_t postdate[9];
    std::uint8_t whoto[36];
    std::uint8_t whofrom[36];
    std::uint8_t subject[73];
};
static_assert(sizeof(msghdrs) == 187, "msghdrs must match the 187-byte msghdr.bbs record");

inline constexpr unsigned msgattroffset = 24;  // where msgattr stands in a record
static_assert(offsetof(msghdrs, msgattr) == msgattroffset);
inline constexpr unsigned prevreplyoffset = 2, nextreplyoffset = 4;  // where the reply links stand
static_assert(offsetof(msghdrs, prevreply) == prevreplyoffset && offsetof(msghdrs, nextreply) == nextreplyoffset);
inline constexpr unsigned blocksize = 256;  // a text block of msgtxt.bbs

// The message base's files, in the mail directory.
inline constexpr const char* hdrname = "msghdr.bbs";
inline constexpr const char* txtname = "msgtxt.bbs";
inline constexpr const char* idxname = "msgidx.bbs";
inline constexpr const char* toidxname = "msgtoidx.bbs";
inline constexpr const char* infoname = "msginfo.bbs";

inline constexpr unsigned boards = 200;  // boards 1 to 200

// The one record of msginfo.bbs: the numbers of the base and its boards'
// message counts.
struct msginfo {
    le16 lowmsg;             // lowest message number
    le16 highmsg;            // highest message number
    le16 totalmsgs;          // messages in the base
    le16 boardmsgs[boards];  // messages on board 1 to 200
};
static_assert(sizeof(msginfo) == 406, "msginfo must match the 406-byte msginfo.bbs record");

// A record of msgidx.bbs: record n belongs to header n.
struct msgidx {
    le16 msgnum;  // deletedidx for a deleted message
    std::uint8_t board;
};
static_assert(sizeof(msgidx) == 3, "msgidx must match the 3-byte msgidx.bbs record");
inline constexpr std::uint16_t deletedidx = 0xFFFF;

// A record of msgtoidx.bbs: the recipient of header n, length-prefixed.
struct msgtoidx {
    std::uint8_t whoto[36];
};
static_assert(sizeof(msgtoidx) == 36, "msgtoidx must match the 36-byte msgtoidx.bbs record");
inline constexpr std::string_view deletedto = "* Deleted *";

}  // namespace qp
