#include "importer/addressee.h"

#include <string>

#include "common/atol.h"
#include "platform/names.h"

namespace qp {
namespace {

bool sameaddress(const netaddr& a, const netaddr& b) { return a.zone == b.zone && a.net == b.net && a.node == b.node; }

// One address of an INTL line: zone:net/node, a point tolerated.
bool readpart(std::string_view text, netaddr& a) {
    if (!validorigin(text)) return false;
    a = osplitad(text);
    return true;
}

}  // namespace

ouraddress readaddress(std::string_view text) { return {osplitad(text), pointof(text)}; }

route routeof(const storedmsg& m, std::int16_t ourzone) {
    route r;
    r.dest = {ourzone, m.header.destnet.sget(), m.header.destnode.sget()};
    r.orig = {ourzone, m.header.originet.sget(), m.header.originode.sget()};
    if (auto intl = controlline(m.text, "INTL ")) {
        std::string_view line = *intl;
        std::size_t blank = line.find(' ');
        std::string_view dest = line.substr(0, blank);
        std::string_view orig = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
        r.readable = readpart(dest, r.dest);
        // TOPT carries the point; an INTL address with one says as much.
        r.destpoint = pointof(dest);
        // A sender's address that cannot be read leaves the header's.
        readpart(orig.substr(0, orig.find(' ')), r.orig);
    }
    if (auto topt = controlline(m.text, "TOPT ")) r.destpoint = atol32(*topt);
    return r;
}

verdict judge(const storedmsg& m, const ouraddress& us) {
    const std::uint16_t attr = attrword(m.header);
    if (attr & nmlocal) return verdict::local;
    if (attr & nmreceived) return verdict::received;
    route r = routeof(m, us.node.zone);
    if (!r.readable || !sameaddress(r.dest, us.node) || r.destpoint != us.point) return verdict::elsewhere;
    return verdict::take;
}

verdict judgeecho(const storedmsg& m) {
    const std::uint16_t attr = attrword(m.header);
    if (attr & nmlocal) return verdict::local;
    if (attr & nmreceived) return verdict::received;
    return verdict::take;
}

bool ismessagefile(std::string_view name) { return !os::sameignoringcase(name, "1.msg"); }

}  // namespace qp
