// POSIX implementation of the platform layer: Linux, the BSDs, macOS.
//
// The file is divided into these parts, in this order; each begins with a
// line "==== N. ...":
//
//   1. Failures: the system's reason for a failure, in words, and its kind,
//      both from the error code.
//   2. Byte streams: Stream on a file descriptor, every call retried after
//      EINTR and carried on after a short read or write; record locks of
//      a range of its bytes (fcntl).
//   3. Opening files: the plain opens, and the checks for shared directories
//      (no link followed, no FIFO waited on, a regular file or a refusal that
//      says what the name is, the name still the file that was opened).
//   4. Locks and holds: flock on an open file, for createheld and hold.
//   5. Directory listing: every entry of a directory, with its type.
//   6. The disk: Disk, from opening to renaming and syncing directories.
//   7. The console: colours through ANSI sequences, the locale's character
//      set, standard input.
//   8. The clock: the time, and local time and its offset as the C
//      library's zone (TZ, else the system's) has them at a date.
//   9. The environment and the host system: hostsystem() and the process id.
//  10. Stop requests: SIGINT, SIGTERM and SIGHUP, the sections in which they
//      wait (the grace's alarm blocked, a later request held by the
//      handler), and the grace from the first one.
//  11. Standard streams and random numbers: guardstdio, getrandom.
//  12. Paths: separators, joining, the current directory, full paths.
//  13. Users and owners: names for a remedy, and refusals for want of rights;
//      the failure a test double reports for a kind.
//
// What both platforms do alike, with nothing but the C++ library, is in
// os_shared.cpp; names matched the DOS way are in names.cpp.
#include "platform/os.h"
#include "platform/names.h"
#include "platform/os_shared.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>
#include <thread>

