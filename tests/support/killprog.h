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

// What a kill left on the board, of the moments the trials aim at: one flag
// an aim, set where the board shows the kill came at that moment.
using landing = std::vector<bool>;

// Runs exe with args in cwd and kills it at a moment of the trials' choosing;
// true when the kill came before its end.  look tells where the run stands
// on the board as it is now (a landing), and may be asked while the run is
// held still.
using killer = std::function<bool(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
                                  const std::function<landing()>& look)>;

// Trials of a program killed at moments the trials choose.  Each trial sets
// up its board, kills the program with kill, then runs it once more and
// checks the board; every kill's landing counts towards its aims.
//
// The first `least` trials kill at random moments, from 0 to a fifth past
// the length of a whole run: runus at first, then as the kills show it (a
// run killed later than that was longer, one that ended before its kill ran
// as long as it did), so that the kills keep covering whole runs when the
// machine gets slower or faster meanwhile; beyond `least`, they go on to
// 200 trials or 30 seconds' worth while an aim is not hit, where the run
// cannot be traced (below).  An aim that no random kill hit is then sought,
// for up to 30 more trials or 90 seconds: the run is traced and held still
// before each of its system calls, looked at, and killed where it stands at
// a moment not hit yet, so that every moment it passes through is seen
// however loaded the machine is; where the system lets no program trace
// its child, it is held still every few microseconds instead.  Each aim
// must have been hit; a fatal failure in a trial ends them.
void killtrials(long runus, const std::vector<const char*>& aims, const std::function<void(const killer& kill)>& trial,
                int least = 20);
#endif

}  // namespace qp::test
