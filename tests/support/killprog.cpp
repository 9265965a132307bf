#include "tests/support/killprog.h"

#ifndef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <random>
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

void killtrials(long runus, const std::vector<const char*>& aims,
                const std::function<void(const std::function<long()>& delay, std::vector<int>& seen)>& trial,
                int least) {
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<long> moments(0, runus + runus / 5);
    const std::function<long()> delay = [&] { return moments(random); };
    std::vector<int> seen(aims.size());
    auto all = [&] { return std::all_of(seen.begin(), seen.end(), [](int n) { return n > 0; }); };
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < least || (n < 200 && !all() && std::chrono::steady_clock::now() - start < std::chrono::seconds(30));
         ++n) {
        SCOPED_TRACE("trial " + std::to_string(n));
        trial(delay, seen);
        if (::testing::Test::HasFatalFailure()) return;
    }
    for (std::size_t a = 0; a < aims.size(); ++a) EXPECT_GT(seen[a], 0) << "no kill landed " << aims[a];
}

}  // namespace qp::test
#endif
