#include "exporter/qpst.h"

#include <cstdio>

#include "common/baselock.h"
#include "common/configdat.h"
#include "common/cp437.h"
#include "common/screen.h"
#include "common/address.h"
#include "common/stopping.h"
#include "exporter/msgbase.h"
#include "exporter/msgid.h"
#include "exporter/netmail.h"
#include "exporter/numbering.h"

namespace qp {
namespace {

const std::string bel8(8, '\a');
const std::string bel5(5, '\a');

// The state of one run.
struct run {
    explicit run(os::System& s) : sys(s) {}
    os::System& sys;
    configdat config{};
    std::string netpath, mailpath;
    std::string originad;
    netaddr o;
    std::string mhpath, mtpath;
    baselock lock;
    std::unique_ptr<os::Stream> mh, mt;
    msghdrs msghdr{};
    int sent = 0;  // messages exported

    // Texts from the files (names, paths) as they may go to the screen.
    std::string shown(std::string_view text) const { return showtext(text, sys.con.utf8()); }

    void say(const std::string& text) {
        sys.con.out(text);
        sys.con.flush();
    }
    int fail(const std::string& text) {
        say(bel5 + text);
        return exitfailed;
    }
};

int readconfig(run& r) {
    std::string why;
    std::string name = r.sys.disk.findname("", std::string(cfgname));
    auto cfg = r.sys.disk.openread(name, why);
    if (!cfg)
        return r.fail("\nThis program must be run from the directory\nwhere the configuration program resides\n");
    // A short file leaves the rest of the record zero.
    cfg->read(&r.config, sizeof r.config);
    cfg->close();
    if (!fieldtext(r.config.netpath, r.netpath) || !fieldtext(r.config.mailpath, r.mailpath))
        return r.fail("\nThe configuration file " + r.shown(name) + " is damaged: please re-run the configuration program\n");
    return exitok;
}

int openbase(run& r) {
    std::string why;
    r.mhpath = os::joinpath(r.mailpath, r.sys.disk.findname(r.mailpath, hdrname));
    r.mh = r.sys.disk.openupdate(r.mhpath, why);
    if (!r.mh) return r.fail("\nCannot open " + r.shown(r.mhpath) + ": " + why + "\n");
    r.mtpath = os::joinpath(r.mailpath, r.sys.disk.findname(r.mailpath, txtname));
    r.mt = r.sys.disk.openread(r.mtpath, why);
    if (!r.mt) return r.fail("\nCannot open " + r.shown(r.mtpath) + ": " + why + "\n");
    // Before anything of the base or of the netmail directory is touched.
    r.lock = lockbase(r.sys.disk, r.mailpath);
    if (r.lock.busy) return r.fail(baseinuse(r.shown(r.mhpath)));
    if (!r.lock.held) return r.fail("\nCannot lock " + r.shown(r.lock.path) + ": " + r.lock.why + "\n");
    return exitok;
}

std::string originline(const netaddr& o) {
    char line[96];
    std::snprintf(line, sizeof line, "Using %i:%i/%i as the origin for message base 1\n", o.zone, o.net, o.node);
    return "\n\a\a" + std::string(line);
}

// The parts of the netmail file of the record in r.msghdr.
msgparts takeapart(run& r, const std::string& whoto, std::size_t whotos) {
    msgparts m;
    m.dest = whoto.substr(0, whotos);
    // The blanks that part the name from its "@" are not part of the name.
    while (!m.dest.empty() && m.dest.back() == ' ') m.dest.pop_back();
    m.destad = whoto.substr(whotos + 1);
    m.origin = ptoc(r.msghdr.whofrom);
    m.subj = ptoc(r.msghdr.subject);
    m.originad = r.originad;
    netaddr d = splitad(std::string_view(whoto).substr(whotos));
    m.dnt = d.net;
    m.dnd = d.node;
    m.ont = r.o.net;
    m.ond = r.o.node;
    m.postdate = ptoc(r.msghdr.postdate);
    m.posttime = ptoc(r.msghdr.posttime);
    return m;
}

// Writes the message of the record just read as the next netmail file, then
// marks the record.
int exportrec(run& r, outbox& box, serials& ids, const std::string& whoto, std::size_t whotos, std::int64_t recstart) {
    msgparts m = takeapart(r, whoto, whotos);
    r.say("\nFound a message to " + r.shown(whoto) + " from " + r.shown(m.origin) + "\n");
    if (!box.numberleft())
        return r.fail("\nNo netmail file number is left in " + r.shown(box.netpath) + ": " +
                      r.shown(msgname(highestnumber)) + " or a higher one is there\n");
    textpos(*r.mt, r.msghdr.startblock.get());
    m.serial = ids.next();

    netfile file;
    bool created = false;
    std::string why;
    std::string name;  // the number it is being placed under, once there is one
    auto writefail = [&] {
        return r.fail("\nCould not write netmail file " + r.shown(name.empty() ? box.nextpath() : name) + ": " + why +
                      "\n");
    };
    if (!writmsg(box, m, file, created, why)) {
        if (!created)
            return r.fail("\nInvalid netmail path name\n\nPlease re-run the configuration program");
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
            return r.fail("\nCould not read " + r.shown(r.mtpath) + ": " + r.mt->error() + "\n");
        }
        if (!file.fp->write(text)) {
            why = file.fp->error();
            dropmsg(box, file);
            return writefail();
        }
    }
    // Placed and marked, or neither: a stop request waits for both.
    unstoppable whole(r.sys.stops);
    if (!postmsg(box, file, name, why)) return writefail();
    if (!flagrec(*r.mh, recstart, r.msghdr))
        return r.fail("\nCould not mark the message to " + r.shown(whoto) + " as exported in " + r.shown(r.mhpath) +
                      ": " + r.mh->error() + "\nIt has been written as " + r.shown(name) + "\n");
    ++r.sent;
    return exitok;
}

int scan(run& r) {
    outbox box(r.sys.disk, r.netpath);
    box.sweep();
    serials ids(r.sys.clock);
    int status = exitok;
    std::string whoto;
    std::size_t whotos = 0;
    hdrscan records(*r.mh);
    bool stopped = false;
    while (status == exitok && !(stopped = r.sys.stops.requested()) && records.next(r.msghdr))
        if (selected(r.msghdr, whoto, whotos)) status = exportrec(r, box, ids, whoto, whotos, records.offset());
    if (stopped) {
        r.say("\nStopped on request: " + std::to_string(r.sent) + (r.sent == 1 ? " message" : " messages") +
              " went out, the rest goes on the next run\n");
        status = exitstopped;
    }
    // A scan that an error ended left records unread: the run did not do
    // its job, whatever it exported.
    if (status == exitok && records.failed())
        status = r.fail("\nCould not read " + r.shown(r.mhpath) + ": " + records.error() + "\n");
    // The marks written so far go to the disk whatever happened, so that no
    // exported message is exported again.
    if (!r.mh->sync() || !r.mh->close())
        status = r.fail("\nCould not write the exported marks to " + r.shown(r.mhpath) + ": " + r.mh->error() + "\n");
    r.mt->close();
    ids.settle();
    return status;
}

}  // namespace

int qpst(const std::vector<std::string>& args, os::System& sys) {
    drawscreen(sys.con, qpsttitle);
    run r(sys);
    if (args.size() != 1 || !validorigin(args[0])) {
        r.say(bel8 + "\nYou must specify a valid network ID  EX: 3:4600/17\n");
        return exitusage;
    }
    r.originad = args[0];
    r.o = osplitad(r.originad);
    r.say(originline(r.o));
    if (int status = readconfig(r)) return status;
    if (int status = openbase(r)) return status;
    return scan(r);
}

}  // namespace qp
