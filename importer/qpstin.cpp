#include "importer/qpstin.h"

#include <algorithm>

#include "common/address.h"
#include "common/atol.h"
#include "common/baselock.h"
#include "common/cmdline.h"
#include "common/configdat.h"
#include "common/echoareas.h"
#include "common/ftndate.h"
#include "common/netmsg.h"
#include "common/runoutput.h"
#include "common/stopping.h"
#include "importer/addressee.h"
#include "importer/boardbase.h"
#include "importer/boardheader.h"

namespace qp {
namespace {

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
    {.quiet = true, .log = true}};

// The state of one run.
struct run : runoutput {
    run(os::System& s, bool q) : runoutput(s, q, qpstininfo.name), base(s.disk) {}
    ouraddress us;
    std::string netpath, mailpath;
    boardbase base;
    baselock lock;
    bool opened = false;  // the base was opened and repaired
    int status = exitok;
    int taken = 0;  // messages taken in
    int echotaken = 0;  // of them, echomail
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

// The netmail files in arrival order: by number, then by name.
std::vector<std::string> netmailfiles(os::Disk& disk, const std::string& netpath) {
    std::vector<std::string> names = disk.search(netpath, "*.msg");
    std::erase_if(names, [](const std::string& n) { return !ismessagefile(n); });
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        std::int32_t na = atol32(a), nb = atol32(b);
        return na != nb ? na < nb : a < b;
    });
    return names;
}

bool readwhole(os::Disk& disk, const std::string& path, std::string& bytes, std::string& why) {
    auto in = disk.openread(path, why);
    if (!in) return false;
    bytes.clear();
    char buf[65536];
    for (;;) {
        std::size_t got = in->read(buf, sizeof buf);
        bytes.append(buf, got);
        if (got < sizeof buf) break;
    }
    if (in->readerror()) {
        why = in->error();
        return false;
    }
    in->close();
    return true;
}

// Sets Received in the attribute word of the netmail file, in place.
bool markreceived(os::Disk& disk, const std::string& path, const data& header, std::string& why) {
    auto f = disk.openupdate(path, why);
    if (!f) return false;
    const std::uint16_t attr = attrword(header) | nmreceived;
    const std::uint8_t word[2] = {static_cast<std::uint8_t>(attr & 0xFF), static_cast<std::uint8_t>(attr >> 8)};
    if (f->writeat(attroffset, word, sizeof word) && f->sync() && f->close()) return true;
    why = f->error();
    return false;
}

// A message of the batch, waiting for its mark.
struct taken {
    std::string path;
    data header;
    std::string names;
    std::uint16_t num;
    bool held;  // in the board before: marked, not added
    bool echo = false;  // from an echo area
};

