// Windows implementation of the platform layer.
//
// The file is divided into these parts, in the order of os_posix.cpp; each
// begins with a line "==== N. ...":
//
//   1. Texts and error texts: CP437 bytes to UTF-16 and back, and the
//      system's reason for a failure in the words the POSIX build uses, and
//      its kind, both from the error code.
//   2. Byte streams: Stream on a file handle; writeat puts the file pointer
//      back, as a synchronous handle moves it; LockFileEx on a range.
//   3. Opening files: handles opened with the sharing a mailer and the board
//      need, and the checks for shared directories (no reparse point
//      followed, a regular file on a disk or a refusal that says what it is).
//   4. Locks and holds: a lock of one byte far past the data for
//      createheld, a lock file opened without sharing for hold.
//   5. Directory listing: every entry whose name has a CP437 spelling.
//   6. The disk: Disk; renames with write-through stand in for the
//      directory sync that Windows lacks.
//   7. The console: the console's own colours and code page, or plain text
//      with CR LF line ends where standard output is a pipe or a file.
//   8. The clock: GetLocalTime, and the offset of the zone of TZ or of
//      GetTimeZoneInformationForYear for the date asked about.
//   9. The environment and the host system: hostsystem() and the process id.
//  10. Stop requests: Ctrl-C, Ctrl-Break and the console's close, through a
//      control handler that waits for the sections to end.
//  11. Standard streams and random numbers: guardstdio, BCryptGenRandom.
//  12. Paths: both separators, drives, GetFullPathNameW.
//  13. Users and owners: GetUserNameW, DOMAIN\user of GetNamedSecurityInfoW;
//      the failure a test double reports for a kind.
//
// What both platforms do alike, with nothing but the C++ library, is in
// os_shared.cpp; names matched the DOS way are in names.cpp.
//
// Paths and names are bytes in CP437, the code page in which DOS-era boards
// and their configuration programs stored them; every call into the system
// converts them to UTF-16 and uses the wide-character API, so that a path in
// qpst.cfg names the same file whatever the machine's own code pages are.
#include "platform/os.h"
#include "platform/names.h"
#include "platform/os_shared.h"
#include "platform/tzrule.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <io.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <bcrypt.h>
#include <aclapi.h>
#include <sddl.h>

