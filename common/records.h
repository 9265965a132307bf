// The on-disk records of the Hudson message base and of stored netmail,
// byte for byte as they stand in the files.  Integers are kept as little-endian byte pairs and
// read and written through le16, whatever the host's byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qp {

struct le16 {
    std::uint8_t b[2];

    std::uint16_t get() const { return static_cast<std::uint16_t>(b[0] | (b[1] << 8)); }
    void set(std::uint16_t v) {
        b[0] = static_cast<std::uint8_t>(v & 0xFF);
        b[1] = static_cast<std::uint8_t>(v >> 8);
    }
};
static_assert(sizeof(le16) == 2);

// One record of the Hudson header file msghdr.bbs.  The text fields are
// length-prefixed: a count byte, then the characters.
struct msghdrs {
    le16 msgnum;
    le16 prevreply;
    le16 nextreply;
    le16 timesread;
    le16 startblock;   // number of the first 256-byte block in msgtxt.bbs
    le16 numblocks;
    le16 destnet;
    le16 destnode;
    le16 originet;
    le16 originode;
    std::uint8_t destzone;
    std::uint8_t origzone;
    le16 cost;
    std::uint8_t msgattr;  // attribute bits: common/messagebase.h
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
inline constexpr unsigned blocksize = 256;      // a text block of msgtxt.bbs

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
    le16 lowmsg;     // lowest message number
    le16 highmsg;    // highest message number
    le16 totalmsgs;  // messages in the base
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

// The 190-byte header of a stored netmail message (*.msg).
struct msgheader {
    char originame[36];  // fromUserName
    char destname[36];   // toUserName
    char subjfile[72];   // subject
    char datetime[19];   // DateTime, less its last byte
    std::uint8_t reserved[3];  // DateTime's last byte, timesRead
    le16 destnode;
    le16 originode;
    le16 reserved2;  // cost
    le16 originet;
    le16 destnet;
    std::uint8_t reserved3[8];   // fill
    le16 replyto;                // in a tosser's 1.msg: its highwater mark
    std::uint8_t status1;        // attribute word, low byte
    std::uint8_t status2;        // attribute word, high byte
    le16 reserved4;              // nextReply
};
static_assert(sizeof(msgheader) == 190, "msgheader must match the 190-byte *.msg header");
static_assert(offsetof(msgheader, replyto) == 184 && offsetof(msgheader, status1) == 186, "*.msg header fields out of place");

}  // namespace qp
