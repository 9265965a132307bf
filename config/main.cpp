// qpstcfg: asks for the netmail directory and the mail directory and writes
// them to qpst.cfg in the current directory.  Arguments are ignored.
#include "config/qpstcfg.h"

int main() { return qp::qpstcfg(qp::os::hostsystem()); }
