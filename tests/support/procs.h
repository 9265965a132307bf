// Programs started in the background, for tests that run several at once,
// stop one from outside or start one with a standard stream closed.  POSIX
// only: the tests that use these are left out of a Windows build.
#pragma once

#include <string>
#include <vector>

namespace qp::test {

// How a program ended.
struct ended {
    int status = -1;  // exit status, or -1 when a signal ended it
    int signal = 0;   // that signal
    std::string out;  // everything it wrote to standard output
    std::string err;  // and to standard error
};

class child {
  public:
    // Starts argv (argv[0] looked up in PATH when it has no '/') in cwd, its
    // standard input reading `input`.  The standard descriptors listed in
    // closed are closed in the program instead.  LC_ALL is C.UTF-8; env's
    // entries "NAME=value" are set besides.
    child(const std::vector<std::string>& argv, const std::string& cwd, const std::vector<int>& closed = {},
          const std::string& input = "", const std::vector<std::string>& env = {});
    // A program still running is killed.
    ~child();
    child(const child&) = delete;
    child& operator=(const child&) = delete;

    void signal(int sig);
    // Its process id.
    int pid() const { return pid_; }
    // Waits for the end of the program.
    ended wait();

  private:
    int pid_ = -1;
    int out_ = -1, err_ = -1;
};

// Files renamed into a directory, as they come (Linux: inotify), so that a
// test can act at the moment a program places a file.
class placements {
  public:
    explicit placements(const std::string& dir);
    ~placements();
    placements(const placements&) = delete;
    placements& operator=(const placements&) = delete;
    // Waits at most ms milliseconds for the next file renamed into the
    // directory; false when none came, or when it cannot be watched.
    bool next(int ms);

  private:
    int fd_ = -1;
    int pending_ = 0;  // renames seen but not yet handed out
};

// Why a program cannot run as process 1 of a process-id namespace of its
// own here (unshare -p needs root and a kernel that lets it), or "" when it
// can.
std::string nopidnamespace();

}  // namespace qp::test
