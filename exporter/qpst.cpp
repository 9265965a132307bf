#include "exporter/qpst.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/address.h"
#include "common/boardlock.h"
#include "common/cmdline.h"
#include "common/echoareas.h"
#include "common/journalfile.h"
#include "common/messagebase.h"
#include "common/messagecount.h"
#include "common/ftndate.h"
#include "common/program.h"
#include "common/remedy.h"
#include "common/runoutput.h"
#include "common/stopping.h"
#include "exporter/boardflags.h"
#include "exporter/echomail.h"
#include "exporter/exportjournal.h"
#include "exporter/headerscan.h"
#include "exporter/msgid.h"
#include "exporter/outbox.h"
#include "exporter/numbering.h"

namespace qp {
namespace {

// What qpst says of itself in its help and usage lines; qpstin's record has
// the same shape, as every program's does, with its own words.
const programinfo qpstinfo{
    "qpst",
    "ZONE:NET/NODE",
    "Exports the netmail that the board's users wrote in its Hudson message base\n"
    "(msghdr.bbs, msgtxt.bbs) into the tosser's netmail directory as *.msg files,\n"
    "and marks each message in the base so that it goes out once.  ZONE:NET/NODE\n"
    "is the board's own address.  The two directories come from qpst.cfg in the\n"
    "current directory, which qpstcfg writes.  With qpst.areas beside it, the\n"
    "posts of each listed echo board go out into its area's directory the same\n"
    "way.\n",
    exitstatustext,
    {.quiet = true, .log = true, .dryrun = true, .verbose = true, .aka = true}};

struct run;
int openfiles(run& r);
int scan(run& r);
std::string originline(const netaddr& o);
std::string closingline(const std::vector<std::string>& written, const echoareas& areas,
                        const std::vector<std::string>& echowritten, bool dryrun);

// The state of one run.
struct run : programrun {
    run(os::System& s, const cmdline& c)
        : programrun(s, c, qpstinfo.name), index(s.disk), journal(s.disk), boardslock(s.clock, s.stops) {}
    netaddr o;
    std::string headerpath, textpath;
    std::unique_ptr<os::Stream> hdrfile, txtfile;
    indexfiles index;                // the other three files, where the base has them
    exportjournal journal;           // which record's file is being placed
    boardlock boardslock;            // on msginfo.bbs, around every write to the base
    std::vector<headerfacts> facts;  // of every header read, with this run's marks
    msghdrs msghdr{};
    bool refused = false;              // a message was left for an address that is none
    // The netmail files written, by name, and the echomail files, by path
    // (on a dry run, the names they would get).
    std::vector<std::string> written;
    std::vector<std::string> echowritten;
    // The messages that a run cut off had placed, marked by this one; and
    // whether the echomail scan saw every record.
    std::size_t recovered = 0;
    bool echowhole = false;

