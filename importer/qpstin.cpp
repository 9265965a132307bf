#include "importer/qpstin.h"

#include <algorithm>
#include <optional>

#include "common/address.h"
#include "common/atol.h"
#include "common/baselock.h"
#include "common/cmdline.h"
#include "common/configdat.h"
#include "common/echoareas.h"
#include "common/ftndate.h"
#include "common/netmsg.h"
#include "common/originarg.h"
#include "common/remedy.h"
#include "common/runoutput.h"
#include "common/stopping.h"
#include "importer/addressee.h"
#include "importer/boardbase.h"
#include "importer/boardheader.h"
#include "importer/importjournal.h"
#include "importer/netmailfile.h"

namespace qp {
namespace {

const programinfo qpstininfo{
    "qpstin",
    "ZONE:NET/NODE[.POINT]",
    "Takes the netmail addressed to this system from the mailer's netmail\n"
    "directory (*.msg files) into board 1 of the board's Hudson message base,\n"
    "and marks each file Received so that it comes in once.  ZONE:NET/NODE is the\n"
    "board's own address.  The two directories come from qpst.cfg in the current\n"
    "directory, which qpstcfg writes.\n",
    exitstatustext,
    {.quiet = true, .log = true}};

// The state of one run.
struct run : runoutput {
    run(os::System& s, bool q) : runoutput(s, q, qpstininfo.name), base(s.disk), journal(s.disk) {}
    ouraddress us;
    std::string netpath, mailpath;
    boardbase base;
    importjournal journal;
    baselock lock;
    bool opened = false;  // the base was opened and repaired
    int status = exitok;
    int taken = 0;  // messages taken in
    echoareas areas;  // from qpst.areas; none without it

    using runoutput::fail;
    int fail(const basefault& f) { return fail("\nCould not " + f.doing + " " + f.path + ": " + f.why + "\n"); }
    // A failure that lets the run go on, but not end well.
    void report(std::string_view text) { status = fail(text, ""); }
};

std::string addressline(const ouraddress& us) {
    std::string text = std::to_string(us.node.zone) + ":" + std::to_string(us.node.net) + "/" + std::to_string(us.node.node);
    if (us.point) text += "." + std::to_string(us.point);
    return "Taking in netmail to " + text + " for message base 1\n";
}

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
        }
    }
    batch.clear();
    return true;
}

// Takes in one netmail file, into the batch; false when the run must end
// (its status set).
bool takein(run& r, const std::string& path, std::vector<taken>& batch) {
    std::string bytes, why;
    // Opened once: what is read and what is marked is this one file, whatever
    // the name is given to meanwhile.
    std::unique_ptr<os::Stream> in = r.sys.disk.openshared(path, true, why);
    if (!in) {
        // A link, a FIFO or the like is not the tosser's: it stays as it is.
        if (os::Disk::notafile(why)) {
            r.say("\nSkipped " + path + ": " + why + "\n");
            r.log.event("skipped " + path + ": " + why);
        } else if (r.sys.disk.kind(path) != os::Disk::Kind::missing) {  // not taken away meanwhile
            // Read-only to us, it could not be marked Received and would
            // come in again at every run: it is left as it is.
            r.report("\nCould not open " + path + " to read it and mark it Received: " + why + "\n" +
                     remedy(r.sys.disk, path, why, {"netmail", r.netpath}));
        }
        return true;
    }
    switch (readnetmail(*in, r.sys.clock.millis(), bytes, why)) {
    case netmailread::whole:
        break;
    case netmailread::tooshort:
        r.report("\n" + path + " is not a netmail file: it is shorter than 190 bytes\n");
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
        if (readstored(bytes, m) && judge(m, r.us) != verdict::take) return true;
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
        r.report("\n" + path + " is not a netmail file: it is shorter than 190 bytes\n");
        return true;
    }
    if (judge(m, r.us) != verdict::take) return true;

    os::civiltime when;
    const bool dated = readmsgdate(m.datetime, when);
    if (!dated) when = r.sys.clock.localnow();  // as tossers date such mail
    msghdrs h = boardheader(m, routeof(m, r.us.node.zone), when);
    const std::string names = "to " + m.to + " from " + m.from;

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
    if (!held && r.base.add(h, m.text, why) == boardbase::added::refused) {
        r.report("\n" + path + " is too big for the message base: " + why + "\n" +
                 "It is left as it is; run the board's message base packer, then run qpstin again\n");
        return true;
    }
    batch.push_back({path, std::move(in), m.header, names, h.msgnum.get(), record, held});
    return !r.base.batchready() || settlebatch(r, batch);
}

