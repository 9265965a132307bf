#include "importer/boardheader.h"

#include "common/ftndate.h"
#include "common/lpstring.h"
#include "common/messagebase.h"

namespace qp {
namespace {

std::uint8_t zonebyte(std::int16_t zone) { return zone >= 0 && zone <= 255 ? static_cast<std::uint8_t>(zone) : 0; }

}  // namespace

msghdrs boardheader(const storedmsg& m, const route& r, const os::civiltime& when) {
    msghdrs h{};
    h.destnet.sset(r.dest.net);
    h.destnode.sset(r.dest.node);
    h.destzone = zonebyte(r.dest.zone);
    h.originet.sset(r.orig.net);
    h.originode.sset(r.orig.node);
    h.origzone = zonebyte(r.orig.zone);
    h.msgattr = static_cast<std::uint8_t>(attrnetmail | ((attrword(m.header) & nmprivate) ? attrprivate : 0));
    h.board = netmailboard;
    ctop(h.posttime, boardtime(when));
    ctop(h.postdate, boarddate(when));
    ctop(h.whoto, m.to);
    ctop(h.whofrom, m.from);
    ctop(h.subject, m.subject);
    return h;
}

}  // namespace qp
