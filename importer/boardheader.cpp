/*
 * Builds the header record the base keeps for a stored message. Echomail takes the netmail path
 * first, then has its attributes and board overwritten. Its sender's address is looked for in the
 * text's last origin line.
 */
#include "importer/boardheader.h"

#include "ownfiles/echoareas.h"
#include "ftn/ftndate.h"
#include "hudson/lpstring.h"
#include "hudson/messagebase.h"

namespace qp {
namespace {

// A bare cast would turn zone 257 into 1, a different zone.
std::uint8_t zonebyte(std::uint16_t zone) { return zone <= 255 ? static_cast<std::uint8_t>(zone) : 0; }

}  // namespace

msghdrs boardheader(const storedmsg& m, const route& r, const os::civiltime& when) {
    // Zeroed, so that fields not set below hold 0.
    msghdrs h{};
    h.destnet.set(r.dest.net);
    h.destnode.set(r.dest.node);
    h.destzone = zonebyte(r.dest.zone);
    h.originet.set(r.orig.net);
    h.originode.set(r.orig.node);
    h.origzone = zonebyte(r.orig.zone);
    h.msgattr = static_cast<std::uint8_t>(attrnetmail | ((attrword(m.header) & nmprivate) ? attrprivate : 0));
    h.board = netmailboard;
    setfieldtext(h.posttime, boardtime(when));
    setfieldtext(h.postdate, boarddate(when));
    setfieldtext(h.whoto, m.to);
    setfieldtext(h.whofrom, m.from);
    setfieldtext(h.subject, m.subject);
    return h;
}

msghdrs echoboardheader(const storedmsg& m, std::uint8_t board, std::uint16_t ourzone, const os::civiltime& when) {
    route r;
    r.dest = {};
    r.orig = {ourzone, m.header.originet.get(), m.header.originode.get()};
    // A text without an origin line leaves the header's address in r.orig, so the result needs no
    // test.
    originaddress(m.text, r.orig);
    msghdrs h = boardheader(m, r, when);
    // Must follow boardheader, which sets the netmail bit.
    h.msgattr = 0;
    h.board = board;
    return h;
}

bool originaddress(std::string_view text, netaddr& from) {
    // The last origin line: it opens the text or follows a CR.
    std::size_t at = std::string_view::npos;
    // A match in mid-line, as after a "> " quote, does not count.
    for (std::size_t k = text.find(originstart); k != std::string_view::npos; k = text.find(originstart, k + 1))
        if (k == 0 || text[k - 1] == '\r' || text[k - 1] == '\n') at = k;
    if (at == std::string_view::npos) return false;
    std::string_view line = text.substr(at);
    line = line.substr(0, line.find_first_of("\r\n"));
    // The last pair counts: "My (old) board (2:250/1)" gives "2:250/1".
    const std::size_t open = line.rfind('('), close = line.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return false;
    std::string_view address = line.substr(open + 1, close - open - 1);
    addressflaw flaw;
    return readaddress(address, from, flaw);
}

}  // namespace qp
