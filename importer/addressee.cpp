#include "importer/addressee.h"

#include <string>

#include "frame/atol.h"
#include "platform/names.h"

namespace qp {
namespace {

// One address of an INTL line: zone:net/node with an optional point, every
// part in 0 to 65535 and nothing after it.
bool readpart(std::string_view text, netaddr& a) {
    addressflaw flaw;
    return readaddress(text, a, flaw);
}

}  // namespace

route routeof(const storedmsg& m, std::uint16_t ourzone) {
    route r;
    r.dest = {ourzone, m.header.destnet.get(), m.header.destnode.get()};
    r.orig = {ourzone, m.header.originet.get(), m.header.originode.get()};
    if (auto intl = controlline(m.text, intlkeyword)) {
        std::string_view line = *intl;
        std::size_t blank = line.find(' ');
        std::string_view dest = line.substr(0, blank);
        std::string_view orig = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
        // TOPT carries the point; an INTL address with one says as much.
        r.readable = readpart(dest, r.dest);
        // A sender's address that cannot be read leaves the header's.
        readpart(orig.substr(0, orig.find(' ')), r.orig);
    }
    if (auto topt = controlline(m.text, toptkeyword)) {
        // A point beyond 65535, or with a sign, is no point: such a file is
        // for no one here.
        std::string_view value = *topt;
        while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
        std::uint16_t point = 0;
        if (parsenumber(value, point)) {
            r.dest.point = point;
        } else {
            r.readable = false;
        }
    }
    return r;
}

verdict byattributes(std::uint16_t attr) {
    if (attr & nmlocal) return verdict::local;
    if (attr & nmreceived) return verdict::received;
    return verdict::take;
}

verdict judge(const storedmsg& m, mailkind kind, const std::vector<netaddr>& ours, route* to) {
    if (const verdict v = byattributes(attrword(m.header)); v != verdict::take || kind == mailkind::echomail) return v;
    for (const netaddr& us : ours) {
        const route r = routeof(m, us.zone);
        if (!r.readable || !sameaddress(r.dest, us)) continue;
        if (to) *to = r;
        return verdict::take;
    }
    return verdict::elsewhere;
}

bool ismessagefile(std::string_view name) { return !os::sameignoringcase(name, "1.msg"); }

}  // namespace qp
