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
// True when the kill came before its end; where it did not, ranus (when
// given) gets how long the program ran.
bool runkilled(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd, long delayus,
               long* ranus = nullptr);

// Runs exe with args in cwd and kills it at a moment of the trials' choosing
// (runkilled); true when the kill came before its end.
using killer = std::function<bool(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd)>;

// Trials of a program killed at random moments.  Each trial sets up its
// board, kills the program with kill, adds 1 to seen[a] for each aim a that
// a kill hit, then runs the program once more and checks the board.  The
// moments run from 0 to a fifth past the length of a whole run: runus at
// first, then as the kills show it (a run killed later than that was
// longer, one that ended before its kill ran as long as it did), so that
// the kills keep covering whole runs when the machine gets slower or
// faster meanwhile.  Trials go on, at least `least` and beyond that at
// most to 200 or 30 seconds' worth, until a kill has hit every aim, and then each aim must
// have been hit; a fatal failure in a trial ends them.
void killtrials(long runus, const std::vector<const char*>& aims,
                const std::function<void(const killer& kill, std::vector<int>& seen)>& trial, int least = 20);
#endif

}  // namespace qp::test
