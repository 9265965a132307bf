// The import journal: which netmail files the run is taking into the base,
// and the header record each of them gets, in qpstin.jnl beside the lock.
// It is written whole and synced before the batch's text is appended, and
// those files leave it once they are marked Received: a run that is
// killed or fails in between leaves the journal, and the next run finds
// there the files whose message may be in the base already.  A file not
// named there is a new message, whatever the base holds.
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

// A netmail file of a batch and the header record its message has.
struct journalentry {
    std::string path;
    std::uint32_t record;
};

class importjournal {
public:
    explicit importjournal(os::Disk& disk) : disk_(disk) {}

    // Opens the journal in mailpath and reads what an interrupted run left
    // there (nothing when there is no journal, or no whole one).  False,
    // with why set, when it is there and cannot be opened or read.  Opened
    // for reading only unless writable: a run that writes nothing (a dry
    // run) reads it on a board it may not write to.
    bool open(const std::string& mailpath, bool writable, os::failure& why);
    const std::string& path() const { return path_; }
    // Whether open found a journal file, whatever it names: a run that was
    // cut off after its first batch began leaves one.
    bool present() const { return s_ != nullptr; }

    // The record that an interrupted run gave the message of the file at
    // path, if the journal names it.
    std::optional<std::uint32_t> left(const std::string& path) const;

    // Names the files of a batch, besides those still named, synced: before
    // the batch is written.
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
    bool write(const std::map<std::string, std::uint32_t>& named, os::failure& why);
    std::map<std::string, std::uint32_t> all() const;

    os::Disk& disk_;
    std::string path_;
    std::unique_ptr<os::Stream> s_;
    std::map<std::string, std::uint32_t> left_;     // from an interrupted run, not yet marked
    std::map<std::string, std::uint32_t> carried_;  // taken in by this run, not marked
    bool broken_ = false;                           // a write of it failed
};

}  // namespace qp
