// The platform layer: every call into the operating system goes through the
// interfaces here.  os_posix.cpp implements them for POSIX systems and
// os_win.cpp for Windows, one of them in each build; os_shared.cpp holds
// what the two do alike.  What is written here is the contract, and it
// holds on every system: how a system keeps it is told in its own file.
// Tests substitute their own Disk, Console or Clock where they need to
// provoke a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qp::os {

// The kinds of failure a remedy is chosen by: the name is missing (or a
// part of its path is), the user lacks the rights, it is no regular file
// (openshared and hold say what it is: "it is a FIFO, not a regular
// file"), another holds it for now, the name exists already, the file
// system that holds it has no space left (or the user's quota is spent),
// a limit of a format the programs write is reached (a message base that
// is full, a message too big for it, no file number left: the programs
// tell it, never the system), anything else.
enum class fault { missing, refused, notafile, busy, exists, full, limit, other };

// A failure as the call that met it reports it: its kind, told from the
// system's own error code, and the system's reason in plain words, for the
// user.  Nothing tells the kind from the words.
struct failure {
    fault kind = fault::other;
    std::string text;
    bool operator==(const failure&) const = default;
};

// The failure a Disk call reports for a failure of that kind, for a double
// that fails as the system would: for notafile that of a FIFO, for limit
// that of a file grown too large, for other that of a failed write to the
// device.
failure failureof(fault kind);

// What Stream::modified() gives when a file's time cannot be learned: no
// time a file system keeps, before 1970 as much as after it.
inline constexpr std::int64_t unknowntime = INT64_MIN;

// A byte stream on an open file.  Every byte passes unchanged.
class Stream {
  public:
    virtual ~Stream() = default;
    // Reads up to n bytes; returns how many arrived (fewer at the end of the
    // file or on an error).
    virtual std::size_t read(void* buf, std::size_t n) = 0;
    // Whether the last read stopped at an error rather than at the end of
    // the file.
    virtual bool readerror() const = 0;
    // Reads up to n bytes at an absolute offset from the start of the file
    // and leaves the position that read and write use where it stands;
    // returns how many arrived, and readerror() tells as after read.
    virtual std::size_t readat(std::int64_t offset, void* buf, std::size_t n) = 0;
    // Writes n bytes; false unless every one of them was written.
    virtual bool write(const void* buf, std::size_t n) = 0;
    // Writes n bytes at an absolute offset from the start of the file and
    // leaves the position that read and write use where it stands; false
    // unless every byte was written.
    virtual bool writeat(std::int64_t offset, const void* buf, std::size_t n) = 0;
    // Moves to an absolute offset from the start of the file.
    virtual bool seek(std::int64_t offset) = 0;
    // Makes everything written so far durable on the disk.  A stream on
    // something that keeps nothing (a pipe, a terminal) has nothing to make
    // durable: true.
    virtual bool sync() = 0;
    // Asks the system to begin writing to the disk what was written so far,
    // and returns at once, so that a later sync() has less to wait for.  It
    // makes nothing durable and reports nothing; where the system has no
    // such call, it does nothing.
    virtual void startsync() {}
    // The length of the file in bytes, or -1 when it cannot be learned.
    virtual std::int64_t size() = 0;
    // Cuts the file to `length` bytes.  The position afterwards is not
    // defined.
    virtual bool truncate(std::int64_t length) = 0;
    // When the file was last changed, in milliseconds since 1970 (negative
    // before it, rounded down), or unknowntime when it cannot be learned.
    virtual std::int64_t modified() { return unknowntime; }
    // What a lock of a range of bytes came to: held; busy, another program
    // (or another stream of this process) holds a lock on those bytes;
    // unsupported, the file system keeps no locks (a network share without
    // them), so that there is none to take or to respect; failed, with
    // error() saying why.
    enum class Lock { held, busy, unsupported, failed };
    // Locks `length` bytes from `offset` (which may lie past the end of the
    // file) against every other lock of any of them, without waiting: the
    // record locks of the system (fcntl on POSIX systems, LockFileEx on
    // Windows), as other programs that share the file take them.  The lock
    // is the stream's until unlockbytes or its close; on Windows it keeps
    // other programs from reading and writing those bytes, so a program
    // locks bytes that hold no data.  Where the system has only locks of the
    // whole process, the close of any other stream of the same file in the
    // process lets the lock go: a program opens one stream of a file it
    // locks and keeps it open while the lock is held.
    virtual Lock lockbytes(std::int64_t offset, std::int64_t length) {
        (void)offset;
        (void)length;
        return Lock::unsupported;
    }
    virtual void unlockbytes(std::int64_t offset, std::int64_t length) {
        (void)offset;
        (void)length;
    }
    // The process that holds a lock on any of these bytes, where the system
    // tells it: the lock of a process, as fcntl's F_GETLK reports it (a DOS
    // board under an emulator, a tool of the board).  0 where it tells none:
    // no lock is held, the lock is of an open file rather than a process,
    // or the system keeps no such record (Windows).
    virtual unsigned long lockholder(std::int64_t offset, std::int64_t length) {
        (void)offset;
        (void)length;
        return 0;
    }
    // Closes the file; false when the close reported an error.  Destroying an
    // open stream closes it and ignores the result.
    virtual bool close() = 0;
    // The last failed operation's failure.
    virtual failure error() const = 0;

