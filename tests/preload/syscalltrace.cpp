// A library preloaded into a program under test (LD_PRELOAD) that sees the
// calls the platform layer makes to the C library below os::Disk and
// os::Stream, where no test disk reaches: it notes them in a trace and,
// where asked, makes one of them fail or changes the disk under it.
// Linux only: it names descriptors through /proc/self/fd.
//
// QPST_TRACE=<file>: each call is one line of the file, its fields
// separated by tabs, paths absolute as the system resolves them:
//   open  <path> <fd>       an open that succeeded (made: it made the file)
//   made  <path> <fd>
//   write <path>            a write or a cut of a regular file
//   fsync <path>            fsync or fdatasync, of a file or a directory
//   close <path>            the close of a regular file
//   place <from> <to>       rename, renameat2 or link
//   remove <path>
//   lock  <path>            flock
//   disturbed <path>        the name changed as QPST_TRACE_ATLOCK asks
// QPST_TRACE_FAILCLOSE=<path>: every close of the regular file at path
// closes it and then reports EIO; a path that ends with '*' stands for
// every path that begins with what comes before it.
// QPST_TRACE_FAILFSYNC=<path>: so for every fsync and fdatasync, of a file
// or a directory, which then report EIO without syncing.
// QPST_TRACE_ATLOCK=unlink:<path> or replace:<path>: just before the first
// flock of the file at path (or, where path ends with '*', of the first
// file whose path begins with what comes before it), the name is removed,
// or another file is renamed over it, as another program would between an
// open and its lock.
// QPST_TRACE_NORENAMEAT2=1: renameat2 refuses with EINVAL, as where the
// system or the file system cannot rename without replacing.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Plain data only: start() may run before any constructor of this file.
int tracefd = -1;
const char* failclose = nullptr;
const char* failfsync = nullptr;
char atlock[16];            // "unlink" or "replace"
char atlockpath[PATH_MAX];  // the file it is for
bool atlockdone = false;
bool norenameat2 = false;

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// The trace file on a descriptor far above the standard ones, so that a
// program started with them closed finds them closed all the same.
__attribute__((constructor)) void start() {
    if (const char* path = std::getenv("QPST_TRACE")) {
        const int fd =
            static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
        if (fd >= 0) {
            tracefd = ::fcntl(fd, F_DUPFD_CLOEXEC, 500);
            ::syscall(SYS_close, fd);
        }
    }
    failclose = std::getenv("QPST_TRACE_FAILCLOSE");
    failfsync = std::getenv("QPST_TRACE_FAILFSYNC");
    norenameat2 = std::getenv("QPST_TRACE_NORENAMEAT2") != nullptr;
    if (const char* a = std::getenv("QPST_TRACE_ATLOCK")) {
        const char* colon = std::strchr(a, ':');
        const auto mode = static_cast<std::size_t>(colon ? colon - a : 0);
        if (colon && mode < sizeof atlock && std::strlen(colon + 1) < sizeof atlockpath) {
            std::memcpy(atlock, a, mode);
            atlock[mode] = '\0';
            std::strcpy(atlockpath, colon + 1);
        }
    }
}

void note(const char* kind, const std::string& a, const std::string& b = "") {
    if (tracefd < 0) return;
    std::string line = std::string(kind) + "\t" + a;
    if (!b.empty()) line += "\t" + b;
    line += "\n";
    const int saved = errno;
    ::syscall(SYS_write, tracefd, line.data(), line.size());
    errno = saved;
}

