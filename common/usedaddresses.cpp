/*
 * Keeps the record of addresses as a text file that is read whole, extended in memory and replaced
 * whole. A caller first gets the list and the known flag from readrecord, then hands the list to
 * recordaddress with the new address. Addresses pass through canonical on both ways, so plain
 * string comparison is enough to match them.
 */
#include "common/usedaddresses.h"

#include <algorithm>

#include "common/address.h"
#include "common/replacefile.h"

namespace qp {
namespace {

constexpr std::string_view tmpprefix = ".qpst.adr.";  // hidden

// Far more than the addresses of any board: what lies beyond is not read.
constexpr std::size_t mostread = 16 * 1024;

constexpr std::string_view heading =
    "# The addresses that qpst and qpstin have run with on this board, one a line.\n"
    "# A run with an address that is not here says so, once.\n";

// The address as addresstext writes it, or "" when text is no address.
std::string canonical(std::string_view text) {
    netaddr a;
    addressfault fault;
    return readaddress(text, a, fault) ? addresstext(a) : "";
}

}  // namespace

// Lines that are no address are passed over and duplicates dropped, so the result holds each
// address once, in the order of the file.
std::vector<std::string> readaddresses(std::string_view content) {
    std::vector<std::string> found;
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
        // Takes off the carriage return that an editor with CR LF line ends leaves.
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

addressrecord readrecord(os::Disk& disk, const std::string& path, std::string_view address) {
    addressrecord r;
    os::failure why;
    std::unique_ptr<os::Stream> f = disk.openshared(path, false, why);
    if (!f) {
        // A missing file is no failure: the list stays empty and the address unknown, as on a
        // first run.
        if (why.kind != os::fault::missing) r.why = why;
        return r;
    }
    std::string content(mostread, '\0');
    content.resize(f->read(content.data(), content.size()));
    if (f->readerror()) {
        r.why = f->error();
        return r;
    }
    r.used = readaddresses(content);
    const std::string ours = canonical(address);
    // The list never holds an empty string, so an address that cannot be read is not found to be
    // known.
    r.known = std::find(r.used.begin(), r.used.end(), ours) != r.used.end();
    return r;
}

bool recordaddress(os::Disk& disk, const std::string& path, std::vector<std::string> used, std::string_view address,
                   os::failure& why) {
    used.push_back(canonical(address));
    bool placed = false;
    // Once the new file is in place this is success, even if the directory's sync failed; why may
    // then be set although the result is true.
    return replacefile(disk, path, tmpprefix, addressestext(used), placed, why) || placed;
}

std::string addresslist(const std::vector<std::string>& addresses) {
    std::string text;
    // Two addresses give "a and b", three give "a, b and c"; a single one stands alone, because
    // the test for the first comes before that for the last.
    for (std::size_t i = 0; i < addresses.size(); ++i)
        text += (i == 0 ? "" : i + 1 == addresses.size() ? " and " : ", ") + addresses[i];
    return text;
}

}  // namespace qp
