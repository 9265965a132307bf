// Runs a program's body in the test's own process, as its main would, in a
// directory of the test's choosing and on a disk, a console, a clock and
// stop requests the test can watch or make fail.  The working directory is
// put back whatever happens, also when the run is cut off by an exception
// (a test's stand-in for a kill).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/os.h"
#include "tests/support/fakes.h"

namespace qp::test {

// What main calls: qpst, qpstin or qpstcfg.
using programbody = int (*)(const std::vector<std::string>&, os::System&);

// In dir for as long as it lives.
class indir {
  public:
    explicit indir(const std::string& dir) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~indir() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
    }
    indir(const indir&) = delete;
    indir& operator=(const indir&) = delete;

  private:
    std::filesystem::path old_;
};

// One run after the other may share a runner: what they showed adds up.
struct inprocess {
    fakeconsole con;
    fakeclock clock;
    fakeenvironment env;

    int run(programbody body, const std::string& dir, const std::vector<std::string>& args, os::Disk& disk,
            os::Stops& stops) {
        indir in(dir);
        os::System sys{disk, con, clock, env, stops};
        return body(args, sys);
    }
    int run(programbody body, const std::string& dir, const std::vector<std::string>& args, os::Disk& disk) {
        return run(body, dir, args, disk, os::hoststops());
    }
    int run(programbody body, const std::string& dir, const std::vector<std::string>& args) {
        return run(body, dir, args, os::hostsystem().disk);
    }
    // What the run showed after the line that names the base (the origin
    // line of qpst, the address line of qpstin).
    std::string after() const {
        const std::string line = " for message base 1\n";
        auto at = con.shown.find(line);
        return at == std::string::npos ? "<no origin or address line>" + con.shown : con.shown.substr(at + line.size());
    }
};

}  // namespace qp::test
