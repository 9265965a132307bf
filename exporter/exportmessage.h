// The export of one message, netmail and echomail alike: a record of the
// base written as the next *.msg of where it goes (the netmail directory,
// or the directory of the echo area of its board), placed there whole, and
// marked in the base so that it goes out once (board 1's netmail marked
// exported, which deletes it for the board; a post's unsent-echomail bit
// cleared, the post staying on the board; netmail of a board kept the
// standard way marked Sent and kept, or deleted where it asks to be killed
// once sent).  On a dry run, the name it would get,
// and nothing written.
//
// The crash order, whichever the kind: messages go out in batches of one
// directory's files.  Each step is made durable before the next begins:
//
//   1. each file is written under a hidden name in its directory; once the
//      batch is full (exportmessage()), or a stop is asked, or the scan is
//      through (placewaiting()), the batch's files are synced, then the
//      directory once for all their hidden names;
//   2. under the board's lock each header is read again (the board may
//      have changed it meanwhile);
//   3. the export journal, qpst.jnl, names every record and file of the
//      batch, and is synced once (exporter/exportjournal.h);
//   4. each file gets its number, and the directory is synced once for all
//      the new names;
//   5. the marks are written into the headers (not synced yet), and each
//      post's MSGID is appended to qpst.ids;
//   6. (at the end of the run) qpst.ids is synced, then the header file;
//   7. the journal's lines go, once the marks are durable.
//
// A post whose mark came before a kill, or reached the disk before its
// line, is found again by the next run through the journal's line, which
// names the file it went out as (keepearliermsgids()).
//
// A batch holds at most batchfiles messages and, past its first, about
// batchbytes of files: a kill costs at most that much written and not
// placed, which the next run writes anew, and a stop asked while a batch
// fills is taken before the next message, the batch placed first.  Where
// placing a batch takes longer than a stop request should wait (a slow
// disk), the next batches are smaller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ftn/address.h"
#include "ftn/netmsg.h"
#include "hudson/boardlock.h"
#include "ownfiles/echoareas.h"
#include "hudson/messagebase.h"
#include "ownfiles/ownposts.h"
#include "run/program.h"
#include "hudson/records.h"
#include "exporter/numbering.h"
#include "exporter/answered.h"
#include "exporter/boardflags.h"
#include "exporter/deletedlinks.h"
#include "exporter/echomail.h"
#include "exporter/exportjournal.h"
#include "exporter/msgid.h"
#include "exporter/outbox.h"
#include "exporter/returned.h"
#include "exporter/unsendable.h"
#include "platform/os.h"

namespace qp {

// The most a batch holds (see above).
inline constexpr std::size_t batchfiles = 256;
inline constexpr std::int64_t batchbytes = std::int64_t{4} << 20;

// A message written under its hidden name and waiting for its batch
// (exporter/exportmessage.cpp).
struct waitingmessage;

// Where a message goes: the netmail directory, or an echo area's
// directory.
struct destination {
    // base: the tag of the base whose messages go there (basetag()).
    destination(os::Disk& disk, const std::string& netpath, std::string_view base) : box(disk, netpath, base) {}
    destination(os::Disk& disk, const echoarea& a, std::string_view base) : area(&a), box(disk, a.directory, base) {}

    const echoarea* area = nullptr;  // null for the netmail directory

    // What sets the two kinds apart: each step of the export asks here
    // rather than telling them apart itself.
    //
    // Whether what goes there is a post: echomail, sent and kept on the
    // board, its unsent-echomail bit cleared, its MSGID kept in qpst.ids.
    // Netmail is exported, unless its board keeps it the standard way.
    bool posts() const { return area != nullptr; }
    // The kind the journal names its files by.
    exportkind kind() const { return posts() ? exportkind::echomail : exportkind::netmail; }
    // What a mark makes of a message, as the lines say it: a post is sent,
    // and so is netmail kept the standard way (standard); other netmail is
    // exported.
    std::string_view markedas(bool standard) const { return posts() || standard ? "sent" : "exported"; }
    // Whether the board keeps a message once it is marked: a post, and
    // standard netmail that does not ask to be killed once sent.
    bool kept(bool standard, bool killed) const { return posts() || (standard && !killed); }
    // Whether a header read again, other than standard netmail's, still
    // waits to go out: a post while it has its unsent-echomail bit, netmail
    // (its mark deletes it) while it is there.
    bool unsent(const msghdrs& now) const {
        return !isdeleted(now) && (!posts() || (now.msgattr & attrunsentechomail));
    }
    // Whether it went out as its mark leaves it, for a run of --resend: a
    // post there with its unsent-echomail bit cleared, netmail marked
    // exported.
    bool wentout(const msghdrs& now) const {
        return posts() ? !isdeleted(now) && !(now.msgattr & attrunsentechomail) : now.msgattr == exported;
    }
    // The address a message goes out from there, where its board does not
    // keep netmail the standard way: a post's is its area's AKA, or else
    // main, the board's address; netmail's is the board's address in the
    // zone it goes to (akas: the board's others).
    netaddr fromnode(const netaddr& main, const std::vector<netaddr>& akas, std::uint16_t zone) const {
        return posts() ? area->aka.value_or(main) : addressforzone(main, akas, zone);
    }
    // What the lines call one of its messages.
    std::string_view noun() const { return posts() ? "post" : "message"; }
    // A file as the lines name it: a netmail file by its name, an echomail
    // file by its path.
    std::string shown(const std::string& path) const { return posts() ? path : std::string(os::lastname(path)); }
    // The front of a file that goes there: the header and control lines of
    // its kind.
    msgheader header(const msgparts& p) const { return posts() ? echoheader(p) : netmailheader(p); }
    std::string controls(const msgparts& p) const { return posts() ? echocontrollines(p) : controllines(p); }
    // What a text ends with there: a post's tear and origin lines (origin:
    // the run's origin text), where it lacks them; nothing for netmail.
    std::string tail(const textending& end, std::string_view origin, const msgparts& p) const {
        return posts() ? echotail(end, origin, addresstext(p.fromnode)) : std::string();
    }
    outbox box;
    // A directory that failed is given up for the run: its other messages
    // wait for the next run, and the other destinations go on.
    bool givenup = false;
    // The messages written and synced under their hidden names, waiting to
    // be placed as one batch (placewaiting()), and their bytes.
    std::vector<std::shared_ptr<waitingmessage>> waiting;
    std::int64_t waitingbytes = 0;
};

// The files of one kind that a run wrote (on a dry run, would write), as
// its lines name them: how many, the first and the last, and how many
// numbers between those two are not this run's (another program wrote into
// the directory meanwhile), which is all the closing line tells.
struct writtenfiles {
    std::size_t count = 0;
    std::string first, last;
    std::int64_t between = 0;

