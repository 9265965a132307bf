#include "importer/qpstin.h"

#include <algorithm>
#include <optional>

#include "common/address.h"
#include "common/atol.h"
#include "common/cmdline.h"
#include "common/echoareas.h"
#include "common/ftndate.h"
#include "common/messagecount.h"
#include "common/netmsg.h"
#include "common/program.h"
#include "common/remedy.h"
#include "common/runoutput.h"
#include "common/stopping.h"
#include "importer/addressee.h"
#include "importer/boardcharset.h"
#include "importer/importbase.h"
#include "importer/boardheader.h"
#include "importer/importjournal.h"
#include "importer/netmailfile.h"

namespace qp {
namespace {

// What qpstin says of itself in its help and usage lines (the shape of
// every program's record, as qpst's).
const programinfo qpstininfo{
    "qpstin",
    "ZONE:NET/NODE[.POINT]",
    "Takes the netmail addressed to this system from the mailer's netmail\n"
    "directory (*.msg files) into board 1 of the board's Hudson message base,\n"
    "and marks each file Received so that it comes in once.  ZONE:NET/NODE is the\n"
    "board's own address.  The two directories come from qpst.cfg in the current\n"
    "directory, which qpstcfg writes.  With qpst.areas beside it, the posts in each\n"
    "listed echo area's directory come into the area's board the same way.\n",
    exitstatustext,
    {.quiet = true, .log = true, .dryrun = true, .verbose = true, .aka = true}};

struct run;
int importall(run& r);
std::string addressline(const netaddr& us);
std::string closingline(int taken, int echotaken, bool withareas, bool dryrun);

// The state of one run.
struct run : programrun {
    run(os::System& s, const cmdline& c) : programrun(s, c, qpstininfo.name), base(s.disk), journal(s.disk) {}
    netaddr us;
    std::vector<netaddr> ours;  // us, then the AKAs
    importbase base;
    importjournal journal;
    bool unlisted = false;  // a directory could not be listed: not every file was looked at
    int status = exitok;
    int taken = 0;      // messages taken in (on a dry run, that would be)
    int echotaken = 0;  // of them, echomail

    using runoutput::fail;
    int fail(const basefault& f) { return fail("\nCould not " + f.doing + " " + f.path + ": " + f.why + "\n"); }
    // A failure that lets the run go on, but not end well.
    void report(std::string_view text) { status = fail(text, ""); }

    std::string addressline() override {
        addressfault fault;
        readaddress(address, us, fault);  // the frame has read it before
        ours = {us};
        ours.insert(ours.end(), akas.begin(), akas.end());
        return qp::addressline(us);
    }
    int openbase() override {
        basefault fault;
        if (!(dryrun ? base.openread(mailpath, fault) : base.open(mailpath, fault)))
            return fail("\nCould not " + fault.doing + " " + fault.path + ": " + fault.why + "\n" +
                        remedy(sys.disk, fault.path, fault.why, {"mail", mailpath}));
        return exitok;
    }
    std::string hdrpath() const override { return base.hdrpath(); }
    int work() override { return importall(*this); }
    std::size_t moved() const override { return static_cast<std::size_t>(taken); }
    std::string closingline() const override {
        return qp::closingline(taken, echotaken, !areas.areas.empty(), dryrun);
    }

    std::string_view stoprest() const override { return "came in, the rest comes on the next run"; }

    // Under -v: why a file is not taken.
    void passover(const std::string& path, std::string_view why) {
        if (verbose) say("\nNot taken: " + path + ": " + std::string(why) + "\n");
    }
};

// Why a message that is not to be taken in stays where it is.
std::string_view whynot(verdict v) {
    switch (v) {
        case verdict::local:
            return "written on this system (Local)";
        case verdict::received:
            return "taken in before (Received)";
        case verdict::elsewhere:
            return "addressed to another node";
        case verdict::take:
            break;
    }
    return "";
}

std::string addressline(const netaddr& us) { return "Taking in netmail to " + addresstext(us) + " for message base 1\n"; }

// The netmail files in arrival order: by number, then by name.  False
// with why set when the directory cannot be listed.
bool netmailfiles(os::Disk& disk, const std::string& netpath, std::vector<std::string>& names, std::string& why) {
    if (!disk.search(netpath, "*.msg", names, why)) return false;
    std::erase_if(names, [](const std::string& n) { return !ismessagefile(n); });
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        std::int32_t na = atol32(a), nb = atol32(b);
        return na != nb ? na < nb : a < b;
    });
    return true;
}

