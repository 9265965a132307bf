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
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qp::test {

namespace {

// How a program is started: to run at once; held, stopping itself
// (SIGSTOP) before it becomes exe; or traced, held as well and asking to be
// traced by this process first.
enum class starting { free, held, traced };

// Starts exe with args in cwd, its standard streams on /dev/null.
pid_t startprogram(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd, starting how) {
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        if (how == starting::traced && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(125);
        if (how != starting::free) ::raise(SIGSTOP);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

}  // namespace

bool runkilled(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd, long delayus,
               long* ranus) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = startprogram(exe, args, cwd, starting::free);
    // Short naps until the moment, so that a run that ends before it is
    // seen to end, and when.
    const auto deadline = start + std::chrono::microseconds(delayus);
    int st = 0;
    for (;;) {
        if (::waitpid(pid, &st, WNOHANG) == pid) {
            if (ranus)
                *ranus = static_cast<long>(
                    std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                        .count());
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        const long left =
            static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count());
        const long nap = std::min(left, 200L);
        timespec ts{0, nap * 1000L};
        ::nanosleep(&ts, nullptr);
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
    return WIFSIGNALED(st);
}

namespace {

// How a run held step by step ended.
enum class heldend { killed, ended, letgo };

// Starts exe with args in cwd (startprogram) and lets it run a step at a
// time: a step of step() microseconds, then held still (SIGSTOP) and
// killnow() asked.  Where it says so, the run is killed as it stands; one
// held for 2 seconds is let go to its end.
heldend runheld(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
                const std::function<long()>& step, const std::function<bool()>& killnow) {
    const pid_t pid = startprogram(exe, args, cwd, starting::held);
    int st = 0;
    auto held = [&] {
        while (::waitpid(pid, &st, WUNTRACED) < 0)
            if (errno != EINTR) throw std::runtime_error("waitpid failed");
        return WIFSTOPPED(st);
    };
    auto kill = [&] {
        ::kill(pid, SIGKILL);
        while (held()) {}
    };
    const auto giveup = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int steps = 0; held(); ++steps) {
        if (std::chrono::steady_clock::now() >= giveup) {
            while (WIFSTOPPED(st)) {
                ::kill(pid, SIGCONT);
                held();
            }
            return heldend::letgo;
        }
        bool now = false;
        try {
            now = steps > 0 && killnow();
        } catch (...) {
            kill();  // not left held still when the look fails
            throw;
        }
        if (now) {
            kill();
            return heldend::killed;
        }
        ::kill(pid, SIGCONT);
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(step());
        while (std::chrono::steady_clock::now() < until) {}
        ::kill(pid, SIGSTOP);
    }
    return heldend::ended;
}

// Whether this system lets a program trace its child (ptrace(2)); some
// containers and hardened kernels do not.  Asked once.
bool tracingallowed() {
    static const bool allowed = [] {
        const pid_t pid = ::fork();
        if (pid < 0) return false;
        if (pid == 0) ::_exit(::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 ? 0 : 1);
        int st = 0;
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
        return WIFEXITED(st) && WEXITSTATUS(st) == 0;
    }();
    return allowed;
}

// Starts exe with args in cwd, its standard streams on /dev/null, traced,
// and holds it still before each system call it makes, where killnow() is
// asked: where it says so, the run is killed as it stands, that call never
// made.  Every state the run leaves on the disk is seen, however loaded the
// machine, as only a system call changes it.
heldend runtraced(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
                  const std::function<bool()>& killnow) {
    const pid_t pid = startprogram(exe, args, cwd, starting::traced);
    int st = 0;
    auto next = [&] {
        while (::waitpid(pid, &st, 0) < 0)
            if (errno != EINTR) throw std::runtime_error("waitpid failed");
        return WIFSTOPPED(st);
    };
    auto kill = [&] {
        ::kill(pid, SIGKILL);
        while (next()) {}
    };
    if (!next()) throw std::runtime_error("the traced program ended before it started");
    // Stopped before its exec: from here each system call stops it twice, on
    // its way in and on its way out; the exec reports itself apart.
    ::ptrace(
        PTRACE_SETOPTIONS, pid, nullptr,
        reinterpret_cast<void*>(static_cast<long>(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL)));
    bool entering = true;
    int pass = 0;  // a signal the program got, handed on to it
    for (;;) {
        if (::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(pass))) != 0) {
            kill();
            throw std::runtime_error("ptrace failed");
        }
        pass = 0;
        if (!next()) return heldend::ended;
        const int sig = WSTOPSIG(st);
        if (sig == (SIGTRAP | 0x80)) {
            const bool in = entering;
            entering = !entering;
            if (!in) continue;
            bool now = false;
            try {
                now = killnow();
            } catch (...) {
                kill();  // not left held still when the look fails
                throw;
            }
            if (now) {
                kill();
                return heldend::killed;
            }
        } else if (sig == SIGTRAP && (st >> 16) == PTRACE_EVENT_EXEC) {
            // The exec's own stop, between its way in and its way out.
        } else if (sig != SIGSTOP) {
            pass = sig;
        }
    }
}

}  // namespace

