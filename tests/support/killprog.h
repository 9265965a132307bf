// Kills a built program at a moment of the test's choosing, as a power cut
// or kill -9 would: POSIX only (the functions are not there on Windows).
#pragma once

#include <string>
#include <vector>

namespace qp::test {

#ifndef _WIN32
// Starts exe with args in cwd, its standard streams on /dev/null, and ends
// it with SIGKILL after delayus microseconds unless it has ended by then.
// True when the kill came before its end.
bool runkilled(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd, long delayus);
#endif

}  // namespace qp::test
