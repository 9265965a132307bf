#include "importer/qpstin.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "ftn/address.h"
#include "frame/atol.h"
#include "hudson/boardlock.h"
#include "frame/cmdline.h"
#include "ownfiles/echoareas.h"
#include "ftn/ftndate.h"
#include "ownfiles/journalfile.h"
#include "frame/messagecount.h"
#include "ftn/netmsg.h"
#include "run/program.h"
#include "frame/remedy.h"
#include "frame/runoutput.h"
#include "frame/stopping.h"
#include "importer/addressee.h"
#include "importer/badfiles.h"
#include "importer/boardcharset.h"
#include "importer/importbase.h"
#include "importer/boardheader.h"
#include "importer/fieldcontrols.h"
#include "importer/boardtext.h"
#include "importer/importjournal.h"
#include "importer/netmailfile.h"
#include "importer/replylinks.h"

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
    "listed echo area's directory come into the area's board the same way, and\n"
    "netmail into the netmail board it names for the address it came to.\n",
    exitstatustext,
    {.quiet = true, .log = true, .dryrun = true, .verbose = true, .aka = true, .holdpassed = true}};

struct run;
int importall(run& r);
std::string addressline(const netaddr& us);
std::string closingline(int taken, int echotaken, const std::set<std::uint8_t>& into, bool withareas, bool dryrun);

// The state of one run.
struct run : programrun {
    run(os::System& s, const cmdline& c)
        : programrun(s, c, qpstininfo.name), base(s.disk), journal(s.disk), bad(s.disk), boardslock(s.clock, s.stops) {}
    netaddr us;
    std::vector<netaddr> ours;  // us, then the AKAs
    importbase base;
    importjournal journal;
    badfiles bad;
    boardlock boardslock;  // on the base's msginfo.bbs, around every write to the base
    std::optional<replyfinder> replies;  // what the messages answer: importall() sets it up
    bool unlisted = false;  // a directory could not be listed: not every file was looked at
    int status = exitok;
    // How many messages the next batch takes at most: as many as the last
    // batch showed the disk writes and marks within batchtime, so that a
    // stop request, which waits for a batch, is not kept waiting; a few
    // until a batch has shown it.
    std::size_t batchlimit = 8;
    std::size_t alikesaid = 0;  // of replies->alike(), the lines said
    int taken = 0;      // messages taken in (on a dry run, that would be)
    int echotaken = 0;  // of them, echomail
    std::set<std::uint8_t> netmailinto;  // the boards the netmail among them went into

    using runoutput::fail;
    int fail(const basefault& f) {
        return fail(basefailure(sys.disk, f, mailpath));
    }
    // A failure that lets the run go on, but not end well.
    void report(std::string_view text) { status = runoutput::report(text); }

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
            return fail(fault);
        return exitok;
    }
    std::string hdrpath() const override { return base.hdrpath(); }
    int work() override { return importall(*this); }
    std::size_t moved() const override { return static_cast<std::size_t>(taken); }
    std::string closingline() const override {
        return qp::closingline(taken, echotaken, netmailinto, !areas.areas.empty(), dryrun);
    }

    std::string_view stoprest() const override { return "came in, the rest comes on the next run"; }

    // A file that cannot be taken in as it is: said, and kept in the record
    // of bad files, so that the runs after this one pass it over quietly
    // until it changes.
    void reportbad(const std::string& path, const filestamp& stamp, std::string_view text) {
        bad.reported(path, stamp);
        report(std::string(text) +
               (dryrun || !stamp.known() ? "" : "It is left as it is, and not named again until it changes\n"));
    }

    // Under -v: why a file is not taken.
    // What to do about a file that could not be opened or marked: a file
    // of the netmail directory is told of by that directory's line in
    // qpst.cfg, an echo area's post as any file in a directory of its own.
    std::string fileremedy(const std::string& path, const os::failure& why, bool echo) {
        return echo ? placeremedy(sys.disk, path, why) : remedy(sys.disk, path, why, {"netmail", netpath});
    }
    void passover(const std::string& path, std::string_view why) {
        if (verbose) say("\nNot taken: " + path + ": " + std::string(why) + "\n");
    }
};

