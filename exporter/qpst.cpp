#include "exporter/qpst.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "ftn/address.h"
#include "hudson/boardlock.h"
#include "frame/cmdline.h"
#include "ownfiles/echoareas.h"
#include "ownfiles/journalfile.h"
#include "hudson/lpstring.h"
#include "hudson/messagebase.h"
#include "hudson/outgoing.h"
#include "ownfiles/ownposts.h"
#include "run/program.h"
#include "frame/remedy.h"
#include "frame/runoutput.h"
#include "exporter/echomail.h"
#include "exporter/exportjournal.h"
#include "exporter/exportmessage.h"
#include "exporter/msgid.h"
#include "exporter/resend.h"
#include "exporter/unsendable.h"

namespace qp {
namespace {

// What qpst says of itself in its help and usage lines; qpstin's record has
// the same shape, as every program's does, with its own words.
const programinfo qpstinfo{
    "qpst",
    "ZONE:NET/NODE[.POINT]",
    "Exports the netmail that the board's users wrote in its Hudson message base\n"
    "(msghdr.bbs, msgtxt.bbs) into the tosser's netmail directory as *.msg files,\n"
    "and marks each message in the base so that it goes out once.  ZONE:NET/NODE\n"
    "is the board's own address.  The two directories come from qpst.cfg in the\n"
    "current directory, which qpstcfg writes.  With qpst.areas beside it, the\n"
    "posts of each listed echo board go out into its area's directory the same\n"
    "way, and the netmail of each netmail board it names with the rest.\n",
    exitstatustext,
    {.quiet = true, .log = true, .dryrun = true, .verbose = true, .aka = true, .hold = true, .resend = true}};

struct run;
int openfiles(run& r);
int findearlier(run& r);
int scan(run& r);
int resendone(run& r);
std::string originline(const netaddr& address);
runsum exportsum(const writtenfiles& netmail, const writtenfiles* echomail, bool dryrun, const std::string& netmaildir,
                 bool netmailgivenup);

// The state of one run: the export's (exporter/exportmessage.h), and the
// frame's part of it.
struct run : exportrun {
    run(os::System& s, const cmdline& c) : exportrun(s, c, qpstinfo.name), resendwhich(c.resend) {}
    // --resend: the one message the run sends again, and nothing else.
    const std::optional<messageref> resendwhich;
    // Whether the echomail export saw every post the scan chose.
    bool echowhole = false;
    // Whether the netmail directory failed, and the rest of the netmail
    // waits for the next run.
    bool netmailgivenup = false;