// A message of the batch, waiting for its mark: its file stays open, so
// that Received goes into the file that was read, whatever its name is
// given to meanwhile.
struct taken {
    std::string path;
    std::unique_ptr<os::Stream> in;
    data header;
    std::string names;
    std::uint16_t num;
    std::uint32_t record;  // its header in msghdr.bbs
    bool held;  // in the board before: marked, not added
    bool echo = false;  // from an echo area
};

// Writes the batch into the base, then marks each of its files Received;
// false when the run must end (its status set).
bool settlebatch(run& r, std::vector<taken>& batch) {
    if (batch.empty()) return true;
    // What each file came to is said once the section is over: a screen or
    // a log that blocks must not keep a stop request waiting.
    std::vector<std::string> unmarked(batch.size());
    std::vector<journalentry> named;
    for (const taken& t : batch) named.push_back({t.path, t.record});
    std::string why;
    if (!r.journal.begin(named, why)) {
        r.status = r.fail("\nCould not write " + r.journal.path() + ": " + why + "\n" +
                          remedy(r.sys.disk, r.journal.path(), why, {"mail", r.mailpath}) +
                          "Nothing of the message " + batch.front().names + " and those after it came in\n");
        batch.clear();
        return false;
    }
    basefault fault;
    bool committed;
    {
        // In the base and marked, or neither: a stop request waits for both.
        unstoppable whole(r.sys.stops);
        committed = r.base.commit(fault);
        for (std::size_t i = 0; committed && i < batch.size(); ++i) {
            taken& t = batch[i];
            std::string refused;
            if (markreceived(*t.in, t.header, refused) && t.in->close()) continue;
            unmarked[i] = refused.empty() ? t.in->error() : refused;
        }
    }
    if (!committed) {
        const auto first = std::find_if(batch.begin(), batch.end(), [](const taken& t) { return !t.held; });
        r.status = r.fail("\nCould not " + fault.doing + " " + fault.path + ": " + fault.why +
                          "\nThe message base is as it was before the message " + first->names + "\n");
        batch.clear();
        return false;
    }
    std::vector<bool> left(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) left[i] = !unmarked[i].empty();
    if (!r.journal.settle(named, left, why))
        r.report("\nCould not write " + r.journal.path() + ": " + why + "\n" +
                 remedy(r.sys.disk, r.journal.path(), why, {"mail", r.mailpath}));
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const taken& t = batch[i];
        if (!unmarked[i].empty()) {
            r.report("\nCould not mark " + t.path + " as received: " + unmarked[i] + "\n" +
                     remedy(r.sys.disk, t.path, unmarked[i], {"netmail", r.netpath}) +
                     "The message is in the board; the next run marks it without adding it again\n");
        } else if (t.held) {
            r.say("\nAlready in the board: the message " + t.names + "\n");
            r.log.event("marked " + t.path + " received, already in the board: " + t.names);
        } else {
            r.say("\nImported a message " + t.names + "\n");
            r.log.event("imported " + t.path + " as message " + std::to_string(t.num) + " " + t.names);
            ++r.taken;
            if (t.echo) ++r.echotaken;
        }
    }
    batch.clear();
    return true;
}

