// The board's packer, as boards of the Hudson family run it nightly: the
// deleted messages and their text go, the records behind them move forward,
// and with renumber every message is numbered anew from 1 (its reply links
// follow it; a link to a message that went is cleared).  All five files are
// written anew, agreeing.
#pragma once

#include <string>

namespace qp::test {

void packboard(const std::string& maildir, bool renumber);

}  // namespace qp::test
