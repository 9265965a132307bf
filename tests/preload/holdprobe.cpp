// Holds the lock file at its one argument through os::Disk::hold, then,
// while it is held, tries to hold it a second time, as another run would,
// and says what came of each: "held", "busy" or "failed: <why>", and
// whether the file still has its name while the first hold lasts.  For the
// tests of hold below the disk, where the trace library changes the name
// between the open and the lock.
#include <cstdio>
#include <string>

#include "platform/os.h"

namespace {

std::string outcome(bool held, bool busy, const qp::os::failure& why) {
    if (held) return "held";
    return busy ? "busy" : "failed: " + why.text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qpst_holdprobe LOCKFILE\n");
        return 2;
    }
    qp::os::Disk& disk = qp::os::hostsystem().disk;
    const std::string path = argv[1];
    bool busy = false;
    qp::os::failure why;
    const auto first = disk.hold(path, "probe", busy, why);
    std::printf("first: %s\n", outcome(first != nullptr, busy, why).c_str());
    if (!first) return 0;
    const bool named = disk.kind(path) == qp::os::Disk::Kind::notdirectory;
    std::printf("%s\n", named ? "named" : "not named");
    bool busy2 = false;
    qp::os::failure why2;
    const auto second = disk.hold(path, "probe", busy2, why2);
    std::printf("second: %s\n", outcome(second != nullptr, busy2, why2).c_str());
    return 0;
}
