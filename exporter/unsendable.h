// The board's messages that cannot go out as netmail as they are (an "@"
// that no address follows, a blank between the "@" and the address, an
// address that cannot be read), so that each is said once: the run that
// first meets one reports it, with status 1, and the runs after it pass it
// over quietly, with status 0, for as long as it stays as it is.  A message
// is known by what it is (its number, sender, recipient, subject, date and
// time), not by where it stands: one the sysop mends, or the board's packer
// moves, is looked at afresh, and goes out once it can.
//
// The record is qpst.bad in the board's directory, beside qpst.cfg: ours.
// One line a message, the 16 hexadecimal digits of its check; replaced whole
// through a temporary file, and only when it changed.  Removing it has every
// such message said again.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>

#include "hudson/records.h"
#include "platform/os.h"

namespace qp {

inline constexpr const char* unsendablename = "qpst.bad";

// What the record knows a message by, or another thing by the texts that
// make it what it is.
std::uint64_t unsendablecheck(const msghdrs& rec);
std::uint64_t unsendablecheck(std::initializer_list<std::string_view> parts);

// The record's content, and the checks it holds; lines of another shape are
// passed over.
std::string unsendabletext(const std::set<std::uint64_t>& checks);
std::set<std::uint64_t> readunsendable(std::string_view content);

class unsendables {
  public:
    explicit unsendables(os::Disk& disk) : disk_(disk) {}

    // Reads the record at path; none is there before a message was ever
    // said.  False with why set when it is there and cannot be read (the run
    // then says every such message, and never writes the record).
    bool open(const std::string& path, os::failure& why);
    const std::string& path() const { return path_; }

    // Whether the message was said before as it is; it stays on record.
    bool saidbefore(const msghdrs& rec);
    // The message is said now: it is not said again while it stays as it is.
    void said(const msghdrs& rec);
    // The same for another thing said once, known by a check of its own
    // (a nodelist that cannot be read); stays keeps it on record through a
    // run that did not look at it.
    bool saidbefore(std::uint64_t check);
    void said(std::uint64_t check);
    void stays(std::uint64_t check);

    // Writes the record where it changed.  wholescan: every record of the
    // base was looked at, so those of the record that the run did not meet
    // are gone or changed, and leave it.  The record is removed once it
    // holds nothing.
    bool save(bool wholescan, os::failure& why);

  private:
    os::Disk& disk_;
    std::string path_;
    bool readable_ = true;
    bool changed_ = false;
    std::set<std::uint64_t> before_;  // as read
    std::set<std::uint64_t> met_;     // this run's
};

}  // namespace qp
