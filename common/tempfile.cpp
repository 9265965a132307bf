/*
 * Names a temporary file after the process id, and sweeps away those of a prefix whatever id they
 * carry.
 */
#include "common/tempfile.h"

namespace qp {
namespace {

constexpr std::string_view suffix = ".tmp";

}  // namespace

std::string tempname(std::string_view dir, std::string_view prefix) {
    return os::joinpath(dir, std::string(prefix) + std::to_string(os::processid()) + std::string(suffix));
}

void sweeptemps(os::Disk& disk, const std::string& dir, std::string_view prefix) {
    std::string why;
    // The length test asks for at least one character between prefix and suffix.
    for (const std::string& name : disk.names(dir, prefix))
        if (name.size() > prefix.size() + suffix.size() && name.ends_with(suffix))
            disk.remove(os::joinpath(dir, name), why);
}

}  // namespace qp
