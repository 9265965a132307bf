#include "importer/boardcharset.h"

#include <algorithm>

namespace qp {
namespace {

bool hashigh(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// A message naming no set is in the sender's own: UTF-8 where all of it
// reads as UTF-8 and some of it is more than ASCII (a PC set's text
// hardly ever does), else the PC's set, which the board's is taken for.
bool readsasutf8(const storedmsg& m) {
    if (!hashigh(m.from) && !hashigh(m.to) && !hashigh(m.subject) && !hashigh(m.text)) return false;
    return isutf8(m.from, true) && isutf8(m.to, true) && isutf8(m.subject, true) && isutf8(m.text);
}

}  // namespace

namedset intoboardset(storedmsg& m) {
    namedset named = namedcharset(m.text);
    if (named.set == charset::unnamed && readsasutf8(m)) named.set = charset::utf8;
    if (!convertible(named.set)) return named;
    m.from = tocp437(m.from, named.set, true);
    m.to = tocp437(m.to, named.set, true);
    m.subject = tocp437(m.subject, named.set, true);
    m.text = tocp437(m.text, named.set);
    saycp437(m.text);
    return named;
}

}  // namespace qp