#include <csignal>

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <pwd.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qp::os {

// ==== 1. Failures =============================================================

namespace {

std::string errtext(int err) { return std::strerror(err); }

// The kind of a failure, from the system's code.
fault kindof(int err) {
    switch (err) {
    case ENOENT: return fault::missing;
    case EACCES:
    case EPERM: return fault::refused;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
        return fault::busy;
    case EEXIST: return fault::exists;
    case ENOSPC:
    case EDQUOT: return fault::full;
    default: return fault::other;
    }
}

// The failure of a system call that set err: its kind and its words.
failure failed(int err) { return {kindof(err), errtext(err)}; }

// ==== 2. Byte streams =========================================================

class PosixStream final : public Stream {
  public:
    explicit PosixStream(int fd) : fd_(fd) {}
    int descriptor() const { return fd_; }
    ~PosixStream() override {
        if (fd_ >= 0) ::close(fd_);
    }

    std::size_t read(void* buf, std::size_t n) override {
        return readall(buf, n, [this](char* p, std::size_t left, std::size_t) { return ::read(fd_, p, left); });
    }

    std::size_t readat(std::int64_t offset, void* buf, std::size_t n) override {
        return readall(buf, n, [this, offset](char* p, std::size_t left, std::size_t done) {
            return ::pread(fd_, p, left, static_cast<off_t>(offset) + static_cast<off_t>(done));
        });
    }

    bool write(const void* buf, std::size_t n) override {
        return writeall(buf, n, [this](const char* p, std::size_t left, std::size_t) { return ::write(fd_, p, left); });
    }

    bool writeat(std::int64_t offset, const void* buf, std::size_t n) override {
        return writeall(buf, n, [this, offset](const char* p, std::size_t left, std::size_t done) {
            return ::pwrite(fd_, p, left, static_cast<off_t>(offset) + static_cast<off_t>(done));
        });
    }

    bool seek(std::int64_t offset) override {
        if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(-1)) return true;
        err_ = errno;
        return false;
    }

    bool sync() override {
        // A terminal or a pipe (a log on /dev/stderr) cannot be synced and
        // need not be.
        if (::fsync(fd_) == 0 || errno == EINVAL) return true;
        err_ = errno;
        return false;
    }

    void startsync() override {
#if defined(__linux__)
        ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    }

    std::int64_t size() override {
        struct stat st {};
        if (::fstat(fd_, &st) == 0) return static_cast<std::int64_t>(st.st_size);
        err_ = errno;
        return -1;
    }

    bool truncate(std::int64_t length) override {
        int r;
        do {
            r = ::ftruncate(fd_, static_cast<off_t>(length));
        } while (r != 0 && errno == EINTR);
        if (r == 0) return true;
        err_ = errno;
        return false;
    }

    bool close() override {
        int fd = fd_;
        fd_ = -1;
        if (fd < 0) return true;
        if (::close(fd) == 0) return true;
        err_ = errno;
        return false;
    }

    std::int64_t modified() override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) {
            err_ = errno;
            return unknowntime;
        }
        // tv_nsec counts up from tv_sec, before 1970 too: the sum is rounded down.
        return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    }

    Lock lockbytes(std::int64_t offset, std::int64_t length) override { return setlock(F_WRLCK, offset, length); }
    void unlockbytes(std::int64_t offset, std::int64_t length) override { setlock(F_UNLCK, offset, length); }
    unsigned long lockholder(std::int64_t offset, std::int64_t length) override {
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = static_cast<off_t>(offset);
        range.l_len = static_cast<off_t>(length);
        // F_GETLK names the process of a lock of a process, and gives -1 for
        // one of an open file description.
        if (::fcntl(fd_, F_GETLK, &range) != 0 || range.l_type == F_UNLCK || range.l_pid <= 0) return 0;
        return static_cast<unsigned long>(range.l_pid);
    }

    failure error() const override { return failed(err_); }
    bool readerror() const override { return readerr_; }

  private:
    // A record lock, as the fcntl locks of other programs see it.  Where
    // the kernel has locks of the open file (Linux since 3.15), the lock is
    // this stream's alone: another stream of the same file, in this process
    // too, is kept out, and the close of another one lets nothing go.
    // Elsewhere it is the process's, as os.h says.
    Lock setlock(short type, std::int64_t offset, std::int64_t length) {
        struct flock range {};
        range.l_type = type;
        range.l_whence = SEEK_SET;
        range.l_start = static_cast<off_t>(offset);
        range.l_len = static_cast<off_t>(length);
        int r;
#ifdef F_OFD_SETLK
        if (!processlocks_) {
            do r = ::fcntl(fd_, F_OFD_SETLK, &range);
            while (r != 0 && errno == EINTR);
            if (r == 0) return Lock::held;
            if (errno != EINVAL) return lockfailure(errno);
            processlocks_ = true;  // a kernel without them
        }
#endif
        do r = ::fcntl(fd_, F_SETLK, &range);
        while (r != 0 && errno == EINTR);
        if (r == 0) return Lock::held;
        return lockfailure(errno);
    }
    Lock lockfailure(int err) {
        err_ = err;
        if (err == EAGAIN || err == EACCES) return Lock::busy;
        // No lock manager (NFS without one), a file system that keeps no
        // locks.
        if (err == ENOLCK || err == EINVAL || err == EOPNOTSUPP || err == ENOTSUP || err == ENOSYS)
            return Lock::unsupported;
        return Lock::failed;
    }

    // Calls once(where, how many are left, how many are done) until every
    // byte has arrived, or the end of the file or an error.
    template <typename F>
    std::size_t readall(void* buf, std::size_t n, F once) {
        auto* p = static_cast<char*>(buf);
        std::size_t got = 0;
        readerr_ = false;
        while (got < n) {
            ssize_t r = once(p + got, n - got, got);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
                err_ = errno;
                readerr_ = true;
                break;
            }
            if (r == 0) break;
            got += static_cast<std::size_t>(r);
        }
        return got;
    }

    // Calls once(bytes, how many are left, how many are done) until every
    // byte is written.
    template <typename F>
    bool writeall(const void* buf, std::size_t n, F once) {
        const auto* p = static_cast<const char*>(buf);
        std::size_t put = 0;
        while (put < n) {
            ssize_t r = once(p + put, n - put, put);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
                err_ = errno;
                return false;
            }
            if (r == 0) {
                err_ = ENOSPC;
                return false;
            }
            put += static_cast<std::size_t>(r);
        }
        return true;
    }

    int fd_;
    int err_ = 0;
    bool readerr_ = false;
    bool processlocks_ = false;  // the locks are the process's
};

