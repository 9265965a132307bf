// Runs a built program the way a sysop would: in a directory, with
// arguments, standard input and environment of the test's choosing.
#pragma once

#include <string>
#include <vector>

namespace qp::test {

struct ran {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;  // everything it wrote to standard output, with LF line ends
    std::string err;  // and to standard error
    // Standard output byte for byte: out, but for the CR LF line ends that
    // Windows programs write.
    std::string rawout;
};

// Runs exe with args in cwd, feeding input on standard input (then its end).
// env entries "NAME=value" are added to the environment; LC_ALL is C.UTF-8
// unless env sets it, and QPST_LOG is not set unless env sets it.
ran runprog(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
            const std::string& input = "", const std::vector<std::string>& env = {});

#ifndef _WIN32
// A program left running beside the test: a server, or a client the test
// must not wait for without a limit.  Its standard input is empty; its
// standard output and error go to the file `output`.  It is stopped, with
// whatever it started, when the object goes, whatever the test's outcome.
class background {
  public:
    background(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
               const std::string& output, const std::vector<std::string>& env = {});
    ~background();
    background(const background&) = delete;
    background& operator=(const background&) = delete;

    // Whether it has not ended yet.
    bool running();
    // Waits up to ms milliseconds for it to end; false when it has not.
    bool wait(int ms);
    // Its exit status once it has ended (-1 when it did not exit normally).
    int status() const { return status_; }
    // Its process id.
    int pid() const { return pid_; }
    // Ends it: asks, then after 5 seconds forces; returns once it is gone.
    void stop();

  private:
    bool reap(bool block);
    int pid_ = -1;
    int status_ = -1;
};

#endif

// The programs under test, as built.
std::string qpstexe();
std::string qpstcfgexe();
std::string qpstinexe();

}  // namespace qp::test
