// The *.msg files that qpstin could not take in as they are (too short, a
// text too big for the base), so that each is said once: the run that
// first meets one reports it, with status 1, and the runs after it pass it
// over quietly, with status 0, for as long as it stays as it was (the same
// size and time of its last change).  A file that changes is read afresh.
//
// The record is qpstin.bad in the board's directory, beside qpst.cfg: ours,
// not in a directory the tosser and the mailer write into.  One line a file,
// "SIZE MILLISECONDS PATH", the milliseconds with a minus sign before 1970,
// the path with its control bytes and '%' written as %XX; read whole,
// however many files it names, and replaced whole through a temporary file,
// and only when it changed.  One that is there but cannot be read is never
// written over: what it names would be lost, and said again on every run.
// Removing it (or touching a file) has every file read again.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/os.h"

namespace qp {

inline constexpr const char* badfilesname = "qpstin.bad";

// What a file is, as far as its record goes: its length (-1 where it
// cannot be told) and when it last changed, in milliseconds since 1970,
// negative before it (os::unknowntime where it cannot be told).
struct filestamp {
    std::int64_t size = -1;
    std::int64_t modified = os::unknowntime;
    bool known() const { return size >= 0 && modified != os::unknowntime; }
    bool operator==(const filestamp&) const = default;
};

// The record's content, and the files it names; lines of another shape are
// passed over.
std::string badfilestext(const std::map<std::string, filestamp>& files);
std::map<std::string, filestamp> readbadfiles(std::string_view content);

class badfiles {
  public:
    explicit badfiles(os::Disk& disk) : disk_(disk) {}

    // Reads the record at path, whole; none is there before a file was ever
    // bad.  False with why set when it is there and cannot be read (the run
    // then goes on as if it named nothing, and never writes it).
    bool open(const std::string& path, os::failure& why);
    const std::string& path() const { return path_; }

    // Whether the file at path was reported before and is as it was then.
    bool reportedbefore(const std::string& path, const filestamp& now);
    // The file at path is bad as it is now: it is not reported again until
    // it changes (unless its stamp cannot be told).
    void reported(const std::string& path, const filestamp& now);

    // Writes the record where it changed.  wholepass: every file was looked
    // at, so those the run did not meet are gone or changed, and leave it.
    // The record is removed once it names nothing.
    bool save(bool wholepass, os::failure& why);

  private:
    os::Disk& disk_;
    std::string path_;
    bool readable_ = true;
    bool changed_ = false;
    std::map<std::string, filestamp> before_;  // as read
    std::map<std::string, filestamp> met_;     // bad files this run met
};

}  // namespace qp