std::string pathof(int fd) {
    char link[64], buf[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

bool regular(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// A path as an absolute one: its directory resolved, its last part kept.
std::string absolute(const char* path) {
    std::string p = path;
    const auto slash = p.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    char buf[PATH_MAX];
    if (::realpath(dir.c_str(), buf)) dir = buf;
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// Whether path is what a QPST_TRACE_FAIL variable names.
bool named(const char* wanted, const std::string& path) {
    if (!wanted || !*wanted) return false;
    const std::size_t n = std::strlen(wanted);
    if (wanted[n - 1] == '*') return path.compare(0, n - 1, wanted, n - 1) == 0;
    return path == wanted;
}

int opened(int fd, bool existed) {
    if (fd >= 0) {
        const int saved = errno;
        note(existed ? "open" : "made", pathof(fd), std::to_string(fd));
        errno = saved;
    }
    return fd;
}

bool exists(const char* path) {
    struct stat st {};
    return ::lstat(path, &st) == 0;
}

int openwith(const char* name, const char* path, int flags, mode_t mode) {
    using openf = int (*)(const char*, int, ...);
    static openf o = real<openf>(name);
    const bool existed = !(flags & O_CREAT) || exists(path);
    return opened(o(path, flags, mode), existed);
}

// The mode an open passes where it may make a file.
mode_t modeof(int flags, va_list ap) {
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) return static_cast<mode_t>(va_arg(ap, int));
    return 0;
}

// fsync or fdatasync, failed where QPST_TRACE_FAILFSYNC names the file.
int synced(int (*f)(int), int fd) {
    const std::string path = pathof(fd);
    if (named(failfsync, path)) {
        errno = EIO;
        return -1;
    }
    const int r = f(fd);
    if (r == 0) note("fsync", path);
    return r;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeof(flags, ap);
    va_end(ap);
    return openwith("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeof(flags, ap);
    va_end(ap);
    return openwith("open64", path, flags, mode);
}

int close(int fd) {
    static auto c = real<int (*)(int)>("close");
    if (fd == tracefd) {
        errno = EBADF;
        return -1;
    }
    const bool file = regular(fd);
    const std::string path = file ? pathof(fd) : std::string();
    if (file) note("close", path);
    const int r = c(fd);
    if (r == 0 && file && named(failclose, path)) {
        errno = EIO;
        return -1;
    }
    return r;
}

int fsync(int fd) {
    static auto f = real<int (*)(int)>("fsync");
    return synced(f, fd);
}

int fdatasync(int fd) {
    static auto f = real<int (*)(int)>("fdatasync");
    return synced(f, fd);
}

ssize_t write(int fd, const void* buf, size_t n) {
    static auto w = real<ssize_t (*)(int, const void*, size_t)>("write");
    if (fd != tracefd && regular(fd)) note("write", pathof(fd));
    return w(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
    static auto w = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    if (regular(fd)) note("write", pathof(fd));
    return w(fd, buf, n, at);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t at) {
    static auto w = real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    if (regular(fd)) note("write", pathof(fd));
    return w(fd, buf, n, at);
}

int ftruncate(int fd, off_t length) noexcept {
    static auto t = real<int (*)(int, off_t)>("ftruncate");
    if (regular(fd)) note("write", pathof(fd));
    return t(fd, length);
}

int rename(const char* from, const char* to) noexcept {
    static auto r = real<int (*)(const char*, const char*)>("rename");
    const std::string a = absolute(from), b = absolute(to);
    const int res = r(from, to);
    if (res == 0) note("place", a, b);
    return res;
}

int renameat2(int fromdir, const char* from, int todir, const char* to, unsigned int flags) noexcept {
    static auto r = real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    if (norenameat2) {
        errno = EINVAL;
        return -1;
    }
    const std::string a = absolute(from), b = absolute(to);
    const int res = r(fromdir, from, todir, to, flags);
    if (res == 0) note("place", fromdir == AT_FDCWD ? a : from, todir == AT_FDCWD ? b : to);
    return res;
}

int link(const char* from, const char* to) noexcept {
    static auto l = real<int (*)(const char*, const char*)>("link");
    const std::string a = absolute(from), b = absolute(to);
    const int res = l(from, to);
    if (res == 0) note("place", a, b);
    return res;
}

int unlink(const char* path) noexcept {
    static auto u = real<int (*)(const char*)>("unlink");
    const std::string a = absolute(path);
    const int res = u(path);
    if (res == 0) note("remove", a);
    return res;
}

int flock(int fd, int op) noexcept {
    static auto f = real<int (*)(int, int)>("flock");
    if (atlock[0] && !atlockdone) {
        const std::string path = pathof(fd);
        if (named(atlockpath, path)) {
            atlockdone = true;
            long done = -1;
            if (std::strcmp(atlock, "unlink") == 0) {
                done = ::syscall(SYS_unlinkat, AT_FDCWD, path.c_str(), 0);
            } else {
                const std::string other = path + ".other";
                const int o = static_cast<int>(
                    ::syscall(SYS_openat, AT_FDCWD, other.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
                if (o >= 0) ::syscall(SYS_close, o);
                done = ::syscall(SYS_renameat, AT_FDCWD, other.c_str(), AT_FDCWD, path.c_str());
            }
            if (done == 0) note("disturbed", path);
        }
    }
    const int r = f(fd, op);
    note("lock", pathof(fd));
    return r;
}

}  // extern "C"
