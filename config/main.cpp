// qpstcfg: asks for the netmail directory and the mail directory and writes
// them to qpst.cfg in the current directory.  Usage: qpstcfg [--help] [--version]
#include "config/qpstcfg.h"

int main(int argc, char** argv) {
    // Before any file is opened, so that none takes a standard stream's place.
    if (!qp::os::guardstdio()) return 1;
    std::vector<std::string> args(argv + 1, argv + argc);
    return qp::qpstcfg(args, qp::os::hostsystem());
}