namespace qp::os {

// ==== 1. Texts and error texts ================================================

namespace {

constexpr UINT pathcodepage = 437;

std::wstring widen(std::string_view bytes, UINT codepage) {
    if (bytes.empty()) return {};
    const int n = static_cast<int>(bytes.size());
    int len = ::MultiByteToWideChar(codepage, 0, bytes.data(), n, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(len), L'\0');
    ::MultiByteToWideChar(codepage, 0, bytes.data(), n, wide.data(), len);
    return wide;
}

// The UTF-16 text in codepage; false when a character has no byte there.
bool narrow(std::wstring_view wide, UINT codepage, std::string& bytes) {
    bytes.clear();
    if (wide.empty()) return true;
    const int n = static_cast<int>(wide.size());
    BOOL lossy = FALSE;
    // UTF-8 takes neither flags nor a default character.  Elsewhere no
    // "best fit" either: a name must not come back as another file's ("A" for "Ā").
    const bool utf8 = codepage == CP_UTF8;
    BOOL* lossp = utf8 ? nullptr : &lossy;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    int len = ::WideCharToMultiByte(codepage, flags, wide.data(), n, nullptr, 0, nullptr, lossp);
    bytes.assign(static_cast<std::size_t>(len), '\0');
    ::WideCharToMultiByte(codepage, flags, wide.data(), n, bytes.data(), len, nullptr, lossp);
    return !lossy;
}

std::wstring widepath(std::string_view path) {
    return widen(path.empty() ? std::string_view(".") : path, pathcodepage);
}

bool isdirectory(const std::wstring& path) {
    DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// What each of the system's codes means here: the kind a remedy is chosen
// by, and the reason in the words the POSIX build uses where the two
// systems mean the same, so that a sysop reads the same message on both.
struct errormeaning {
    DWORD code;
    fault kind;
    const char* text;
};
constexpr errormeaning errormeanings[] = {
    {ERROR_FILE_NOT_FOUND, fault::missing, "No such file or directory"},
    {ERROR_PATH_NOT_FOUND, fault::missing, "No such file or directory"},
    {ERROR_INVALID_DRIVE, fault::missing, "No such file or directory"},
    {ERROR_BAD_NETPATH, fault::missing, "No such file or directory"},
    {ERROR_ACCESS_DENIED, fault::refused, "Permission denied"},
    {ERROR_SHARING_VIOLATION, fault::busy, "The file is in use by another program"},
    {ERROR_LOCK_VIOLATION, fault::busy, "Part of the file is locked by another program"},
    {ERROR_HANDLE_DISK_FULL, fault::full, "No space left on device"},
    {ERROR_DISK_FULL, fault::full, "No space left on device"},
    {ERROR_FILE_EXISTS, fault::exists, "File exists"},
    {ERROR_ALREADY_EXISTS, fault::exists, "File exists"},
    {ERROR_WRITE_PROTECT, fault::other, "Read-only file system"},
    {ERROR_NOT_READY, fault::other, "The drive is not ready"},
    {ERROR_INVALID_NAME, fault::other, "Invalid file name"},
    {ERROR_BAD_PATHNAME, fault::other, "Invalid file name"},
    {ERROR_DIRECTORY, fault::other, "Invalid file name"},
    {ERROR_FILENAME_EXCED_RANGE, fault::other, "File name too long"},
    {ERROR_TOO_MANY_OPEN_FILES, fault::other, "Too many open files"},
    {ERROR_CRC, fault::other, "Input/output error"},
    {ERROR_READ_FAULT, fault::other, "Input/output error"},
    {ERROR_WRITE_FAULT, fault::other, "Input/output error"},
    {ERROR_GEN_FAILURE, fault::other, "Input/output error"},
    {ERROR_SECTOR_NOT_FOUND, fault::other, "Input/output error"},
    {ERROR_NOT_ENOUGH_MEMORY, fault::other, "Cannot allocate memory"},
    {ERROR_OUTOFMEMORY, fault::other, "Cannot allocate memory"},
};

// The failure of a system call that set err: its kind and its words, both
// from the one table; a code it lacks is of no kind a remedy knows.
failure failed(DWORD err) {
    for (const errormeaning& m : errormeanings)
        if (m.code == err) return {m.kind, m.text};
    return {fault::other, "Windows error " + std::to_string(err)};
}

// ==== 2. Byte streams =========================================================

class WinStream final : public Stream {
  public:
    explicit WinStream(HANDLE h) : h_(h) {}
    ~WinStream() override {
        if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    }

    std::size_t read(void* buf, std::size_t n) override {
        auto* p = static_cast<char*>(buf);
        std::size_t got = 0;
        readerr_ = false;
        while (got < n) {
            DWORD chunk = static_cast<DWORD>(n - got > 0x40000000u ? 0x40000000u : n - got);
            DWORD r = 0;
            if (!::ReadFile(h_, p + got, chunk, &r, nullptr)) {
                err_ = ::GetLastError();
                readerr_ = true;
                break;
            }
            if (r == 0) break;
            got += r;
        }
        return got;
    }

    std::size_t readat(std::int64_t offset, void* buf, std::size_t n) override {
        // As writeat: the file pointer a read at an offset moves is put back.
        LARGE_INTEGER none{}, here{};
        readerr_ = false;
        if (!::SetFilePointerEx(h_, none, &here, FILE_CURRENT)) {
            err_ = ::GetLastError();
            readerr_ = true;
            return 0;
        }
        auto* p = static_cast<char*>(buf);
        std::size_t got = 0;
        while (got < n) {
            DWORD chunk = static_cast<DWORD>(n - got > 0x40000000u ? 0x40000000u : n - got);
            DWORD r = 0;
            OVERLAPPED where = range(offset + static_cast<std::int64_t>(got));
            if (!::ReadFile(h_, p + got, chunk, &r, &where)) {
                err_ = ::GetLastError();
                if (err_ != ERROR_HANDLE_EOF) readerr_ = true;
                break;
            }
            if (r == 0) break;
            got += r;
        }
        if (!::SetFilePointerEx(h_, here, nullptr, FILE_BEGIN) && !readerr_) {
            err_ = ::GetLastError();
            readerr_ = true;
        }
        return got;
    }

    bool write(const void* buf, std::size_t n) override { return writeall(buf, n, nullptr); }

    bool writeat(std::int64_t offset, const void* buf, std::size_t n) override {
        // A write at an offset moves the file pointer of a synchronous
        // handle: it is put back where read and write left it.
        LARGE_INTEGER none{}, here{};
        if (!::SetFilePointerEx(h_, none, &here, FILE_CURRENT)) {
            err_ = ::GetLastError();
            return false;
        }
        bool ok = writeall(buf, n, &offset);
        if (!::SetFilePointerEx(h_, here, nullptr, FILE_BEGIN) && ok) {
            err_ = ::GetLastError();
            ok = false;
        }
        return ok;
    }

    bool seek(std::int64_t offset) override {
        LARGE_INTEGER li;
        li.QuadPart = offset;
        if (::SetFilePointerEx(h_, li, nullptr, FILE_BEGIN)) return true;
        err_ = ::GetLastError();
        return false;
    }

    bool sync() override {
        // A console or a pipe (a log on standard error) cannot be synced and
        // need not be; a pipe would even wait for its reader.
        if (::GetFileType(h_) != FILE_TYPE_DISK) return true;
        if (::FlushFileBuffers(h_)) return true;
        err_ = ::GetLastError();
        return false;
    }

    std::int64_t size() override {
        LARGE_INTEGER n;
        if (::GetFileSizeEx(h_, &n)) return n.QuadPart;
        err_ = ::GetLastError();
        return -1;
    }

    bool truncate(std::int64_t length) override {
        LARGE_INTEGER at;
        at.QuadPart = length;
        if (::SetFilePointerEx(h_, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(h_)) return true;
        err_ = ::GetLastError();
        return false;
    }

    bool close() override {
        HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        if (h == INVALID_HANDLE_VALUE) return true;
        if (::CloseHandle(h)) return true;
        err_ = ::GetLastError();
        return false;
    }

    std::int64_t modified() override {
        FILETIME written{};
        if (!::GetFileTime(h_, nullptr, nullptr, &written)) {
            err_ = ::GetLastError();
            return unknowntime;
        }
        // 100 ns ticks since 1601 (below 2^63), rounded down to milliseconds
        // before 1970 as after it.
        const std::uint64_t ticks = (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
        constexpr std::int64_t from1601 = 116444736000000000;
        const std::int64_t since = static_cast<std::int64_t>(ticks & 0x7FFFFFFFFFFFFFFFu) - from1601;
        return since / 10000 - (since % 10000 < 0 ? 1 : 0);
    }

    // LockFileEx locks of the handle: another handle of the same file, in
    // this process too, is kept out.
    Lock lockbytes(std::int64_t offset, std::int64_t length) override {
        OVERLAPPED at = range(offset);
        const auto n = static_cast<std::uint64_t>(length);
        if (::LockFileEx(h_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                         static_cast<DWORD>(n & 0xFFFFFFFFu), static_cast<DWORD>(n >> 32), &at))
            return Lock::held;
        err_ = ::GetLastError();
        if (err_ == ERROR_LOCK_VIOLATION) return Lock::busy;
        if (err_ == ERROR_NOT_SUPPORTED || err_ == ERROR_INVALID_FUNCTION) return Lock::unsupported;
        return Lock::failed;
    }
    void unlockbytes(std::int64_t offset, std::int64_t length) override {
        OVERLAPPED at = range(offset);
        const auto n = static_cast<std::uint64_t>(length);
        ::UnlockFileEx(h_, 0, static_cast<DWORD>(n & 0xFFFFFFFFu), static_cast<DWORD>(n >> 32), &at);
    }

    failure error() const override { return failed(err_); }
    bool readerror() const override { return readerr_; }

  private:
    static OVERLAPPED range(std::int64_t offset) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
        return at;
    }

    // Writes every byte: at the file pointer, or from *at on.
    bool writeall(const void* buf, std::size_t n, const std::int64_t* at) {
        const auto* p = static_cast<const char*>(buf);
        std::size_t put = 0;
        while (put < n) {
            DWORD chunk = static_cast<DWORD>(n - put > 0x40000000u ? 0x40000000u : n - put);
            DWORD w = 0;
            OVERLAPPED where{};
            if (at) {
                const auto offset = static_cast<std::uint64_t>(*at) + put;
                where.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
                where.OffsetHigh = static_cast<DWORD>(offset >> 32);
            }
            if (!::WriteFile(h_, p + put, chunk, &w, at ? &where : nullptr)) {
                err_ = ::GetLastError();
                return false;
            }
            if (w == 0) {
                err_ = ERROR_DISK_FULL;
                return false;
            }
            put += w;
        }
        return true;
    }

    HANDLE h_;
    DWORD err_ = 0;
    bool readerr_ = false;
};

// ==== 3. Opening files ========================================================

// A path as the system's calls take it: an empty one is the current
// directory.
std::string syspath(const std::string& path) { return path.empty() ? "." : path; }

// Opens path; on failure returns INVALID_HANDLE_VALUE and sets err.
HANDLE openhandle(const std::string& path, DWORD access, DWORD disposition, DWORD& err) {
    const std::wstring wpath = widepath(path);
    // Others may read, write, rename and remove the file meanwhile, as they
    // may on POSIX: a tosser or the board keeps working while we do.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // A name that begins with a dot is one of our temporary files: hidden
    // here as well, where the dot hides nothing.
    const DWORD attrs =
        disposition == CREATE_NEW && lastname(path).starts_with('.') ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL;
    HANDLE h = ::CreateFileW(wpath.c_str(), access, share, nullptr, disposition, attrs, nullptr);
    err = h == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
    return h;
}

// Whether a file stands where path wants a directory: one of its leading
// parts, or all of it when it ends with a separator.
bool throughfile(std::string_view path) {
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && !issep(path[i])) continue;
        std::string_view part = path.substr(0, i);
        if (i == path.size() && !issep(path.back())) break;  // the path itself may be a file
        if (part.size() == 2 && part[1] == ':') continue;    // a drive
        const DWORD a = ::GetFileAttributesW(widen(part, pathcodepage).c_str());
        if (a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY)) return true;
    }
    return false;
}

// A failed open in the words of the POSIX build: Windows does not tell a
// directory or a file in the way from other refusals.
failure openerror(const std::string& path, DWORD err) {
    if (err == ERROR_ACCESS_DENIED && isdirectory(widepath(path))) return {fault::other, "Is a directory"};
    if ((err == ERROR_PATH_NOT_FOUND || err == ERROR_DIRECTORY || err == ERROR_INVALID_NAME) && throughfile(path))
        return {fault::other, "Not a directory"};
    return failed(err);
}

// Why a name is no regular file, from its attributes; none when it is one.
std::optional<failure> notregular(DWORD attrs) {
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT)
        return failure{fault::notafile, "it is a link (a reparse point), which is not followed"};
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return failure{fault::notafile, "it is a directory, not a regular file"};
    return std::nullopt;
}