// Why a bad file that was said before is not read again.
constexpr std::string_view reportedbefore = "reported before, and not changed since";
// What qpstin.bad keeps of a link, a FIFO or another entry that is no file:
// that it is one, whatever it points to or holds.
constexpr filestamp oddentry{0, 0};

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
bool netmailfiles(os::Disk& disk, const std::string& netpath, std::vector<std::string>& names, os::failure& why) {
    if (!disk.search(netpath, "*.msg", names, why)) return false;
    std::erase_if(names, [](const std::string& n) { return !ismessagefile(n); });
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        std::int32_t na = atol32(a), nb = atol32(b);
        return na != nb ? na < nb : a < b;
    });
    return true;
}

// A file of the batch, waiting for its mark: it stays open, so that
// Received goes into the file that was read, whatever its name is given
// to meanwhile.
struct batchfile {
    std::string path;
    std::unique_ptr<os::Stream> in;
    msgheader header;
    std::string names;
    std::uint16_t num;
    std::uint32_t record;  // its header in msghdr.bbs
    std::uint32_t check;   // of its message, as the base keeps it (messagecheck)
    bool held;  // in the board before: marked, not added
    bool echo = false;  // from an echo area
    std::uint8_t board = netmailboard;  // the board it goes into
};

// How long a batch may keep a stop request waiting: well inside the two
// seconds in which a stopped run ends.
constexpr std::uint64_t batchtime = 250;  // milliseconds

// The size of the next batch, from how long the last one of n messages
// took: a slow disk makes batches small, a fast one lets them grow to the
// base's own limit.
std::size_t nextbatchlimit(std::size_t n, std::uint64_t took) {
    const std::uint64_t fits = took == 0 ? importbase::batchmessages : n * batchtime / took;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(fits, 1, importbase::batchmessages));
}

// Writes the batch into the base, then marks each of its files Received;
// false when the run must end (its status set).
bool settlebatch(run& r, std::vector<batchfile>& batch) {
    if (batch.empty()) return true;
    // What each file came to is said once the section is over: a screen or
    // a log that blocks must not keep a stop request waiting.
    std::vector<os::failure> markfailures(batch.size());
    // Under the board's lock from here to the batch's last write: the base
    // as it is now (the board may have added to it), the batch numbered
    // above it, and the journal naming the records it gets.
    const std::string nothing = "Nothing of the message " + batch.front().names + " and those after it came in\n";
    boardsection locked(r.boardslock);
    basefault fault;
    if (!locked || !r.base.lookagain(fault)) {
        r.status = !locked ? locked.end(r, nothing)
                           : r.fail(basefailure(r.sys.disk, fault, r.mailpath) + nothing);
        batch.clear();
        return false;
    }
    // The batch numbered above what the board added meanwhile: its reply
    // links, and the run's own messages that later replies may answer, go
    // with it.
    std::map<std::uint32_t, linkend> moved;
    for (std::size_t i = 0, k = 0; i < batch.size(); ++i) {
        if (batch[i].held) continue;
        const std::uint32_t was = batch[i].record;
        batch[i].record = r.base.recordof(k);
        batch[i].num = r.base.numberof(k++);
        moved[was] = {batch[i].record, batch[i].num};
    }
    r.base.movelinks(moved);
    if (r.replies) r.replies->moved(moved);
    std::vector<journalentry> named;
    for (const batchfile& t : batch) named.push_back({t.path, t.record, t.check});
    os::failure why;
    if (!r.journal.begin(named, why)) {
        r.status = r.fail(journalfailure(r.sys.disk, "write", r.journal.path(), why, r.mailpath) +
                          nothing);
        batch.clear();
        return false;
    }
    bool committed;
    const std::uint64_t began = r.sys.clock.millis();
    {
        // In the base and marked, or neither: a stop request waits for both.
        unstoppable whole(r.sys.stops);
        committed = r.base.commit(fault);
        locked.release();
        for (std::size_t i = 0; committed && i < batch.size(); ++i) {
            batchfile& t = batch[i];
            os::failure refused;
            if (markreceived(*t.in, t.header, refused) && t.in->close()) continue;
            markfailures[i] = refused.text.empty() ? t.in->error() : refused;
        }
    }
    r.batchlimit = nextbatchlimit(batch.size(), r.sys.clock.millis() - began);
    if (!committed) {
        const auto first = std::find_if(batch.begin(), batch.end(), [](const batchfile& t) { return !t.held; });
        r.status = r.fail(basefailure(r.sys.disk, fault, r.mailpath) +
                          "The message base is as it was before the message " + first->names + "\n");
        batch.clear();
        return false;
    }
    if (!r.base.linkfailure().empty())
        r.report("\n" + r.base.linkfailure() +
                 "\nThe messages came in; replies among them are not linked to older ones\n");
    std::vector<bool> unmarked(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) unmarked[i] = !markfailures[i].text.empty();
    if (!r.journal.settle(named, unmarked, why))
        r.report(journalfailure(r.sys.disk, "write", r.journal.path(), why, r.mailpath));
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const batchfile& t = batch[i];
        if (!markfailures[i].text.empty()) {
            r.report("\nCould not mark " + t.path + " as received: " + markfailures[i].text + "\n" +
                     r.fileremedy(t.path, markfailures[i], t.echo) +
                     "The message is in the board; the next run marks it without adding it again\n");
        } else if (t.held) {
            r.say("\nAlready in the board: the message " + t.names + "\n");
            r.log.event("marked " + t.path + " received, already in the board: " + t.names);
        } else {
            r.say("\nImported a message " + t.names + "\n");
            r.log.event("imported " + t.path + " as message " + std::to_string(t.num) + " " + t.names);
            ++r.taken;
            if (t.echo) ++r.echotaken;
            else r.netmailinto.insert(t.board);
        }
    }
    batch.clear();
    return true;
}