    bool write(std::string_view s) { return write(s.data(), s.size()); }
};

// A lock file held by Disk::hold; destroying it lets the file go.
class Held {
  public:
    virtual ~Held() = default;
};

// What a rename that must not replace anything can come to.
enum class Placed { done, exists, failed };

// Which file or directory a path names, as the system tells them apart: two
// paths have one identity exactly when they lead to one file, however they
// are spelled and through whatever links.
struct Identity {
    std::uint64_t volume = 0;  // the device, or the volume's serial number
    std::uint64_t file = 0;    // the inode, or the file index on that volume
    bool operator==(const Identity&) const = default;
};

class Disk {
  public:
    virtual ~Disk() = default;

    // Opens an existing file for reading.  On failure returns null and sets why.
    virtual std::unique_ptr<Stream> openread(const std::string& path, failure& why) = 0;
    // Opens an existing file for reading and writing, without truncating it.
    virtual std::unique_ptr<Stream> openupdate(const std::string& path, failure& why) = 0;
    // Creates a file that must not exist yet, for writing.
    virtual std::unique_ptr<Stream> createnew(const std::string& path, failure& why) = 0;
    // Opens an existing file in a directory that other users write into:
    // once, without following a link of any kind the system has (a symbolic
    // link, a reparse point), without waiting where the name is a FIFO or a
    // device, and only when it
    // is a regular file, for reading and, where writable is set, writing.
    // Everything else is refused as a failure of kind notafile whose text
    // says what it is ("it is a FIFO, not a regular file").  Whatever is
    // read or changed then goes through the stream, so that a name swapped
    // meanwhile changes nothing.
    virtual std::unique_ptr<Stream> openshared(const std::string& path, bool writable, failure& why) = 0;
    // Opens a file for writing at its end, creating it when it is missing.
    // Every write goes to the end of the file as it is then, even when
    // another program appends to it as well.
    virtual std::unique_ptr<Stream> openappend(const std::string& path, failure& why) = 0;

    // What a path names: nothing, a directory, something that is no
    // directory (a file, or a path through one), or it cannot be told.
    enum class Kind { missing, directory, notdirectory, unknown };
    virtual Kind kind(const std::string& path) = 0;
    // The identity of what path names, links followed (an empty path is
    // the current directory); nothing when it names nothing that can be
    // reached.
    virtual std::optional<Identity> identify(const std::string& path) = 0;

    // Creates a file that must not exist yet, for writing, and holds it for
    // as long as the stream is open: removeunheld, in this or any other
    // process on any host that shares the directory, leaves it alone until
    // then.  On failure returns null and sets why; exists tells that the name
    // was in use (it exists, or another run's removeunheld took it away
    // before it could be held), so that another name may be tried.  Placing
    // the file (placenew, replace) while the stream is open keeps the hold.
    // The hold never stops another program from reading or writing the
    // file: a mailer may take it as soon as it has its name.
    virtual std::unique_ptr<Stream> createheld(const std::string& path, bool& exists, failure& why) = 0;
    // Removes the file unless a stream of createheld holds it; true when it
    // was removed.  A name that another program puts a different file under
    // meanwhile is left as it is.
    virtual bool removeunheld(const std::string& path) = 0;
    // Holds the lock file at path, creating it when it is missing, until
    // the returned object is destroyed, which empties the file and leaves
    // it for the next hold, or the process ends, which leaves it as it is;
    // no other hold of the same path, by any process, is granted
    // meanwhile.  The hold alone says that the file is held: the file is
    // there whether or not it is.  Once held, the file's content becomes
    // `content` (whatever a killed holder left there goes), written
    // through the held descriptor; where it cannot be written the file is
    // held all the same.  While it is held, openshared may read it, so that
    // a run that finds it busy can say who holds it; a read may meet the
    // content half written or gone.  Does not wait: returns null with busy
    // set when another holds it, null with why set on failure.  A link, a
    // FIFO or anything else that is not a regular file is never held, and
    // why says what it is, as openshared does.
    virtual std::unique_ptr<Held> hold(const std::string& path, std::string_view content, bool& busy, failure& why) = 0;

