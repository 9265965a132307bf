/*
 * Makes a directory tree read-only by one of two routes, chosen by the effective user id, and
 * undoes it in the destructor. mounted_ and modes_ are filled in as each step succeeds, so that a
 * half-finished attempt is undone too, while readonly_ is set only after the last step.
 */
#include "tests/support/readonlytree.h"

#ifndef _WIN32
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qp::test {

#ifndef _WIN32
readonlytree::readonlytree(const std::string& dir) : dir_(dir) {
    if (::geteuid() == 0) {
        // A bind mount is made writable first whatever the flags say; the
        // remount makes it read-only.
        if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            why_ = std::string("bind mount: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
        if (::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            why_ = std::string("read-only remount: ") + std::strerror(errno);
            return;
        }
        readonly_ = true;
        return;
    }
    // The list is complete before the first chmod, so the walk does not run over rights that are
    // changing.
    std::vector<std::string> paths{dir};
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) paths.push_back(e.path().string());
    for (const std::string& p : paths) {
        struct stat st {};
        // chmod follows symbolic links, so a link is passed over; otherwise its target, perhaps
        // outside the tree, would change.
        if (::lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
        const unsigned mode = st.st_mode & 07777;
        // 0755 becomes 0555 and 0644 becomes 0444.
        if (::chmod(p.c_str(), mode & ~0222u) != 0) {
            why_ = p + ": " + std::strerror(errno);
            return;
        }
        modes_.emplace_back(p, mode);
    }
    readonly_ = true;
}

readonlytree::~readonlytree() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    for (const auto& [path, mode] : modes_) ::chmod(path.c_str(), mode);
}
#else
readonlytree::readonlytree(const std::string& dir) : dir_(dir), why_("no read-only mount on Windows") {}
readonlytree::~readonlytree() = default;
#endif

}  // namespace qp::test
