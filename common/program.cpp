#include "common/program.h"

#include "common/configdat.h"
#include "common/messagecount.h"
#include "common/originarg.h"

namespace qp {
namespace {

int readconfig(programrun& r) {
    std::string failure;
    if (!loadconfig(r.sys.disk, r.netpath, r.mailpath, failure)) return r.fail(failure);
    // A file the sysop got wrong is refused before the base is opened.
    if (!loadareas(r.sys.disk, r.address, r.akas, {r.netpath, r.mailpath}, r.areas, failure)) return r.fail(failure);
    // Full paths, so that every text and log line says which directories.
    r.netpath = os::fullpath(r.netpath);
    r.mailpath = os::fullpath(r.mailpath);
    r.log.event(baseline(r.mailpath, r.netpath));
    return exitok;
}

int wholerun(programrun& r, const std::vector<std::string>& operands) {
    if (const std::string fault = operandfault(operands); !fault.empty())
        return r.fail(noaddressline + fault, usagebells, exitusage);
    r.address = operands[0];
    std::string line = r.addressline();
    if (!r.akas.empty()) line += "Also known as " + addresslist(r.akas) + "\n";
    if (!r.quiet) {
        r.say("\n");
        r.say(line, "\a\a");
        if (r.dryrun) r.say("Dry run: nothing is written, locked or logged\n");
    }
    if (int status = readconfig(r)) return status;
    if (int status = r.openbase()) return status;
    // Before anything of the base or of the netmail directory is touched.
    if (!r.dryrun) {
        r.lock = lockbase(r.sys.disk, r.mailpath);
        if (!r.lock.held) return r.fail(lockfailure(r.lock, r.hdrpath()));
    }
    return r.work();
}

}  // namespace

programrun::programrun(os::System& s, const cmdline& c, std::string_view program)
    : runoutput(s, c.quiet, program), dryrun(c.dryrun), verbose(c.verbose), akas(c.akas) {}

int runprogram(const std::vector<std::string>& args, os::System& sys, const programinfo& info, std::string_view title,
               const std::function<std::unique_ptr<programrun>(os::System&, const cmdline&)>& make) {
    const cmdline c = readcmdline(args, info.takes);
    if (std::optional<int> status = answered(c, info, sys.con)) return *status;
    std::unique_ptr<programrun> r = make(sys, c);
    // A dry run keeps no log: it writes nothing at all.
    r->begin(title, c, !c.dryrun);
    const int status = wholerun(*r, c.operands);
    // A run that failed before its work began says only why; a quiet one
    // that had nothing to do says nothing.
    const bool idle = status == exitok && r->moved() == 0;
    if (r->reached && (status == exitok || r->moved() > 0) && !(idle && r->quiet)) r->say(r->closingline());
    // A stopped run says so after its closing line, on the screen and in the log.
    if (status == exitstopped) {
        const std::string line = stopline(r->moved(), r->dryrun ? "listed, nothing was written" : r->stoprest());
        r->say("\n" + line + "\n");
        r->log.event(line);
    }
    return r->end(status);
}

std::string stopline(std::size_t count, std::string_view rest) {
    return "Stopped on request: " + messagecount(count) + " " + std::string(rest);
}

}  // namespace qp