// ==== 3. Opening files ========================================================

// A path as the system's calls take it: an empty one is the current
// directory.
const char* syspath(const std::string& path) { return path.empty() ? "." : path.c_str(); }

std::unique_ptr<Stream> openfd(const std::string& path, int flags, failure& why) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);  // the umask decides
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        why = failed(errno);
        return nullptr;
    }
    // A directory opens for reading on POSIX; as a data file it is useless.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        why = failed(EISDIR);
        return nullptr;
    }
    return std::make_unique<PosixStream>(fd);
}

// A file that a run as root has just made is given the owner and group of
// its directory: the tosser, the mailer and the board, which run as the
// users the directory belongs to, must be able to change it (mark it Sent,
// remove it, write the base).  Only a file the run made itself (O_EXCL), so
// that no name another user put in a shared directory can turn this into
// the chown of another file.
void givetodirectoryowner(int fd, const std::string& path) {
    if (::geteuid() != 0) return;
    struct stat dir {};
    if (::stat(syspath(dirof(path)), &dir) != 0 || (dir.st_uid == 0 && dir.st_gid == 0)) return;
    // A file that cannot be given away stays root's: the run's own work
    // does not depend on it.
    if (::fchown(fd, dir.st_uid, dir.st_gid) != 0) return;
}

// The descriptor of a stream made by openfd.
int descriptorof(const std::unique_ptr<Stream>& s) { return static_cast<const PosixStream&>(*s).descriptor(); }

std::string kindname(mode_t mode) {
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "something else";
}

failure notregular(mode_t mode) {
    if (S_ISLNK(mode)) return {fault::notafile, "it is a symbolic link, which is not followed"};
    return {fault::notafile, "it is " + kindname(mode) + ", not a regular file"};
}

// Why an open without following links failed: what the name is, where it
// is no regular file, else the system's reason.
failure refusal(const std::string& path, int err) {
    struct stat st {};
    if (err != ENOENT && ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return notregular(st.st_mode);
    return failed(err);
}

// Checks that fd, opened with O_NONBLOCK, is a regular file and makes its
// reads and writes wait again; else closes it and sets why.
bool keepregular(int& fd, failure& why) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        why = failed(errno);
    } else if (!S_ISREG(st.st_mode)) {
        why = notregular(st.st_mode);
    } else {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags != -1 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) return true;
        why = failed(errno);
    }
    ::close(fd);
    fd = -1;
    return false;
}

// Whether fd is still the file that path names: a file removed, or removed
// and made anew, since it was opened is not.
bool stillnamed(int fd, const std::string& path) {
    struct stat byfd {
    }, byname{};
    return ::fstat(fd, &byfd) == 0 && ::stat(path.c_str(), &byname) == 0 && byfd.st_dev == byname.st_dev &&
           byfd.st_ino == byname.st_ino;
}

// ==== 4. Locks and holds ======================================================

// An exclusive flock on fd: advisory, so it never stops another program
// from reading or writing the file, and held by the open file, so that it
// goes with the last descriptor of it, at the latest when the process ends.
// Linux's NFS client turns it into a lock the server holds for every host,
// which wants the file open for writing.
bool lockfd(int fd, bool wait, int& err) {
    int r;
    do r = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    while (r != 0 && errno == EINTR);
    err = r == 0 ? 0 : errno;
    return r == 0;
}

// Opens a file to lock it: for writing where it may be, as an NFS lock
// needs; else for reading, which a local lock is content with.
int openforlock(const std::string& path, int flags) {
    int fd;
    do fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == EACCES) {
        do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags, 0666);
        while (fd < 0 && errno == EINTR);
    }
    return fd;
}

// The file stays when it is let go: its holder line is cleared, while it is
// still locked, and the lock goes with the descriptor.  Making and removing
// the file on every run would cost each run more than reading a large
// base: ext4 allocates and frees an inode and writes its directory block
// each time.  Only the lock says that a run holds the file; the line is a
// courtesy to the runs that find it busy.  A file that is no longer the
// one named (removed by hand, or by an earlier version's run, which
// removed it at its end) is left as it is.
class PosixHeld final : public Held {
  public:
    explicit PosixHeld(int fd) : fd_(fd) {}
    ~PosixHeld() override {
        struct stat st {};
        // A file that cannot be cut keeps the line: only the lock counts.
        if (::fstat(fd_, &st) == 0 && st.st_size != 0 && ::ftruncate(fd_, 0) != 0) {}
        ::close(fd_);
    }