// A netmail file's message with its lines ended as the board ends them,
// before anything reads its control lines; false when it is shorter than
// a header.  The text is made from the file's bytes at once, so that the
// message is held once besides them.
bool readincoming(std::string_view bytes, storedmsg& m) {
    if (!readstored(bytes.substr(0, std::min(bytes.size(), sizeof(msgheader))), m)) return false;
    const std::string_view text = bytes.substr(sizeof(msgheader));
    m.text = boardlineends(text.substr(0, text.find('\0')));
    return true;
}

// Links the message taken in at record to the message it answers, with
// its batch; false when the run must end (its status set).
bool linkreply(run& r, std::uint8_t board, std::uint32_t record, bool held, std::string_view text) {
    std::optional<replylink> link;
    basefault fault;
    const bool quiet = r.replies->notice().empty();
    if (!r.replies->taken(r.base.view(), board, record, held, text, link, fault)) {
        r.status = r.fail(fault);
        return false;
    }
    if (link) r.base.linkreply(*link);
    if (quiet && !r.replies->notice().empty()) r.report("\n" + r.replies->notice() + "\n");
    // Said once, when the index is built.
    for (; r.alikesaid < r.replies->alike().size(); ++r.alikesaid) {
        const std::string& line = r.replies->alike()[r.alikesaid];
        if (r.verbose) r.say("\nNot linked: " + line + "\n");
        r.log.event("not linked: " + line);
    }
    return true;
}

// What the attribute word of the header that in opens with says of the
// file, read alone; nothing where no whole header can be read.
std::optional<verdict> verdictofheader(os::Stream& in) {
    msgheader header{};
    if (in.read(&header, sizeof header) != sizeof header) return std::nullopt;
    return byattributes(attrword(header));
}

// A file this run may read but not change is no failure where it would be
// passed over anyway: Local (a file of ours or another program's that the
// tosser has not packed yet, left another user's by a run as root) or
// Received already.  True where its header, read through one descriptor,
// says so; the run then passes it over as it passes over any such file.
bool passedoverreadonly(run& r, const std::string& path) {
    os::failure why;
    const std::unique_ptr<os::Stream> in = r.sys.disk.openshared(path, false, why);
    const std::optional<verdict> v = in ? verdictofheader(*in) : std::nullopt;
    if (!v || *v == verdict::take) return false;
    r.passover(path, whynot(*v));
    return true;
}