    std::string addressline() override {
        addressfault fault;
        readaddress(address, o, fault);  // the frame has read it before
        return originline(o);
    }
    int openbase() override { return openfiles(*this); }
    std::string hdrpath() const override { return headerpath; }
    int work() override {
        basefault fault;
        // A base of msghdr.bbs and msgtxt.bbs alone stays as it is; a dry
        // run leaves the other three to the next run that writes.
        if (!dryrun && !index.open(mailpath, false, fault))
            return fail(basefailure(sys.disk, fault, mailpath));
        boardslock.on(index.infostream(), index.infopath());
        // Before any temporary file is swept: whether an interrupted run's
        // file is still one tells whether it was placed.
        os::failure why;
        if (!journal.open(mailpath, !dryrun, why))
            return fail(journalfailure(sys.disk, "open", journal.path(), why, mailpath));
        return scan(*this);
    }
    std::size_t moved() const override { return written.size() + echowritten.size(); }
    std::string closingline() const override { return qp::closingline(written, areas, echowritten, dryrun); }
    std::string_view stoprest() const override { return "went out, the rest goes on the next run"; }
};

int openfiles(run& r) {
    basefile hdrfile, txtfile;
    basefault fault;
    const opening how = r.dryrun ? opening::read : opening::update;
    const bool mhopen = openbasefile(r.sys.disk, r.mailpath, hdrname, how, hdrfile, fault);
    r.headerpath = hdrfile.path;
    if (!mhopen) return r.fail(basefailure(r.sys.disk, fault, r.mailpath));
    r.hdrfile = std::move(hdrfile.s);
    const bool mtopen = openbasefile(r.sys.disk, r.mailpath, txtname, opening::read, txtfile, fault);
    r.textpath = txtfile.path;
    if (!mtopen) return r.fail(basefailure(r.sys.disk, fault, r.mailpath));
    r.txtfile = std::move(txtfile.s);
    return exitok;
}

std::string originline(const netaddr& o) { return "Using " + addresstext(o) + " as the origin for message base 1\n"; }

// The parts of the netmail file of the record in r.msghdr.
msgparts takeapart(run& r, const std::string& whoto, std::size_t atsign, const netaddr& d) {
    msgparts m;
    m.to = whoto.substr(0, atsign);
    // The blanks that part the name from its "@" are not part of the name.
    while (!m.to.empty() && m.to.back() == ' ') m.to.pop_back();
    m.from = fieldtext(r.msghdr.whofrom);
    m.subject = fieldtext(r.msghdr.subject);
    m.tonode = d;
    m.fromnode = addressforzone(r.o, r.akas, d.zone);
    // A date the board left unreadable would be replaced by the far tosser's
    // own time anyway; the run's local time is closer to the truth.
    if (!readboarddate(fieldtext(r.msghdr.postdate), fieldtext(r.msghdr.posttime), m.written))
        m.written = r.sys.clock.localnow();
    m.utcoffset = r.sys.clock.utcoffset(m.written);
    m.attributes = netmailattributesof(r.msghdr.netattr);
    return m;
}

// No file can be made in the netmail directory.  Where the path names
// something other than a directory, qpst.cfg is what is wrong; a directory
// that is missing or not writable wants mkdir or chmod instead.
int netdirfail(run& r, const os::failure& why) {
    const std::string dir = os::showndir(r.netpath);
    std::string text = "\nCannot write into the netmail directory " + dir + ": " + why.text + "\n" +
                       remedy(r.sys.disk, r.netpath, why, {"netmail", r.netpath});
    if (r.sys.disk.kind(r.netpath) == os::Disk::Kind::notdirectory)
        text += "\nInvalid netmail path name\n\nPlease re-run the configuration program\n";
    return r.fail(text);
}

// The netmail directory listed and a number left for the next file, or the
// failure that ends the run.
int readybox(run& r, outbox& box) {
    os::failure why;
    std::string skipped;
    if (!box.list(why, skipped)) return netdirfail(r, why);
    if (!skipped.empty()) {
        r.say("\nSkipped the tosser's mark " + skipped + "\n");
        r.log.event("skipped the tosser's mark " + skipped);
    }
    if (!box.numberleft())
        return r.fail("\nNo netmail file number is left in " + box.netpath + ": " + msgname(highestnumber) +
                      " or a higher one is there\n");
    return exitok;
}

// Under -v: that the message goes out without the file its user attached.
void saydroppedattach(run& r) {
    if (r.verbose && fileattachdropped(r.msghdr.netattr))
        r.say("It goes out without its file attach: a file of this system is never sent for the board\n");
}

// What a dry run says of the message of the record just read: the name its
// netmail file would get.  Nothing is written, and the record stays as it is.
int previewrec(run& r, outbox& box, const std::string& whoto, const outgoing& o) {
    r.say("\nFound a message to " + whoto + " from " + fieldtext(r.msghdr.whofrom) + "\n");
    if (const std::string* was = r.journal.placed(o)) {
        r.say("Written as " + std::string(os::lastname(*was)) + " by a run that was cut off: it would be marked as exported\n");
        return exitok;
    }
    saydroppedattach(r);
    if (int status = readybox(r, box)) return status;
    r.written.push_back(msgname(box.next++));
    r.say("Would be written as " + r.written.back() + "\n");
    return exitok;
}

// The message of the record just read went out in a run that was cut off
// before its mark was durable: the record is marked now, and nothing is
// written (the file may be with the tosser by now).  Its lines say so; the
// closing line counts only what this run wrote.
int recoverrec(run& r, const std::string& whoto, const std::string& name, const outgoing& o, std::int64_t recstart) {
    const std::string from = fieldtext(r.msghdr.whofrom);
    r.say("\nFound a message to " + whoto + " from " + from + "\n");
    bool marked = true;
    {
        // The mark is a write to the base: under the board's lock, and out
        // of the index and the counts with it, as a message sent now is.
        boardsection locked(r.boardslock);
        if (!locked) return locked.end(r, "The message to " + whoto + " is marked as exported on the next run\n");
        if (msghdrs now; readheaderat(*r.hdrfile, recstart, now) && samemessage(r.msghdr, now) && !isdeleted(now)) {
            marked = markexported(*r.hdrfile, recstart, r.msghdr);
            basefault later;
            if (marked)
                r.index.deleteone(static_cast<std::uint32_t>(recstart / static_cast<std::int64_t>(sizeof(msghdrs))),
                                  r.msghdr, later);
        }
    }
    r.say("Written as " + std::string(os::lastname(name)) + " by a run that was cut off: marked as exported now\n");
    ++r.recovered;
    r.log.event("marked the message to " + whoto + " from " + from + " as exported: a run that was cut off wrote it as " +
                name);
    if (!marked)
        return r.fail("\nCould not mark the message to " + whoto + " as exported in " + r.headerpath + ": " +
                      r.hdrfile->error().text + "\nIt has been written as " + name + "\n");
    r.journal.settle(o);
    if (!r.facts.empty()) r.facts.back().deleted = true;
    return exitok;
}

// No line could be put into the journal: the message is not placed, and
// goes on the next run.
int journalfail(runoutput& out, const exportjournal& journal, const os::failure& why, const std::string& mailpath) {
    return out.fail(journalfailure(out.sys.disk, "write", journal.path(), why, mailpath) +
                    "The message was not sent; it goes on the next run\n");
}

// Writes the message of the record just read as the next netmail file, then
// marks the record.
int exportrec(run& r, outbox& box, serials& ids, const std::string& whoto, std::size_t atsign, const netaddr& d,
              const outgoing& o) {
    if (const std::string* was = r.journal.placed(o)) return recoverrec(r, whoto, *was, o, o.record);
    msgparts m = takeapart(r, whoto, atsign, d);
    r.say("\nFound a message to " + whoto + " from " + m.from + "\n");
    saydroppedattach(r);
    if (int status = readybox(r, box)) return status;
    os::failure why;
    // The whole text first: an error reading it would cut the message
    // short, so it does not go out.
    std::string text;
    if (!readtext(*r.txtfile, r.msghdr, text))
        return r.fail("\nCould not read " + r.textpath + ": " + r.txtfile->error().text + "\n");
    m.serial = nextserial(ids, r);

    netfile file;
    bool created = false;
    std::string name;  // the number it is being placed under, once there is one
    auto writefail = [&] {
        return r.fail("\nCould not write netmail file " + (name.empty() ? box.nextpath() : name) + ": " + why.text +
                      "\n");
    };
    if (!writenetmail(box, m, file, created, why)) {
        if (!created) return netdirfail(r, why);
        return writefail();
    }
    if (!file.fp->write(text)) {
        why = file.fp->error();
        dropnetmail(box, file);
        return writefail();
    }
    if (!readytoplace(box, file, why)) return writefail();
    // Placed and marked, or neither: a stop request waits for both, from
    // the rename on (the journal names the file before it).  What the run
    // says of it comes after: a screen or a log that blocks must not keep
    // the request waiting.
    placing placed;
    bool marked = false;
    {
        // The mark is a write to the base: under the board's lock.
        boardsection locked(r.boardslock);
        if (!locked) {
            dropnetmail(box, file);
            return locked.end(r, "The message to " + whoto + " goes out on the next run\n");
        }
        // The board may have deleted or moved it since the scan read it.
        if (msghdrs now; !readheaderat(*r.hdrfile, o.record, now) || !samemessage(r.msghdr, now) || isdeleted(now)) {
            dropnetmail(box, file);
            locked.release();  // the board waits for no screen or log
            r.say("\nNot sent: the board changed the message to " + whoto + " meanwhile\n");
            r.log.event("not sent, changed on the board meanwhile: the message to " + whoto + " from " + m.from);
            return exitok;
        }
        std::optional<unstoppable> whole;
        placed = placenetmail(box, file, r.journal, o, name, why, whole, r.sys.stops);
        marked = placed == placing::placed && markexported(*r.hdrfile, o.record, r.msghdr);
        // Out of the index and the counts at once, so that the base reads
        // whole between two messages; what fails here the agreement at the
        // end does, and reports.
        basefault later;
        if (marked)
            r.index.deleteone(static_cast<std::uint32_t>(o.record / static_cast<std::int64_t>(sizeof(msghdrs))), r.msghdr,
                              later);
    }
    if (placed == placing::unrecorded) return journalfail(r, r.journal, why, r.mailpath);
    if (placed == placing::failed) return writefail();
    if (marked) r.journal.settle(o);
    r.written.emplace_back(os::lastname(name));
    r.say("Written as " + r.written.back() + "\n");
    r.log.event("exported " + name + " to " + whoto + " from " + m.from + ", MSGID " + msgid(m));
    if (!marked)
        return r.fail("\nCould not mark the message to " + whoto + " as exported in " + r.headerpath + ": " +
                      r.hdrfile->error().text + "\nIt has been written as " + name + "\n");
    if (!r.facts.empty()) r.facts.back().deleted = true;
    return exitok;
}

// Once the marks are durable: the messages they delete go out of the index
// files and msginfo.bbs, and whatever an earlier run left there is put
// right (common/messagebase.h).  The headers a scan that ended early left
// unread are read for it; a scan that a read error ended leaves the three
// files to the next run.
int agreeindex(run& r, hdrscan& records, int status) {
    if (records.failed()) return status;
    while (const msghdrs* rec = records.next()) r.facts.push_back(factsof(*rec));
    if (records.failed()) return status;
    basefault fault;
    {
        boardsection locked(r.boardslock);
        if (!locked)
            return locked.end(r, "The messages are marked as exported; the next run takes them out of the board's counts\n");
        if (!r.index.agree(*r.hdrfile, r.headerpath, r.facts, fault)) {
            locked.release();
            r.index.close(fault);
            return r.fail(basefailure(r.sys.disk, fault, r.mailpath) +
                          "The messages are marked as exported; the next run takes them out of the board's counts\n");
        }
    }
    if (r.index.close(fault)) return status;
    return r.fail(basefailure(r.sys.disk, fault, r.mailpath) +
                  "The messages are marked as exported; the next run takes them out of the board's counts\n");
}

// The address after the recipient's "@"; where it is none (a part beyond
// 65535, a sign), the message is reported and stays unmarked, and the run
// goes on with the next.
bool destination(run& r, const std::string& whoto, std::size_t atsign, netaddr& to) {
    std::size_t used = 0;
    addressfault fault;
    if (parseaddress(std::string_view(whoto).substr(atsign + 1), to, used, fault)) return true;
    r.report("\nNot sent: the message to " + whoto + " from " + fieldtext(r.msghdr.whofrom) +
             "\nThe text after \"@\" is no address: " + fault.why + "\nIt stays in the base as it is\n");
    r.refused = true;
    return false;
}

// Under -v: why the record is not exported.  The boards that qpst.areas
// carries are the echomail export's, and it speaks for their posts.
void passover(run& r, const msghdrs& rec) {
    if (std::any_of(r.areas.areas.begin(), r.areas.areas.end(),
                    [&](const echoarea& a) { return a.board == rec.board; }))
        return;
    r.say("\nNot taken: message " + std::to_string(rec.msgnum.get()) + " in board " + std::to_string(rec.board) +
          " to " + fieldtext(rec.whoto) + " from " + fieldtext(rec.whofrom) + ": " + std::string(whynotnetmailtoexport(rec)) + "\n");
}

// Sends one record of the scan to its export: netmail goes out at once, a
// post of an area is put into chosen for the echomail export, anything else
// is passed by.  stopped is set where a stop request keeps the netmail
// message from going out.
int takerecord(run& r, outbox& box, serials& ids, const msghdrs& rec, std::int64_t recstart,
               const std::vector<int>& areaofboard, std::vector<queuedpost>& chosen, bool& stopped) {
    std::string whoto;
    std::size_t atsign = 0;
    if (isnetmailtoexport(rec, whoto, atsign)) {
        if ((stopped = r.sys.stops.requested())) return exitok;
        r.msghdr = rec;
        netaddr to;
        if (!destination(r, whoto, atsign, to)) return exitok;
        const outgoing o{exportkind::netmail, recstart, recordcheck(rec)};
        return r.dryrun ? previewrec(r, box, whoto, o) : exportrec(r, box, ids, whoto, atsign, to, o);
    }
    if (isechomailtoexport(rec, areaofboard)) {
        chosen.push_back({rec, recstart});
        return exitok;
    }
    if (r.verbose) passover(r, rec);
    return exitok;
}

int scan(run& r) {
    r.reached = true;
    outbox box(r.sys.disk, r.netpath);
    // A dry run reads the base and lists the directories, and that is all:
    // no sweep, no serial handed out, no mark, no sync.
    if (!r.dryrun) box.sweep();
    serials ids(r.sys.disk, r.sys.clock);
    postlog posts(r.sys.disk);
    // A counter that cannot be trusted is made good from the serials of
    // ours that the netmail directory and the echo areas still hold.
    std::vector<std::string> written{r.netpath};
    for (const echoarea& a : r.areas.areas) written.push_back(a.directory);
    std::vector<std::string> ours{addresstext(r.o)};
    for (const netaddr& a : r.akas) ours.push_back(addresstext(a));
    ids.lookin(std::move(written), std::move(ours));
    int status = exitok;
    hdrscan records(*r.hdrfile);
    bool stopped = false, netwhole = false;
    // What the index files must say of each header, where the base has them.
    const bool indexed = r.index.present();
    if (indexed) r.facts.reserve(static_cast<std::size_t>(std::max<std::int64_t>(r.hdrfile->size(), 0)) / sizeof(msghdrs));
    // One pass over the header file: each record goes to its export as it
    // is read.  The posts wait in posts until the netmail is out, so that
    // the run's lines and files come in the order the two exports give them.
    const std::vector<int> areaofboard = areaofboards(r.areas);
    std::vector<queuedpost> chosen;
    // Stop requests are taken between messages: before each message goes
    // out, and once the scan is through (a check at every record costs a
    // scan of a large base a measurable part of its time).
    for (const msghdrs* rec; status == exitok && ((rec = records.next()) || (netwhole = !records.failed(), false));) {
        if (indexed) r.facts.push_back(factsof(*rec));
        status = takerecord(r, box, ids, *rec, records.offset(), areaofboard, chosen, stopped);
        if (stopped) break;
    }
    if (status == exitok && !stopped && !records.failed()) stopped = r.sys.stops.requested();
    if (stopped) status = exitstopped;
    // Without echo areas, no post goes out: lines of posts are of nothing.
    r.echowhole = r.areas.areas.empty();
    if (status == exitok && !records.failed() && !r.areas.areas.empty()) {
        echosource src{*r.hdrfile, r.headerpath, *r.txtfile, r.textpath, r.o, r.journal, &posts, &r.boardslock};
        status = r.dryrun ? previewechomail(r, src, r.areas, chosen, r.echowritten)
                          : exportechomail(r, src, r.areas, ids, chosen, r.echowritten);
        r.recovered += src.recovered;
        r.echowhole = src.whole;
    }
    // A message left for its address fails the run once the rest is out.
    if (status == exitok && r.refused) status = exitfailed;
    // A scan that an error ended left records unread: the run did not do
    // its job, whatever it exported.
    if (status == exitok && records.failed())
        status = r.fail("\nCould not read " + r.headerpath + ": " + records.error().text + "\n");
    if (r.dryrun) {
        r.journal.leave();
        r.hdrfile->close();
        r.txtfile->close();
        return status;
    }
    // The posts' MSGIDs first: a post marked sent is one whose MSGID is kept.
    if (os::failure why; !posts.finish(why))
        status = r.report("\nCould not write " + posts.path() + ": " + why.text +
                          "\nReplies to this run's posts will not be linked to them\n");
    // The marks written so far go to the disk whatever happened, so that no
    // exported message is exported again.  A run that marked nothing has
    // nothing to make durable (and a sync of the whole header file would
    // cost a scan of an unchanged base as much as reading it).
    const bool synced = (r.written.empty() && r.echowritten.empty() && r.recovered == 0) || r.hdrfile->sync();
    os::failure why;
    if (!synced) {
        r.journal.leave();
        status = r.fail("\nCould not write the exported marks to " + r.headerpath + ": " + r.hdrfile->error().text + "\n");
    } else if (!r.journal.finish(netwhole, r.echowhole, why)) {
        status = r.fail(journalfailure(r.sys.disk, "write", r.journal.path(), why, r.mailpath) +
                        "The messages are marked as exported; the next run passes its lines by\n");
    }
    if (synced && indexed) status = agreeindex(r, records, status);
    if (!r.hdrfile->close() && synced)
        status = r.fail("\nCould not write the exported marks to " + r.headerpath + ": " + r.hdrfile->error().text + "\n");
    r.txtfile->close();
    // A counter that cannot be written fails the run: the wait below keeps
    // this run's serials apart, but every run from now on would wait too.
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

// The closing line of a dry run: what it would have exported.
std::string wouldexport(std::string line) {
    for (auto [was, now] : {std::pair{"\nExported ", "\nWould export "}, std::pair{"; exported ", "; would export "}})
        if (const std::size_t at = line.find(was); at != std::string::npos) line.replace(at, std::strlen(was), now);
    return line;
}

// What the run exported, in one line; with echo areas, netmail and
// echomail apart.
std::string closingline(const std::vector<std::string>& written, const echoareas& areas,
                        const std::vector<std::string>& echowritten, bool dryrun) {
    if (dryrun) return wouldexport(closingline(written, areas, echowritten, false));
    if (!areas.areas.empty()) return "\n" + exportcount(written, echowritten) + "\n";
    if (written.empty()) return "\nNo new netmail\n";
    if (written.size() == 1) return "\nExported " + messagecount(1) + ": " + written.front() + "\n";
    return "\nExported " + messagecount(written.size()) + ": " + written.front() + " to " + written.back() + "\n";
}

}  // namespace

int qpst(const std::vector<std::string>& args, os::System& sys) {
    return runprogram(args, sys, qpstinfo, qpsttitle,
                      [](os::System& s, const cmdline& c) { return std::make_unique<run>(s, c); });
}

}  // namespace qp
