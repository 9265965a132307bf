// Runs a program as a process of its own and measures it: the time it
// took, its peak memory, and what it read.  A benchmark of whole programs
// side by side (ratio_bench.cpp) starts every process through this.
#pragma once

#include <string>
#include <vector>

namespace qp::bench {

struct measured {
    double seconds = 0;
    // The processor time it took, its own and the system's for it: what
    // waiting for a processor on a busy machine does not lengthen.
    double cpuseconds = 0;
    long maxrsskib = 0;  // the process's peak resident memory
    // Its read calls and the bytes they gave (Linux's /proc/PID/io, taken
    // before the process is reaped: every read of a file, a directory
    // listing's excepted, and the loading of the program itself); -1
    // where the system does not tell.
    long long readcalls = -1, readbytes = -1;
    int status = 0;
};

// The programs are started by a helper forked at the very start, while the
// benchmark is still small: a process starts with the peak memory of the
// one it was forked from, and the memory figures must be the program's own.
class spawner {
  public:
    // Forks the helper; call it first thing in main.
    void start();
    // Runs argv in cwd, its standard output into the file out (made anew;
    // thrown away where out is empty) and its standard error thrown away.
    // Ends the benchmark with status 1 where it does not end with status 0.
    measured run(const std::vector<std::string>& argv, const std::string& cwd, const std::string& out = "");

  private:
    int request_[2]{}, reply_[2]{};
};

}  // namespace qp::bench
