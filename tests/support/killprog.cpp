#include "tests/support/killprog.h"

#ifndef _WIN32
#include <cerrno>
#include <ctime>
#include <stdexcept>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qp::test {

bool runkilled(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd, long delayus) {
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    timespec ts{static_cast<time_t>(delayus / 1000000), (delayus % 1000000) * 1000L};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
    int st = 0;
    const bool ended = ::waitpid(pid, &st, WNOHANG) == pid;
    if (!ended) ::kill(pid, SIGKILL);
    while (!ended && ::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return !ended && WIFSIGNALED(st);
}

}  // namespace qp::test
#endif
