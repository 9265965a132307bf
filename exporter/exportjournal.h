// The export journal: which header record's message is being placed as
// which file, in qpst.jnl beside the lock.  Before a file is given its
// number, a line names the record (where it stands in msghdr.bbs, its
// number, and checks of the header fields and of the text that make it
// that message), the directory (its identity: device and inode, or volume
// serial and file index), the hidden temporary file it was written into
// and the name it is about to get; the hidden file's name is durable in
// its directory before the line is written, and the line is synced before
// the rename.  A batch of files in one directory gets its lines with one
// sync, after one sync of the directory for all their hidden names.  The lines go once the header file, marks and all, is synced
// at the end of the run.
//
// A run killed between placing a file and marking its record (or before
// the mark was durable) leaves the line, and the next run reads it before
// anything else.  Only what is durable proves a placement: where the
// directory the line names is there, the same one, and can be listed, a
// hidden file that is gone went out by the rename, whether its file is
// still there or the tosser has packed it and marked it Sent or removed
// it; that run marks the record and writes nothing.  Where the hidden file
// is still there, nothing went out, and the message is written anew.
// Where the directory is missing, cannot be listed or is another one,
// nothing can be told: the line stays, its message is neither marked nor
// written, and the run fails until the directory is back.
//
// The board's packer may move and renumber records between two runs: a
// line's message is found by its checks wherever it stands now.  Where
// more records match a line's checks than lines name them (a double post,
// or a copy sent long ago), none of them is marked or sent until that is
// told apart: the board deletes one and packs.  Lines that an earlier version wrote
// (a place and a check of the header alone) are still read, and believed
// only of the record at that place.
//
// The file is in the mail directory, which others may write into: it is
// opened once, never through a link, only as a regular file, and read and
// written through that one descriptor.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ownfiles/journalfile.h"
#include "hudson/records.h"
#include "platform/os.h"

namespace qp {

// Which export a record's file belongs to.
enum class exportkind : char { netmail = 'n', echomail = 'e' };

// A record about to go out: where it stands and what it is.
struct goingout {
    exportkind kind;
    std::int64_t record;  // byte offset in msghdr.bbs
    std::uint16_t msgnum = 0;
    std::uint32_t check = 0;        // headercheck() of it
    std::uint32_t textcheck = 0;    // textcheck() of its text, once it has been read
    std::uint32_t formercheck = 0;  // formercheck() of it, for the lines of an earlier version
};

// A check of the header fields that make a record the message it is: all
// but the ones that change while it waits (its number and where its text
// stands, which the packer changes; its attributes, how often it was read,
// its reply links).
std::uint32_t headercheck(const msghdrs& rec);
// The check of a message's text, handed a piece at a time: begin with the
// default and go on from the last.
std::uint32_t textcheck(std::string_view piece, std::uint32_t h = 2166136261u);
// The check an earlier version's lines hold: the header's number, the
// place of its text and the fields of headercheck.
std::uint32_t formercheck(const msghdrs& rec);

// What the journal tells of a record.
struct earlierfile {
    enum class what {
        none,      // no run that was cut off placed it: it goes out as any other
        placed,    // a run cut off placed it as name: it is marked, and not written
        unproven,  // a run cut off was placing it as name in a directory that is away: held
        alike,     // it cannot be told from another record that a line names: held
    } is = what::none;
    std::string name;
};

class exportjournal {
  public:
    explicit exportjournal(os::Disk& disk) : disk_(disk) {}

    // Opens the journal in mailpath, reads what an interrupted run left
    // there and tells for each line whether its file was placed; before any
    // temporary file is swept away.  Read-only where writable is unset (a
    // dry run).  No journal names nothing.  False, with why set, when it is
    // there and cannot be opened or read, or holds more than any journal of
    // ours.
    bool open(const std::string& mailpath, bool writable, os::failure& why);
    const std::string& path() const { return path_; }

    // Whether lines of a run cut off must be looked for in the base before
    // the scan (locate).
    bool searching() const;
    // Looks at one record of the base for the lines of runs cut off: rec
    // stands at byte offset record, and waits to go out or not; text gives
    // the check of its text, read only where the header matches a line.
    // Then settles which record each line names (resolve), before the scan.
    // A line whose message no longer waits (marked, deleted, packed away)
    // needs no proof: the mark came only after the rename.
    void locate(std::int64_t record, const msghdrs& rec, bool waiting,
                const std::function<std::optional<std::uint32_t>()>& text);
    void resolve();

    // What a run cut off did with this record.
    earlierfile placed(const goingout& going);

