// Where a directory is, however its path is spelled: relative or full, with
// "." and "..", doubled or trailing separators, through a link.  Two paths
// that lead to one directory have one place; so do two paths of one
// directory that is not made yet, once what exists of them is resolved.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os.h"

namespace qp {

struct dirplace {
    // The identity of the deepest part of the path that exists; nothing
    // when no part of it can be reached.
    std::optional<os::Identity> found;
    // The names below that part (the whole full path where nothing was
    // found), "." left out and ".." taken back.
    std::vector<std::string> below;
    bool operator==(const dirplace&) const = default;
};

dirplace placeof(os::Disk& disk, std::string_view dir);

}  // namespace qp
