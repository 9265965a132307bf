// The run log: one line per event, appended to a file the sysop names, in
// the manner of binkd's and CrashMail's logs, so that one tail shows them all:
//
//   + 2026-12-22 16:15:45 qpst[4711] run started with address 3:4600/17
//   + 2026-12-22 16:15:45 qpst[4711] exported /var/spool/ftn/netmail/2.msg to ...
//   ! 2026-12-22 16:15:46 qpst[4711] Could not open /srv/tidewell/mail/msghdr.bbs: ...
//   + 2026-12-22 16:15:46 qpst[4711] run ended with status 1
//
// A run that had nothing to do writes one line instead:
//
//   + 2026-12-22 16:30:01 qpst[4712] nothing to do: run started with address
//     3:4600/17; message base /srv/tidewell/mail/, netmail directory ...; ended with status 0
//
// '+' marks an event, '!' a failure; the time is local.  Each line goes to
// the file with one write at its end, so that the lines of runs that share
// a log never mix.  The log is text in UTF-8: the board's CP437 characters
// are shown as such, and control characters as '?'.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ftn/address.h"
#include "platform/os.h"

namespace qp {

// The environment variable that names the log when --log does not.
inline constexpr std::string_view logvariable = "QPST_LOG";

// "YYYY-MM-DD HH:MM:SS".
std::string logtime(const os::civiltime& when);

class runlog;

// Opens the log a run was asked to keep (given with --log, else named by
// the environment), if any.  False with the text to show when it cannot be
// opened, with what to do about it; the run then goes on without it.
bool openchosen(runlog& log, const std::string& given, const os::Environment& env, os::Disk& disk,
                std::string& failure);

// The log's first line for a run with these operands and AKAs.
std::string startline(const std::vector<std::string>& operands, const std::vector<netaddr>& akas = {});
// The line that names the message base and the netmail directory a run
// works on, so that the lines of runs on different boards in one log part.
std::string baseline(const std::string& mailpath, const std::string& netpath);

class runlog {
  public:
    runlog(os::System& sys, std::string_view program);

    // The log file a run writes to: the one given with --log, else the one
    // the environment names; empty for none.
    static std::string chosen(const std::string& given, const os::Environment& env);

    // Opens path for appending (creating it when missing).  False with why
    // when it cannot be opened; the run then goes on without a log.
    bool open(const std::string& path, os::failure& why);
    bool isopen() const { return file_ != nullptr; }
    const std::string& path() const { return path_; }

    // A line for an event and one for a failure.  The lines of a text of
    // several lines are joined with " / "; empty lines are left out.
    void event(std::string_view text) { line('+', text); }
    void failure(std::string_view text) { line('!', text); }
    // An event line held back: written, with the time it came, before the
    // next line of the run, or given up for the one line of a run that did
    // nothing (idle), so that cron's idle runs do not fill the log.
    void heldevent(std::string_view text);
    // A run that did nothing ends: where no line was written since the held
    // ones, they give way to one line that says all of them, and true;
    // false where the run logged more (its last line is then for the caller).
    bool idle(std::string_view ending);

    // Makes the log durable and closes it.  False with why when a line could
    // not be written or the log not synced; the run's status stays as it is.
    bool close(os::failure& why);

  private:
    void line(char mark, std::string_view text);
    std::string formatted(char mark, std::string_view text) const;
    void write(const std::string& out);

    os::System& sys_;
    std::string program_;
    std::string path_;
    std::unique_ptr<os::Stream> file_;
    std::optional<os::failure> writeerror_;  // the first write that failed
    std::vector<std::string> held_;          // as they are written
    std::vector<std::string> heldtexts_;     // and what each said
};

}  // namespace qp
