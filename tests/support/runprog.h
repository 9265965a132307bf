// Runs a built program the way a sysop would: in a directory, with
// arguments, standard input and environment of the test's choosing.
#pragma once

#include <string>
#include <vector>

namespace qp::test {

struct ran {
    int status = -1;   // exit status, or -1 when the program did not exit normally
    std::string out;   // everything it wrote to standard output, with LF line ends
    std::string err;   // and to standard error
    // Standard output byte for byte: out, but for the CR LF line ends that
    // Windows programs write.
    std::string rawout;
};

// Runs exe with args in cwd, feeding input on standard input (then its end).
// env entries "NAME=value" are added to the environment; LC_ALL is C.UTF-8
// unless env sets it, and QPST_LOG is not set unless env sets it.
ran runprog(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
            const std::string& input = "", const std::vector<std::string>& env = {});

// The programs under test, as built.
std::string qpstexe();
std::string qpstcfgexe();

}  // namespace qp::test
