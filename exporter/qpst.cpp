#include "exporter/qpst.h"

#include <algorithm>
#include <cstdio>

#include "common/address.h"
#include "common/baselock.h"
#include "common/cmdline.h"
#include "common/configdat.h"
#include "common/echoareas.h"
#include "common/messagebase.h"
#include "common/messagecount.h"
#include "common/ftndate.h"
#include "common/originarg.h"
#include "common/remedy.h"
#include "common/runoutput.h"
#include "common/stopping.h"
#include "exporter/echomail.h"
#include "exporter/msgbase.h"
#include "exporter/msgid.h"
#include "exporter/netmail.h"
#include "exporter/numbering.h"

namespace qp {
namespace {

const programinfo qpstinfo{
    "qpst",
    "ZONE:NET/NODE",
    "Exports the netmail that the board's users wrote in its Hudson message base\n"
    "(msghdr.bbs, msgtxt.bbs) into the tosser's netmail directory as *.msg files,\n"
    "and marks each message in the base so that it goes out once.  ZONE:NET/NODE\n"
    "is the board's own address.  The two directories come from qpst.cfg in the\n"
    "current directory, which qpstcfg writes.\n",
    exitstatustext,
    {.quiet = true, .log = true}};

// The state of one run.
struct run : runoutput {
    run(os::System& s, bool q) : runoutput(s, q, qpstinfo.name), index(s.disk) {}
    std::string netpath, mailpath;
    std::string originad;
    netaddr o;
    std::string mhpath, mtpath;
    baselock lock;
    std::unique_ptr<os::Stream> mh, mt;
    indexfiles index;                // the other three files, where the base has them
    std::vector<headerfacts> facts;  // of every header read, with this run's marks
    msghdrs msghdr{};
    bool scanned = false;              // the scan of the message base began
    bool refused = false;              // a message was left for an address that is none
    std::vector<std::string> written;  // the netmail files written, by name
    echoareas areas;                       // from qpst.areas; none without it
    std::vector<std::string> echowritten;  // the echomail files written, by path
};

// The file name of a path.
std::string_view filename(std::string_view path) {
    std::size_t cut = path.size();
    while (cut > 0 && !os::issep(path[cut - 1])) --cut;
    return path.substr(cut);
}

int readconfig(run& r) {
    std::string failure;
    if (!loadconfig(r.sys.disk, r.netpath, r.mailpath, failure)) return r.fail(failure);
    // A file the sysop got wrong is refused before the base is opened.
    if (!loadareas(r.sys.disk, r.originad, r.netpath, r.areas, failure)) return r.fail(failure);
    // Full paths, so that every text and log line says which directories.
    r.netpath = os::fullpath(r.netpath);
    r.mailpath = os::fullpath(r.mailpath);
    r.log.event(baseline(r.mailpath, r.netpath));
    return exitok;
}

int openbase(run& r) {
    basefile mh, mt;
    basefault fault;
    const configured named{"mail", r.mailpath};
    const bool mhopen = openbasefile(r.sys.disk, r.mailpath, hdrname, opening::update, mh, fault);
    r.mhpath = mh.path;
    if (!mhopen) return r.fail("\nCannot open " + fault.path + ": " + fault.why + "\n" + remedy(r.sys.disk, fault.path, fault.why, named));
    r.mh = std::move(mh.s);
    const bool mtopen = openbasefile(r.sys.disk, r.mailpath, txtname, opening::read, mt, fault);
    r.mtpath = mt.path;
    if (!mtopen) return r.fail("\nCannot open " + fault.path + ": " + fault.why + "\n" + remedy(r.sys.disk, fault.path, fault.why, named));
    r.mt = std::move(mt.s);
    // Before anything of the base or of the netmail directory is touched.
    r.lock = lockbase(r.sys.disk, r.mailpath);
    if (!r.lock.held) return r.fail(lockfailure(r.lock, r.mhpath));
    // A base of msghdr.bbs and msgtxt.bbs alone stays as it is.
    if (!r.index.open(r.mailpath, false, fault))
        return r.fail("\nCannot open " + fault.path + ": " + fault.why + "\n");
    return exitok;
}

std::string originline(const netaddr& o) { return "Using " + addresstext(o) + " as the origin for message base 1\n"; }

// The parts of the netmail file of the record in r.msghdr.
msgparts takeapart(run& r, const std::string& whoto, std::size_t whotos, const fulladdress& d) {
    msgparts m;
    m.dest = whoto.substr(0, whotos);
    // The blanks that part the name from its "@" are not part of the name.
    while (!m.dest.empty() && m.dest.back() == ' ') m.dest.pop_back();
    m.destad = whoto.substr(whotos + 1);
    m.origin = ptoc(r.msghdr.whofrom);
    m.subj = ptoc(r.msghdr.subject);
    m.originad = r.originad;
    m.dzn = static_cast<std::int16_t>(d.zone);
    m.dnt = static_cast<std::int16_t>(d.net);
    m.dnd = static_cast<std::int16_t>(d.node);
    m.ozn = r.o.zone;
    m.ont = r.o.net;
    m.ond = r.o.node;
    // A date the board left unreadable would be replaced by the far tosser's
    // own time anyway; the run's local time is closer to the truth.
    if (!readboarddate(ptoc(r.msghdr.postdate), ptoc(r.msghdr.posttime), m.written))
        m.written = r.sys.clock.localnow();
    m.utcoffset = r.sys.clock.utcoffset(m.written);
    return m;
}

// No file can be made in the netmail directory.  Where the path names
// something other than a directory, qpst.cfg is what is wrong; a directory
// that is missing or not writable wants mkdir or chmod instead.
int netdirfail(run& r, const std::string& why) {
    const std::string dir = r.netpath.empty() ? os::currentdir() : r.netpath;
    std::string text = "\nCannot write into the netmail directory " + dir + ": " + why + "\n" +
                       remedy(r.sys.disk, r.netpath, why, {"netmail", r.netpath});
    if (r.sys.disk.kind(r.netpath) == os::Disk::Kind::notdirectory)
        text += "\nInvalid netmail path name\n\nPlease re-run the configuration program\n";
    return r.fail(text);
}

// Writes the message of the record just read as the next netmail file, then
// marks the record.
int exportrec(run& r, outbox& box, serials& ids, const std::string& whoto, std::size_t whotos, const fulladdress& d,
              std::int64_t recstart) {
    msgparts m = takeapart(r, whoto, whotos, d);
    r.say("\nFound a message to " + whoto + " from " + m.origin + "\n");
    std::string why, skipped;
    if (!box.list(why, skipped)) return netdirfail(r, why);
    if (!skipped.empty()) {
        r.say("\nSkipped the tosser's mark " + skipped + "\n");
        r.log.event("skipped the tosser's mark " + skipped);
    }
    if (!box.numberleft())
        return r.fail("\nNo netmail file number is left in " + box.netpath + ": " + msgname(highestnumber) +
                      " or a higher one is there\n");
    textpos(*r.mt, r.msghdr.startblock.get());
    m.serial = nextserial(ids, r);

    netfile file;
    bool created = false;
    std::string name;  // the number it is being placed under, once there is one
    auto writefail = [&] {
        return r.fail("\nCould not write netmail file " + (name.empty() ? box.nextpath() : name) + ": " + why +
                      "\n");
    };
    if (!writmsg(box, m, file, created, why)) {
        if (!created) return netdirfail(r, why);
        return writefail();
    }
    std::string text;
    const std::uint16_t numblocks = r.msghdr.numblocks.get();
    for (std::uint16_t bcount = 0; bcount < numblocks; ++bcount) {
        if (!readblock(*r.mt, text)) {
            // The end of the text file ends the text; an error reading it
            // would cut the message short, so it does not go out.
            if (!r.mt->readerror()) break;
            dropmsg(box, file);
            return r.fail("\nCould not read " + r.mtpath + ": " + r.mt->error() + "\n");
        }
        if (!file.fp->write(text)) {
            why = file.fp->error();
            dropmsg(box, file);
            return writefail();
        }
    }
    // Placed and marked, or neither: a stop request waits for both.  What
    // the run says of it comes after: a screen or a log that blocks must not
    // keep the request waiting.
    bool placed = false, marked = false;
    {
        unstoppable whole(r.sys.stops);
        placed = postmsg(box, file, name, why);
        marked = placed && flagrec(*r.mh, recstart, r.msghdr);
    }
    if (!placed) return writefail();
    r.written.emplace_back(filename(name));
    r.say("Written as " + r.written.back() + "\n");
    r.log.event("exported " + name + " to " + whoto + " from " + m.origin + ", MSGID " + msgid(m));
    if (!marked)
        return r.fail("\nCould not mark the message to " + whoto + " as exported in " + r.mhpath + ": " +
                      r.mh->error() + "\nIt has been written as " + name + "\n");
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
    if (r.index.agree(*r.mh, r.mhpath, r.facts, fault) && r.index.close(fault)) return status;
    return r.fail("\nCould not " + fault.doing + " " + fault.path + ": " + fault.why +
                  "\nThe messages are marked as exported; the next run takes them out of the board's counts\n");
}

// The address after the recipient's "@"; where it is none (a part beyond
// 65535, a sign), the message is reported and stays unmarked, and the run
// goes on with the next.
bool destination(run& r, const std::string& whoto, std::size_t whotos, fulladdress& to) {
    std::size_t used = 0;
    std::string why;
    if (parseaddress(std::string_view(whoto).substr(whotos + 1), to, used, why)) return true;
    r.fail("\nNot sent: the message to " + whoto + " from " + ptoc(r.msghdr.whofrom) +
               "\nThe text after \"@\" is no address: " + why + "\nIt stays in the base as it is\n",
           "");
    r.refused = true;
    return false;
}

int scan(run& r) {
    r.scanned = true;
    outbox box(r.sys.disk, r.netpath);
    box.sweep();
    serials ids(r.sys.disk, r.sys.clock);
    // A counter that cannot be trusted is made good from the serials of
    // ours that the netmail directory and the echo areas still hold.
    std::vector<std::string> written{r.netpath};
    for (const echoarea& a : r.areas.areas) written.push_back(a.directory);
    ids.lookin(std::move(written), r.originad);
    int status = exitok;
    std::string whoto;
    std::size_t whotos = 0;
    hdrscan records(*r.mh);
    bool stopped = false;
    // What the index files must say of each header, where the base has them.
    const bool indexed = r.index.present();
    if (indexed) r.facts.reserve(static_cast<std::size_t>(std::max<std::int64_t>(r.mh->size(), 0)) / sizeof(msghdrs));
    // Stop requests are taken between messages: before each message goes
    // out, and once the scan is through (a check at every record costs a
    // scan of a large base a measurable part of its time).
    for (const msghdrs* rec; status == exitok && (rec = records.next());) {
        if (indexed) r.facts.push_back(factsof(*rec));
        if (!selected(*rec, whoto, whotos)) continue;
        if ((stopped = r.sys.stops.requested())) break;
        r.msghdr = *rec;
        fulladdress to;
        if (!destination(r, whoto, whotos, to)) continue;
        status = exportrec(r, box, ids, whoto, whotos, to, records.offset());
    }
    if (status == exitok && !stopped && !records.failed()) stopped = r.sys.stops.requested();
    if (stopped) status = exitstopped;
    if (status == exitok && !records.failed() && !r.areas.areas.empty()) {
        echosource src{*r.mh, r.mhpath, *r.mt, r.mtpath, r.originad, r.o};
        status = exportechomail(r, src, r.areas, ids, r.echowritten);
    }
    // A message left for its address fails the run once the rest is out.
    if (status == exitok && r.refused) status = exitfailed;
    // A scan that an error ended left records unread: the run did not do
    // its job, whatever it exported.
    if (status == exitok && records.failed())
        status = r.fail("\nCould not read " + r.mhpath + ": " + records.error() + "\n");
    // The marks written so far go to the disk whatever happened, so that no
    // exported message is exported again.  A run that marked nothing has
    // nothing to make durable (and a sync of the whole header file would
    // cost a scan of an unchanged base as much as reading it).
    const bool synced = (r.written.empty() && r.echowritten.empty()) || r.mh->sync();
    if (!synced)
        status = r.fail("\nCould not write the exported marks to " + r.mhpath + ": " + r.mh->error() + "\n");
    else if (indexed)
        status = agreeindex(r, records, status);
    if (!r.mh->close() && synced)
        status = r.fail("\nCould not write the exported marks to " + r.mhpath + ": " + r.mh->error() + "\n");
    r.mt->close();
    if (ids.unrecorded()) {
        const std::string text = "Could not record the MSGID serials in " + std::string(countername) + ": " + ids.why();
        r.say("\n" + text + "\nWaiting for the clock, so that the next run's serials differ\n");
        r.log.event(text);
    }
    ids.settle();
    return status;
}

// What the run exported, in one line; with echo areas, netmail and
// echomail apart.
std::string closingline(const std::vector<std::string>& written, const echoareas& areas,
                        const std::vector<std::string>& echowritten) {
    if (!areas.areas.empty()) return "\n" + exportcount(written, echowritten) + "\n";
    if (written.empty()) return "\nNo new netmail\n";
    if (written.size() == 1) return "\nExported " + messagecount(1) + ": " + written.front() + "\n";
    return "\nExported " + messagecount(written.size()) + ": " + written.front() + " to " + written.back() + "\n";
}

int exportrun(run& r, const std::vector<std::string>& operands) {
    if (const std::string fault = operandfault(operands); !fault.empty())
        return r.fail(noaddressline + fault, usagebells, exitusage);
    r.originad = operands[0];
    r.o = osplitad(r.originad);
    if (!r.quiet) {
        r.say("\n");
        r.say(originline(r.o), "\a\a");
    }
    if (int status = readconfig(r)) return status;
    if (int status = openbase(r)) return status;
    return scan(r);
}

}  // namespace

int qpst(const std::vector<std::string>& args, os::System& sys) {
    const cmdline c = readcmdline(args, qpstinfo.takes);
    if (std::optional<int> status = answered(c, qpstinfo, sys.con)) return *status;
    run r(sys, c.quiet);
    r.begin(qpsttitle, c);
    const int status = exportrun(r, c.operands);
    // A run that failed before anything went out says only why; a quiet
    // one that had nothing to do says nothing.
    const bool idle = status == exitok && r.written.empty() && r.echowritten.empty();
    if (r.scanned && (status == exitok || !r.written.empty() || !r.echowritten.empty()) && !(idle && r.quiet))
        r.say(closingline(r.written, r.areas, r.echowritten));
    if (status == exitstopped) {
        const std::size_t sent = r.written.size() + r.echowritten.size();
        const std::string line = "Stopped on request: " + messagecount(sent) +
                                 " went out, the rest goes on the next run";
        r.say("\n" + line + "\n");
        r.log.event(line);
    }
    return r.end(status);
}

}  // namespace qp
