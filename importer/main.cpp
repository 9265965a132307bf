// qpstin: takes the netmail addressed to this system from the mailer's
// netmail directory into board 1 of the Hudson message base.
// Usage: qpstin zone:net/node[.point]
#include "importer/qpstin.h"

int main(int argc, char** argv) {
    // Before any file is opened, so that none takes a standard stream's place.
    if (!qp::os::guardstdio()) return qp::exitfailed;
    qp::os::catchstops();
    std::vector<std::string> args(argv + 1, argv + argc);
    return qp::qpstin(args, qp::os::hostsystem());
}
