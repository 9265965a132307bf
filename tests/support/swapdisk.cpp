/*
 * Carries out the swap with a rename followed by a new symbolic link.
 */
#include "tests/support/swapdisk.h"

#include <filesystem>

namespace qp::test {

void swappingdisk::swap() {
    if (swapped) return;
    swapped = true;
    // The rename comes first, because create_symlink fails where the name still exists.
    std::filesystem::rename(victim_, victim_ + ".moved");
    std::filesystem::create_symlink(secret_, victim_);
}

}  // namespace qp::test
