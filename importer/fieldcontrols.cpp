#include "importer/fieldcontrols.h"

namespace qp {

bool replacecontrols(std::string& s) {
    bool replaced = false;
    for (char& c : s) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127) {
            c = '?';
            replaced = true;
        }
    }
    return replaced;
}

bool replacefieldcontrols(storedmsg& m) {
    // Each field on its own: all three are cleaned whatever the first held.
    const bool from = replacecontrols(m.from);
    const bool to = replacecontrols(m.to);
    const bool subject = replacecontrols(m.subject);
    return from || to || subject;
}

}  // namespace qp