    bool empty() const { return count == 0; }
    void add(const std::string& name) {
        const std::int64_t number = msgnumber(os::lastname(name));
        if (count > 0 && number > lastnumber + 1) between += number - lastnumber - 1;
        if (count++ == 0) first = name;
        last = name;
        lastnumber = number;
    }

  private:
    std::int64_t lastnumber = 0;
};

// The state of a qpst run, as the export of each message reads and changes
// it; the run (exporter/qpst.cpp) opens the base and scans it.
struct exportrun : programrun {
    exportrun(os::System& s, const cmdline& c, std::string_view name)
        : programrun(s, c, name),
          plain(c.hold ? plainflavour::hold : plainflavour::routed),
          index(s.disk),
          journal(s.disk),
          boardslock(s.clock, s.stops),
          answers(s.disk) {}

    // How netmail not marked crash goes out: routed, or held with --hold.
    const plainflavour plain;
    std::string headerpath, textpath;
    std::unique_ptr<os::Stream> hdrfile, txtfile;
    indexfiles index;                 // the other three files, where the base has them
    exportjournal journal;            // which record's file is being placed
    boardlock boardslock;             // on msginfo.bbs, around every write to the base
    std::vector<headerfacts> facts;   // of every header read, with this run's marks, where the base is indexed
    answeredmsgids answers;           // for the REPLY line of an answer
    unsendables unsent{sys.disk};     // the messages that cannot go out as they are, said once
    deletedlinks links;               // of every header read, for the links to what the run deleted
    returnedmail returned{sys.disk};  // the nodelist, and the base that notices of letters not sent go into
    writtenfiles netmail;             // by file name
    writtenfiles echomail;            // by path
    // The messages that a run cut off had placed, marked by this one.
    std::size_t recovered = 0;
    std::size_t relinked = 0;  // reply links cleared that named a deleted message
    // How many files a batch holds now: batchfiles, and fewer on a disk so
    // slow that placing a batch kept a stop request waiting too long.
    std::size_t batchsize = batchfiles;
    // A run of --resend sends one message that went out before again (see
    // exporter/resend.h): its file gets a new MSGID and, where firstmsgid
    // is known, a REPLY line naming it; the record keeps its mark, and
    // the journal alone keeps it from going twice.
    bool resending = false;
    std::string firstmsgid;
    // A failure that let the run go on (an echo area given up, a netmail
    // address that is none, a MSGID not kept): the run ends with exitfailed
    // once the rest is out.
    bool failedon = false;
};

// Exports the record that stands at byte recstart of the header file, as
// read by the scan, to where it goes (on a dry run at once; otherwise into
// the destination's batch, placed once full); ids hands out the MSGID serials, and
// posts keeps the MSGID of each post in qpst.ids.  A stop request, taken
// before the message, ends the run with exitstopped; a message that goes
// to an echo area given up is passed by.  A message that a run cut off had
// placed is marked now, and nothing is written.  Gives exitok where the
// run goes on; any other status ends it.  The marks are not made durable
// here: the run syncs the header file once for all of them.
int exportmessage(exportrun& r, serials& ids, postlog& posts, const msghdrs& rec, std::int64_t recstart,
                  destination& to);

// Places and marks the messages waiting in the destination's batch, and
// says what became of each.  The run calls it for every destination once
// its messages are through, whatever ended them; a message that cannot
// join the batch has the batch placed before it, so that the lines come in
// the order of the messages.  Gives exitok where the run goes on.
int placewaiting(exportrun& r, postlog& posts, destination& to);

// The posts that a run cut off placed and marked sent before it kept their
// MSGIDs in qpst.ids (its journal still names their files): each gets its
// line now from the file it went out as, where that file is still there.
// Before the scan, so that this run's answers to them name them too.
void keepearliermsgids(exportrun& r, postlog& posts);

}  // namespace qp