  private:
    int fd_;
};

// The content of a lock file just held, written over whatever a killed
// holder left, through the held descriptor.  Where the file could only be
// opened for reading, or the write fails, it is held all the same.  The
// line is written from the start and the file cut to its end only where
// more was left behind it, never cut to nothing first: ext4 takes a file
// cut to nothing and written again for one being replaced, and writes its
// block out at the close, which would cost every run more than its scan
// of the base.  The file a run let go is empty, so that this is one write.
void sayholder(int fd, std::string_view content) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::pwrite(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
    if (st.st_size > static_cast<off_t>(content.size()) && ::ftruncate(fd, static_cast<off_t>(content.size())) != 0) {}
}

// Tries the open-and-lock of an existing or new file a bounded number of
// times: each failed try is a file that someone removed or replaced between
// the two steps, which should not recur for long.
constexpr int locktries = 20;

// ==== 5. Directory listing ====================================================

// Runs f(name, type) for every entry of dir but "." and ".." (type: the
// entry's d_type, DT_UNKNOWN where the file system does not tell); false
// with why set when the directory cannot be read.
template <typename F>
bool eachname(const std::string& dir, F f, failure& why) {
    DIR* d = ::opendir(syspath(dir));
    if (!d) {
        why = failed(errno);
        return false;
    }
    for (;;) {
        errno = 0;
        dirent* e = ::readdir(d);
        if (!e) break;
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        f(name, e->d_type);
    }
    const int err = errno;
    ::closedir(d);
    if (err == 0) return true;
    why = failed(err);
    return false;
}

template <typename F>
void eachname(const std::string& dir, F f) {
    failure why;
    eachname(
        dir, [&](std::string_view name, unsigned char) { f(name); }, why);
}

// ==== 6. The disk =============================================================

// How many files syncall() syncs at once: past sixteen, a disk gains little.
constexpr std::size_t syncthreads = 16;

