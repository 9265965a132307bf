// Which message a run of --resend sends again, and the MSGID it first went
// out with.  Only what went out from here goes again: netmail of board 1
// that carries the exported mark (deleted for the board, still in the
// header file until the board's packer takes it out), found by its number;
// a post of an echo board that qpst.areas carries, written on the board
// and sent (Local, the unsent-echomail bit cleared, not deleted).  The
// MSGID of a post's first sending is in qpst.ids; netmail's is kept
// nowhere, and its second sending carries no REPLY line.
//
// The second sending goes through the one export (exporter/exportmessage.h)
// and its journal, whose line for the record stays after the run: a run of
// --resend after it, whether the one before was cut off or went through,
// finds the file placed and sends nothing once more.  The next run without
// --resend takes the line away (its record no longer goes out), and the
// message can go again from then on.  A run cut off before its file took
// its name left no file, and the next one sends it.
#pragma once

#include <cstdint>
#include <string>

#include "frame/cmdline.h"
#include "ownfiles/echoareas.h"
#include "hudson/records.h"
#include "platform/os.h"

namespace qp {

// The record of the message the sysop named, where it stands in the
// header file, or why it cannot be sent again.
struct resendable {
    bool found = false;
    msghdrs rec{};
    std::int64_t recstart = 0;
    std::string why;  // when not found: what is wrong, in the sysop's words
};

// Looks for message which.number of board which.board in the header file
// and tells whether it can go again, as the comment above says.
resendable findresendable(os::Stream& hdr, const std::string& hdrpath, const echoareas& areas, const messageref& which);

// The MSGID with which qpst first sent the post rec, from qpst.ids (path);
// empty where it is not kept there.
std::string firstmsgidof(os::Disk& disk, const std::string& path, const msghdrs& rec);

}  // namespace qp
