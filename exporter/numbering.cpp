#include "exporter/numbering.h"

#include "common/atol.h"

namespace qp {

std::int32_t msgnumber(std::string_view name) { return atol32(name); }

std::int32_t curmn(os::Disk& disk, const std::string& netpath) {
    bool first = true;
    std::int32_t highest = 0;
    for (const std::string& name : disk.search(netpath, "*.msg")) {
        std::int32_t n = msgnumber(name);
        if (first || n > highest) highest = n;
        first = false;
    }
    return highest;
}

std::int64_t nextnumber(std::int32_t curmn) {
    std::int64_t next = static_cast<std::int64_t>(curmn) + 1;
    return next < 2 ? 2 : next;
}

std::string msgname(std::int64_t number) { return std::to_string(number) + ".msg"; }

std::string prsfn(os::Disk& disk, const std::string& netpath) {
    return os::joinpath(netpath, msgname(nextnumber(curmn(disk, netpath))));
}

}  // namespace qp
