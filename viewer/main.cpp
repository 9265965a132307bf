// qpstdump: shows netmail files and the messages of a message base.
#include "viewer/qpstdump.h"

int main(int argc, char** argv) {
    if (!qp::os::guardstdio()) return qp::exitfailed;
    std::vector<std::string> args(argv + 1, argv + argc);
    return qp::qpstdump(args, qp::os::hostsystem());
}
