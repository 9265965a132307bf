#include "hudson/outgoing.h"

#include <algorithm>
#include <cstring>

#include "ftn/address.h"
#include "hudson/lpstring.h"
#include "hudson/messagebase.h"

namespace qp {
namespace {

// Where in the recipient text (as fieldtext takes it) its first "@"
// stands, when a decimal digit follows it; npos otherwise.  The bytes are
// looked at in the record, without the text being copied out.
std::size_t addressat(const msghdrs& msghdr) {
    const std::uint8_t* field = msghdr.whoto;
    const std::size_t capacity = sizeof msghdr.whoto - 1;
    const std::size_t n = field[0] < capacity ? field[0] : capacity;
    // The recipient text is field[1] to field[len].
    std::size_t len = 0, at = std::string::npos;
    for (; len < n && field[len + 1] != 0; ++len)
        if (at == std::string::npos && field[len + 1] == '@') at = len;
    if (at == std::string::npos || at + 1 >= len) return std::string::npos;
    const std::uint8_t next = field[at + 2];
    return next >= '0' && next <= '9' ? at : std::string::npos;
}

}  // namespace

std::string whynotnetmailtoexport(const msghdrs& msghdr) {
    // The tests do not depend on each other; the ones on single bytes go
    // first, so that a scan over echomail and exported netmail does not take
    // every recipient text apart.
    if (msghdr.board != netmailboard)
        return lookslikestandard(msghdr) ? standardnetmailhint(msghdr.board) : "not board 1";
    if (isdeleted(msghdr)) return "deleted or already exported";
    // Netmail without Local came in from the network (qpstin and the
    // board's other importers write it so): sent out again, it would go as
    // the board's own mail.
    if ((msghdr.msgattr & (attrnetmail | attrlocal)) == attrnetmail)
        return "came in from the network (netmail without Local)";
    if (addressat(msghdr) == std::string::npos)
        return lookslikestandard(msghdr) ? standardnetmailhint(msghdr.board) : "no address after \"@\"";
    return "";
}

std::optional<std::string> whynetmailcannotgoout(const msghdrs& msghdr) {
    if (msghdr.board != netmailboard || isdeleted(msghdr)) return std::nullopt;
    if ((msghdr.msgattr & (attrnetmail | attrlocal)) == attrnetmail) return std::nullopt;
    // A recipient without an "@" is local mail: said without its text being
    // copied out, as most of a board's mail is.
    const std::size_t n = std::min<std::size_t>(msghdr.whoto[0], sizeof msghdr.whoto - 1);
    if (std::memchr(msghdr.whoto + 1, '@', n) == nullptr) return std::nullopt;
    const std::string whoto = fieldtext(msghdr.whoto);
    const std::size_t at = whoto.find('@');
    if (at == std::string::npos) return std::nullopt;
    std::size_t from = at + 1;
    while (from < whoto.size() && whoto[from] == ' ') ++from;
    if (from == whoto.size()) return "no address follows the \"@\"";
    if (whoto[from] < '0' || whoto[from] > '9') return std::nullopt;  // local: "Bob @home"
    if (from > at + 1) return "blanks stand between the \"@\" and the address";
    netaddr to;
    std::size_t used = 0;
    addressflaw flaw;
    if (!parseaddress(std::string_view(whoto).substr(from), to, used, flaw))
        return "the text after \"@\" is no address: " + flaw.why;
    return std::nullopt;
}

bool isnetmailtoexport(const msghdrs& msghdr) {
    return msghdr.board == netmailboard && !isdeleted(msghdr) &&
           (msghdr.msgattr & (attrnetmail | attrlocal)) != attrnetmail && addressat(msghdr) != std::string::npos;
}

bool isstandardnetmailtoexport(const msghdrs& msghdr) {
    return !isdeleted(msghdr) && (msghdr.msgattr & attrunsentnetmail) != 0;
}

std::string_view whynotstandardnetmailtoexport(const msghdrs& msghdr) {
    if (isdeleted(msghdr)) return "deleted";
    if (isstandardnetmailtoexport(msghdr)) return "";
    if ((msghdr.msgattr & (attrnetmail | attrlocal)) == attrnetmail)
        return "came in from the network (netmail without Local)";
    return "not waiting to go out (no unsent-netmail bit: sent already, or mail of this board alone)";
}

bool lookslikestandard(const msghdrs& msghdr) {
    constexpr std::uint8_t bits = attrlocal | attrnetmail | attrunsentnetmail;
    return !isdeleted(msghdr) && (msghdr.msgattr & bits) == bits &&
           (msghdr.destzone != 0 || msghdr.destnet.get() != 0 || msghdr.destnode.get() != 0);
}

std::string standardnetmailhint(int board) {
    return "standard netmail: add `netmail " + std::to_string(board) + "` to qpst.areas to send it";
}

bool isnetmailtoexport(const msghdrs& msghdr, std::string& whoto, std::size_t& atsign) {
    if (!isnetmailtoexport(msghdr)) return false;
    whoto = fieldtext(msghdr.whoto);
    atsign = addressat(msghdr);
    return true;
}

bool isechomailtoexport(const msghdrs& msghdr, const std::vector<int>& areaofboard) {
    if (!(msghdr.msgattr & attrunsentechomail) || isdeleted(msghdr)) return false;
    return msghdr.board < areaofboard.size() && areaofboard[msghdr.board] >= 0;
}

std::string echoareahint(int board) {
    return "echomail: add `" + std::to_string(board) + " DIRECTORY` to qpst.areas to send it";
}

}  // namespace qp