    // Lists into found the entries of dir other than subdirectories and
    // hidden files whose names match pattern, a wildcard of '*' and '?' in
    // which letter case does not count.  A name that begins with a dot is
    // hidden on every system, and so is a file the system marks hidden or
    // as a file of its own.  Links, FIFOs and the like are listed, so that
    // the one who opens them can say why they are not taken.
    // A directory that cannot be listed is a failure, never an empty list:
    // false, with why set.
    virtual bool search(const std::string& dir, std::string_view pattern, std::vector<std::string>& found,
                        failure& why) = 0;
    // Lists every name in dir that begins with prefix, hidden ones included.
    virtual std::vector<std::string> names(const std::string& dir, std::string_view prefix) = 0;
    // The name under which file `name` stands in dir: the exact name when it
    // exists, else one that differs from it only in letter case, else name.
    virtual std::string findname(const std::string& dir, const std::string& name) = 0;

    // Gives file `from` the name `to`, unless `to` exists already.
    virtual Placed placenew(const std::string& from, const std::string& to, failure& why) = 0;
    // Gives file `from` the name `to`, replacing any file of that name.
    virtual bool replace(const std::string& from, const std::string& to, failure& why) = 0;
    virtual bool remove(const std::string& path, failure& why) = 0;
    // Makes the names in dir (created, renamed, removed) durable on the disk.
    // A name given by placenew or replace is durable once syncdir of its
    // directory returns true, on every system; where the system makes
    // renames durable as they happen, there is nothing left to do here.
    virtual bool syncdir(const std::string& dir, failure& why) = 0;
    // Makes each of streams durable, as its sync() would, side by side where
    // the system can, so that a disk that takes many writes at once spends
    // about one wait on the lot; their order among themselves is not kept.
    // synced gets, for each stream in turn, whether it was made durable (one
    // that was not tells why by its error()); true when every one was.  The
    // streams are this disk's, and nothing else uses them until it returns.
    // Here, one after another.
    virtual bool syncall(const std::vector<Stream*>& streams, std::vector<bool>& synced) {
        synced.assign(streams.size(), false);
        bool all = true;
        for (std::size_t i = 0; i < streams.size(); ++i) all = (synced[i] = streams[i]->sync()) && all;
        return all;
    }
};

// The text console and the standard streams.
class Console {
  public:
    virtual ~Console() = default;
    // True when standard output is a screen that takes colours and a clear.
    virtual bool screen() const = 0;
    // True when the screen's character set is UTF-8 (else bytes go out as
    // they are and the terminal is taken to show CP437).
    virtual bool utf8() const = 0;
    // Clears the screen in its own colours and homes the cursor.
    virtual void clear() = 0;
    // PC colours: foreground 0 to 15, background 0 to 7.
    virtual void colour(int fg, int bg) = 0;
    // Back to the terminal's own colours.
    virtual void plain() = 0;
    // Writes to standard output.
    virtual void out(std::string_view text) = 0;
    // Pushes standard output to the screen.
    virtual void flush() = 0;
    // Next byte of standard input (0 to 255), or -1 at its end.
    virtual int in() = 0;
    // True when standard input is a terminal or a console window, where the
    // answer to a prompt is typed on the prompt's own line.
    virtual bool typed() const = 0;
};

// A calendar date and a time of day, as a clock on the wall shows them.
struct civiltime {
    int year = 1970;  // in full: 2026
    int month = 1;    // 1 to 12
    int day = 1;      // 1 to 31
    int hour = 0;     // 0 to 23
    int minute = 0;   // 0 to 59
    int second = 0;   // 0 to 59 (60 in a leap second)
    bool operator==(const civiltime&) const = default;
};