class PosixDisk final : public Disk {
  public:
    std::unique_ptr<Stream> openread(const std::string& path, failure& why) override {
        return openfd(path, O_RDONLY, why);
    }
    std::unique_ptr<Stream> openupdate(const std::string& path, failure& why) override {
        return openfd(path, O_RDWR, why);
    }
    std::unique_ptr<Stream> createnew(const std::string& path, failure& why) override {
        std::unique_ptr<Stream> s = openfd(path, O_WRONLY | O_CREAT | O_EXCL, why);
        if (s) givetodirectoryowner(descriptorof(s), path);
        return s;
    }
    std::unique_ptr<Stream> openappend(const std::string& path, failure& why) override {
        // A file that is there is appended to as it is; one made here is
        // made by this run alone, and given its directory's owner.
        for (int tries = 0; tries < 3; ++tries) {
            if (std::unique_ptr<Stream> s = openfd(path, O_WRONLY | O_APPEND, why); s || why.kind != fault::missing)
                return s;
            std::unique_ptr<Stream> s = openfd(path, O_WRONLY | O_CREAT | O_EXCL | O_APPEND, why);
            if (s) {
                givetodirectoryowner(descriptorof(s), path);
                return s;
            }
            if (why.kind != fault::exists) return s;
        }
        return openfd(path, O_WRONLY | O_CREAT | O_APPEND, why);
    }
    std::unique_ptr<Stream> openshared(const std::string& path, bool writable, failure& why) override {
        int fd;
        do fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            why = refusal(path, errno);
            return nullptr;
        }
        if (!keepregular(fd, why)) return nullptr;
        return std::make_unique<PosixStream>(fd);
    }

    Kind kind(const std::string& path) override {
        struct stat st {};
        if (::stat(syspath(path), &st) == 0) return S_ISDIR(st.st_mode) ? Kind::directory : Kind::notdirectory;
        if (errno == ENOENT) return Kind::missing;
        return errno == ENOTDIR ? Kind::notdirectory : Kind::unknown;
    }

    std::optional<Identity> identify(const std::string& path) override {
        struct stat st {};
        if (::stat(syspath(path), &st) != 0) return std::nullopt;
        return Identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    }

    std::unique_ptr<Stream> createheld(const std::string& path, bool& exists, failure& why) override {
        exists = false;
        int fd;
        do fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            exists = errno == EEXIST;
            why = failed(errno);
            return nullptr;
        }
        givetodirectoryowner(fd, path);
        // Between the create and the lock a sweep may have locked and removed
        // the file: then the name is no longer ours.  The wait is only for a
        // sweep's short hold.  A file system without locks holds nothing,
        // but there no sweep can lock the file to remove it either.
        int err = 0;
        if (lockfd(fd, true, err) && !stillnamed(fd, path)) {
            ::close(fd);
            exists = true;
            why = failed(EEXIST);
            return nullptr;
        }
        return std::make_unique<PosixStream>(fd);
    }

    bool removeunheld(const std::string& path) override {
        int fd = openforlock(path, O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) return false;
        int err = 0;
        // Only a file that is still the one locked goes: one renamed into its
        // place by its writer stays.
        bool removed = lockfd(fd, false, err) && stillnamed(fd, path) && ::unlink(path.c_str()) == 0;
        ::close(fd);
        return removed;
    }

    std::unique_ptr<Held> hold(const std::string& path, std::string_view content, bool& busy, failure& why) override {
        busy = false;
        for (int tries = 0; tries < locktries; ++tries) {
            // The file that is there is taken as it is, which is the common
            // case, as every run leaves it; one made by this run is given its
            // directory's owner.
            int fd = openforlock(path, O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
            if (fd < 0 && errno == ENOENT) {
                fd = openforlock(path, O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
                if (fd < 0 && errno == EEXIST) continue;  // made meanwhile: take that one
                if (fd >= 0) givetodirectoryowner(fd, path);
            }
            if (fd < 0) {
                why = refusal(path, errno);
                return nullptr;
            }
            if (!keepregular(fd, why)) return nullptr;
            int err = 0;
            if (!lockfd(fd, false, err)) {
                ::close(fd);
                busy = err == EWOULDBLOCK;
                why = failed(err);
                return nullptr;
            }
            if (stillnamed(fd, path)) {
                sayholder(fd, content);
                return std::make_unique<PosixHeld>(fd);
            }
            ::close(fd);  // removed or replaced meanwhile: take the file that has the name now
        }
        why = failed(EAGAIN);
        return nullptr;
    }

    bool search(const std::string& dir, std::string_view pattern, std::vector<std::string>& found,
                failure& why) override {
        found.clear();
        return eachname(
            dir,
            [&](std::string_view name, unsigned char type) {
                if (name.front() == '.' || !wildmatch(pattern, name)) return;  // hidden
                // Not followed: a link is listed as what it is.
                struct stat st {};
                if (type == DT_DIR ||
                    (type == DT_UNKNOWN && ::lstat(joinpath(dir, name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
                    return;
                found.emplace_back(name);
            },
            why);
    }

    std::vector<std::string> names(const std::string& dir, std::string_view prefix) override {
        std::vector<std::string> found;
        eachname(dir, [&](std::string_view name) {
            if (name.substr(0, prefix.size()) == prefix) found.emplace_back(name);
        });
        return found;
    }

    std::string findname(const std::string& dir, const std::string& name) override {
        struct stat st {};
        if (::lstat(joinpath(dir, name).c_str(), &st) == 0) return name;
        std::string best;
        eachname(dir, [&](std::string_view cand) {
            if (sameignoringcase(cand, name) && (best.empty() || cand < best)) best = cand;
        });
        return best.empty() ? name : best;
    }

    Placed placenew(const std::string& from, const std::string& to, failure& why) override {
#ifdef RENAME_NOREPLACE
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Placed::done;
        if (errno == EEXIST) return Placed::exists;
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
            why = failed(errno);
            return Placed::failed;
        }
#endif
        // The system or the file system cannot rename without replacing: a
        // hard link fails on an existing name just the same.
        if (::link(from.c_str(), to.c_str()) != 0) {
            if (errno == EEXIST) return Placed::exists;
            why = failed(errno);
            return Placed::failed;
        }
        ::unlink(from.c_str());
        return Placed::done;
    }

    bool replace(const std::string& from, const std::string& to, failure& why) override {
        if (::rename(from.c_str(), to.c_str()) == 0) return true;
        why = failed(errno);
        return false;
    }

    bool remove(const std::string& path, failure& why) override {
        if (::unlink(path.c_str()) == 0) return true;
        why = failed(errno);
        return false;
    }

    bool syncdir(const std::string& dir, failure& why) override {
        int fd = ::open(syspath(dir), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            why = failed(errno);
            return false;
        }
        bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot
        if (!ok) why = failed(errno);
        ::close(fd);
        return ok;
    }

    // fsync waits for the disk; a few at once let it write the files
    // together (ext4 takes the syncs of one moment into one commit).  The
    // helpers start with the caller's signal mask: inside a section that
    // waits (stop requests, part 10) the grace's alarm stays blocked in them.
    bool syncall(const std::vector<Stream*>& streams, std::vector<bool>& synced) override {
        // Every file's writing started first, so that the syncs find it on
        // its way.
        for (Stream* s : streams) s->startsync();
        std::vector<char> held(streams.size(), 0);  // one byte each: the threads write apart
        std::atomic<std::size_t> next{0};
        auto syncsome = [&] {
            for (std::size_t i; (i = next++) < streams.size();) held[i] = streams[i]->sync() ? 1 : 0;
        };
        std::vector<std::thread> helpers;
        const std::size_t want = std::min<std::size_t>(syncthreads, streams.size());
        try {
            while (helpers.size() + 1 < want) helpers.emplace_back(syncsome);
        } catch (const std::system_error&) {
            // No more threads to be had: those there are do the rest.
        }
        syncsome();
        for (std::thread& t : helpers) t.join();
        synced.assign(held.begin(), held.end());
        return std::find(held.begin(), held.end(), 0) == held.end();
    }
};

// ==== 7. The console ==========================================================

// PC colour numbers to ANSI: the PC counts blue, green, cyan, red; ANSI
// counts red, green, yellow, blue.
constexpr int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

class PosixConsole final : public Console {
  public:
    PosixConsole() {
        if (std::setlocale(LC_CTYPE, "")) {
            const char* cs = nl_langinfo(CODESET);
            utf8_ = cs && std::strcmp(cs, "UTF-8") == 0;
        } else {
            // A locale that is not installed still names the character set
            // the terminal uses.
            utf8_ = namesutf8(requestedlocale());
        }
        const char* nc = std::getenv("NO_COLOR");
        const char* term = std::getenv("TERM");
        screen_ = ::isatty(STDOUT_FILENO) && !(nc && *nc) && !(term && std::strcmp(term, "dumb") == 0);
    }

    bool screen() const override { return screen_; }
    bool utf8() const override { return utf8_; }
    bool typed() const override { return ::isatty(STDIN_FILENO) != 0; }
    void clear() override { out("\x1b[0m\x1b[H\x1b[2J"); }
    void colour(int fg, int bg) override {
        std::string code = "\x1b[";
        code += std::to_string(fg >= 8 ? 90 + ansi[fg & 7] : 30 + ansi[fg & 7]);
        code += ';';
        code += std::to_string(40 + ansi[bg & 7]);
        code += 'm';
        out(code);
    }
    void plain() override { out("\x1b[0m"); }
    void out(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stdout); }
    void flush() override { std::fflush(stdout); }
    int in() override {
        int c = std::getchar();
        return c == EOF ? -1 : c;
    }

  private:
    bool utf8_ = false;
    bool screen_ = false;
};

// ==== 8. The clock ============================================================

class PosixClock final : public Clock {
  public:
    std::uint64_t millis() override {
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec / 1000000);
    }
    void pause(std::uint64_t ms) override {
        timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
    }
    // The second of millis(): time() reads a coarser clock, which can stand a
    // second behind it, and a date must not come before a serial's time.
    civiltime localnow() override {
        ::tzset();
        time_t now = static_cast<time_t>(millis() / 1000);
        tm local{};
        ::localtime_r(&now, &local);
        return civiltime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                         local.tm_hour,        local.tm_min,     local.tm_sec};
    }
    int utcoffset(const civiltime& when) override {
        ::tzset();
        tm local{};
        local.tm_year = when.year - 1900;
        local.tm_mon = when.month - 1;
        local.tm_mday = when.day;
        local.tm_hour = when.hour;
        local.tm_min = when.minute;
        local.tm_sec = when.second;
        local.tm_isdst = -1;  // whatever is in force at that date
        time_t at = ::mktime(&local);
        if (at == static_cast<time_t>(-1)) at = ::time(nullptr);  // out of the zone's range: now
        tm found{};
        if (!::localtime_r(&at, &found)) return 0;
        return static_cast<int>(found.tm_gmtoff / 60);
    }
};

// ==== 9. The environment and the host system ==================================

class PosixEnvironment final : public Environment {
  public:
    std::string var(const std::string& name) const override {
        const char* v = std::getenv(name.c_str());
        return v ? v : "";
    }
};

}  // namespace