void killtrials(long runus, const std::vector<const char*>& aims, const std::function<void(const killer& kill)>& trial,
                int least) {
    std::mt19937 random(std::random_device{}());
    long whole = std::max(runus, 1L);  // the length of a whole run, as the kills show it
    std::vector<int> seen(aims.size());
    auto all = [&] { return std::all_of(seen.begin(), seen.end(), [](int n) { return n > 0; }); };
    auto count = [&](const std::function<landing()>& look) {
        const landing l = look();
        EXPECT_EQ(l.size(), aims.size());
        for (std::size_t a = 0; a < aims.size() && a < l.size(); ++a) seen[a] += l[a];
    };
    const killer atrandom = [&](const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
                                const std::function<landing()>& look) {
        std::uniform_int_distribution<long> moments(0, whole + whole / 5);
        const long at = moments(random);
        long ran = -1;
        const bool killed = runkilled(exe, args, cwd, at, &ran);
        // A run killed after the end of a whole run was longer; one that
        // ended ran its length (a run after a kill has less to do, so the
        // length shrinks by a quarter at most).
        if (killed && at > whole) whole = at;
        if (!killed && ran > 0) whole = std::max({ran, whole - whole / 4, 1L});
        if (killed) count(look);
        return killed;
    };
    // Steps of up to `longest` microseconds.  Waking a held run costs some of
    // each step, more on one machine than on another: where a run held for
    // long is let go, its steps got it nowhere and are made longer; where
    // one ended without a kill, they may have stepped over the moments
    // sought and are made shorter.
    long longest = std::max(20L, whole / 400);
    const killer sought = [&](const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
                              const std::function<landing()>& look) {
        std::uniform_int_distribution<long> steps(1, longest);
        const heldend end = runheld(
            exe, args, cwd, [&] { return steps(random); },
            [&] {
                const landing l = look();
                for (std::size_t a = 0; a < aims.size() && a < l.size(); ++a)
                    if (seen[a] == 0 && l[a]) return true;
                return false;
            });
        if (end == heldend::killed) count(look);
        if (end == heldend::letgo) longest = std::min(longest * 4, std::max(whole, 20L));
        if (end == heldend::ended) longest = std::max(longest * 2 / 3, 5L);
        return end == heldend::killed;
    };
    // A traced run is seen at each of its system calls, so that the moments
    // sought are found on a loaded machine as on an idle one: then no more
    // random trials are spent on them.
    const bool traced = tracingallowed();
    const killer stepped = [&](const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
                               const std::function<landing()>& look) {
        const heldend end = runtraced(exe, args, cwd, [&] {
            const landing l = look();
            for (std::size_t a = 0; a < aims.size() && a < l.size(); ++a)
                if (seen[a] == 0 && l[a]) return true;
            return false;
        });
        if (end == heldend::killed) count(look);
        return end == heldend::killed;
    };
    auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < least || (!traced && n < 200 && !all() &&
                                  std::chrono::steady_clock::now() - start < std::chrono::seconds(30));
         ++n) {
        SCOPED_TRACE("trial " + std::to_string(n));
        trial(atrandom);
        if (::testing::Test::HasFatalFailure()) return;
    }
    start = std::chrono::steady_clock::now();
    for (int n = 0; n < 30 && !all() && std::chrono::steady_clock::now() - start < std::chrono::seconds(90); ++n) {
        SCOPED_TRACE("sought trial " + std::to_string(n));
        trial(traced ? stepped : sought);
        if (::testing::Test::HasFatalFailure()) return;
    }
    for (std::size_t a = 0; a < aims.size(); ++a) EXPECT_GT(seen[a], 0) << "no kill landed " << aims[a];
}

}  // namespace qp::test
#endif
