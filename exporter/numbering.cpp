#include "exporter/numbering.h"

#include "common/atol.h"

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

std::int64_t nextnumber(std::int64_t curmn) {
    std::int64_t next = curmn + 1;
    return next < 2 ? 2 : next;
}

std::string msgname(std::int64_t number) { return std::to_string(number) + ".msg"; }

std::string prsfn(os::Disk& disk, const std::string& netpath) {
    return os::joinpath(netpath, msgname(nextnumber(curmn(disk, netpath))));
}

}  // namespace qp