// Takes in one *.msg file, into the batch: netmail into board 1, or, where
// area is given, echomail into the area's board.  False when the run must
// end (its status set).
bool takein(run& r, const std::string& path, std::vector<taken>& batch, const echoarea* area = nullptr) {
    std::string bytes, why;
    // Opened once: what is read and what is marked is this one file, whatever
    // the name is given to meanwhile.  A dry run, which marks nothing, only
    // reads it.
    std::unique_ptr<os::Stream> in = r.sys.disk.openshared(path, !r.dryrun, why);
    if (!in) {
        // A link, a FIFO or the like is not the tosser's: it stays as it is.
        if (os::Disk::notafile(why)) {
            r.say("\nSkipped " + path + ": " + why + "\n");
            r.log.event("skipped " + path + ": " + why);
        } else if (r.sys.disk.kind(path) != os::Disk::Kind::missing) {  // not taken away meanwhile
            // Read-only to us, it could not be marked Received and would
            // come in again at every run: it is left as it is.
            r.report("\nCould not open " + path + (r.dryrun ? " to read it: " : " to read it and mark it Received: ") +
                     why + "\n" +
                     remedy(r.sys.disk, path, why, {"netmail", r.netpath}));
        }
        return true;
    }
    switch (readnetmail(*in, r.sys.clock.millis(), bytes, why)) {
    case netmailread::whole:
        break;
    case netmailread::tooshort:
        r.report("\n" + path + " is not a netmail file: it is shorter than " + std::to_string(sizeof(data)) + " bytes\n");
        return true;
    case netmailread::toobig:
        r.report("\n" + path + " is too big for the message base: its text passes 65535 blocks of 255 bytes\n" +
                 "It is left as it is\n");
        return true;
    case netmailread::unfinished: {
        // Only mail the run would take waits for its end: our own exports
        // (which carry no closing zero) and mail for others are passed over
        // as ever.
        storedmsg m;
        if (readstored(bytes, m))
            if (const verdict v = area ? judgeecho(m) : judge(m, r.ours); v != verdict::take) {
                r.passover(path, whynot(v));
                return true;
            }
        r.say("\nLeft " + path + " for a later run: it has no end yet and was changed in the last two minutes\n");
        r.log.event("left " + path + " for a later run: no end yet, changed in the last two minutes");
        return true;
    }
    case netmailread::failed:
        r.report("\nCould not read " + path + ": " + why + "\n");
        return true;
    }
    storedmsg m;
    if (!readstored(bytes, m)) {
        r.report("\n" + path + " is not a netmail file: it is shorter than " + std::to_string(sizeof(data)) + " bytes\n");
        return true;
    }
    route to;
    if (const verdict v = area ? judgeecho(m) : judge(m, r.ours, &to); v != verdict::take) {
        r.passover(path, whynot(v));
        return true;
    }
    // The board shows CP437 alone: names, subject and text go into it.
    if (const namedset set = intoboardset(m); set.set == charset::unreadable && r.verbose)
        r.say("\nStored as it came: " + path + ": its character set " + set.name + " cannot be made CP437\n");

    os::civiltime when;
    const bool dated = readmsgdate(m.datetime, when);
    if (!dated) when = r.sys.clock.localnow();  // as tossers date such mail
    msghdrs h = area ? echoboardheader(m, static_cast<std::uint8_t>(area->board), r.us.zone, when)
                     : boardheader(m, to, when);
    const std::string names =
        (area ? "in board " + std::to_string(area->board) + " " : "") + "to " + m.to + " from " + m.from;

    // Only the message an interrupted run was taking in from this very file
    // can be in the base already; any other is new, however like an old one.
    bool held = false;
    basefault fault;
    const std::optional<std::uint32_t> was = r.journal.left(path);
    if (was && !r.base.holdsat(*was, h, m.text, dated, held, fault)) {
        r.status = r.fail(fault);
        return false;
    }
    const std::uint32_t record = held ? *was : r.base.nextrecord();
    if (!held && r.base.add(h, m.text, why) == importbase::added::refused) {
        r.report("\n" + path + " is too big for the message base: " + why + "\n" +
                 "It is left as it is; run the board's message base packer, then run qpstin again\n");
        return true;
    }
    if (r.dryrun) {
        // Nothing is written: the batch of a dry run only numbers what it
        // would add, and is never committed.
        if (held) {
            r.say("\nAlready in the board, " + path + " would be marked Received: the message " + names + "\n");
        } else {
            r.say("\nWould import " + path + " as message " + std::to_string(h.msgnum.get()) + " " + names + "\n");
            ++r.taken;
            if (area) ++r.echotaken;
        }
        return true;
    }
    batch.push_back({path, std::move(in), m.header, names, h.msgnum.get(), record, held, area != nullptr});
    return !r.base.batchready() || settlebatch(r, batch);
}

// Whether an area's directory can be listed; if not, it is reported, and
// its board's messages wait for the next run while the other areas go on.
bool arealistable(run& r, const echoarea& a) {
    const os::Disk::Kind kind = r.sys.disk.kind(a.directory);
    if (kind == os::Disk::Kind::directory || kind == os::Disk::Kind::unknown) return true;
    const std::string board = std::to_string(a.board);
    const std::string dir = a.directory.empty() ? os::currentdir() : a.directory;
    std::string text = "\nCannot read the echomail directory " + dir + " of board " + board + ": ";
    if (kind == os::Disk::Kind::missing)
        text += "it does not exist\nMake the directory (mkdir), or mend the line of board " + board + " in " +
                std::string(areasname) + "\n";
    else
        text += "it is not a directory\nMend the line of board " + board + " in " + std::string(areasname) + "\n";
    r.report(text + "The messages of board " + board + " come in on the next run\n");
    return false;
}