    std::string addressline() override { return originline(address); }
    int openbase() override { return openfiles(*this); }
    std::string hdrpath() const override { return headerpath; }
    int work() override {
        baseerror error;
        // A base of msghdr.bbs and msgtxt.bbs alone stays as it is; a dry
        // run leaves the other three to the next run that writes.
        if (!dryrun && !index.open(mailpath, false, error)) return fail(basefailure(sys.disk, error, mailpath));
        boardslock.on(index.infostream(), index.infopath());
        // Before any temporary file is swept: whether an interrupted run's
        // file is still one tells whether it was placed.
        os::failure why;
        if (!journal.open(mailpath, !dryrun, why))
            return fail(journalfailure(sys.disk, "open", journal.path(), why, mailpath));
        if (resendwhich) return resendone(*this);
        const std::string unsentpath = sys.disk.findname("", unsendablename);
        if (!unsent.open(unsentpath, why)) {
            const std::string full = os::fullpath(unsentpath);
            report("\nCannot read the record of the messages said once " + full + ": " + why.text + "\n" +
                   placeremedy(sys.disk, full, why) + "Every message that cannot go out is said again\n");
        }
        if (int status = findearlier(*this)) return status;
        return scan(*this);
    }
    std::size_t moved() const override { return netmail.count + echomail.count; }
    std::string closingline() const override {
        if (resendwhich) {
            const writtenfiles& sent = netmail.empty() ? echomail : netmail;
            const std::string which =
                "message " + std::to_string(resendwhich->number) + " of board " + std::to_string(resendwhich->board);
            if (sent.empty()) return "\nNot sent again: " + which + "\n";
            return std::string(dryrun ? "\nWould send " : "\nSent ") + which + " again as " + sent.first + "\n";
        }
        return qp::closingline(exportsum(netmail, areas.areas.empty() ? nullptr : &echomail, dryrun,
                                         os::showndir(netpath), netmailgivenup));
    }
    std::string_view stoprest() const override { return "went out, the rest goes on the next run"; }
};

int openfiles(run& r) {
    basefile hdrfile, txtfile;
    baseerror error;
    const opening how = r.dryrun ? opening::read : opening::update;
    const bool mhopen = openbasefile(r.sys.disk, r.mailpath, hdrname, how, hdrfile, error);
    r.headerpath = hdrfile.path;
    if (!mhopen) return r.fail(basefailure(r.sys.disk, error, r.mailpath));
    r.hdrfile = std::move(hdrfile.s);
    const bool mtopen = openbasefile(r.sys.disk, r.mailpath, txtname, opening::read, txtfile, error);
    r.textpath = txtfile.path;
    if (!mtopen) return r.fail(basefailure(r.sys.disk, error, r.mailpath));
    r.txtfile = std::move(txtfile.s);
    return exitok;
}

// Before the scan: the records that the lines of runs cut off name, where
// the packer may have moved them, and the files whose directory is away,
// which are said once.
// For each board byte, whether qpst.areas keeps its netmail the standard
// way.
std::vector<bool> standardboards(const echoareas& areas) {
    std::vector<bool> standard(256, false);
    for (const netmailarea& n : areas.netmail) standard[static_cast<std::size_t>(n.board)] = true;
    return standard;
}

// Whether rec waits to go out, as the scan chooses (takerecord).
bool waitstogo(const msghdrs& rec, const std::vector<int>& areaofboard, const std::vector<bool>& standard) {
    if (standard[rec.board]) return isstandardnetmailtoexport(rec);
    return isnetmailtoexport(rec) || isechomailtoexport(rec, areaofboard);
}

// The check of rec's text, read when the journal asks for it; nothing where
// it cannot be read whole.
std::optional<std::uint32_t> textcheckof(run& r, const msghdrs& rec) {
    std::uint32_t h = textcheck({});
    const textread read = readtextpieces(*r.txtfile, rec, [&](std::string_view piece) {
        h = textcheck(piece, h);
        return true;
    });
    if (read != textread::whole) return std::nullopt;
    return h;
}

int findearlier(run& r) {
    if (r.journal.searching()) {
        hdrscan all(*r.hdrfile);
        const std::vector<int> areaofboard = areaofboards(r.areas);
        const std::vector<bool> standard = standardboards(r.areas);
        while (const msghdrs* rec = all.next())
            r.journal.locate(all.offset(), *rec, waitstogo(*rec, areaofboard, standard),
                             [&] { return textcheckof(r, *rec); });
        if (all.failed()) return r.fail("\nCould not read " + r.headerpath + ": " + all.error().text + "\n");
        r.journal.resolve();
    }
    const std::vector<std::string> away = r.journal.unproven();
    if (away.empty()) return exitok;
    std::string text = "\nA run that was cut off was placing files in a directory that is away now, and whether they "
                       "went out cannot be told:\n";
    for (const std::string& file : away) text += file;
    text += "Their messages are neither marked nor written again until the directory is back as that run found it "
            "(mount it again, bring it back); then run qpst again.  Where it is gone for good, see in the tosser's "
            "log whether they went out, then remove " +
            r.journal.path() +
            ": the messages it names that still wait "
            "go out again\n";
    r.report(text);
    r.failedon = true;
    return exitok;
}

std::string originline(const netaddr& address) {
    return "Using " + addresstext(address) + " as the origin for message base 1\n";
}

// A counter that cannot be trusted is made good from the serials of ours
// that the netmail directory and the echo areas still hold.
void lookinserials(const run& r, serials& ids) {
    std::vector<std::string> written{r.netpath};
    for (const echoarea& a : r.areas.areas) written.push_back(a.directory);
    std::vector<std::string> ours{addresstext(r.address)};
    for (const netaddr& a : r.akas) ours.push_back(addresstext(a));
    ids.lookin(std::move(written), std::move(ours));
}

// The MSGID counter put away at the end of a run.  One that cannot be
// written fails the run: the wait in settle() keeps this run's serials
// apart, but every run from now on would wait too.
int putserialsaway(run& r, serials& ids, int status) {
    if (ids.unrecorded()) {
        const std::string counter = os::fullpath(countername);
        const int failed = r.fail("\nCould not record the MSGID serials in " + counter + ": " + ids.why().text + "\n" +
                                  placeremedy(r.sys.disk, counter, ids.why()) +
                                  "Waiting for the clock, so that the next run's serials differ\n");
        if (status == exitok) status = failed;
    }
    ids.settle();
    return status;
}

// Once the marks are durable: the messages they delete go out of the index
// files and msginfo.bbs, and whatever an earlier run left there is put
// right (hudson/messagebase.h).  The headers a scan that ended early left
// unread are read for it; a scan that a read error ended leaves the three
// files to the next run.
int agreeindex(run& r, hdrscan& records, int status) {
    if (records.failed()) return status;
    while (const msghdrs* rec = records.next()) r.facts.push_back(factsof(*rec));
    if (records.failed()) return status;
    baseerror error;
    // A run that marked nothing was only putting an earlier run's left-overs
    // right.
    const std::string rest =
        r.netmail.empty() && r.echomail.empty() && r.recovered == 0 && r.returned.sentback == 0
            ? "The next run brings the index files and msginfo.bbs into agreement\n"
            : "The messages are marked as exported; the next run takes them out of the board's counts\n";
    {
        boardsection locked(r.boardslock);
        if (!locked) return locked.end(r, rest);
        if (!r.index.agree(*r.hdrfile, r.headerpath, r.facts, error)) {
            locked.release();
            r.index.close(error);
            return r.fail(basefailure(r.sys.disk, error, r.mailpath) + rest);
        }
    }
    if (const std::string hidden = hiddenheaders(r.index.hidden(), r.headerpath); !hidden.empty()) {
        const int failed = r.report(hidden);
        if (status == exitok) status = failed;
    }
    if (r.index.close(error)) return status;
    return r.fail(basefailure(r.sys.disk, error, r.mailpath) + rest);
}

// A base of two files that got a notice has its index files and msginfo.bbs
// now, made by the adder (run/importbase.h) before the marks that came
// after it: they are brought to agree with the headers as the run left
// them, every header read anew, as the agreement of an indexed base does.
int agreenewindex(run& r, int status) {
    baseerror error;
    const std::string rest = "The next run brings the index files and msginfo.bbs into agreement\n";
    if (!r.index.open(r.mailpath, false, error)) return r.fail(basefailure(r.sys.disk, error, r.mailpath) + rest);
    r.boardslock.on(r.index.infostream(), r.index.infopath());
    std::vector<headerfacts> anew;
    {
        boardsection locked(r.boardslock);
        if (!locked) return locked.end(r, rest);
        if (!r.index.agree(*r.hdrfile, r.headerpath, anew, error)) {
            locked.release();
            r.index.close(error);
            return r.fail(basefailure(r.sys.disk, error, r.mailpath) + rest);
        }
    }
    if (r.index.close(error)) return status;
    return r.fail(basefailure(r.sys.disk, error, r.mailpath) + rest);
}

// The reply links that name a message the export deleted, this run's or
// one a run cut off left, cleared under the board's lock
// (exporter/deletedlinks.h); the header file's sync makes them durable
// with the marks.
int mendlinks(run& r, int status) {
    if (!r.links.pending()) return status;
    os::failure why;
    bool mended = false;
    {
        boardsection locked(r.boardslock);
        if (!locked) return locked.end(r, "The reply links to the exported messages are cleared on the next run\n");
        mended = r.links.mend(*r.hdrfile, r.relinked, why);
    }
    if (mended) return status;
    return r.fail(basefailure(r.sys.disk, {baseaction::write, r.headerpath, why}, r.mailpath) +
                  "The reply links to the exported messages are cleared on the next run\n");
}

// Under -v: why the record is not exported.  The boards that qpst.areas
// carries are the echomail export's, and it speaks for their posts.
int passover(run& r, destination& netmail, postlog& posts, const msghdrs& rec, bool standard) {
    if (std::any_of(r.areas.areas.begin(), r.areas.areas.end(),
                    [&](const echoarea& a) { return a.board == rec.board; }))
        return exitok;
    // What waits in the batch is said first, in the order of the messages.
    if (int status = placewaiting(r, posts, netmail)) return status;
    const std::string why = standard ? std::string(whynotstandardnetmailtoexport(rec)) : whynotnetmailtoexport(rec);
    r.say("\nNot taken: message " + std::to_string(rec.msgnum.get()) + " in board " + std::to_string(rec.board) +
          " to " + fieldtext(rec.whoto) + " from " + fieldtext(rec.whofrom) + ": " + why + "\n");
    return exitok;
}

// A message of board 1 meant as netmail that cannot go out as it is: said
// once, with what to do, and passed over quietly by later runs while it
// stays as it is (exporter/unsendable.h).
int cannotgoout(run& r, destination& netmail, postlog& posts, const msghdrs& rec, std::string why) {
    const std::string named = "the message to " + fieldtext(rec.whoto) + " from " + fieldtext(rec.whofrom);
    if (r.unsent.saidbefore(rec) && !r.verbose) return exitok;
    // What waits in the batch is said first, in the order of the messages.
    if (int status = placewaiting(r, posts, netmail)) return status;
    if (r.unsent.saidbefore(rec)) {
        if (r.verbose) r.say("\nNot taken: " + named + ": it cannot go out, as said before: " + why + "\n");
        return exitok;
    }
    if (!why.empty() && why[0] >= 'a' && why[0] <= 'z') why[0] = static_cast<char>(why[0] - 'a' + 'A');
    r.report("\nNot sent: " + named + "\n" + why +
             "\nIt stays in the base as it is\nMend its recipient on the board (Name @zone:net/node) and it goes out; "
             "until then no run says it again\n");
    r.failedon = true;
    if (!r.dryrun) r.unsent.said(rec);
    return exitok;
}

// Sends one record of the scan to its export: netmail goes out at once, a
// post of an area is put into chosen, to go out once the netmail is out;
// anything else is passed by.  standard: for each board, whether
// qpst.areas keeps its netmail the standard way.
int takerecord(run& r, destination& netmail, serials& ids, postlog& posts, const msghdrs& rec, std::int64_t recstart,
               const std::vector<int>& areaofboard, const std::vector<bool>& standard,
               std::vector<queuedpost>& chosen) {
    if (standard[rec.board]) {
        if (isstandardnetmailtoexport(rec)) return exportmessage(r, ids, posts, rec, recstart, netmail);
        if (r.verbose) return passover(r, netmail, posts, rec, true);
        return exitok;
    }
    if (std::optional<std::string> why = whynetmailcannotgoout(rec))
        return cannotgoout(r, netmail, posts, rec, std::move(*why));
    if (isnetmailtoexport(rec)) return exportmessage(r, ids, posts, rec, recstart, netmail);
    if (isechomailtoexport(rec, areaofboard)) {
        chosen.push_back({rec, recstart});
        return exitok;
    }
    if (r.verbose) return passover(r, netmail, posts, rec, false);
    return exitok;
}

// The posts the scan chose, each into its area's directory: an area's
// posts at a time, in the order of the header file, so that each area's go
// out in batches of their own and one batch at a time waits.
int exportposts(run& r, serials& ids, postlog& posts, std::vector<queuedpost>& chosen,
                const std::vector<int>& areaofboard) {
    std::stable_sort(chosen.begin(), chosen.end(), [&](const queuedpost& a, const queuedpost& b) {
        return areaofboard[a.rec.board] < areaofboard[b.rec.board];
    });
    std::vector<destination> areas;
    areas.reserve(r.areas.areas.size());
    const std::string base = basetag(r.mailpath);
    for (const echoarea& a : r.areas.areas) {
        areas.emplace_back(r.sys.disk, a, base);
        if (!r.dryrun) areas.back().box.sweep();
    }
    int status = exitok;
    destination* last = nullptr;
    for (const queuedpost& p : chosen) {
        destination& to = areas[static_cast<std::size_t>(areaofboard[p.rec.board])];
        if (last && last != &to && (status = placewaiting(r, posts, *last))) break;
        last = &to;
        if ((status = exportmessage(r, ids, posts, p.rec, p.recstart, to))) break;
    }
    // Each area's last batch, whatever ended the export.
    for (destination& a : areas)
        if (const int placed = placewaiting(r, posts, a); status == exitok) status = placed;
    if (status != exitok) return status;
    // An area given up left posts unseen.
    r.echowhole = std::none_of(areas.begin(), areas.end(), [](const destination& a) { return a.givenup; });
    return r.sys.stops.requested() ? exitstopped : exitok;
}

int scan(run& r) {
    r.reached = true;
    destination netmail(r.sys.disk, r.netpath, basetag(r.mailpath));
    // A dry run reads the base and lists the directories, and that is all:
    // no sweep, no serial handed out, no mark, no sync.
    if (!r.dryrun) netmail.box.sweep();
    serials ids(r.sys.disk, r.sys.clock);
    postlog posts(r.sys.disk);
    if (!r.dryrun) keepearliermsgids(r, posts);
    lookinserials(r, ids);
    int status = exitok;
    hdrscan records(*r.hdrfile);
    bool netwhole = false;
    // What the index files must say of each header, where the base has them.
    const bool indexed = r.index.present();
    const std::size_t expected =
        static_cast<std::size_t>(std::max<std::int64_t>(r.hdrfile->size(), 0)) / sizeof(msghdrs);
    if (indexed) r.facts.reserve(expected);
    if (!r.dryrun) r.links.reserve(expected);
    // One pass over the header file: each record goes to its export as it
    // is read.  The posts wait in chosen until the netmail is out, so that
    // the run's lines and files come netmail first, then echomail.
    const std::vector<int> areaofboard = areaofboards(r.areas);
    const std::vector<bool> standard = standardboards(r.areas);
    std::vector<queuedpost> chosen;
    // Stop requests are taken between messages: before each message goes
    // out, and once the scan is through (a check at every record costs a
    // scan of a large base a measurable part of its time).
    for (const msghdrs* rec; status == exitok && ((rec = records.next()) || (netwhole = !records.failed(), false));) {
        if (indexed) r.facts.push_back(factsof(*rec));
        if (!r.dryrun) r.links.add(*rec);
        status = takerecord(r, netmail, ids, posts, *rec, records.offset(), areaofboard, standard, chosen);
    }
    // The netmail's last batch, whatever ended the scan.
    if (const int placed = placewaiting(r, posts, netmail); status == exitok) status = placed;
    // A netmail directory given up left netmail unseen.
    netwhole = netwhole && !netmail.givenup;
    r.netmailgivenup = netmail.givenup;
    if (status == exitok && !records.failed() && r.sys.stops.requested()) status = exitstopped;
    // Without echo areas, no post goes out: lines of posts are of nothing.
    r.echowhole = r.areas.areas.empty();
    if (status == exitok && !records.failed() && !r.areas.areas.empty())
        status = exportposts(r, ids, posts, chosen, areaofboard);
    // What the run went through is whole: the links that name what it
    // deleted can be mended.  A run that ended early leaves them to the
    // next.
    if (status == exitok && !r.dryrun) status = mendlinks(r, status);
    // A failure that let the run go on fails it once the rest is out.
    if (status == exitok && r.failedon) status = exitfailed;
    // A scan that an error ended left records unread: the run did not do
    // its job, whatever it exported.
    if (status == exitok && records.failed())
        status = r.fail("\nCould not read " + r.headerpath + ": " + records.error().text + "\n");
    if (r.dryrun) {
        r.journal.leave();
        closenotices(r, status);
        r.hdrfile->close();
        r.txtfile->close();
        return status;
    }
    // A scan that saw every record leaves out of the record the messages no
    // longer there as they were; a nodelist said once stays said.
    keepnodelistsaid(r);
    if (os::failure why; !r.unsent.save(netwhole, why)) {
        const std::string full = os::fullpath(r.unsent.path());
        status = r.report("\nCould not write " + full + ": " + why.text + "\n" + replaceremedy(r.sys.disk, full, why) +
                          "The messages that cannot go out are said again on the next run\n");
    }
    // The posts' MSGIDs first: a post marked sent is one whose MSGID is kept.
    if (os::failure why; !posts.finish(why))
        status = r.report("\nCould not write " + posts.path() + ": " + why.text +
                          "\nReplies to this run's posts will not be linked to them\n");
    // The marks written so far go to the disk whatever happened, so that no
    // exported message is exported again.  A run that marked nothing has
    // nothing to make durable (and a sync of the whole header file would
    // cost a scan of an unchanged base as much as reading it).
    // Nor has a run that marked nothing after one cut off, unless lines of
    // that run go now: their marks must be durable first.
    const bool synced = (r.netmail.empty() && r.echomail.empty() && r.recovered == 0 && r.relinked == 0 &&
                         r.returned.sentback == 0 && !r.journal.inherited()) ||
                        r.hdrfile->sync();
    os::failure why;
    if (!synced) {
        r.journal.leave();
        status =
            r.fail("\nCould not write the exported marks to " + r.headerpath + ": " + r.hdrfile->error().text + "\n");
    } else if (!r.journal.finish(netwhole, r.echowhole, why)) {
        status = r.fail(journalfailure(r.sys.disk, "write", r.journal.path(), why, r.mailpath) +
                        "The messages are marked as exported; the next run passes its lines by\n");
    }
    closenotices(r, status);
    if (synced && indexed) status = agreeindex(r, records, status);
    if (synced && !indexed && r.returned.added) status = agreenewindex(r, status);
    if (!r.hdrfile->close() && synced)
        status =
            r.fail("\nCould not write the exported marks to " + r.headerpath + ": " + r.hdrfile->error().text + "\n");
    r.txtfile->close();
    return putserialsaway(r, ids, status);
}

// The end of a run of --resend: the header file (whose marks an earlier
// run may have left in the cache alone) synced, the journal written with
// the line of the message sent again, which stays (exporter/resend.h), the
// files closed, the MSGID counter put away.  No scan stands behind it, so
// no line of another record goes either.
int resendend(run& r, serials& ids, postlog& posts, int status) {
    baseerror ignored;
    if (r.dryrun) {
        r.journal.leave();
    } else {
        os::failure why;
        if (!posts.finish(why)) status = r.report("\nCould not write " + posts.path() + ": " + why.text + "\n");
        if (!r.hdrfile->sync()) {
            r.journal.leave();
            status = r.fail("\nCould not write " + r.headerpath + ": " + r.hdrfile->error().text + "\n");
        } else if (!r.journal.finish(false, false, why)) {
            status = r.fail(journalfailure(r.sys.disk, "write", r.journal.path(), why, r.mailpath) +
                            "A run of --resend before the next run of qpst may send the message once more\n");
        }
    }
    r.index.close(ignored);
    r.hdrfile->close();
    r.txtfile->close();
    return putserialsaway(r, ids, status);
}

// --resend: the one message named goes out again, through the one export
// (exporter/resend.h).  A message that cannot go again is refused with
// the reason, and nothing is touched.
int resendone(run& r) {
    const resendable found = findresendable(*r.hdrfile, r.headerpath, r.areas, *r.resendwhich);
    if (!found.found) {
        r.journal.leave();
        baseerror ignored;
        r.index.close(ignored);
        return r.fail("\n" + found.why + "\n");
    }
    r.reached = true;
    r.resending = true;
    const std::vector<int> areaofboard = areaofboards(r.areas);
    const std::string base = basetag(r.mailpath);
    std::optional<destination> to;
    if (found.rec.board == netmailboard) {
        to.emplace(r.sys.disk, r.netpath, base);
    } else {
        to.emplace(r.sys.disk, r.areas.areas[static_cast<std::size_t>(areaofboard[found.rec.board])], base);
        r.firstmsgid = firstmsgidof(r.sys.disk, postsname, found.rec);
    }
    if (!r.dryrun) to->box.sweep();
    serials ids(r.sys.disk, r.sys.clock);
    postlog posts(r.sys.disk);
    if (!r.dryrun) keepearliermsgids(r, posts);
    lookinserials(r, ids);
    const std::string which =
        "Message " + std::to_string(r.resendwhich->number) + " of board " + std::to_string(r.resendwhich->board);
    if (found.rec.board == netmailboard)
        r.say("\n" + which + " goes again without a REPLY line: the MSGID netmail went out with is not kept\n");
    else if (r.firstmsgid.empty())
        r.say("\n" + which + " goes again without a REPLY line: the MSGID it first went out with is not in " +
              std::string(postsname) + "\n");
    // A line that an earlier resend of it left (exporter/resend.h) is known
    // by what the message is, as any line of a run cut off; sent already,
    // the message counts as one that waits, for this run.
    if (r.journal.searching()) {
        r.journal.locate(found.recstart, found.rec, true, [&] { return textcheckof(r, found.rec); });
        r.journal.resolve();
    }
    int status = exportmessage(r, ids, posts, found.rec, found.recstart, *to);
    if (const int placed = placewaiting(r, posts, *to); status == exitok) status = placed;
    if (status == exitok && r.failedon) status = exitfailed;
    return resendend(r, ids, posts, status);
}

// What the run exported (a dry run: would have exported), for the closing
// line; with echo areas (echomail not null), netmail and echomail apart:
// "Exported 2 netmail messages: 2.msg to 3.msg; exported 1 echomail
// message", "No new netmail; no new echomail"; where other files' numbers
// lie between the first and the last, how many and where: "Exported 1500
// messages: 2.msg to 1801.msg, among 300 other files in /var/spool/ftn/netmail/".
runsum exportsum(const writtenfiles& netmail, const writtenfiles* echomail, bool dryrun, const std::string& netmaildir,
                 bool netmailgivenup) {
    runsum sum;
    sum.verb = "export";
    sum.dryrun = dryrun;
    sum.netmail = netmail.count;
    if (echomail) sum.netmailkind = "netmail", sum.echomail = echomail->count;
    if (netmailgivenup) sum.nonetmail = "No netmail went out";
    if (!netmail.empty()) {
        sum.netmailwhere = ": " + netmail.first;
        if (netmail.count > 1) sum.netmailwhere += " to " + netmail.last;
        // Another program's files among them: the range alone would count
        // them as this run's.
        if (netmail.between > 0)
            sum.netmailwhere += ", among " + std::to_string(netmail.between) + " other " +
                                (netmail.between == 1 ? "file" : "files") + " in " + netmaildir;
    }
    return sum;
}

}  // namespace

int qpst(const std::vector<std::string>& args, os::System& sys) {
    return runprogram(args, sys, qpstinfo, qpsttitle,
                      [](os::System& s, const cmdline& c) { return std::make_unique<run>(s, c); });
}

}  // namespace qp
