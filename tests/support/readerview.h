// The message base as an offline reader or the board takes it: what it
// finds wrong, or "" when it reads every board without a fault.
#pragma once

#include <string>

#include "fixture/hudson.h"

namespace qp::test {

// Counts each board by msginfo.bbs, walks msgidx.bbs skipping deleted
// records, and checks that each header an index record names is that
// message and not deleted, that every deleted header's index record is
// deleted and its msgtoidx.bbs record "* Deleted *", that no live header's
// index record is deleted (the counts would then leave one out, and a
// reader that reads a board's count of live headers loses another
// message), and that the counts
// (all, by board, the lowest number, the highest) match what it found.
std::string readerfaults(const boardfiles& b);
inline std::string readerfaults(const std::string& maildir) { return readerfaults(readboard(maildir)); }

}  // namespace qp::test
