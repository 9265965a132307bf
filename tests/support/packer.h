// The board's message base packer, as a test plays it between two runs:
// the deleted messages leave all five files and the live ones move down
// in their order, their numbers kept or renumbered from 1 (the reply links
// between them following), their index records made anew from them (the
// recipient's kept), msginfo.bbs counted anew.  Their text blocks stay
// where they are; a partial header at the end is dropped.
#pragma once

#include <string>

namespace qp::test {

enum class packing { numberskept, renumbered };

// Packs the base in the mail directory mail.
void packboard(const std::string& mail, packing how);

}  // namespace qp::test