int importrun(run& r, const std::vector<std::string>& operands) {
    if (const std::string fault = operandfault(operands); !fault.empty())
        return r.fail(noaddressline + fault, usagebells, exitusage);
    r.us = readaddress(operands[0]);
    if (!r.quiet) {
        r.say("\n");
        r.say(addressline(r.us), "\a\a");
    }
    std::string failure, why;
    if (!loadconfig(r.sys.disk, r.netpath, r.mailpath, failure)) return r.fail(failure);
    // A file the sysop got wrong is refused before the base is opened.
    if (!loadareas(r.sys.disk, operands[0], r.netpath, r.areas, failure)) return r.fail(failure);
    // Full paths, so that every text and log line says which directories.
    r.netpath = os::fullpath(r.netpath);
    r.mailpath = os::fullpath(r.mailpath);
    r.log.event(baseline(r.mailpath, r.netpath));

    basefault fault;
    if (!r.base.open(r.mailpath, fault))
        return r.fail("\nCould not " + fault.doing + " " + fault.path + ": " + fault.why + "\n" +
                      remedy(r.sys.disk, fault.path, fault.why, {"mail", r.mailpath}));
    // Before anything of the base or of the netmail directory is touched.
    r.lock = lockbase(r.sys.disk, r.mailpath);
    if (!r.lock.held) return r.fail(lockfailure(r.lock, r.base.hdrpath()));
    if (!r.base.prepare(r.mailpath, fault)) return r.fail(fault);
    if (!r.journal.open(r.mailpath, why))
        return r.fail("\nCould not open " + r.journal.path() + ": " + why + "\n" +
                      remedy(r.sys.disk, r.journal.path(), why, {"mail", r.mailpath}));
    r.opened = true;

    bool stopped = false, failed = false;
    std::vector<std::string> names;
    bool listed = netmailfiles(r.sys.disk, r.netpath, names, why);
    if (!listed) {
        const std::string dir = r.netpath.empty() ? os::currentdir() : r.netpath;
        r.status = r.fail("\nCannot read the netmail directory " + dir + ": " + why + "\n" +
                          remedy(r.sys.disk, r.netpath, why, {"netmail", r.netpath}));
    }
    std::vector<taken> batch;
    for (const std::string& name : names)
        if ((stopped = r.sys.stops.requested()) || (failed = !takein(r, os::joinpath(r.netpath, name), batch))) break;
    if (!failed) failed = !settlebatch(r, batch);
    if (!r.journal.finish(listed && !stopped && !failed, why))
        r.report("\nCould not write " + r.journal.path() + ": " + why + "\n" +
                 remedy(r.sys.disk, r.journal.path(), why, {"mail", r.mailpath}));
    if (stopped) {
        r.say("\nStopped on request: " + std::to_string(r.taken) + (r.taken == 1 ? " message" : " messages") +
              " came in, the rest comes on the next run\n");
        r.status = exitstopped;
    }
    if (!r.base.close(fault)) r.status = r.fail(fault);
    return r.status;
}

std::string closingline(int taken) {
    if (taken == 0) return "\nNo new netmail\n";
    return "\nImported " + std::to_string(taken) + (taken == 1 ? " message" : " messages") + " into board 1\n";
}

}  // namespace

int qpstin(const std::vector<std::string>& args, os::System& sys) {
    const cmdline c = readcmdline(args, qpstininfo.takes);
    if (std::optional<int> status = answered(c, qpstininfo, sys.con)) return *status;
    run r(sys, c.quiet);
    r.begin(qpstintitle, c);
    const int status = importrun(r, c.operands);
    // A run that failed before the base was open says only why; a quiet
    // one that had nothing to do says nothing.
    const bool idle = status == exitok && r.taken == 0;
    if (r.opened && (status == exitok || r.taken > 0) && !(idle && r.quiet)) r.say(closingline(r.taken));
    return r.end(status);
}

}  // namespace qp