const char* const notadisk = "it is a device or a pipe, not a regular file";

// What h is, where it is no regular file on a disk, or why that could not
// be learnt; none when it is one.
std::optional<failure> notregularhandle(HANDLE h) {
    if (::GetFileType(h) != FILE_TYPE_DISK) return failure{fault::notafile, notadisk};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) return failed(::GetLastError());
    return notregular(info.dwFileAttributes);
}

std::unique_ptr<Stream> openfile(const std::string& path, DWORD access, DWORD disposition, failure& why) {
    DWORD err = 0;
    HANDLE h = openhandle(path, access, disposition, err);
    if (h == INVALID_HANDLE_VALUE) {
        why = openerror(path, err);
        return nullptr;
    }
    return std::make_unique<WinStream>(h);
}

// ==== 4. Locks and holds ======================================================

// The hold of a file of createheld: an exclusive lock of one byte far past
// any end the file will have.  Locks on Windows are mandatory, so a lock on
// the data would stop the mailer reading it; this one stops only another
// lock of the same byte, which is all that removeunheld asks for.
bool lockhold(HANDLE h, bool wait) {
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFEu;
    at.OffsetHigh = 0x7FFFFFFFu;
    return ::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY), 0, 1, 0, &at);
}

bool deletepending(HANDLE h) {
    FILE_STANDARD_INFO info{};
    return ::GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info) && info.DeletePending;
}

