// The import journal: which netmail files the run is taking into the base,
// the header record each of them gets and a check of the message itself,
// in qpstin.jnl beside the lock.  The batch's lines are appended and synced
// before its text is appended to the base, and a line for each file marked
// Received follows the marks: a run that is killed, fails or loses its
// power in between leaves lines that name files whose message may be in
// the base already.  A file not named there is a new message, whatever the
// base holds.
//
// The file is only ever appended to, each line sealed on its own: what a
// cut leaves torn at the end is a line whose seal does not hold, and is not
// believed; the lines before it stand.  It is cut back to its first line
// once it names nothing open, and removed at the end of a run that leaves
// nothing open.  A journal of the format before this one (one seal over the
// whole file, no check of the message) is still read: its files are known
// by their record alone, as that format said no more.
//
// The file is in the mail directory, which others may write into: it is
// opened once, never through a link, only as a regular file, and read and
// written through that one descriptor.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/os.h"

namespace qp {

inline constexpr const char* journalname = "qpstin.jnl";

// A netmail file of a batch, the header record its message has, and the
// check of the message (importbase's messagecheck), which a journal of the
// older format does not hold.
struct journalentry {
    std::string path;
    std::uint32_t record;
    std::optional<std::uint32_t> check = std::nullopt;
};

class importjournal {
  public:
    explicit importjournal(os::Disk& disk) : disk_(disk) {}

    // Opens the journal in mailpath and reads what an interrupted run left
    // there (nothing when there is no journal, or no line of it whole).
    // False, with why set, when it is there and cannot be opened or read.
    // Opened for reading only unless writable: a run that writes nothing (a
    // dry run) reads it on a board it may not write to.
    bool open(const std::string& mailpath, bool writable, os::failure& why);
    const std::string& path() const { return path_; }
    // Whether open found a journal file, whatever it names: a run that was
    // cut off after its first batch began leaves one.
    bool present() const { return s_ != nullptr; }

    // What an interrupted run named for the file at path, if it did.
    std::optional<journalentry> left(const std::string& path) const;
    // The records the journal names for files of an interrupted run.
    std::vector<std::uint32_t> leftrecords() const;

    // Names the files of a batch, synced: before the batch is written.
    bool begin(const std::vector<journalentry>& batch, os::failure& why);
    // After the batch's marks: its files leave the journal, except those
    // whose mark could not be written (unmarked), which stay until a run
    // marks them.
    bool settle(const std::vector<journalentry>& batch, const std::vector<bool>& unmarked, os::failure& why);
    // At the end of a run.  wholepass: every netmail file was looked at, so
    // the files left from before that did not come up are gone or marked.
    // The journal is removed when it names nothing.
    bool finish(bool wholepass, os::failure& why);

  private:
    // Appends lines, synced; a new file (its name made durable first), or
    // one of the older format, is written whole with this format's first
    // line and the lines of the older journal's files still open.
    bool append(const std::string& lines, os::failure& why);
    // Cuts the file back to its first line where nothing is open.
    bool cutback(os::failure& why);
    bool anyopen() const { return !left_.empty() || !carried_.empty(); }

    os::Disk& disk_;
    std::string path_;
    std::unique_ptr<os::Stream> s_;
    std::map<std::string, journalentry> left_;     // from an interrupted run, not yet marked
    std::map<std::string, journalentry> carried_;  // taken in by this run, not marked
    bool current_ = false;  // the file holds this format's first line and no other format's lines
    std::int64_t end_ = 0;  // where the next line goes: the end of the last whole write
    bool broken_ = false;   // a write of it failed: what follows end_ is cut first
};

}  // namespace qp
