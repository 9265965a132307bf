// The import of one file, netmail and echomail alike: a *.msg of the
// netmail directory or of an echo area's directory, opened once, judged
// (for this system, written here, taken in before), read, its header made,
// looked for in the base where the journal of a run cut off names it, and
// added to the batch (importer/importbatch.h), which writes it and marks
// the file Received; on a dry run, what the run would do, and nothing
// written.  importrun is the state of a qpstin run as the import of each
// file reads and changes it; the run (importer/qpstin.cpp) lists the
// directories and hands each file here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "frame/remedy.h"
#include "ftn/address.h"
#include "hudson/boardlock.h"
#include "hudson/messagebase.h"
#include "importer/addressee.h"
#include "importer/badfiles.h"
#include "run/importbase.h"
#include "importer/importbatch.h"
#include "importer/importjournal.h"
#include "run/replylinks.h"
#include "ownfiles/echoareas.h"
#include "platform/os.h"
#include "run/program.h"

namespace qp {

// The state of a qpstin run.
struct importrun : programrun {
    importrun(os::System& s, const cmdline& c, std::string_view name)
        : programrun(s, c, name), base(s.disk), journal(s.disk), bad(s.disk), boardslock(s.clock, s.stops) {}
    std::vector<netaddr> ours;  // address, then the AKAs
    importbase base;
    importjournal journal;
    badfiles bad;
    boardlock boardslock;                // on the base's msginfo.bbs, around every write to the base
    std::optional<replyfinder> replies;  // what the messages answer: the run sets it up
    bool unlisted = false;               // a directory could not be listed: not every file was looked at
    int status = exitok;
    // How many messages the next batch takes at most: as many as the last
    // batch showed the disk writes and marks within its time, so that a
    // stop request, which waits for a batch, is not kept waiting; a few
    // until a batch has shown it.
    std::size_t batchlimit = firstbatchlimit;
    std::size_t alikesaid = 0;           // of replies->alike(), the lines said
    int imports = 0;                     // messages taken in (on a dry run, that would be)
    int echoimports = 0;                 // of them, echomail
    std::set<std::uint8_t> netmailinto;  // the boards the netmail among them went into

    using runoutput::fail;
    int fail(const baseerror& f) { return fail(basefailure(sys.disk, f, mailpath)); }
    // A failure that lets the run go on, but not end well.
    void report(std::string_view text) { status = runoutput::report(text); }

    // A file that cannot be taken in as it is: said, and kept in the record
    // of bad files, so that the runs after this one pass it over quietly
    // until it changes.
    void reportbad(const std::string& path, const filestamp& stamp, std::string_view text) {
        bad.reported(path, stamp);
        report(std::string(text) +
               (dryrun || !stamp.known() ? "" : "It is left as it is, and not named again until it changes\n"));
    }

    // What to do about a file that could not be opened or marked: a file
    // of the netmail directory is told of by that directory's line in
    // qpst.cfg, an echo area's post as any file in a directory of its own.
    std::string fileremedy(const std::string& path, const os::failure& why, bool echo) {
        return echo ? placeremedy(sys.disk, path, why) : remedy(sys.disk, path, why, {cfgpath::netmail, netpath});
    }
    // Under -v: why a file is not taken.
    void passover(const std::string& path, std::string_view why) {
        if (verbose) say("\nNot taken: " + path + ": " + std::string(why) + "\n");
    }
};

// Why a bad file that was said before is not read again.
inline constexpr std::string_view reportedbefore = "reported before, and not changed since";
// What qpstin.bad keeps of a link, a FIFO or another entry that is no file:
// that it is one, whatever it points to or holds.
inline constexpr filestamp oddentry{0, 0};

// Why a message that is not to be taken in stays where it is.
std::string_view whynot(verdict v);

// What the attribute word of the header that in opens with says of the
// file, read alone; nothing where no whole header can be read.
std::optional<verdict> verdictofheader(os::Stream& in);

// Takes in one *.msg file, into the batch: netmail into board 1 or the
// netmail board kept for the address it came to, or, where area is given,
// echomail into the area's board.  A full batch is settled at once.  False
// when the run must end (its status set).
bool takein(importrun& r, const std::string& path, std::vector<batchfile>& batch, const echoarea* area = nullptr);

}  // namespace qp