// Takes in one *.msg file, into the batch: netmail into board 1, or, where
// area is given, echomail into the area's board.  False when the run must
// end (its status set).
bool takein(run& r, const std::string& path, std::vector<batchfile>& batch, const echoarea* area = nullptr) {
    std::string bytes;
    os::failure why;
    // Opened once: what is read and what is marked is this one file, whatever
    // the name is given to meanwhile.  A dry run, which marks nothing, only
    // reads it.
    std::unique_ptr<os::Stream> in = r.sys.disk.openshared(path, !r.dryrun, why);
    if (!in) {
        // A link, a FIFO or the like is not the tosser's: it stays as it is.
        // Said once, as a bad file is, for as long as it stays no file.
        if (why.kind == os::fault::notafile) {
            if (r.bad.reportedbefore(path, oddentry)) {
                r.passover(path, reportedbefore);
                return true;
            }
            r.say("\nSkipped " + path + ": " + why.text + "\n");
            r.log.event("skipped " + path + ": " + why.text);
            r.bad.reported(path, oddentry);
        } else if (why.kind == os::fault::refused && !r.dryrun && passedoverreadonly(r, path)) {
            return true;
        } else if (why.kind != os::fault::missing) {  // not taken away meanwhile
            // Read-only to us, it could not be marked Received and would
            // come in again at every run: it is left as it is.
            r.report("\nCould not open " + path + (r.dryrun ? " to read it: " : " to read it and mark it Received: ") +
                     why.text + "\n" + r.fileremedy(path, why, area != nullptr));
        }
        return true;
    }
    // As it is now: a file reported before that has not changed since is
    // passed over unread.
    const filestamp stamp{in->size(), in->modified()};
    if (r.bad.reportedbefore(path, stamp)) {
        r.passover(path, reportedbefore);
        return true;
    }
    switch (readnetmail(*in, r.sys.clock.millis(), bytes, why)) {
    case netmailread::whole:
        break;
    case netmailread::tooshort:
        r.reportbad(path, stamp,
                    "\n" + path + " is not a netmail file: it is shorter than " + std::to_string(sizeof(msgheader)) + " bytes\n");
        return true;
    case netmailread::toobig:
        r.reportbad(path, stamp,
                    "\n" + path + " is too big for the message base: its text passes 65535 blocks of 255 bytes\n");
        return true;
    case netmailread::unfinished: {
        // Only mail the run would take waits for its end: our own exports
        // (which carry no closing zero) and mail for others are passed over
        // as ever.
        storedmsg m;
        if (readincoming(bytes, m))
            if (const verdict v = area ? judgeecho(m) : judge(m, r.ours); v != verdict::take) {
                r.passover(path, whynot(v));
                return true;
            }
        r.say("\nLeft " + path + " for a later run: it has no end yet and was changed in the last two minutes\n");
        r.log.event("left " + path + " for a later run: no end yet, changed in the last two minutes");
        return true;
    }
    case netmailread::failed:
        // A read can fail for a while (a disk, a share): the file is read
        // again on the next run, and said again if it fails again.
        r.report("\nCould not read " + path + ": " + why.text + "\n");
        return true;
    }
    storedmsg m;
    if (!readincoming(bytes, m)) {
        r.reportbad(path, stamp,
                    "\n" + path + " is not a netmail file: it is shorter than " + std::to_string(sizeof(msgheader)) + " bytes\n");
        return true;
    }
    // From here on the message is m alone.
    std::string().swap(bytes);
    route to;
    if (const verdict v = area ? judgeecho(m) : judge(m, r.ours, &to); v != verdict::take) {
        // Mail for an address this board's runs have used (a typo in this
        // run's, an address given up) waits for a run with that address:
        // said once, as a bad file is.
        if (route other; v == verdict::elsewhere && !r.usedbefore.empty() &&
                         judge(m, r.usedbefore, &other) == verdict::take) {
            const std::string waits = addresstext(other.dest);
            // Kept apart from the file's own record, which passes a file
            // over whatever the run's address: the run with this one
            // takes it.
            const std::string waiting = path + " (for " + waits + ")";
            if (r.bad.reportedbefore(waiting, stamp)) {
                r.passover(path, "waits for " + waits + ", as said before");
                return true;
            }
            r.reportbad(waiting, stamp,
                        "\n" + path + " waits for " + waits +
                            ", an address this board's runs have used before: run qpstin with " + waits +
                            " (or give it with --aka " + waits + ") to take it in\n");
            return true;
        }
        r.passover(path, whynot(v));
        return true;
    }
    // The board shows CP437 alone: names, subject and text go into it.
    if (const namedset set = intoboardset(m); set.set == charset::unreadable && r.verbose)
        r.say("\nStored as it came: " + path + ": its character set " + set.name + " cannot be made CP437\n");
    if (replacefieldcontrols(m) && r.verbose)
        r.say("\nControl characters made \"?\": " + path + ": in its sender, recipient or subject\n");

    os::civiltime when;
    const bool dated = readmsgdate(m.datetime, when);
    if (!dated) when = r.sys.clock.localnow();  // as tossers date such mail
    // A post without an origin line is from the area's own zone: that of
    // the address the area goes out from.
    msghdrs h = area ? echoboardheader(m, static_cast<std::uint8_t>(area->board), area->aka.value_or(r.us).zone, when)
                     : boardheader(m, to, when);
    // Netmail goes into board 1, or into the netmail board that qpst.areas
    // keeps for the address it came to.
    if (!area) h.board = static_cast<std::uint8_t>(netmailboardfor(r.areas, to.dest, r.us, r.akas));
    const std::string names = (h.board != netmailboard ? "in board " + std::to_string(h.board) + " " : "") + "to " +
                              m.to + " from " + m.from;

    // Only the message an interrupted run was taking in from this very file
    // can be in the base already; any other is new, however like an old one.
    // The journal's check says whether the file holds that message still,
    // and the base is searched for it where the board's packer may have
    // moved it since.
    bool held = false, linked = true;
    std::uint32_t heldat = 0;
    basefault fault;
    const std::uint32_t check = messagecheck(h, m.text, dated);
    if (const std::optional<journalentry> was = r.journal.left(path); was && !was->check) {
        // A journal of the older format knows it by its record alone.
        if (!r.base.holdsat(was->record, h, m.text, dated, held, fault)) {
            r.status = r.fail(fault);
            return false;
        }
        heldat = was->record;
    } else if (was && *was->check == check) {
        std::vector<std::uint32_t> found;
        if (!r.base.findmessage(was->record, check, h, dated, found, fault)) {
            r.status = r.fail(fault);
            return false;
        }
        held = !found.empty();
        if (held) heldat = found.back();
        if (found.size() > 1) {
            // Two records hold it alike: it is in the base, and comes in no
            // second time, but which of them is its own is not known, so
            // neither is linked as its.
            linked = false;
            std::string records;
            for (const std::uint32_t n : found) records += (records.empty() ? "" : ", ") + std::to_string(n);
            if (r.verbose)
                r.say("\nFound twice: " + path + ": records " + records + " of " + r.base.hdrpath() +
                      " each hold its message: marked Received, not taken in again, and linked to neither\n");
            r.log.event("found " + path + " at records " + records + " alike: marked received, not taken in again");
        }
    }
    const std::uint32_t record = held ? heldat : r.base.nextrecord();
    if (!held && r.base.add(h, m.text, why) == importbase::added::refused) {
        r.report("\n" + path + " is too big for the message base: " + why.text + "\n" +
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
            else r.netmailinto.insert(h.board);
        }
        return true;
    }
    if (linked && !linkreply(r, h.board, record, held, m.text)) return false;
    batch.push_back({path, std::move(in), m.header, names, h.msgnum.get(), record, check, held, area != nullptr, h.board});
    return (!r.base.batchready() && batch.size() < r.batchlimit) || settlebatch(r, batch);
}