// A lock file of hold: opened shared for reading only, so that the open
// handle is the lock, which goes when the handle closes, at the latest
// when the process ends.  The file stays when it is let go, its holder
// line cleared, for the next run to open as it is.
class WinHeld final : public Held {
  public:
    explicit WinHeld(HANDLE h) : h_(h) {}
    ~WinHeld() override {
        LARGE_INTEGER start{};
        if (::SetFilePointerEx(h_, start, nullptr, FILE_BEGIN)) ::SetEndOfFile(h_);
        ::CloseHandle(h_);
    }

  private:
    HANDLE h_;
};

// The content of a lock file just held, written over whatever was there;
// a write that fails leaves the file held all the same, the content being
// only a courtesy to the runs that find it busy.
void sayholder(HANDLE h, std::string_view content) {
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(h, start, nullptr, FILE_BEGIN) || !::SetEndOfFile(h)) return;
    DWORD written = 0;
    ::WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
}

// Tries a hold a bounded number of times: a lock file being removed by the
// run that held it (an earlier version removed it at its end) cannot be
// opened for a moment.
constexpr int holdtries = 20;

// ==== 5. Directory listing ====================================================

// Runs f(name, attributes) for every entry of dir but "." and ".." whose
// name has a spelling in CP437 (no other can be opened through this layer);
// false with why set when the directory cannot be listed.
template <typename F>
bool eachname(const std::string& dir, F f, failure& why) {
    const std::string where = syspath(dir);
    const std::wstring pattern = widen(joinpath(where, "*"), pathcodepage);
    WIN32_FIND_DATAW fd;
    HANDLE h = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_FILE_NOT_FOUND && isdirectory(widepath(where))) return true;  // nothing in it
        why = openerror(where, err);
        return false;
    }
    std::string name;
    do {
        if (!narrow(fd.cFileName, pathcodepage, name) || name == "." || name == "..") continue;
        f(std::string_view(name), fd.dwFileAttributes);
    } while (::FindNextFileW(h, &fd));
    const DWORD err = ::GetLastError();
    ::FindClose(h);
    if (err == ERROR_NO_MORE_FILES) return true;
    why = failed(err);
    return false;
}

template <typename F>
void eachname(const std::string& dir, F f) {
    failure why;
    eachname(dir, f, why);
}

// ==== 6. The disk =============================================================

// A temporary file that takes its final name loses the hidden attribute
// first, so that the mailer sees it from the moment it has that name.
void unhide(const std::wstring& from, std::string_view to) {
    constexpr DWORD hidden = FILE_ATTRIBUTE_HIDDEN;
    const DWORD a = ::GetFileAttributesW(from.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || !(a & hidden) || lastname(to).starts_with('.')) return;
    const DWORD rest = a & ~hidden;
    ::SetFileAttributesW(from.c_str(), rest ? rest : FILE_ATTRIBUTE_NORMAL);
}

class WinDisk final : public Disk {
  public:
    std::unique_ptr<Stream> openread(const std::string& path, failure& why) override {
        return openfile(path, GENERIC_READ, OPEN_EXISTING, why);
    }
    std::unique_ptr<Stream> openupdate(const std::string& path, failure& why) override {
        return openfile(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, why);
    }
    std::unique_ptr<Stream> createnew(const std::string& path, failure& why) override {
        return openfile(path, GENERIC_WRITE, CREATE_NEW, why);
    }
    std::unique_ptr<Stream> openappend(const std::string& path, failure& why) override {
        // With the right to append only, every write goes to the end of the
        // file as it is then.
        return openfile(path, FILE_APPEND_DATA, OPEN_ALWAYS, why);
    }

