// Kills a built program at a moment of the test's choosing, as a power cut
// or kill -9 would: POSIX only (the functions are not there on Windows).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qp::test {

#ifndef _WIN32
// Starts exe with args in cwd, its standard streams on /dev/null, and ends
// it with SIGKILL after delayus microseconds unless it has ended by then.
// True when the kill came before its end.
bool runkilled(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd, long delayus);

// Trials of a program killed at random moments.  Each trial sets up its
// board, kills the program at the moments delay() gives (from 0 to a fifth
// past runus, the length of a whole run), adds 1 to seen[a] for each aim a
// that a kill hit, then runs the program once more and checks the board.
// Trials go on, at least `least` and beyond that at most to 200 or 30
// seconds' worth, until a kill has hit every aim, and then each aim must
// have been hit; a fatal failure in a trial ends them.
void killtrials(long runus, const std::vector<const char*>& aims,
                const std::function<void(const std::function<long()>& delay, std::vector<int>& seen)>& trial,
                int least = 20);
#endif

}  // namespace qp::test
