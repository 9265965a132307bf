#include "importer/qpstin.h"

#include <algorithm>

#include "common/address.h"
#include "common/atol.h"
#include "common/baselock.h"
#include "common/cmdline.h"
#include "common/configdat.h"
#include "common/cp437.h"
#include "common/ftndate.h"
#include "common/netmsg.h"
#include "common/screen.h"
#include "common/stopping.h"
#include "importer/addressee.h"
#include "importer/boardbase.h"
#include "importer/boardheader.h"

namespace qp {
namespace {

const std::string bel8(8, '\a');
const std::string bel5(5, '\a');

// The state of one run.
struct run {
    explicit run(os::System& s) : sys(s), base(s.disk) {}
    os::System& sys;
    ouraddress us;
    std::string netpath, mailpath;
    boardbase base;
    baselock lock;
    int status = exitok;
    int taken = 0;  // messages taken in

    std::string shown(std::string_view text) const { return showtext(text, sys.con.utf8()); }
    void say(const std::string& text) {
        sys.con.out(text);
        sys.con.flush();
    }
    // A failure that lets the run go on, but not end well.
    void report(const std::string& text) {
        say(text);
        status = exitfailed;
    }
    int fail(const std::string& text) {
        say(bel5 + text);
        return exitfailed;
    }
    int fail(const basefault& f) { return fail("\nCould not " + f.doing + " " + shown(f.path) + ": " + f.why + "\n"); }
};

std::string addressline(const ouraddress& us) {
    std::string text = std::to_string(us.node.zone) + ":" + std::to_string(us.node.net) + "/" + std::to_string(us.node.node);
    if (us.point) text += "." + std::to_string(us.point);
    return "\n\a\aTaking in netmail to " + text + " for message base 1\n";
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

// Takes in one netmail file; false when the run must end (its status set).
bool takein(run& r, const std::string& path) {
    std::string bytes, why;
    if (!readwhole(r.sys.disk, path, bytes, why)) {
        r.report("\nCould not read " + r.shown(path) + ": " + why + "\n");
        return true;
    }
    storedmsg m;
    if (!readstored(bytes, m)) {
        r.report("\n" + r.shown(path) + " is not a netmail file: it is shorter than 190 bytes\n");
        return true;
    }
    if (judge(m, r.us) != verdict::take) return true;

    os::civiltime when;
    const bool dated = readmsgdate(m.datetime, when);
    if (!dated) when = r.sys.clock.localnow();  // as tossers date such mail
    msghdrs h = boardheader(m, routeof(m, r.us.node.zone), when);
    const std::string names = "to " + r.shown(m.to) + " from " + r.shown(m.from);

    // In the base and marked, or neither: a stop request waits for both.
    unstoppable whole(r.sys.stops);
    bool held = false;
    basefault fault;
    if (!r.base.holds(h, m.text, dated, held, fault)) {
        r.status = r.fail(fault);
        return false;
    }
    if (!held) {
        switch (r.base.append(h, m.text, fault)) {
        case boardbase::added::done:
            break;
        case boardbase::added::full:
            r.status = r.fail("\nThe message base is full: it has no message number or text block left for the message " +
                              names + ".\nRun the board's message base packer, then run this program again\n");
            return false;
        case boardbase::added::failed:
            r.status = r.fail(fault);
            r.say("The message base is as it was before the message " + names + "\n");
            return false;
        }
    }
    if (!markreceived(r.sys.disk, path, m.header, why)) {
        r.report(bel5 + "\nCould not mark " + r.shown(path) + " as received: " + why +
                 "\nThe message is in the board; the next run marks it without adding it again\n");
        return true;
    }
    r.say(held ? "\nAlready in the board: the message " + names + "\n" : "\nImported a message " + names + "\n");
    ++r.taken;
    return true;
}

}  // namespace

int qpstin(const std::vector<std::string>& args, os::System& sys) {
    drawscreen(sys.con, qpstintitle);
    run r(sys);
    if (args.size() != 1 || !validorigin(args[0])) {
        r.say(bel8 + "\nYou must specify a valid network ID  EX: 3:4600/17\n");
        return exitusage;
    }
    r.us = readaddress(args[0]);
    r.say(addressline(r.us));
    std::string failure;
    if (!loadconfig(sys.disk, r.netpath, r.mailpath, failure)) return r.fail(failure);

    basefault fault;
    if (!r.base.open(r.mailpath, fault)) return r.fail(fault);
    // Before anything of the base or of the netmail directory is touched.
    r.lock = lockbase(sys.disk, r.mailpath);
    if (r.lock.busy) return r.fail(baseinuse(r.shown(r.base.hdrpath())));
    if (!r.lock.held) return r.fail("\nCannot lock " + r.shown(r.lock.path) + ": " + r.lock.why + "\n");
    if (!r.base.prepare(r.mailpath, fault)) return r.fail(fault);

    bool stopped = false;
    for (const std::string& name : netmailfiles(sys.disk, r.netpath))
        if ((stopped = sys.stops.requested()) || !takein(r, os::joinpath(r.netpath, name))) break;
    if (stopped) {
        r.say("\nStopped on request: " + std::to_string(r.taken) + (r.taken == 1 ? " message" : " messages") +
              " came in, the rest comes on the next run\n");
        r.status = exitstopped;
    }
    if (!r.base.close(fault)) r.status = r.fail(fault);
    return r.status;
}

}  // namespace qp