    std::unique_ptr<Stream> openshared(const std::string& path, bool writable, failure& why) override {
        // The reparse point itself is opened, never what it points to; a
        // directory opens too, so that it can be named as one.
        const DWORD access = GENERIC_READ | (writable ? GENERIC_WRITE : 0);
        HANDLE h =
            ::CreateFileW(widepath(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD err = ::GetLastError();
            const DWORD attrs = ::GetFileAttributesW(widepath(path).c_str());
            const std::optional<failure> what = attrs != INVALID_FILE_ATTRIBUTES ? notregular(attrs) : std::nullopt;
            why = what ? *what : openerror(path, err);
            return nullptr;
        }
        if (const std::optional<failure> what = notregularhandle(h)) {
            why = *what;
            ::CloseHandle(h);
            return nullptr;
        }
        return std::make_unique<WinStream>(h);
    }

    std::unique_ptr<Stream> createheld(const std::string& path, bool& exists, failure& why) override {
        exists = false;
        DWORD err = 0;
        HANDLE h = openhandle(path, GENERIC_WRITE, CREATE_NEW, err);
        if (h == INVALID_HANDLE_VALUE) {
            exists = err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS;
            why = openerror(path, err);
            return nullptr;
        }
        // Between the create and the lock a sweep may have locked the file
        // and set it to be removed: then the name is no longer ours.  The
        // wait is only for a sweep's short hold.
        if (!lockhold(h, true) || deletepending(h)) {
            ::CloseHandle(h);
            exists = true;
            why = failed(ERROR_FILE_EXISTS);
            return nullptr;
        }
        return std::make_unique<WinStream>(h);
    }

    bool removeunheld(const std::string& path) override {
        HANDLE h = ::CreateFileW(widepath(path).c_str(), GENERIC_READ | DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        // Removed through the handle: the very file locked goes, not one
        // that its writer has put under the name meanwhile.
        FILE_DISPOSITION_INFO gone{TRUE};
        const bool removed =
            lockhold(h, false) && ::SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
        ::CloseHandle(h);
        return removed;
    }

    // The lock file is opened shared for reading only: no other hold can
    // open it while it is held, a run that finds it busy may read who holds
    // it, and the hold goes when the process ends, however it ends.
    std::unique_ptr<Held> hold(const std::string& path, std::string_view content, bool& busy, failure& why) override {
        busy = false;
        const std::wstring wpath = widepath(path);
        DWORD err = 0;
        for (int tries = 0; tries < holdtries; ++tries) {
            // A link or a directory under the name is left as it is.
            if (const DWORD a = ::GetFileAttributesW(wpath.c_str()); a != INVALID_FILE_ATTRIBUTES) {
                if (const std::optional<failure> what = notregular(a)) {
                    why = *what;
                    return nullptr;
                }
            }
            HANDLE h = ::CreateFileW(wpath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                if (const std::optional<failure> what = notregularhandle(h)) {
                    why = *what;
                    ::CloseHandle(h);
                    return nullptr;
                }
                sayholder(h, content);
                return std::make_unique<WinHeld>(h);
            }
            err = ::GetLastError();
            if (err == ERROR_SHARING_VIOLATION) {
                busy = true;
                why = failed(err);
                return nullptr;
            }
            if (err != ERROR_ACCESS_DENIED) break;  // else perhaps the last holder's file on its way out
            ::Sleep(5);
        }
        why = openerror(path, err);
        return nullptr;
    }

    Kind kind(const std::string& path) override {
        const DWORD a = ::GetFileAttributesW(widepath(path).c_str());
        if (a != INVALID_FILE_ATTRIBUTES) return (a & FILE_ATTRIBUTE_DIRECTORY) ? Kind::directory : Kind::notdirectory;
        switch (::GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_DIRECTORY: return throughfile(path) ? Kind::notdirectory : Kind::missing;
        case ERROR_INVALID_DRIVE: return Kind::missing;
        default: return Kind::unknown;
        }
    }

    std::optional<Identity> identify(const std::string& path) override {
        // Opened for no access at all, only to ask; a directory opens only
        // with backup semantics.  Reparse points are followed, as links are.
        const HANDLE h =
            ::CreateFileW(widepath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return std::nullopt;
        BY_HANDLE_FILE_INFORMATION info{};
        const bool known = ::GetFileInformationByHandle(h, &info);
        ::CloseHandle(h);
        if (!known) return std::nullopt;
        return Identity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    }

    bool search(const std::string& dir, std::string_view pattern, std::vector<std::string>& found,
                failure& why) override {
        // The match is ours, not the system's: its wildcards also match the
        // short 8.3 names, so "*.msg" would find "netmail.msgs".
        constexpr DWORD leftout = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
        found.clear();
        return eachname(
            dir,
            [&](std::string_view name, DWORD attrs) {
                if (!(attrs & leftout) && !name.starts_with('.') && wildmatch(pattern, name)) found.emplace_back(name);
            },
            why);
    }

    std::vector<std::string> names(const std::string& dir, std::string_view prefix) override {
        std::vector<std::string> found;
        eachname(dir, [&](std::string_view name, DWORD) {
            if (name.substr(0, prefix.size()) == prefix) found.emplace_back(name);
        });
        return found;
    }

    std::string findname(const std::string& dir, const std::string& name) override {
        // Names are found whatever their case here; the search gives the
        // spelling on the disk.
        if (name.find_first_of("*?") == std::string::npos) {
            WIN32_FIND_DATAW fd;
            HANDLE h = ::FindFirstFileExW(widen(joinpath(dir, name), pathcodepage).c_str(), FindExInfoBasic, &fd,
                                          FindExSearchNameMatch, nullptr, 0);
            if (h != INVALID_HANDLE_VALUE) {
                ::FindClose(h);
                std::string ondisk;
                if (narrow(fd.cFileName, pathcodepage, ondisk) && sameignoringcase(ondisk, name)) return ondisk;
            }
        }
        return name;
    }

    Placed placenew(const std::string& from, const std::string& to, failure& why) override {
        const std::wstring wfrom = widepath(from);
        unhide(wfrom, to);
        if (::MoveFileExW(wfrom.c_str(), widepath(to).c_str(), MOVEFILE_WRITE_THROUGH)) return Placed::done;
        DWORD err = ::GetLastError();
        if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) return Placed::exists;
        why = failed(err);
        return Placed::failed;
    }

    bool replace(const std::string& from, const std::string& to, failure& why) override {
        const std::wstring wfrom = widepath(from);
        unhide(wfrom, to);
        if (::MoveFileExW(wfrom.c_str(), widepath(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        why = failed(::GetLastError());
        return false;
    }

    bool remove(const std::string& path, failure& why) override {
        if (::DeleteFileW(widepath(path).c_str())) return true;
        why = failed(::GetLastError());
        return false;
    }

    bool syncdir(const std::string&, failure&) override {
        // Windows has no directory sync: a directory cannot be flushed like
        // a file.  The renames above ask for write-through instead, which
        // returns only when the new name is on the disk.
        return true;
    }
};

// ==== 7. The console ==========================================================

// The console of the process, when standard output is one; else standard
// output is a pipe or a file and gets the text as the POSIX build writes it,
// with CR LF line ends.
class WinConsole final : public Console {
  public:
    WinConsole() {
        // Answers arrive as bytes: a Ctrl-Z in them is no end of the input.
        ::_setmode(::_fileno(stdin), _O_BINARY);
        out_ = ::GetStdHandle(STD_OUTPUT_HANDLE);
        in_ = ::GetStdHandle(STD_INPUT_HANDLE);
        DWORD mode = 0;
        const bool console = out_ != INVALID_HANDLE_VALUE && out_ != nullptr && ::GetConsoleMode(out_, &mode);
        const char* nc = std::getenv("NO_COLOR");
        screen_ = console && !(nc && *nc);
        if (console) {
            codepage_ = ::GetConsoleOutputCP();
            // CP437 bytes go out as they are on code page 437; every other
            // code page gets UTF-8, which the wide-character API writes
            // where the code page is not UTF-8 itself.
            utf8_ = codepage_ != 437;
            CONSOLE_SCREEN_BUFFER_INFO info;
            if (::GetConsoleScreenBufferInfo(out_, &info)) ownattrs_ = info.wAttributes;
            console_ = true;
        } else {
            utf8_ = namesutf8(requestedlocale());  // as the POSIX build reads it
        }
        DWORD inmode = 0;
        inconsole_ = in_ != INVALID_HANDLE_VALUE && in_ != nullptr && ::GetConsoleMode(in_, &inmode);
    }

    // The console gets its own colours back for what runs after us.
    ~WinConsole() override {
        if (coloured_) ::SetConsoleTextAttribute(out_, ownattrs_);
    }

    bool screen() const override { return screen_; }
    bool utf8() const override { return utf8_; }
    bool typed() const override { return inconsole_; }

    // The whole buffer in the colours the console had when the program
    // started, the cursor at the top left.
    void clear() override {
        if (!console_) return;
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (!::GetConsoleScreenBufferInfo(out_, &info)) return;
        const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
        DWORD done = 0;
        const COORD home{0, 0};
        ::FillConsoleOutputCharacterW(out_, L' ', cells, home, &done);
        ::FillConsoleOutputAttribute(out_, ownattrs_, cells, home, &done);
        ::SetConsoleTextAttribute(out_, ownattrs_);
        ::SetConsoleCursorPosition(out_, home);
        wrapped_ = false;
    }
    void colour(int fg, int bg) override {
        if (!console_) return;
        ::SetConsoleTextAttribute(out_, static_cast<WORD>((fg & 15) | ((bg & 7) << 4)));
        coloured_ = true;
    }
    void plain() override {
        if (console_) ::SetConsoleTextAttribute(out_, ownattrs_);
    }

    void out(std::string_view text) override {
        if (!console_) {
            std::fwrite(text.data(), 1, text.size(), stdout);
            return;
        }
        // A row as wide as the console has moved the cursor to the next
        // line already; its line end must not leave an empty line.
        if (wrapped_ && text.starts_with('\n')) text.remove_prefix(1);
        if (text.empty()) return;
        DWORD done = 0;
        if (codepage_ == 437 || codepage_ == CP_UTF8) {
            ::WriteFile(out_, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
        } else {
            const std::wstring wide = widen(text, CP_UTF8);
            ::WriteConsoleW(out_, wide.data(), static_cast<DWORD>(wide.size()), &done, nullptr);
        }
        CONSOLE_SCREEN_BUFFER_INFO info;
        wrapped_ = text.back() != '\n' && ::GetConsoleScreenBufferInfo(out_, &info) && info.dwCursorPosition.X == 0;
    }
    void flush() override {
        if (!console_) std::fflush(stdout);
    }

    int in() override {
        if (!inconsole_) {
            int c = std::getchar();
            return c == EOF ? -1 : c;
        }
        // Typed answers come as the console's characters; they are kept as
        // the CP437 bytes of a DOS-era configuration file.
        while (next_ >= typed_.size()) {
            wchar_t buf[256];
            DWORD got = 0;
            if (!::ReadConsoleW(in_, buf, 256, &got, nullptr) || got == 0) return -1;
            std::wstring_view wide(buf, got);
            if (wide.find(L'\x1a') == 0) return -1;  // Ctrl-Z at the start of a line ends the input
            std::string bytes;
            narrow(wide, 437, bytes);
            typed_ = bytes;
            next_ = 0;
        }
        return static_cast<unsigned char>(typed_[next_++]);
    }

  private:
    HANDLE out_ = INVALID_HANDLE_VALUE, in_ = INVALID_HANDLE_VALUE;
    bool console_ = false, inconsole_ = false;
    bool screen_ = false, utf8_ = false;
    UINT codepage_ = 0;
    WORD ownattrs_ = 0x07;
    bool coloured_ = false;
    bool wrapped_ = false;
    std::string typed_;
    std::size_t next_ = 0;
};

// ==== 8. The clock ============================================================

class WinClock final : public Clock {
  public:
    std::uint64_t millis() override {
        FILETIME ft;
        ::GetSystemTimePreciseAsFileTime(&ft);
        ULARGE_INTEGER t;
        t.LowPart = ft.dwLowDateTime;
        t.HighPart = ft.dwHighDateTime;
        constexpr std::uint64_t from1601to1970 = 116444736000000000ull;  // in 100 ns
        return (t.QuadPart - from1601to1970) / 10000u;
    }
    void pause(std::uint64_t ms) override {
        while (ms > 0) {
            DWORD step = ms > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<DWORD>(ms);
            ::Sleep(step);
            ms -= step;
        }
    }
    // The zone of TZ where it is set in POSIX form, as DOS-era setups set
    // it (the C runtime's reading of it knows only the rules of the United
    // States); else the system's own, which Windows keeps with its daylight
    // saving rules year by year.
    civiltime localnow() override {
        tzrule zone;
        if (tzfromenvironment(zone)) return tzlocal(zone, static_cast<std::int64_t>(millis() / 1000));
        SYSTEMTIME t;
        ::GetLocalTime(&t);
        return civilof(t);
    }
    int utcoffset(const civiltime& when) override {
        tzrule rule;
        if (tzfromenvironment(rule)) return tzoffset(rule, when);
        SYSTEMTIME local{};
        local.wYear = static_cast<WORD>(when.year);
        local.wMonth = static_cast<WORD>(when.month);
        local.wDay = static_cast<WORD>(when.day);
        local.wHour = static_cast<WORD>(when.hour);
        local.wMinute = static_cast<WORD>(when.minute);
        local.wSecond = static_cast<WORD>(when.second > 59 ? 59 : when.second);
        TIME_ZONE_INFORMATION zone{};
        SYSTEMTIME utc{};
        FILETIME l{}, u{};
        if (!::GetTimeZoneInformationForYear(local.wYear, nullptr, &zone) ||
            !::TzSpecificLocalTimeToSystemTime(&zone, &local, &utc) || !::SystemTimeToFileTime(&local, &l) ||
            !::SystemTimeToFileTime(&utc, &u)) {
            // A date the system cannot place: the offset of now.
            TIME_ZONE_INFORMATION now{};
            const DWORD which = ::GetTimeZoneInformation(&now);
            const LONG dst = which == TIME_ZONE_ID_DAYLIGHT   ? now.DaylightBias
                             : which == TIME_ZONE_ID_STANDARD ? now.StandardBias
                                                              : 0;
            return static_cast<int>(-(now.Bias + dst));
        }
        const auto ticks = [](const FILETIME& f) {
            return static_cast<std::int64_t>((static_cast<std::uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
        };
        return static_cast<int>((ticks(l) - ticks(u)) / 600000000);  // 100 ns ticks to minutes
    }

  private:
    static bool tzfromenvironment(tzrule& rule) {
        const char* tz = std::getenv("TZ");
        return tz && *tz && parsetz(tz, rule);
    }
    static civiltime civilof(const SYSTEMTIME& t) {
        return civiltime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
    }
};

// ==== 9. The environment and the host system ==================================

class WinEnvironment final : public Environment {
  public:
    std::string var(const std::string& name) const override {
        // Values as the wide-character environment holds them, in the
        // code page of paths, since a log path is one.
        const std::wstring wname = widen(name, pathcodepage);
        DWORD len = ::GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
        if (len == 0) return "";
        std::wstring value(len, L'\0');
        len = ::GetEnvironmentVariableW(wname.c_str(), value.data(), len);
        value.resize(len);
        std::string bytes;
        narrow(value, pathcodepage, bytes);
        return bytes;
    }
};

}  // namespace

// The same five lines stand in os_posix.cpp, with that system's classes:
// each file builds the host system of its own, and only one is in a build.
System& hostsystem() {
    static WinDisk disk;
    static WinConsole con;
    static WinClock clock;
    static WinEnvironment env;
    static System sys{disk, con, clock, env};
    return sys;
}

unsigned long processid() { return static_cast<unsigned long>(::GetCurrentProcessId()); }

bool runsasroot() { return false; }

// LockFileEx keeps no record of who holds a lock, so a holder is never
// named; a name for a process id alone is not asked for.
std::string processname(unsigned long) { return ""; }

// ==== 10. Stop requests =======================================================

namespace {

// Console control events: Ctrl-C, Ctrl-Break and the close of the console
// window.  The handler runs in a thread of its own.
volatile LONG stopcame = 0;
SRWLOCK sectionlock = SRWLOCK_INIT;
CONDITION_VARIABLE sectionend = CONDITION_VARIABLE_INIT;
int deferred = 0;

void waitforsections() {
    ::AcquireSRWLockExclusive(&sectionlock);
    while (deferred > 0) ::SleepConditionVariableSRW(&sectionend, &sectionlock, INFINITE, 0);
    ::ReleaseSRWLockExclusive(&sectionlock);
}

BOOL WINAPI onstop(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    if (::InterlockedExchange(&stopcame, 1) == 0) {
        if (event != CTRL_CLOSE_EVENT) {
            // Noted: the run stops where nothing is cut.  A run that a
            // blocking call holds up (a pipe that nobody reads) ends once
            // the grace is over, outside its sections, which lets its locks go.
            ::Sleep(2000);
            waitforsections();
            ::ExitProcess(3);
        }
        // The system ends the process when this returns, and some seconds
        // later in any case: the run gets that time to stop by itself.
        ::Sleep(4000);
    }
    // The second request: the default, the end of the program, once no
    // section is running.
    waitforsections();
    return FALSE;
}

class WinStops final : public Stops {
  public:
    bool requested() override { return stopcame != 0; }
    void defer() override {
        ::AcquireSRWLockExclusive(&sectionlock);
        ++deferred;
        ::ReleaseSRWLockExclusive(&sectionlock);
    }
    void allow() override {
        ::AcquireSRWLockExclusive(&sectionlock);
        if (deferred > 0 && --deferred == 0) ::WakeAllConditionVariable(&sectionend);
        ::ReleaseSRWLockExclusive(&sectionlock);
    }
};

}  // namespace

Stops& hoststops() {
    static WinStops stops;
    return stops;
}

void catchstops() { ::SetConsoleCtrlHandler(onstop, TRUE); }

// ==== 11. Standard streams and random numbers =================================

bool guardstdio() {
    // A file the program opens never takes the place of a standard stream
    // here, but writes to a missing one fail: each that is missing is given
    // the null device.
    const struct {
        DWORD id;
        FILE* stream;
        const char* mode;
    } streams[] = {{STD_INPUT_HANDLE, stdin, "rb"}, {STD_OUTPUT_HANDLE, stdout, "w"}, {STD_ERROR_HANDLE, stderr, "w"}};
    for (const auto& s : streams) {
        HANDLE h = ::GetStdHandle(s.id);
        if (h != nullptr && h != INVALID_HANDLE_VALUE && ::_fileno(s.stream) >= 0) continue;
        if (!std::freopen("NUL", s.mode, s.stream)) return false;
        ::SetStdHandle(s.id, reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(s.stream))));
    }
    return true;
}

std::uint64_t randomnumber() {
    std::uint64_t n = 0;
    if (BCRYPT_SUCCESS(
            ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&n), sizeof n, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return n;
    // No random source: names are created exclusively all the same.
    FILETIME ft;
    ::GetSystemTimePreciseAsFileTime(&ft);
    return fallbackrandom((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime,
                          ::GetCurrentProcessId());
}

// ==== 12. Paths ===============================================================

char pathsep() { return '\\'; }

bool issep(char c) { return c == '/' || c == '\\'; }

std::string joinpath(std::string_view dir, std::string_view name) {
    std::string path(dir);
    // "C:" is the current directory of drive C, to which a name joins as it is.
    const bool drive = path.size() == 2 && path[1] == ':';
    if (!path.empty() && !issep(path.back()) && !drive) path += '\\';
    path += name;
    return path;
}

std::string_view lastname(std::string_view path) {
    // "C:name" is name in the current directory of drive C.
    const auto cut = path.find_last_of("/\\:");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string dirof(std::string_view path) {
    auto cut = path.find_last_of("/\\");
    if (cut == std::string_view::npos) {
        // "C:name" lies in the current directory of drive C.
        return path.size() >= 2 && path[1] == ':' ? std::string(path.substr(0, 2)) : "";
    }
    // The root keeps its separator: "\" or "C:\".
    if (cut == 0 || (cut == 2 && path[1] == ':')) return std::string(path.substr(0, cut + 1));
    return std::string(path.substr(0, cut));
}

std::string homedir(const Environment& env) { return env.var("USERPROFILE"); }

std::string currentdir() {
    DWORD len = ::GetCurrentDirectoryW(0, nullptr);
    std::wstring dir(len, L'\0');
    len = len ? ::GetCurrentDirectoryW(len, dir.data()) : 0;
    dir.resize(len);
    std::string bytes;
    if (len == 0 || !narrow(dir, pathcodepage, bytes)) return ".";
    return bytes;
}

std::string fullpath(std::string_view path) {
    if (path.empty()) return currentdir();
    // A full path stays as it was written, separators and all; a relative
    // one joins the current directory.  Only what refers to a drive's own
    // current directory or root ("C:net\\", "\\net\\") asks the system.
    const bool drive = path.size() >= 2 && path[1] == ':';
    if ((drive && path.size() >= 3 && issep(path[2])) || (path.size() >= 2 && issep(path[0]) && issep(path[1])))
        return std::string(path);
    if (!drive && !issep(path[0])) {
        const std::string here = currentdir();
        return here == "." ? std::string(path) : joinpath(here, path);
    }
    const std::wstring wide = widen(path, pathcodepage);
    DWORD len = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (len == 0) return std::string(path);
    std::wstring full(len, L'\0');
    len = ::GetFullPathNameW(wide.c_str(), len, full.data(), nullptr);
    full.resize(len);
    std::string bytes;
    if (len == 0 || !narrow(full, pathcodepage, bytes)) return std::string(path);
    return bytes;
}

// ==== 13. Users and owners ====================================================

std::string username() {
    wchar_t name[257];
    DWORD len = 257;
    if (!::GetUserNameW(name, &len) || len == 0) return "";
    std::string bytes;
    if (!narrow(std::wstring_view(name, len - 1), pathcodepage, bytes)) return "";
    return bytes;
}

std::string ownerof(const std::string& path) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    std::wstring wide = widepath(path);
    if (::GetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                nullptr, &sd) != ERROR_SUCCESS)
        return "";
    wchar_t name[257], domain[257];
    DWORD namelen = 257, domainlen = 257;
    SID_NAME_USE use;
    std::string text;
    if (::LookupAccountSidW(nullptr, owner, name, &namelen, domain, &domainlen, &use)) {
        std::wstring full = domainlen ? std::wstring(domain, domainlen) + L"\\" : std::wstring();
        full += std::wstring(name, namelen);
        if (!narrow(full, pathcodepage, text)) text.clear();
    }
    ::LocalFree(sd);
    return text;
}

// What the attributes tell: a read-only name (the rights of an ACL are
// told only by trying).
std::size_t unwritable(const std::string& dir) {
    std::size_t n = 0;
    WIN32_FIND_DATAW found{};
    HANDLE h = ::FindFirstFileW(widepath(joinpath(syspath(dir), "*")).c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return n;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ++n;
    } while (::FindNextFileW(h, &found));
    ::FindClose(h);
    return n;
}

failure failureof(fault kind) {
    switch (kind) {
    case fault::missing: return failed(ERROR_FILE_NOT_FOUND);
    case fault::refused: return failed(ERROR_ACCESS_DENIED);
    case fault::notafile: return {fault::notafile, notadisk};
    case fault::busy: return failed(ERROR_SHARING_VIOLATION);
    case fault::exists: return failed(ERROR_FILE_EXISTS);
    case fault::full: return failed(ERROR_DISK_FULL);
    case fault::limit: return {fault::limit, "File too large"};
    case fault::other: break;
    }
    return failed(ERROR_WRITE_FAULT);
}

}  // namespace qp::os
