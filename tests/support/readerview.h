// The message base as an offline reader or the board takes it: what it
// finds wrong, or "" when it reads every board without a fault.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// The links of live headers that a reader cannot follow: a prevreply or
// nextreply that names a number msgidx.bbs names no live message by,
// "record N prevreply M; " each; "" when every link leads somewhere.
std::string deadlinks(const boardfiles& b);

// The thread of message `number` as a reader follows it: back along
// prevreply ("-") to its first message, then along nextreply ("+") to its
// last, each step to a message that msgidx.bbs names on the same board;
// the numbers in order.  A step to a message the reader cannot find, or
// one whose link back does not name the message it came from (for "+":
// the next message's prevreply), ends it with "?" (as 0).
std::vector<std::uint16_t> replythread(const boardfiles& b, std::uint16_t number);

}  // namespace qp::test
