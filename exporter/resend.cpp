/*
 * Decides whether a message the sysop named can be sent a second time, and finds the MSGID of a
 * post's first sending. The header file is walked until number and board both match; the record
 * then goes through one of two checks, netmail or echo post, each answering with a reason or an
 * empty string. Every refusal leaves found false and a text in why, so a caller can test found
 * alone.
 */
#include "exporter/resend.h"

#include <algorithm>
#include <vector>

#include "hudson/messagebase.h"
#include "ftn/netmsg.h"
#include "hudson/outgoing.h"
#include "ownfiles/ownposts.h"

namespace qp {
namespace {

std::string named(const messageref& which) {
    return "message " + std::to_string(which.number) + " of board " + std::to_string(which.board);
}

// Why netmail of board 1 cannot go again; empty where it can.
std::string whynotnetmail(const msghdrs& rec) {
    if (!isdeleted(rec)) {
        if (isnetmailtoexport(rec)) return "it has not gone out yet: the next run of qpst sends it";
        return "it is no netmail that went out from here: " + std::string(whynotnetmailtoexport(rec));
    }
    // The whole attribute byte is compared, not one bit: a deleted record with any other value
    // counts as deleted by hand.
    if (rec.msgattr != exported) return "it was deleted on the board, not sent";
    // The address it went to, read as the export read it.
    msghdrs waiting = rec;
    // The exported mark has replaced the attributes the letter had while waiting, so a copy gets
    // netmail and local back; otherwise the check would refuse it for its mark and never judge the
    // rest. The caller's record stays as it was.
    waiting.msgattr = attrnetmail | attrlocal;
    if (const std::string_view why = whynotnetmailtoexport(waiting); !why.empty())
        return "it is no netmail that can go out: " + std::string(why);
    return "";
}

// Why a post of an echo board cannot go again; empty where it can.
std::string whynotpost(const msghdrs& rec, const echoareas& areas) {
    if (std::none_of(areas.areas.begin(), areas.areas.end(), [&](const echoarea& a) { return a.board == rec.board; }))
        return "board " + std::to_string(rec.board) + " is not an echo area of qpst.areas";
    // Deletion is tested before the unsent bit, so a post deleted while still waiting is not
    // promised to the next run.
    if (isdeleted(rec)) return "it was deleted on the board";
    if (rec.msgattr & attrunsentechomail) return "it has not gone out yet: the next run of qpst sends it";
    if (!(rec.msgattr & attrlocal)) return "it came in from the network; only the board's own posts are sent again";
    return "";
}

}  // namespace

resendable findresendable(os::Stream& hdr, const std::string& hdrpath, const echoareas& areas,
                          const messageref& which) {
    resendable r;
    hdrscan records(hdr);
    bool elsewhere = false;
    unsigned otherboard = 0;
    // The whole file: a board's tools may have left numbers out of order.
    while (const msghdrs* rec = records.next()) {
        if (rec->msgnum.get() != which.number) continue;
        // The number alone is no match; the other board is remembered just for the error text, the
        // last one seen winning.
        if (rec->board != which.board) {
            elsewhere = true;
            otherboard = rec->board;
            continue;
        }
        r.found = true;
        r.rec = *rec;
        r.recstart = records.offset();
        break;
    }
    // A null record can mean a read error as well as the end of the file, so this comes before
    // "There is no message" is said.
    if (records.failed()) {
        r.found = false;
        r.why = "Could not read " + hdrpath + ": " + records.error().text;
        return r;
    }
    if (!r.found) {
        r.why = "There is no " + named(which) + " in " + hdrpath +
                (elsewhere ? ": message " + std::to_string(which.number) + " is in board " + std::to_string(otherboard)
                           : ": the board's packer may have taken it out") +
                "\nqpstdump --base lists the messages the base holds";
        return r;
    }
    const std::string why = which.board == netmailboard ? whynotnetmail(r.rec) : whynotpost(r.rec, areas);
    if (!why.empty()) {
        r.found = false;
        r.why = "Cannot send " + named(which) + " again: " + why;
    }
    return r;
}

std::string firstmsgidof(os::Disk& disk, const std::string& path, const msghdrs& rec) {
    std::vector<ownpost> posts;
    bool missing = false, damaged = false;
    os::failure why;
    if (!loadposts(disk, path, posts, missing, damaged, why)) return "";
    const std::uint64_t key = postkey(rec);
    const ownpost* bykey = nullptr;
    for (const ownpost& p : posts) {
        if (p.board != rec.board || p.key != key) continue;
        if (p.number == rec.msgnum.get()) return linkvalue(p.msgid);
        // Renumbered by a pack since it went out: its key still finds it.
        if (!bykey) bykey = &p;
    }
    return bykey ? linkvalue(bykey->msgid) : "";
}

}  // namespace qp
