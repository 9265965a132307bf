/*
 * Runs programs for tests with their output going to unnamed files, and watches a directory for
 * files placed in it. The constructor of child forks and executes the program, wait reaps it and
 * reads both files back, and the destructor kills and reaps one that was not waited for. pid_ is
 * positive only while there is a process to signal or reap.
 */
#include "tests/support/procs.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/inotify.h>
#endif

namespace qp::test {
namespace {

// An unnamed file for a program's output: no pipe to fill up and stall it.
// It is made where the test's own directories are (TMPDIR, else /tmp).
int scratch() {
    std::string name = (std::filesystem::temp_directory_path() / "qpst-out-XXXXXX").string();
    // mkstemp writes the chosen name over the X's, so it needs the string's own buffer. The file,
    // unlinked next, lives on until its last descriptor is closed.
    int fd = ::mkstemp(name.data());
    if (fd < 0) throw std::runtime_error("cannot make a file for a program's output");
    ::unlink(name.c_str());
    return fd;
}

// The program's writes moved the offset it shares with this descriptor, so reading has to go back
// to 0 first.
std::string readall(int fd) {
    std::string s;
    ::lseek(fd, 0, SEEK_SET);
    char buf[4096];
    for (ssize_t got; (got = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(got));
    return s;
}

}  // namespace

child::child(const std::vector<std::string>& argv, const std::string& cwd, const std::vector<int>& closed,
             const std::string& input, const std::vector<std::string>& env) {
    out_ = scratch();
    err_ = scratch();
    int in = scratch();
    // The program's standard input shares this offset too: without the rewind it would start at
    // the end of the input.
    if (::write(in, input.data(), input.size()) != static_cast<ssize_t>(input.size()) || ::lseek(in, 0, SEEK_SET) != 0)
        throw std::runtime_error("cannot write a program's input");
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::dup2(in, 0);
        ::dup2(out_, 1);
        ::dup2(err_, 2);
        // A descriptor numbered 0 to 2 is by now one of the standard streams and has to stay open.
        for (int fd : {in, out_, err_})
            if (fd > 2) ::close(fd);
        for (int fd : closed) ::close(fd);
        // A signal the test process ignores is not to be ignored here.
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(sig, SIG_DFL);
        // Status 126 means cwd could not be entered, 127 that the program could not be started.
        // _exit leaves out the exit handlers and buffered output copied from the test process.
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::setenv("LC_ALL", "C.UTF-8", 1);
        for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(in);
}

child::~child() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
    }
    ::close(out_);
    ::close(err_);
}

void child::signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
}

// A second call returns the defaults, status -1 and no output. Exit code 3 gives status 3 and
// signal 0; an end by SIGKILL gives status -1 and signal 9.
ended child::wait() {
    ended e;
    if (pid_ <= 0) return e;
    int st = 0;
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {}
    // Once reaped, the number may go to another process, so signal and the destructor must not use
    // it.
    pid_ = -1;
    if (WIFEXITED(st)) e.status = WEXITSTATUS(st);
    if (WIFSIGNALED(st)) e.signal = WTERMSIG(st);
    e.out = readall(out_);
    e.err = readall(err_);
    return e;
}

#ifdef __linux__
placements::placements(const std::string& dir) {
    fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd_ >= 0 && ::inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO | IN_CREATE) < 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

placements::~placements() {
    if (fd_ >= 0) ::close(fd_);
}

bool placements::next(int ms) {
    if (fd_ < 0) return false;
    // One read can bring several events: three renames set pending_ to 3, and the next two calls
    // return without polling.
    while (pending_ == 0) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return false;
        alignas(inotify_event) char buf[4096];
        ssize_t got = ::read(fd_, buf, sizeof buf);
        for (ssize_t at = 0; at < got;) {
            auto* ev = reinterpret_cast<inotify_event*>(buf + at);
            // A netmail file is placed by a rename, or by a hard link where
            // the file system cannot rename without replacing.
            std::string name = ev->len ? ev->name : "";
            if ((ev->mask & IN_MOVED_TO) || ((ev->mask & IN_CREATE) && name.ends_with(".msg"))) ++pending_;
            at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
    }
    --pending_;
    return true;
}
#else
placements::placements(const std::string&) {}
placements::~placements() {}
bool placements::next(int) { return false; }
#endif

std::string nopidnamespace() {
    if (::geteuid() != 0) return "a process-id namespace of its own needs root";
    // With -f the shell is the first process of the new namespace, so its $$ is 1 there.
    child probe({"unshare", "-p", "-f", "--mount-proc", "sh", "-c", "test $$ = 1"}, "/");
    ended e = probe.wait();
    if (e.status != 0) return "unshare -p -f --mount-proc does not work here: " + e.err;
    return "";
}

}  // namespace qp::test
