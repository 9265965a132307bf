#include "exporter/numbering.h"

#include <algorithm>

#include "common/atol.h"
#include "common/records.h"

namespace qp {

std::int64_t msgnumber(std::string_view name) { return atolupto(name, highestnumber + 1); }

std::int64_t curmn(os::Disk& disk, const std::string& netpath) {
    bool first = true;
    std::int64_t highest = 0;
    for (const std::string& name : disk.search(netpath, "*.msg")) {
        std::int64_t n = msgnumber(name);
        if (first || n > highest) highest = n;
        first = false;
    }
    return highest;
}

std::int64_t highwater(os::Disk& disk, const std::string& netpath) {
    std::string why;
    auto mark = disk.openread(os::joinpath(netpath, disk.findname(netpath, "1.msg")), why);
    if (!mark) return 0;
    data header{};
    // A shorter file is not a tosser's record, whatever it holds.
    if (mark->read(&header, sizeof header) != sizeof header) return 0;
    return header.replyto.get();
}

std::int64_t highestused(os::Disk& disk, const std::string& netpath) {
    return std::max(curmn(disk, netpath), highwater(disk, netpath));
}

std::int64_t nextnumber(std::int64_t highest) {
    std::int64_t next = highest + 1;
    return next < 2 ? 2 : next;
}

std::string msgname(std::int64_t number) { return std::to_string(number) + ".msg"; }

std::string prsfn(os::Disk& disk, const std::string& netpath) {
    return os::joinpath(netpath, msgname(nextnumber(highestused(disk, netpath))));
}

}  // namespace qp