// Whether an area's directory can be listed; if not, it is reported, and
// its board's messages wait for the next run while the other areas go on.
bool arealistable(run& r, const echoarea& a) {
    const os::Disk::Kind kind = r.sys.disk.kind(a.directory);
    if (kind == os::Disk::Kind::directory || kind == os::Disk::Kind::unknown) return true;
    r.report(areafailure(r.sys.disk, "read", a.directory, a.board,
                         kind == os::Disk::Kind::missing ? os::failure{os::fault::missing, "it does not exist"}
                                                         : os::failure{os::fault::other, "it is not a directory"}) +
             "The messages of board " + std::to_string(a.board) + " come in on the next run\n");
    return false;
}

// Takes in the echomail of every listed area after the netmail, into the
// same batches; false when the run must end.  stopped is set where a stop
// request ended it.
bool takeechomail(run& r, std::vector<batchfile>& batch, bool& stopped) {
    for (const echoarea& a : r.areas.areas) {
        if (!arealistable(r, a)) {
            r.unlisted = true;
            continue;
        }
        std::vector<std::string> names;
        os::failure why;
        if (!netmailfiles(r.sys.disk, a.directory, names, why)) {
            r.report(areafailure(r.sys.disk, "read", a.directory, a.board, why) + "The messages of board " + std::to_string(a.board) + " come in on the next run\n");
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


// A file an idle run passes over, and why.
struct passedover {
    std::string path;
    std::string_view why;
};

// Whether none of the files named in dir is one a run could take in: the
// header of each, read alone through its one descriptor, marks it Local or
// Received, or it is a bad file reported before and not changed since
// (added to passed).  A file that cannot be opened or read so far is one
// the run looks at.
bool nonewaits(run& r, const std::string& dir, const std::vector<std::string>& names,
               std::vector<passedover>& passed) {
    for (const std::string& name : names) {
        os::failure why;
        const std::string path = os::joinpath(dir, name);
        const std::unique_ptr<os::Stream> in = r.sys.disk.openshared(path, false, why);
        if (!in && why.kind == os::fault::notafile && r.bad.reportedbefore(path, oddentry)) {
            passed.push_back({path, reportedbefore});
            continue;
        }
        if (!in) return false;
        if (r.bad.reportedbefore(path, {in->size(), in->modified()})) {
            passed.push_back({path, reportedbefore});
            continue;
        }
        const std::optional<verdict> v = verdictofheader(*in);
        if (!v || *v == verdict::take) return false;
        passed.push_back({path, whynot(*v)});
    }
    return true;
}

// Whether every area's directory can be listed and holds nothing to take
// in.
bool areasidle(run& r, std::vector<passedover>& passed) {
    std::vector<std::string> names;
    os::failure why;
    for (const echoarea& a : r.areas.areas) {
        const os::Disk::Kind kind = r.sys.disk.kind(a.directory);
        if ((kind != os::Disk::Kind::directory && kind != os::Disk::Kind::unknown) ||
            !netmailfiles(r.sys.disk, a.directory, names, why) || !nonewaits(r, a.directory, names, passed))
            return false;
    }
    return true;
}

int importall(run& r) {
    basefault fault;
    os::failure why;
    // The netmail directory is listed first: a run that writes and finds
    // nothing to take in (no file waiting anywhere but Local or Received
    // ones, no journal of a run cut off, ours or qpst's) reads nothing of
    // the base, and repairs it only where the sizes of its files show it
    // wants it.  It takes nothing in either: a file changed since it was
    // looked at waits for the next run.
    std::vector<std::string> names;
    std::vector<passedover> passed;
    // The record of bad files, beside qpst.cfg, before any file is looked
    // at; one that cannot be read is said, every file is read as if none
    // had been bad, and the record is kept as it is, never written over.
    const std::string badpath = r.sys.disk.findname("", badfilesname);
    if (!r.bad.open(badpath, why))
        r.report("\nCould not read the record of bad files " + os::fullpath(badpath) + ": " + why.text + "\n" +
                 placeremedy(r.sys.disk, os::fullpath(badpath), why) +
                 "It is left as it is; the files it names are named again until it can be read\n");
    const bool listed = netmailfiles(r.sys.disk, r.netpath, names, why);
    const os::failure unlistedwhy = why;
    bool idle = false;
    if (r.dryrun) {
        if (!r.base.survey(r.mailpath, fault)) return r.fail(fault);
    } else {
        // qpstin.jnl is ours, under our own lock: it is read before the
        // board's lock is taken.
        if (!r.journal.open(r.mailpath, true, why))
            return r.fail(journalfailure(r.sys.disk, "open", r.journal.path(), why, r.mailpath));
        // An export cut off between its mark and the index leaves qpst.jnl:
        // the repair makes the base agree again.
        const bool exportcutoff =
            r.sys.disk.kind(os::joinpath(r.mailpath, exportjournalname)) != os::Disk::Kind::missing;
        idle = !r.journal.present() && !exportcutoff && listed && nonewaits(r, r.netpath, names, passed) && areasidle(r, passed) &&
               r.base.sizesagree(r.mailpath);
        if (!idle) {
            // The repair, under the board's lock.
            if (!r.base.prepare(r.mailpath, fault)) return r.fail(fault);
            r.boardslock.on(r.base.infostream(), r.base.infopath());
            boardsection locked(r.boardslock);
            if (!locked) return locked.end(r, "Nothing was done: what is waiting comes in on the next run\n");
            if (!r.base.dropbroken(r.journal.leftrecords(), fault) || !r.base.lookagain(fault)) return r.fail(fault);
        }
    }
    // A dry run reads the journal too, so that it says what the run would,
    // and never writes it: it opens it for reading only.
    if (r.dryrun && !r.journal.open(r.mailpath, false, why))
        return r.fail(journalfailure(r.sys.disk, "open", r.journal.path(), why, r.mailpath));
    r.reached = true;

    std::map<std::uint8_t, std::string> dirs{{netmailboard, r.netpath}};
    for (const echoarea& a : r.areas.areas) dirs.emplace(static_cast<std::uint8_t>(a.board), a.directory);
    std::set<std::uint8_t> kept;
    for (const echoarea& a : r.areas.areas) kept.insert(static_cast<std::uint8_t>(a.board));
    for (const netmailarea& n : r.areas.netmail) {
        dirs.emplace(static_cast<std::uint8_t>(n.board), r.netpath);
        kept.insert(static_cast<std::uint8_t>(n.board));
    }
    r.replies.emplace(r.sys.disk, std::move(dirs), std::move(kept));

    bool stopped = false, failed = false;
    if (!listed) {
        r.unlisted = true;
        const std::string dir = os::showndir(r.netpath);
        r.status = r.fail("\nCannot read the netmail directory " + dir + ": " + unlistedwhy.text + "\n" +
                          remedy(r.sys.disk, r.netpath, unlistedwhy, {"netmail", r.netpath}));
    }
    std::vector<batchfile> batch;
    if (idle) {
        for (const passedover& p : passed) r.passover(p.path, p.why);
    } else {
        for (const std::string& name : names)
            if ((stopped = r.sys.stops.requested()) || (failed = !takein(r, os::joinpath(r.netpath, name), batch)))
                break;
        if (!stopped && !failed) failed = !takeechomail(r, batch, stopped);
    }
    if (!failed && !r.dryrun) failed = !settlebatch(r, batch);
    if (!r.dryrun && !r.journal.finish(!r.unlisted && !stopped && !failed, why))
        r.report(journalfailure(r.sys.disk, "write", r.journal.path(), why, r.mailpath));
    if (!r.dryrun && !r.bad.save(!r.unlisted && !stopped && !failed, why)) {
        const std::string full = os::fullpath(r.bad.path());
        r.report("\nCould not write the record of bad files " + full + ": " + why.text + "\n" +
                 replaceremedy(r.sys.disk, full, why) +
                 "The files it names are named again on the next run\n");
    }
    // A request that came while the last message was taken in stops the
    // run as one between two messages does, as in qpst.
    if (!stopped && !failed) stopped = r.sys.stops.requested();
    // What the repair left hidden is said once the base's lock is let go.
    if (const std::string hidden = hiddenheaders(r.base.hidden(), r.base.hdrpath()); !hidden.empty())
        r.report(hidden);
    if (stopped) r.status = exitstopped;
    if (!r.base.close(fault)) r.status = r.fail(fault);
    return r.status;
}

std::string closingline(int taken, int echotaken, const std::set<std::uint8_t>& into, bool withareas, bool dryrun) {
    const char* imported = dryrun ? "Would import " : "Imported ";
    const int netmail = taken - echotaken;
    // "into board 1", or the netmail boards it went into: "into boards 5 and 6".
    std::string boards = into.size() > 1 ? "boards " : "board ";
    std::size_t n = 0;
    for (const std::uint8_t b : into) {
        if (n > 0) boards += n + 1 == into.size() ? " and " : ", ";
        boards += std::to_string(b);
        ++n;
    }
    if (into.empty()) boards += "1";
    std::string text =
        netmail == 0 ? "No new netmail" : imported + messagecount(static_cast<std::size_t>(netmail)) + " into " + boards;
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
