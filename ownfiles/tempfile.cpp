/*
 * Creates temporary files under random names and removes left-over ones, which it knows by their
 * prefix and suffix alone; whether a file is still held is left to the removal call.
 */
#include "ownfiles/tempfile.h"

#include <cstdio>

namespace qp {
namespace {

constexpr std::string_view suffix = ".tmp";

// Names in use one after the other mean something else is wrong (the same
// answer from the random source, say); the run gives up rather than loop.
constexpr int nametries = 16;

std::string randompart() {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(os::randomnumber()));
    return hex;
}

}  // namespace

bool maketemp(os::Disk& disk, std::string_view dir, std::string_view prefix, tempfile& file, os::failure& why) {
    for (int tries = 0; tries < nametries; ++tries) {
        file.path = os::joinpath(dir, std::string(prefix) + randompart() + std::string(suffix));
        bool exists = false;
        file.fp = disk.createheld(file.path, exists, why);
        if (file.fp) return true;
        // Only a name already in use is worth another try; after the last one, why is what
        // createheld() left.
        if (!exists) return false;
    }
    return false;
}

void sweeptemps(os::Disk& disk, const std::string& dir, std::string_view prefix) {
    for (const std::string& name : disk.names(dir, prefix))
        if (name.size() > prefix.size() + suffix.size() && name.ends_with(suffix))
            disk.removeunheld(os::joinpath(dir, name));
}

void sweepowned(os::Disk& disk, const std::string& dir, std::string_view prefix, std::string_view ownprefix) {
    for (const std::string& name : disk.names(dir, prefix)) {
        if (name.size() <= prefix.size() + suffix.size() || !name.ends_with(suffix)) continue;
        // With prefix ".a." and ownprefix ".a.x-", ".a.12ef.tmp" goes as untagged and
        // ".a.x-12ef.tmp" as the owner's, while ".a.y-12ef.tmp" stays. A tag needs a character
        // that is no hexadecimal digit, or its files pass as untagged for every owner.
        const std::string_view middle =
            std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        const bool untagged = middle.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
        if (untagged || (name.starts_with(ownprefix) && name.size() > ownprefix.size() + suffix.size()))
            disk.removeunheld(os::joinpath(dir, name));
    }
}

}  // namespace qp
