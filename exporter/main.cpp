// qpst: exports the board's netmail from its Hudson message base into the
// mailer's netmail directory.  Usage: qpst zone:net/node
#include "exporter/qpst.h"

int main(int argc, char** argv) {
    // Before any file is opened, so that none takes a standard stream's place.
    if (!qp::os::guardstdio()) return qp::exitfailed;
    qp::os::catchstops();
    std::vector<std::string> args(argv + 1, argv + argc);
    return qp::qpst(args, qp::os::hostsystem());
}