// Takes in the echomail of every listed area after the netmail, into the
// same batches; false when the run must end.  stopped is set where a stop
// request ended it.
bool takeechomail(run& r, std::vector<taken>& batch, bool& stopped) {
    for (const echoarea& a : r.areas.areas) {
        if (!arealistable(r, a)) {
            r.unlisted = true;
            continue;
        }
        std::vector<std::string> names;
        std::string why;
        if (!netmailfiles(r.sys.disk, a.directory, names, why)) {
            r.report("\nCannot read the echomail directory " + a.directory + " of board " + std::to_string(a.board) +
                     ": " + why + "\n" + arearemedy(a.directory, why) +
                     "The messages of board " + std::to_string(a.board) + " come in on the next run\n");
            r.unlisted = true;
            continue;
        }
        for (const std::string& name : names) {
            if ((stopped = r.sys.stops.requested())) return true;
            if (!takein(r, os::joinpath(a.directory, name), batch, &a)) return false;
        }
    }
    return true;
}


int importall(run& r) {
    basefault fault;
    if (!(r.dryrun ? r.base.survey(r.mailpath, fault) : r.base.prepare(r.mailpath, fault))) return r.fail(fault);
    // A dry run reads the journal too, so that it says what the run would,
    // and never writes it: it opens it for reading only.
    std::string why;
    if (!r.journal.open(r.mailpath, !r.dryrun, why))
        return r.fail("\nCould not open " + r.journal.path() + ": " + why + "\n" +
                      remedy(r.sys.disk, r.journal.path(), why, {"mail", r.mailpath}));
    r.reached = true;

    bool stopped = false, failed = false;
    std::vector<std::string> names;
    if (!netmailfiles(r.sys.disk, r.netpath, names, why)) {
        r.unlisted = true;
        const std::string dir = r.netpath.empty() ? os::currentdir() : r.netpath;
        r.status = r.fail("\nCannot read the netmail directory " + dir + ": " + why + "\n" +
                          remedy(r.sys.disk, r.netpath, why, {"netmail", r.netpath}));
    }
    std::vector<taken> batch;
    for (const std::string& name : names)
        if ((stopped = r.sys.stops.requested()) || (failed = !takein(r, os::joinpath(r.netpath, name), batch))) break;
    if (!stopped && !failed) failed = !takeechomail(r, batch, stopped);
    if (!failed && !r.dryrun) failed = !settlebatch(r, batch);
    if (!r.dryrun && !r.journal.finish(!r.unlisted && !stopped && !failed, why))
        r.report("\nCould not write " + r.journal.path() + ": " + why + "\n" +
                 remedy(r.sys.disk, r.journal.path(), why, {"mail", r.mailpath}));
    // A request that came while the last message was taken in stops the
    // run as one between two messages does, as in qpst.
    if (!stopped && !failed) stopped = r.sys.stops.requested();
    if (stopped) r.status = exitstopped;
    if (!r.base.close(fault)) r.status = r.fail(fault);
    return r.status;
}

std::string closingline(int taken, int echotaken, bool withareas, bool dryrun) {
    const char* imported = dryrun ? "Would import " : "Imported ";
    const int netmail = taken - echotaken;
    std::string text =
        netmail == 0 ? "No new netmail" : imported + messagecount(static_cast<std::size_t>(netmail)) + " into board 1";
    if (withareas)
        text += echotaken == 0 ? "; no new echomail"
                               : std::string("; ") + (dryrun ? "would import " : "imported ") +
                                     messagecount(static_cast<std::size_t>(echotaken), "echomail");
    return "\n" + text + "\n";
}

}  // namespace

int qpstin(const std::vector<std::string>& args, os::System& sys) {
    return runprogram(args, sys, qpstininfo, qpstintitle,
                      [](os::System& s, const cmdline& c) { return std::make_unique<run>(s, c); });
}

}  // namespace qp
