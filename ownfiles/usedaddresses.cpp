/*
 * Keeps a list of addresses in a small text file. readrecord() loads it, newaddresses() picks out
 * those not yet listed, and recordaddresses() writes the old and the new ones back whole.
 * Addresses are compared as text, which works because each is first brought into the one form that
 * canonical() gives.
 */
#include "ownfiles/usedaddresses.h"

#include <algorithm>

#include "ftn/address.h"
#include "ownfiles/replacefile.h"

namespace qp {
namespace {

constexpr std::string_view tmpprefix = ".qpst.adr.";  // hidden

constexpr std::string_view heading = "# The addresses that qpst and qpstin have run with on this board, one a line.\n"
                                     "# A run with an address that is not here says so, once.\n";

// The address as addresstext writes it, or "" when text is no address.
std::string canonical(std::string_view text) {
    netaddr a;
    addressflaw flaw;
    return readaddress(text, a, flaw) ? addresstext(a) : "";
}

}  // namespace

// The heading has no case of its own: it drops out, like any other line, because it does not read
// as an address. Repeated addresses keep their first place.
std::vector<std::string> readaddresses(std::string_view content) {
    std::vector<std::string> found;
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::string a = canonical(line);
        if (!a.empty() && std::find(found.begin(), found.end(), a) == found.end()) found.push_back(a);
    }
    return found;
}

std::string addressestext(const std::vector<std::string>& addresses) {
    std::string text(heading);
    for (const std::string& a : addresses) text += a + "\n";
    return text;
}

addressrecord readrecord(os::Disk& disk, const std::string& path) {
    addressrecord r;
    std::string content;
    // On failure used stays empty, just as for a missing file, so why must be looked at before the
    // record is written over.
    if (os::failure why; !readrecordfile(disk, path, content, why)) {
        r.why = why;
        return r;
    }
    r.used = readaddresses(content);
    return r;
}

// used is compared as it stands and must already be in canonical form; addresses may come in any
// form that reads.
std::vector<std::string> newaddresses(const std::vector<std::string>& used, const std::vector<std::string>& addresses) {
    std::vector<std::string> added;
    for (const std::string& given : addresses) {
        const std::string a = canonical(given);
        if (a.empty() || std::find(used.begin(), used.end(), a) != used.end() ||
            std::find(added.begin(), added.end(), a) != added.end())
            continue;
        added.push_back(a);
    }
    return added;
}

bool recordaddresses(os::Disk& disk, const std::string& path, std::vector<std::string> used,
                     const std::vector<std::string>& added, os::failure& why) {
    // Filtering again here keeps an address already in used from being listed twice.
    for (const std::string& a : newaddresses(used, added)) used.push_back(a);
    bool placed = false;
    // Once the rename is done the addresses count as recorded, even if the directory's sync failed
    // and set why.
    return replacefile(disk, path, tmpprefix, addressestext(used), placed, why) || placed;
}

std::string addresslist(const std::vector<std::string>& addresses) {
    std::string text;
    // The first place is tested before the last, so a single address gets no " and ": one gives
    // "A", two "A and B", three "A, B and C".
    for (std::size_t i = 0; i < addresses.size(); ++i)
        text += (i == 0 ? "" : i + 1 == addresses.size() ? " and " : ", ") + addresses[i];
    return text;
}

}  // namespace qp