// The same five lines stand in os_win.cpp, with that system's classes: each
// file builds the host system of its own, and only one is in a build.
System& hostsystem() {
    static PosixDisk disk;
    static PosixConsole con;
    static PosixClock clock;
    static PosixEnvironment env;
    static System sys{disk, con, clock, env};
    return sys;
}

unsigned long processid() { return static_cast<unsigned long>(::getpid()); }

bool runsasroot() { return ::geteuid() == 0; }

std::string processname(unsigned long id) {
    const std::string path = "/proc/" + std::to_string(id) + "/comm";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return "";
    char name[64];
    ssize_t n;
    do n = ::read(fd, name, sizeof name);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) return "";
    std::string text(name, static_cast<std::size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
    return text;
}

// ==== 10. Stop requests =======================================================

namespace {

const int stopsignals[] = {SIGINT, SIGTERM, SIGHUP};
volatile std::sig_atomic_t stopcame = 0;

sigset_t stopset() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : stopsignals) sigaddset(&set, sig);
    return set;
}

// How long a run has, after the first request, to stop by itself before
// the program ends: a call that blocks (a FIFO as the log, a pipe that
// nobody reads) must not keep the run, and the base's lock, for ever.
constexpr unsigned stopgraceseconds = 2;

// The grace is over: the program ends, which lets its locks go.  Never in a
// section that keeps requests waiting (the alarm waits with them).
extern "C" void ongraceover(int) {
    static const char text[] = "\nStopped on request: a call did not return, so the run ends here\n";
    // Only where it cannot block: standard error may be the very pipe that
    // nobody reads.
    pollfd err{STDERR_FILENO, POLLOUT, 0};
    if (::poll(&err, 1, 0) == 1 && (err.revents & POLLOUT)) {
        const ssize_t put = ::write(STDERR_FILENO, text, sizeof text - 1);
        (void)put;
    }
    ::_exit(3);  // the programs' status for a run that a stop request ended
}