    // A file an interrupted run placed, as its line names it, and the record
    // it names now (for a line of an earlier version, the check is
    // formercheck()'s).
    struct placedfile {
        goingout going;
        bool former = false;
        std::string name;
    };
    // Every file an interrupted run placed, asked for or not, whose record
    // is known.
    std::vector<placedfile> placedearlier() const;

    // Whether runs cut off left lines: their marks may not be durable yet.
    bool inherited() const { return !earlier_.empty() || !earliernotices_.empty(); }

    // The lines of runs cut off whose directory is away and whose message
    // still waits: each a sentence for the sysop.  Empty when there are none.
    std::vector<std::string> unproven() const;

    // Names, synced, the file `temp` in the directory whose identity is dir,
    // that is about to be placed as `name` for the record.  Nothing is
    // written when the record's line says so already.
    bool intend(const goingout& going, const os::Identity& dir, const std::string& temp, const std::string& name,
                os::failure& why);
    // The same for a batch of files in one directory, with one sync for
    // all their lines.
    struct intent {
        goingout going;
        std::string temp, name;
    };
    bool intend(const std::vector<intent>& batch, const os::Identity& dir, os::failure& why);
    // The file named last for the record will not be placed after all (it
    // is removed next): synced.
    bool withdraw(const goingout& going, os::failure& why);
    // The record is marked: its line can go once the mark is durable.
    void settle(const goingout& going);

    // A letter that goes back to its writer instead (exporter/returned.h):
    // before the notice is added to the base, a line names the record as
    // intend() does (its text's check included) and the notice, by the
    // record it is to get and its check (messagecheck()); synced.  A run
    // cut off after it finds the notice by that check, and adds it only
    // where it is not there.
    bool intendnotice(const goingout& going, std::uint32_t noticerecord, std::uint32_t noticecheck, os::failure& why);
    struct noticeline {
        std::uint32_t record = 0, check = 0;  // of the notice
    };
    // Whether a line that a run cut off left may name a record of this
    // headercheck(): its text's check is then needed.
    bool noticeswaitfor(std::uint32_t check) const;
    // The notice that a run cut off was adding for this record (its check
    // and text check given): each line answers one record, the one of its
    // number first.
    std::optional<noticeline> noticeearlier(const goingout& going);
    // The record is marked: its notice lines go once the mark is durable.
    void settlenotice(const goingout& going);

    // Once the marks of the run are durable.  netwhole: the scan saw every
    // record; echowhole: the echomail export saw every post the scan chose.
    // The lines an interrupted run left for the other records of that kind
    // are then of records that no longer go out.  What still matters is
    // kept (a mark that could not be written, a scan that stopped early, a
    // directory away, records alike); the journal is removed when nothing
    // does.
    bool finish(bool netwhole, bool echowhole, os::failure& why);
    // Closes the journal as it is: where the marks could not be made
    // durable, every line stays.
    void leave();

  private:
    enum class proof { placed, unproven };
    struct line {
        exportkind kind;
        std::int64_t record = 0;
        bool legacy = false;  // an earlier version's: a place and a check of the header alone
        std::uint16_t msgnum = 0;
        std::uint32_t check = 0, textcheck = 0;
        os::Identity dir;
        std::string temp, name;
        // Of a line that a run cut off left:
        proof state = proof::placed;
        std::string why;                  // why its directory proves nothing (unproven)
        std::vector<std::int64_t> found;  // the records that match it, from locate
        std::vector<bool> waiting;        // of each of found: whether it waits to go out
        bool moot = false;                // no record it may name waits: it needs no proof
        std::int64_t at = -1;             // the record it names now, from resolve; -1 for none
        bool alike = false;               // more records match than lines name them
        bool asked = false;               // a record of this run matched it
        bool settled = false;             // its record marked
    };
    bool append(const std::string& text, os::failure& why);
    bool rewrite(const std::string& text, os::failure& why);
    std::string text() const;
    void prove(line& l);
    line* ofrecord(std::int64_t record);

    struct notice {
        std::int64_t record = 0;
        std::uint16_t msgnum = 0;
        std::uint32_t check = 0, textcheck = 0;
        noticeline of;
        bool asked = false;    // a record of this run matched it
        bool settled = false;  // its record marked
    };
    std::vector<notice> earliernotices_;  // left by runs cut off
    std::vector<notice> notices_;         // this run's

    os::Disk& disk_;
    std::string path_;
    std::unique_ptr<os::Stream> s_;
    bool writable_ = false;
    std::int64_t end_ = 0;                 // where the next line goes
    std::vector<line> earlier_;            // left by runs cut off, whose file was placed or cannot be told
    std::map<std::int64_t, line> lines_;   // this run's, by record
    std::vector<std::int64_t> heldalike_;  // records held as alike, from resolve
};

}  // namespace qp