// Writes the batch into the base, then marks each of its files Received;
// false when the run must end (its status set).
bool settlebatch(run& r, std::vector<taken>& batch) {
    if (batch.empty()) return true;
    // In the base and marked, or neither: a stop request waits for both.
    unstoppable whole(r.sys.stops);
    basefault fault;
    if (!r.base.commit(fault)) {
        const auto first = std::find_if(batch.begin(), batch.end(), [](const taken& t) { return !t.held; });
        r.status = r.fail("\nCould not " + fault.doing + " " + fault.path + ": " + fault.why +
                          "\nThe message base is as it was before the message " + first->names + "\n");
        batch.clear();
        return false;
    }
    for (const taken& t : batch) {
        std::string why;
        if (!markreceived(r.sys.disk, t.path, t.header, why)) {
            r.report("\nCould not mark " + t.path + " as received: " + why +
                     "\nThe message is in the board; the next run marks it without adding it again\n");
            continue;
        }
        if (t.held) {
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
    if (!readwhole(r.sys.disk, path, bytes, why)) {
        r.report("\nCould not read " + path + ": " + why + "\n");
        return true;
    }
    storedmsg m;
    if (!readstored(bytes, m)) {
        r.report("\n" + path + " is not a netmail file: it is shorter than 190 bytes\n");
        return true;
    }
    if ((area ? judgeecho(m) : judge(m, r.us)) != verdict::take) return true;

    os::civiltime when;
    const bool dated = readmsgdate(m.datetime, when);
    if (!dated) when = r.sys.clock.localnow();  // as tossers date such mail
    msghdrs h = area ? echoboardheader(m, static_cast<std::uint8_t>(area->board), r.us.node.zone, when)
                     : boardheader(m, routeof(m, r.us.node.zone), when);
    const std::string names =
        (area ? "in board " + std::to_string(area->board) + " " : "") + "to " + m.to + " from " + m.from;

    bool held = false;
    basefault fault;
    if (!r.base.holds(h, m.text, dated, held, fault)) {
        r.status = r.fail(fault);
        return false;
    }
    if (!held && r.base.add(h, m.text) == boardbase::added::full) {
        // What the batch holds goes in first.
        if (!settlebatch(r, batch)) return false;
        r.status = r.fail("\nThe message base is full: no message number or text block is left for the message " +
                          names + "\nRun the board's message base packer, then run qpstin again\n");
        return false;
    }
    batch.push_back({path, m.header, names, h.msgnum.get(), held, area != nullptr});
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
        if (!arealistable(r, a)) continue;
        for (const std::string& name : netmailfiles(r.sys.disk, a.directory)) {
            if ((stopped = r.sys.stops.requested())) return true;
            if (!takein(r, os::joinpath(a.directory, name), batch, &a)) return false;
        }
    }
    return true;
}

int importrun(run& r, const std::vector<std::string>& operands) {
    if (operands.size() != 1 || !validorigin(operands[0]))
        return r.fail("\nYou must specify a valid network ID  EX: 3:4600/17\n", usagebells, exitusage);
    r.us = readaddress(operands[0]);
    if (!r.quiet) {
        r.say("\n");
        r.say(addressline(r.us), "\a\a");
    }
    std::string failure;
    if (!loadconfig(r.sys.disk, r.netpath, r.mailpath, failure)) return r.fail(failure);
    // A file the sysop got wrong is refused before the base is opened.
    if (!loadareas(r.sys.disk, operands[0], r.netpath, r.areas, failure)) return r.fail(failure);

    basefault fault;
    if (!r.base.open(r.mailpath, fault)) return r.fail(fault);
    // Before anything of the base or of the netmail directory is touched.
    r.lock = lockbase(r.sys.disk, r.mailpath);
    if (!r.lock.held) return r.fail(lockfailure(r.lock, r.base.hdrpath()));
    if (!r.base.prepare(r.mailpath, fault)) return r.fail(fault);
    r.opened = true;

    bool stopped = false, failed = false;
    std::vector<taken> batch;
    for (const std::string& name : netmailfiles(r.sys.disk, r.netpath))
        if ((stopped = r.sys.stops.requested()) || (failed = !takein(r, os::joinpath(r.netpath, name), batch))) break;
    if (!stopped && !failed) failed = !takeechomail(r, batch, stopped);
    if (!failed) settlebatch(r, batch);
    if (stopped) {
        r.say("\nStopped on request: " + std::to_string(r.taken) + (r.taken == 1 ? " message" : " messages") +
              " came in, the rest comes on the next run\n");
        r.status = exitstopped;
    }
    if (!r.base.close(fault)) r.status = r.fail(fault);
    return r.status;
}

std::string closingline(int taken, int echotaken, bool withareas) {
    auto messages = [](int n, const char* kind) {
        return std::to_string(n) + kind + (n == 1 ? " message" : " messages");
    };
    const int netmail = taken - echotaken;
    std::string text = netmail == 0 ? "No new netmail" : "Imported " + messages(netmail, "") + " into board 1";
    if (withareas) text += echotaken == 0 ? "; no new echomail" : "; imported " + messages(echotaken, " echomail");
    return "\n" + text + "\n";
}

}  // namespace

int qpstin(const std::vector<std::string>& args, os::System& sys) {
    const cmdline c = readcmdline(args, qpstininfo.takes);
    if (std::optional<int> status = answered(c, qpstininfo, sys.con)) return *status;
    run r(sys, c.quiet);
    r.begin(qpstintitle, c);
    const int status = importrun(r, c.operands);
    // A run that failed before the base was open says only why.
    if (r.opened && (status == exitok || r.taken > 0)) r.say(closingline(r.taken, r.echotaken, !r.areas.areas.empty()));
    return r.end(status);
}

}  // namespace qp
