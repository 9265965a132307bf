/*
 * Mounts a tmpfs of limited size on a directory and detaches it in the destructor if the mount
 * succeeded; a failure leaves its errno text in why_.
 */
#include "tests/support/tmpfs.h"

#ifndef _WIN32
#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#endif

namespace qp::test {

#ifndef _WIN32
tmpfsmount::tmpfsmount(const std::string& dir, const std::string& size) : dir_(dir) {
    if (::mount("qpst-test", dir.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0) {
        mounted_ = true;
    } else {
        why_ = std::strerror(errno);
    }
}

tmpfsmount::~tmpfsmount() {
    // MNT_DETACH takes the mount away even while files on it are open.
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
}
#else
tmpfsmount::tmpfsmount(const std::string& dir, const std::string&) : dir_(dir), why_("no tmpfs on Windows") {}
tmpfsmount::~tmpfsmount() = default;
#endif

}  // namespace qp::test