// Time: for serial numbers that differ from run to run, and for the dates
// and zone offsets that netmail carries.
class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds since 1970.
    virtual std::uint64_t millis() = 0;
    // Waits for about the given number of milliseconds.
    virtual void pause(std::uint64_t ms) = 0;
    // The local date and time now.
    virtual civiltime localnow() = 0;
    // How many minutes the local time `when` runs ahead of UTC, negative
    // west of Greenwich, with daylight saving time where it is in force at
    // that date: the zone of TZ where it is set, else the system's zone.
    virtual int utcoffset(const civiltime& when) = 0;
};

// The environment variables the program was started with.
class Environment {
  public:
    virtual ~Environment() = default;
    // The value of a variable; empty when it is not set.
    virtual std::string var(const std::string& name) const = 0;
};

// An environment in which no variable is set: what a program run gets
// unless it is given another.
inline Environment& noenvironment() {
    struct empty final : Environment {
        std::string var(const std::string&) const override { return {}; }
    };
    static empty none;
    return none;
}

// Requests from outside to stop the run: Ctrl-C, and the system's own
// requests to end a program (SIGTERM and SIGHUP on POSIX systems,
// Ctrl-Break and the close of the console window on Windows).  After
// catchstops(), the first request is only noted, so that the run can stop
// where nothing is cut in half; a second one ends the program at once.  A
// run that has not ended two seconds after the first request (a call that
// blocks) ends then, with status 3, outside the sections of defer.  A
// request that the system itself follows with the end of the program (the
// console window closed) gives the run only the time the system allows.
class Stops {
  public:
    virtual ~Stops() = default;
    // Whether a request has come.
    virtual bool requested() = 0;
    // Between defer and allow, requests wait, even one that would end the
    // program at once, and so does the end of the grace; they take effect
    // at allow.  Pairs may nest.
    virtual void defer() = 0;
    virtual void allow() = 0;
};

// The host's requests.  Until catchstops() a request ends the program as
// the system's default has it; a kind of request that the program was
// started to ignore (nohup) stays ignored.
Stops& hoststops();
void catchstops();

// What a program run gets from the platform.
struct System {
    Disk& disk;
    Console& con;
    Clock& clock;
    Environment& env = noenvironment();
    Stops& stops = hoststops();
};

// Opens the null device on each of the standard input, output and error
// that is closed, so that no file the program opens later takes one of
// their places (and gets its screen output written into it).  The first
// call of every program; false when a closed one could not be filled.
bool guardstdio();

// A number from the system's source of random numbers, for names that no
// other process on any host picks; where that source fails, a number made
// from the time, the process and a count, which still differs from call
// to call.
std::uint64_t randomnumber();

// The system the program runs on.
System& hostsystem();

// Whether the program runs as the system's superuser (root), whose files
// the disk gives to the owner of their directory as it makes them (the
// POSIX disk; Windows has no such user, and gives nothing away).
bool runsasroot();

// Process id, for the lines of the run log.
unsigned long processid();
// The name of the program that process id runs, where the system tells it
// (Linux's /proc); empty where it does not.
std::string processname(unsigned long id);

// The directory separator that paths of this system end with: '/', or '\\'
// on Windows.
char pathsep();
// Whether c separates directories in a path.
bool issep(char c);
// dir followed by name, with a separator put between them when dir is not
// empty and does not already end with one.
std::string joinpath(std::string_view dir, std::string_view name);
// The directory part of a path ("" for a bare name), for syncdir.
std::string dirof(std::string_view path);
// The last part of a path: the name of what it names, without its
// directory ("" for a path that ends with a separator).
std::string_view lastname(std::string_view path);
// A directory as a sysop reads it in a message: dir, or the full path of
// the current directory where dir is empty (as the empty path is).
std::string showndir(const std::string& dir);
// The home directory of the user, as the system's shells give it (HOME on
// POSIX systems, USERPROFILE on Windows); empty when it is not set.
std::string homedir(const Environment& env);
// The full path of the current directory, or "." when it cannot be told.
std::string currentdir();
// path as a full path from the root (and the drive, where the system has
// drives), so that it says the same wherever it is read; an empty path is
// the current directory.  The path as it is when it cannot be made full.
std::string fullpath(std::string_view path);

// For the remedy of a failure: the name of the user the program runs as,
// and of the owner of what path names, as the system writes a user's name
// (with its domain where users have one: DOMAIN\user); empty when it
// cannot be told.  A user without a name is given by number.
std::string username();
std::string ownerof(const std::string& path);
// How many of dir itself and the names in it this user may not write
// (hidden ones included), so that one line can mend the rights of a whole
// directory instead of one name a run.
std::size_t unwritable(const std::string& dir);
}  // namespace qp::os
