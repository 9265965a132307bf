#include "exporter/answered.h"

#include <algorithm>

#include "hudson/messagebase.h"
#include "ftn/netmsg.h"

namespace qp {
namespace {

// Whether a MSGID can stand in a REPLY line: something, and no control
// byte that would end or break the line in the far node's reader.
bool usable(const std::string& msgid) {
    return !msgid.empty() &&
           std::none_of(msgid.begin(), msgid.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// The MSGID line of a text: the control lines stand at its front, so the
// first piece of it is read, and no more.
std::string msgidintext(os::Stream& txt, const msghdrs& h) {
    std::string front;
    readtextpieces(txt, h, [&](std::string_view piece) {
        front.assign(piece);
        return false;
    });
    return linkline(front, msgidkeyword);
}

}  // namespace

bool findmessage(os::Stream& hdr, std::uint16_t number, msghdrs& found) {
    const std::int64_t size = hdr.size();
    if (size < 0) return false;
    std::int64_t low = 0, high = size / static_cast<std::int64_t>(sizeof(msghdrs));
    while (low < high) {
        const std::int64_t mid = low + (high - low) / 2;
        if (!readheaderat(hdr, recordoffset(static_cast<std::size_t>(mid)), found)) return false;
        const std::uint16_t n = found.msgnum.get();
        if (n == number) return true;
        if (n < number)
            low = mid + 1;
        else
            high = mid;
    }
    return false;
}

std::optional<std::string> answeredmsgids::ours(os::Stream& txt, std::uint8_t board, const msghdrs& answered) {
    if (!posts_) {
        posts_.emplace();
        bool missing = false, damaged = false;
        os::failure why;
        // qpst.ids unreadable: the board's own posts are not known, and
        // answers to them go out as any post.
        loadposts(disk_, postspath_, *posts_, missing, damaged, why);
    }
    const std::uint64_t key = postkey(answered);
    const std::uint16_t number = answered.msgnum.get();
    std::optional<std::uint32_t> text;  // read at the first line that keeps one
    // A line of its key that keeps the check of its text is its post's
    // where the text agrees: two posts alike in every field (a double post)
    // are told apart so.  Where lines of another MSGID match as well, which
    // is its own is not known: it names none.
    std::optional<std::string> bytext;
    bool twice = false;
    const ownpost *bynumber = nullptr, *bykey = nullptr;
    for (const std::vector<ownpost>* list : {&thisrun_, &*posts_})
        for (const ownpost& p : *list) {
            if (p.board != board || p.key != key) continue;
            if (p.text) {
                if (!text) {
                    std::string whole;
                    if (!readtext(txt, answered, whole)) return std::nullopt;
                    text = posttext(whole);
                }
                if (*p.text != *text) continue;
                const std::string id = linkvalue(p.msgid);
                if (bytext && *bytext != id) twice = true;
                bytext = id;
                continue;
            }
            // A line written before the text was kept: by its number, else
            // (renumbered by a pack since it went out) by its key.
            if (p.number == number && !bynumber) bynumber = &p;
            if (!bykey) bykey = &p;
        }
    if (bytext) return twice ? std::nullopt : bytext;
    if (bynumber) return linkvalue(bynumber->msgid);
    if (bykey) return linkvalue(bykey->msgid);
    return std::nullopt;
}

std::string answeredmsgids::of(os::Stream& hdr, os::Stream& txt, const msghdrs& answer) {
    const std::uint16_t number = answer.prevreply.get();
    if (number == 0 || number == answer.msgnum.get()) return "";
    msghdrs answered;
    if (!findmessage(hdr, number, answered) || isdeleted(answered) || answered.board != answer.board) return "";
    std::string msgid;
    if (std::optional<std::string> sent = ours(txt, answered.board, answered))
        msgid = std::move(*sent);
    else
        msgid = msgidintext(txt, answered);
    return usable(msgid) ? msgid : "";
}

}  // namespace qp