// Sections open now, and the signal of a later request that came in one:
// it ends the program once the last section is over.
volatile std::sig_atomic_t sections = 0;
volatile std::sig_atomic_t endwaiting = 0;

// The signal's default action, the end of the program: at once, or as soon
// as the handler that calls this returns.
void endby(int sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
}

// The first request is noted and the grace begins, also inside a section:
// two seconds from the request, not from the section's end.  A later one
// ends the program at once, or at the end of the section it comes in.
extern "C" void onstop(int sig) {
    if (!stopcame) {
        stopcame = 1;
        ::alarm(stopgraceseconds);
        return;
    }
    if (sections > 0) {
        endwaiting = sig;
        return;
    }
    endby(sig);
}

// A section keeps the requests' handler running (so that the grace counts
// from the request) and holds back only what would end the program: the
// end of the grace, by blocking its alarm, and a later request, which the
// handler leaves waiting.
class PosixStops final : public Stops {
  public:
    bool requested() override { return stopcame != 0; }
    void defer() override {
        if (sections > 0) {
            sections = sections + 1;
            return;
        }
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGALRM);
        ::pthread_sigmask(SIG_BLOCK, &set, &before_);
        sections = 1;
    }
    void allow() override {
        if (sections == 0) return;
        sections = sections - 1;
        if (sections > 0) return;
        // A grace that ended meanwhile ends the program here.
        ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
        if (endwaiting) endby(endwaiting);
    }

  private:
    sigset_t before_{};
};

}  // namespace

