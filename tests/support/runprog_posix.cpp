/*
 * Starts programs for the tests with fork and execve. Both ways in build a commandline first, so
 * that the child only has to arrange its descriptors, change directory and execute. runprog serves
 * the three pipes from one poll loop and collects the exit status after both outputs have closed.
 * background sends output to a file instead; its waiting and stopping go through reap(), which
 * collects the exit status once and then clears pid_.
 */
#include "tests/support/runprog.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qp::test {

std::string qpstexe() { return QPST_EXE; }
std::string qpstcfgexe() { return QPSTCFG_EXE; }
std::string qpstinexe() { return QPSTIN_EXE; }

namespace {

// The environment of a program started by a test: ours, with env's entries
// in place of ours of the same names, and LC_ALL C.UTF-8 unless env sets it.
std::vector<std::string> environment(const std::vector<std::string>& env) {
    std::vector<std::string> envs;
    bool haslc = false;
    for (const std::string& e : env) haslc |= e.rfind("LC_ALL=", 0) == 0;
    for (char** e = environ; *e; ++e) {
        std::string s = *e;
        bool overridden = false;
        // Names are compared with their '=' included: "PATH=/bin" gives "PATH=", which does not
        // match the "PATHEXT=" of another entry.
        for (const std::string& x : env) overridden |= s.substr(0, s.find('=') + 1) == x.substr(0, x.find('=') + 1);
        // A log the tester keeps for their own runs is no place for the tests'.
        const bool ownlog = s.rfind("QPST_LOG=", 0) == 0;
        if (!overridden && !ownlog && !(haslc == false && s.rfind("LC_ALL=", 0) == 0)) envs.push_back(s);
    }
    if (!haslc) envs.push_back("LC_ALL=C.UTF-8");
    for (const std::string& e : env) envs.push_back(e);
    return envs;
}

// Pointers into strings, ended by a null, as execve takes them.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// What execve needs, made before the fork.
struct commandline {
    commandline(const std::string& exe, const std::vector<std::string>& args, const std::vector<std::string>& env)
        : words{exe}, envs(environment(env)) {
        words.insert(words.end(), args.begin(), args.end());
        // The pointers are taken only once words is complete, since a later insert could move the
        // strings and leave argv dangling. For the same reason words and envs must not change
        // after construction.
        argv = pointers(words);
        envp = pointers(envs);
    }
    // In the child: runs the program in cwd.
    [[noreturn]] void exec(const std::string& cwd) {
        // _exit skips the exit handlers and buffered output that the child inherited from the
        // test. The test sees status 126 for a directory that cannot be entered and 127 for a
        // program that cannot be executed.
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execve(words[0].c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    std::vector<std::string> words, envs;
    std::vector<char*> argv, envp;
};

}  // namespace

ran runprog(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
            const std::string& input, const std::vector<std::string>& env) {
    int inp[2], outp[2], errp[2];
    if (::pipe(inp) || ::pipe(outp) || ::pipe(errp)) throw std::runtime_error("pipe failed");

    commandline command(exe, args, env);
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(inp[0], 0);
        ::dup2(outp[1], 1);
        ::dup2(errp[1], 2);
        // The child's copy of inp[1] has to go: while it held a write end itself, its standard
        // input would never come to an end.
        for (int fd : {inp[0], inp[1], outp[0], outp[1], errp[0], errp[1]}) ::close(fd);
        command.exec(cwd);
    }
    ::close(inp[0]);
    ::close(outp[1]);
    ::close(errp[1]);
    ::signal(SIGPIPE, SIG_IGN);

    ran r;
    std::size_t fed = 0;
    int infd = inp[1];
    if (input.empty()) {
        ::close(infd);
        infd = -1;
    }
    bool outopen = true, erropen = true;
    // Only the two outputs decide when this ends; input not yet fed by then is dropped.
    while (outopen || erropen) {
        pollfd fds[3];
        int n = 0;
        if (outopen) fds[n++] = {outp[0], POLLIN, 0};
        if (erropen) fds[n++] = {errp[0], POLLIN, 0};
        if (infd >= 0) fds[n++] = {infd, POLLOUT, 0};
        // After EINTR the revents fields are still zero, so the pass below does nothing and poll
        // is called again.
        if (::poll(fds, static_cast<nfds_t>(n), -1) < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == infd) {
                ssize_t w = ::write(infd, input.data() + fed, input.size() - fed);
                if (w > 0) fed += static_cast<std::size_t>(w);
                // With SIGPIPE ignored, writing to a program that has closed its input returns -1
                // instead of killing the test, and feeding simply stops.
                if (w < 0 || fed == input.size()) {
                    ::close(infd);
                    infd = -1;
                }
                continue;
            }
            char buf[4096];
            ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            bool isout = fds[i].fd == outp[0];
            if (got <= 0) {
                ::close(fds[i].fd);
                (isout ? outopen : erropen) = false;
            } else {
                (isout ? r.out : r.err).append(buf, static_cast<std::size_t>(got));
            }
        }
    }
    if (infd >= 0) ::close(infd);
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
    // A program ended by a signal has no exit status and is reported as -1.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.rawout = r.out;
    return r;
}

background::background(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
                       const std::string& output, const std::vector<std::string>& env) {
    commandline command(exe, args, env);
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int in = ::open("/dev/null", O_RDONLY);
        // O_APPEND keeps what the file already holds, so successive programs can share one output
        // file.
        int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (in < 0 || out < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::close(in);
        ::close(out);
        // A group of its own, so that stopping it reaches whatever it started.
        ::setpgid(0, 0);
        command.exec(cwd);
    }
    ::setpgid(pid, pid);
    // Parent and child both set the group, so it exists whichever of them runs first, and stop()
    // can signal it as -pid_.
    pid_ = pid;
}

background::~background() { stop(); }

// Returns true once the program is gone. waitpid gives 0 only in the non-blocking case, while it
// still runs. Clearing pid_ keeps later calls from waiting for or signalling a number the system
// may have handed to another process.
bool background::reap(bool block) {
    if (pid_ <= 0) return true;
    int st = 0;
    pid_t r;
    while ((r = ::waitpid(pid_, &st, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {}
    if (r == 0) return false;
    if (r == pid_) status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    pid_ = -1;
    return true;
}

// Checks before each 20 ms sleep, so wait(0) is a single check. wait(50) looks at 0, 20, 40 and 60
// ms and then gives up.
bool background::wait(int ms) {
    for (int waited = 0; !reap(false); waited += 20) {
        if (waited >= ms) return false;
        ::usleep(20 * 1000);
    }
    return true;
}

// Finding the program ended also collects its status, so status() is valid as soon as this returns
// false.
bool background::running() { return !reap(false); }

void background::stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    // SIGKILL cannot be caught or ignored, so after it a blocking reap is in order.
    if (!wait(5000)) {
        ::kill(-pid_, SIGKILL);
        reap(true);
    }
}

}  // namespace qp::test
