// The export journal: which header record's message is being placed as
// which file, in qpst.jnl beside the lock.  Before a file is given its
// number, a line names the record (where it stands in msghdr.bbs, and a
// check of the fields that make it that message), the hidden temporary
// file it was written into and the name it is about to get; the line is
// synced before the rename.  The lines go once the header file, marks and
// all, is synced at the end of the run.
//
// A run killed between placing a file and marking its record (or before
// the mark was durable) leaves the line, and the next run reads it before
// anything else: where the temporary file is gone, the rename happened and
// the message went out, whether the file is still there or the tosser has
// packed it and marked it Sent or removed it; that run marks the record and
// writes nothing.  Where the temporary file is still there, nothing went
// out, and the message is written anew.
//
// The file is in the mail directory, which others may write into: it is
// opened once, never through a link, only as a regular file, and read and
// written through that one descriptor.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/journalfile.h"
#include "common/records.h"
#include "platform/os.h"

namespace qp {

// Which export a record's file belongs to.
enum class exportkind : char { netmail = 'n', echomail = 'e' };

// A record about to go out: where it stands and what it is.
struct outgoing {
    exportkind kind;
    std::int64_t record;  // byte offset in msghdr.bbs
    std::uint32_t check;  // recordcheck() of it
};

// A check of the fields that make a record the message it is: all but the
// ones that change while it waits (its attributes, how often it was read,
// its reply links).
std::uint32_t recordcheck(const msghdrs& rec);

class exportjournal {
public:
    explicit exportjournal(os::Disk& disk) : disk_(disk) {}

    // Opens the journal in mailpath, reads what an interrupted run left
    // there and tells for each line whether its file was placed; before any
    // temporary file is swept away.  Read-only where writable is unset (a
    // dry run).  No journal, or none that reads whole, names nothing.
    // False, with why set, when it is there and cannot be opened or read.
    bool open(const std::string& mailpath, bool writable, os::failure& why);
    const std::string& path() const { return path_; }

    // Where an interrupted run placed the file of this record: its name, or
    // null when it placed none (the record then goes out as any other).
    const std::string* placed(const outgoing& going);

    // A file an interrupted run placed, as its line names it.
    struct placedfile {
        outgoing going;
        std::string name;
    };
    // Every file an interrupted run placed, asked for or not.
    std::vector<placedfile> placedearlier() const;

    // Names, synced, the file `temp` that is about to be placed as `name`
    // for the record.  Nothing is written when the record's line says so
    // already.
    bool intend(const outgoing& going, const std::string& temp, const std::string& name, os::failure& why);
    // The file named last for the record will not be placed after all (it
    // is removed next): synced.
    bool withdraw(const outgoing& going, os::failure& why);
    // The record is marked: its line can go once the mark is durable.
    void settle(const outgoing& going);

    // Once the marks of the run are durable.  netwhole: the scan saw every
    // record; echowhole: the echomail export saw every post the scan chose.
    // The lines an interrupted run left for the other records of that kind
    // are then of records that no longer go out.  What still matters is kept (a mark that could
    // not be written, a scan that stopped early); the journal is removed
    // when nothing does.
    bool finish(bool netwhole, bool echowhole, os::failure& why);
    // Closes the journal as it is: where the marks could not be made
    // durable, every line stays.
    void leave();

private:
    struct line {
        exportkind kind;
        std::uint32_t check;
        std::string temp, name;
        bool fromearlier = false;  // left by an interrupted run, whose file was placed
        bool asked = false;        // a record of this run matched it
        bool settled = false;      // its record marked
    };
    bool append(const std::string& text, os::failure& why);
    bool rewrite(const std::string& text, os::failure& why);
    std::string text() const;

    os::Disk& disk_;
    std::string path_;
    std::unique_ptr<os::Stream> s_;
    bool writable_ = false;
    std::int64_t end_ = 0;                 // where the next line goes
    std::map<std::int64_t, line> lines_;  // by record
};

}  // namespace qp
