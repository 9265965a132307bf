#include "bench/processrun.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qp::bench {
namespace {

// The read calls and bytes of a process that has ended and is not reaped
// yet; left at -1 where /proc does not have them.
void readsof(pid_t pid, measured& m) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    for (std::string name; io >> name;) {
        long long value = -1;
        if (!(io >> value)) break;
        if (name == "rchar:") m.readbytes = value;
        if (name == "syscr:") m.readcalls = value;
    }
}

// Runs argv in cwd, standard output into out (or thrown away), standard
// error thrown away.
measured runhere(const std::vector<std::string>& argv, const std::string& cwd, const std::string& out) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        if (null < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
        // The output file is removed and made anew, never cut: ext4 takes a
        // file cut to nothing and written again for one being replaced, and
        // writes it out when the program closes it at its end, which would
        // be timed as the program's own work.
        if (!out.empty()) ::unlink(out.c_str());
        int to = out.empty() ? null : ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (to < 0) ::_exit(127);
        ::dup2(to, 1);
        ::dup2(null, 2);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    measured m;
    // Ended, but left unreaped a moment, so that its counts can be read.
    siginfo_t ended{};
    ::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    readsof(pid, m);
    rusage use{};
    ::wait4(pid, &m.status, 0, &use);
    m.maxrsskib = use.ru_maxrss;
    m.cpuseconds = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                   static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    return m;
}

bool readall(int fd, void* buf, std::size_t n) {
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
        ssize_t got = ::read(fd, p, n);
        if (got <= 0) return false;
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

void spawner::start() {
    if (::pipe2(request_, O_CLOEXEC) != 0 || ::pipe2(reply_, O_CLOEXEC) != 0) std::exit(1);
    if (::fork() != 0) {
        ::close(request_[0]);
        ::close(reply_[1]);
        return;
    }
    // The helper ends when the benchmark does: its requests end.
    ::close(request_[1]);
    ::close(reply_[0]);
    for (;;) {
        std::uint32_t size = 0;
        if (!readall(request_[0], &size, sizeof size)) ::_exit(0);
        std::string msg(size, '\0');
        if (!readall(request_[0], msg.data(), size)) ::_exit(0);
        // cwd, the output file, then the arguments, each ending with a zero byte.
        std::vector<std::string> parts;
        for (std::size_t at = 0; at < msg.size();) {
            std::size_t end = msg.find('\0', at);
            parts.push_back(msg.substr(at, end - at));
            at = end + 1;
        }
        const std::string cwd = parts[0], out = parts[1];
        parts.erase(parts.begin(), parts.begin() + 2);
        measured m = runhere(parts, cwd, out);
        if (::write(reply_[1], &m, sizeof m) != sizeof m) ::_exit(1);
    }
}

measured spawner::run(const std::vector<std::string>& argv, const std::string& cwd, const std::string& out) {
    std::string msg = cwd + '\0' + out + '\0';
    for (const std::string& a : argv) msg += a + '\0';
    const auto size = static_cast<std::uint32_t>(msg.size());
    measured m;
    if (::write(request_[1], &size, sizeof size) != sizeof size ||
        ::write(request_[1], msg.data(), msg.size()) != static_cast<ssize_t>(msg.size()) ||
        !readall(reply_[0], &m, sizeof m))
        std::exit(1);
    if (!WIFEXITED(m.status) || WEXITSTATUS(m.status) != 0) {
        std::fprintf(stderr, "%s failed with status %d\n", argv[0].c_str(), m.status);
        std::exit(1);
    }
    return m;
}

}  // namespace qp::bench
