// qpstcfg: asks for the netmail directory and the mail directory and writes
// them to qpst.cfg in the current directory.  Arguments are ignored.
#include "config/qpstcfg.h"

int main() {
    // Before any file is opened, so that none takes a standard stream's place.
    if (!qp::os::guardstdio()) return 1;
    return qp::qpstcfg(qp::os::hostsystem());
}
