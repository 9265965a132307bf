#include "importer/qpstin.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "frame/atol.h"
#include "frame/cmdline.h"
#include "frame/remedy.h"
#include "frame/runoutput.h"
#include "ftn/address.h"
#include "hudson/boardlock.h"
#include "importer/addressee.h"
#include "importer/badfiles.h"
#include "run/importbase.h"
#include "importer/importbatch.h"
#include "importer/importjournal.h"
#include "importer/importmessage.h"
#include "run/replylinks.h"
#include "ownfiles/echoareas.h"
#include "ownfiles/journalfile.h"
#include "run/program.h"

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

int importall(importrun& r);
std::string addressline(const netaddr& us);
runsum importsum(int imports, int echoimports, const std::set<std::uint8_t>& into, bool withareas, bool dryrun);

// The state of one run, and its frame.
struct run : importrun {
    run(os::System& s, const cmdline& c) : importrun(s, c, qpstininfo.name) {}

    std::string addressline() override {
        ours = {address};
        ours.insert(ours.end(), akas.begin(), akas.end());
        return qp::addressline(address);
    }
    int openbase() override {
        baseerror error;
        if (!(dryrun ? base.openread(mailpath, error) : base.open(mailpath, error))) return fail(error);
        return exitok;
    }
    std::string hdrpath() const override { return base.hdrpath(); }
    int work() override { return importall(*this); }
    std::size_t moved() const override { return static_cast<std::size_t>(imports); }
    std::string closingline() const override {
        return qp::closingline(importsum(imports, echoimports, netmailinto, !areas.areas.empty(), dryrun));
    }

    std::string_view stoprest() const override { return "came in, the rest comes on the next run"; }
};

std::string addressline(const netaddr& us) {
    return "Taking in netmail to " + addresstext(us) + " for message base 1\n";
}

// The netmail files in arrival order: by number, then by name.  False
// with why set when the directory cannot be listed.
bool arrivedfiles(os::Disk& disk, const std::string& netpath, std::vector<std::string>& names, os::failure& why) {
    if (!disk.search(netpath, "*.msg", names, why)) return false;
    std::erase_if(names, [](const std::string& n) { return !ismessagefile(n); });
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        std::int32_t na = atol32(a), nb = atol32(b);
        return na != nb ? na < nb : a < b;
    });
    return true;
}

// Whether an area's directory can be listed; if not, it is reported, and
// its board's messages wait for the next run while the other areas go on.
bool arealistable(importrun& r, const echoarea& a) {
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
bool takeechomail(importrun& r, std::vector<batchfile>& batch, bool& stopped) {
    for (const echoarea& a : r.areas.areas) {
        if (!arealistable(r, a)) {
            r.unlisted = true;
            continue;
        }
        std::vector<std::string> names;
        os::failure why;
        if (!arrivedfiles(r.sys.disk, a.directory, names, why)) {
            r.report(areafailure(r.sys.disk, "read", a.directory, a.board, why) + "The messages of board " +
                     std::to_string(a.board) + " come in on the next run\n");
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
bool nonewaits(importrun& r, const std::string& dir, const std::vector<std::string>& names,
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
bool areasidle(importrun& r, std::vector<passedover>& passed) {
    std::vector<std::string> names;
    os::failure why;
    for (const echoarea& a : r.areas.areas) {
        const os::Disk::Kind kind = r.sys.disk.kind(a.directory);
        if ((kind != os::Disk::Kind::directory && kind != os::Disk::Kind::unknown) ||
            !arrivedfiles(r.sys.disk, a.directory, names, why) || !nonewaits(r, a.directory, names, passed))
            return false;
    }
    return true;
}

int importall(importrun& r) {
    baseerror error;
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
    const bool listed = arrivedfiles(r.sys.disk, r.netpath, names, why);
    const os::failure unlistedwhy = why;
    bool idle = false;
    if (r.dryrun) {
        if (!r.base.survey(r.mailpath, error)) return r.fail(error);
    } else {
        // qpstin.jnl is ours, under our own lock: it is read before the
        // board's lock is taken.
        if (!r.journal.open(r.mailpath, true, why))
            return r.fail(journalfailure(r.sys.disk, "open", r.journal.path(), why, r.mailpath));
        // An export cut off between its mark and the index leaves qpst.jnl:
        // the repair makes the base agree again.
        const bool exportcutoff =
            r.sys.disk.kind(os::joinpath(r.mailpath, exportjournalname)) != os::Disk::Kind::missing;
        idle = !r.journal.present() && !exportcutoff && listed && nonewaits(r, r.netpath, names, passed) &&
               areasidle(r, passed) && r.base.sizesagree(r.mailpath);
        if (!idle) {
            // The repair, under the board's lock.
            if (!r.base.prepare(r.mailpath, error)) return r.fail(error);
            r.boardslock.on(r.base.infostream(), r.base.infopath());
            boardsection locked(r.boardslock);
            if (!locked) return locked.end(r, "Nothing was done: what is waiting comes in on the next run\n");
            if (!r.base.dropbroken(r.journal.leftrecords(), error) || !r.base.lookagain(error)) return r.fail(error);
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
                          remedy(r.sys.disk, r.netpath, unlistedwhy, {cfgpath::netmail, r.netpath}));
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
                 replaceremedy(r.sys.disk, full, why) + "The files it names are named again on the next run\n");
    }
    // A request that came while the last message was taken in stops the
    // run as one between two messages does, as in qpst.
    if (!stopped && !failed) stopped = r.sys.stops.requested();
    // What the repair left hidden is said once the base's lock is let go.
    if (const std::string hidden = hiddenheaders(r.base.hidden(), r.base.hdrpath()); !hidden.empty()) r.report(hidden);
    if (stopped) r.status = exitstopped;
    if (!r.base.close(error)) r.status = r.fail(error);
    return r.status;
}

runsum importsum(int imports, int echoimports, const std::set<std::uint8_t>& into, bool withareas, bool dryrun) {
    runsum sum;
    sum.verb = "import";
    sum.dryrun = dryrun;
    sum.netmail = static_cast<std::size_t>(imports - echoimports);
    if (withareas) sum.echomail = static_cast<std::size_t>(echoimports);
    // "into board 1", or the netmail boards it went into: "into boards 5 and 6".
    std::string boards = into.size() > 1 ? "boards " : "board ";
    std::size_t n = 0;
    for (const std::uint8_t b : into) {
        if (n > 0) boards += n + 1 == into.size() ? " and " : ", ";
        boards += std::to_string(b);
        ++n;
    }
    if (into.empty()) boards += "1";
    sum.netmailwhere = " into " + boards;
    return sum;
}

}  // namespace

int qpstin(const std::vector<std::string>& args, os::System& sys) {
    return runprogram(args, sys, qpstininfo, qpstintitle,
                      [](os::System& s, const cmdline& c) { return std::make_unique<run>(s, c); });
}

}  // namespace qp
