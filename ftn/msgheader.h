// The header of a stored netmail message (*.msg), byte for byte as it
// stands in the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ftn/le16.h"

namespace qp {

// The 190-byte header of a stored netmail message (*.msg).
struct msgheader {
    char originame[36];        // fromUserName
    char destname[36];         // toUserName
    char subjfile[72];         // subject
    char datetime[19];         // DateTime, less its last byte
    std::uint8_t reserved[3];  // DateTime's last byte, timesRead
    le16 destnode;
    le16 originode;
    le16 reserved2;  // cost
    le16 originet;
    le16 destnet;
    std::uint8_t reserved3[8];  // fill
    le16 replyto;               // in a tosser's 1.msg: its highwater mark
    std::uint8_t status1;       // attribute word, low byte
    std::uint8_t status2;       // attribute word, high byte
    le16 reserved4;             // nextReply
};
static_assert(sizeof(msgheader) == 190, "msgheader must match the 190-byte *.msg header");
static_assert(offsetof(msgheader, replyto) == 184 && offsetof(msgheader, status1) == 186,
              "*.msg header fields out of place");

}  // namespace qp