Stops& hoststops() {
    static PosixStops stops;
    return stops;
}

void catchstops() {
    struct sigaction grace {};
    grace.sa_handler = ongraceover;
    sigemptyset(&grace.sa_mask);
    ::sigaction(SIGALRM, &grace, nullptr);
    struct sigaction act {};
    act.sa_handler = onstop;
    act.sa_mask = stopset();  // one handler at a time
    act.sa_flags = SA_RESTART;
    for (int sig : stopsignals) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        ::sigaction(sig, &act, nullptr);
    }
}

// ==== 11. Standard streams and random numbers =================================

bool guardstdio() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is fd itself, the ones below being open.
        int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (got < 0) got = ::open("/", O_RDONLY | O_DIRECTORY);  // no /dev: a place nothing is written to
        if (got < 0) return false;
        if (got != fd) {
            bool moved = ::dup2(got, fd) == fd;
            ::close(got);
            if (!moved) return false;
        }
    }
    return true;
}

std::uint64_t randomnumber() {
    std::uint64_t n = 0;
    if (::getrandom(&n, sizeof n, 0) == static_cast<ssize_t>(sizeof n)) return n;
    // No random source: names are created exclusively all the same.
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return fallbackrandom(static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u + static_cast<std::uint64_t>(ts.tv_nsec),
                          static_cast<std::uint64_t>(::getpid()));
}

// ==== 12. Paths ===============================================================

char pathsep() { return '/'; }

bool issep(char c) { return c == '/'; }

std::string joinpath(std::string_view dir, std::string_view name) {
    std::string path(dir);
    if (!path.empty() && !issep(path.back())) path += '/';
    path += name;
    return path;
}

std::string_view lastname(std::string_view path) {
    const auto cut = path.find_last_of('/');
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string dirof(std::string_view path) {
    auto cut = path.find_last_of('/');
    if (cut == std::string_view::npos) return "";
    if (cut == 0) return "/";
    return std::string(path.substr(0, cut));
}

std::string homedir(const Environment& env) { return env.var("HOME"); }

std::string currentdir() {
    std::string dir(256, '\0');
    while (!::getcwd(dir.data(), dir.size())) {
        if (errno != ERANGE || dir.size() > 65536) return ".";
        dir.resize(dir.size() * 2);
    }
    dir.resize(std::strlen(dir.c_str()));
    return dir;
}

std::string fullpath(std::string_view path) {
    if (!path.empty() && path.front() == '/') return std::string(path);
    const std::string here = currentdir();
    if (here == ".") return std::string(path);
    return path.empty() ? here : joinpath(here, path);
}

// ==== 13. Users and owners ====================================================

namespace {

std::string nameofuser(uid_t uid) {
    std::string buf(4096, '\0');
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name) return found->pw_name;
    return std::to_string(uid);
}

}  // namespace

std::string username() { return nameofuser(::geteuid()); }

std::string ownerof(const std::string& path) {
    struct stat st {};
    if (::stat(syspath(path), &st) != 0) return "";
    return nameofuser(st.st_uid);
}

std::size_t unwritable(const std::string& dir) {
    const char* d = syspath(dir);
    std::size_t n = ::access(d, W_OK) == 0 ? 0 : 1;
    DIR* listing = ::opendir(d);
    if (!listing) return n;
    while (const dirent* e = ::readdir(listing)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        if (::faccessat(::dirfd(listing), e->d_name, W_OK, 0) != 0) ++n;
    }
    ::closedir(listing);
    return n;
}

failure failureof(fault kind) {
    switch (kind) {
    case fault::missing: return failed(ENOENT);
    case fault::refused: return failed(EACCES);
    case fault::notafile: return notregular(S_IFIFO);
    case fault::busy: return failed(EWOULDBLOCK);
    case fault::exists: return failed(EEXIST);
    case fault::full: return failed(ENOSPC);
    case fault::limit: return {fault::limit, errtext(EFBIG)};
    case fault::other: break;
    }
    return failed(EIO);
}

}  // namespace qp::os
