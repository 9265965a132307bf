/*
 * Puts a message's names, subject and text into CP437, reading the set from the text before the
 * text is converted.
 */
#include "importer/boardcharset.h"

namespace qp {

namedset intoboardset(storedmsg& m) {
    const namedset named = namedcharset(m.text);
    if (!convertible(named.set)) return named;
    m.from = tocp437(m.from, named.set, true);
    m.to = tocp437(m.to, named.set, true);
    m.subject = tocp437(m.subject, named.set, true);
    m.text = tocp437(m.text, named.set);
    saycp437(m.text);
    return named;
}

}  // namespace qp
