#include "exporter/numbering.h"

#include <algorithm>
#include <vector>

#include "frame/atol.h"
#include "ftn/msgheader.h"

namespace qp {

std::int64_t msgnumber(std::string_view name) {
    // Read up to two steps beyond the range, which tells every number beyond
    // it from the lowest in it.
    const std::int64_t n = atolupto(name, highestnumber + 2);
    return n > highestnumber || n < -highestnumber - 1 ? 0 : n;
}

std::optional<std::int64_t> highestmsgfile(os::Disk& disk, const std::string& dir, os::failure& why) {
    bool first = true;
    std::int64_t highest = 0;
    std::vector<std::string> names;
    if (!disk.search(dir, "*.msg", names, why)) return std::nullopt;
    for (const std::string& name : names) {
        std::int64_t n = msgnumber(name);
        if (first || n > highest) highest = n;
        first = false;
    }
    return highest;
}

std::int64_t highwater(os::Disk& disk, const std::string& dir, std::string& skipped) {
    os::failure why;
    const std::string path = os::joinpath(dir, disk.findname(dir, "1.msg"));
    auto mark = disk.openshared(path, false, why);
    if (!mark) {
        // A missing mark is the usual case, and nothing to say.
        if (why.kind != os::fault::missing) skipped = path + ": " + why.text;
        return 0;
    }
    msgheader header{};
    // A shorter file is not a tosser's record, whatever it holds.
    if (mark->read(&header, sizeof header) != sizeof header) return 0;
    return header.replyto.get();
}

std::optional<std::int64_t> highestused(os::Disk& disk, const std::string& dir, os::failure& why,
                                        std::string& skipped) {
    const std::optional<std::int64_t> listed = highestmsgfile(disk, dir, why);
    if (!listed) return std::nullopt;
    return std::max(*listed, highwater(disk, dir, skipped));
}

std::int64_t nextnumber(std::int64_t highest) {
    std::int64_t next = highest + 1;
    return next < 2 ? 2 : next;
}

std::string msgname(std::int64_t number) { return std::to_string(number) + ".msg"; }

}  // namespace qp
