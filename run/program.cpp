#include "run/program.h"

#include <algorithm>

#include "ftn/address.h"
#include "ownfiles/configdat.h"
#include "frame/messagecount.h"
#include "run/originarg.h"
#include "frame/remedy.h"
#include "ownfiles/usedaddresses.h"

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
    r.log.heldevent(baseline(r.mailpath, r.netpath));
    return exitok;
}

// A run with an address that the board's runs have not used before, its
// main address or an AKA, says so, even under -q, and goes on; the address
// is then on record (not on a dry run, which writes nothing), so that the
// next run with it is quiet.  A board's first run has no record and says
// nothing.
void noteaddress(programrun& r) {
    const std::string name = r.sys.disk.findname("", addressesname);
    const std::string path = os::fullpath(name);
    const addressrecord record = readrecord(r.sys.disk, name);
    if (record.why) {
        r.say("\nCannot read the record of this board's addresses " + path + ": " + record.why->text + "\n" +
              placeremedy(r.sys.disk, path, *record.why));
        r.log.failure("cannot read " + path + ": " + record.why->text);
        return;
    }
    addressflaw flaw;
    std::vector<netaddr> ours{r.address};
    ours.insert(ours.end(), r.akas.begin(), r.akas.end());
    std::vector<std::string> given;
    for (const netaddr& a : ours) given.push_back(addresstext(a));
    // What earlier runs used that this one does not: a file may wait for it.
    for (const std::string& text : record.used)
        if (netaddr used;
            readaddress(text, used, flaw) &&
            std::none_of(ours.begin(), ours.end(), [&](const netaddr& a) { return sameaddress(used, a); }))
            r.usedbefore.push_back(used);
    const std::vector<std::string> added = newaddresses(record.used, given);
    if (added.empty()) return;
    if (!record.used.empty())
        for (const std::string& one : added) {
            const std::string line = "The address " + one + " is new to this board: its runs have used " +
                                     addresslist(record.used) + " before";
            r.say("\n" + line + "\nIf " + one + " is a typo, mend the command line that gives it" +
                  (r.dryrun ? "" : "; the next run with it says nothing of it") + "\n");
            r.log.event(line);
        }
    os::failure why;
    if (!r.dryrun && !recordaddresses(r.sys.disk, name, record.used, added, why)) {
        // The record is replaced whole: what it wants is the directory's rights.
        const std::string which = (added.size() == 1 ? "the address " : "the addresses ") + addresslist(added);
        r.say("\nCould not record " + which + " in " + path + ": " + why.text + "\n" +
              replaceremedy(r.sys.disk, path, why));
        r.log.failure("could not record " + which + " in " + path + ": " + why.text);
    }
}

int wholerun(programrun& r, const std::vector<std::string>& operands) {
    if (const std::string flaw = operandflaw(operands, r.address); !flaw.empty())
        return r.fail(noaddressline + flaw, usagebells, exitusage);
    std::string line = r.addressline();
    if (!r.akas.empty()) line += "Also known as " + addresslist(r.akas) + "\n";
    if (!r.quiet) {
        r.say("\n");
        r.say(line, "\a\a");
        if (r.dryrun) r.say("Dry run: nothing is written, locked or logged\n");
        // Said where the run explains itself: cron's root would hear it on
        // every run.
        if (r.verbose && !r.dryrun && os::runsasroot())
            r.say("Running as root: each file this run makes is given the owner and group of its directory\n");
    }
    if (int status = readconfig(r)) return status;
    if (int status = r.openbase()) return status;
    // Before anything of the base or of the netmail directory is touched.
    if (!r.dryrun) {
        r.lock = lockbase(r.sys.disk, r.mailpath, holdername(r.program, os::processid(), r.started));
        if (!r.lock.held) return r.fail(lockfailure(r.lock, r.hdrpath()));
    }
    noteaddress(r);
    return r.work();
}

}  // namespace

programrun::programrun(os::System& s, const cmdline& c, std::string_view name)
    : runoutput(s, c.quiet, name),
      dryrun(c.dryrun),
      verbose(c.verbose),
      program(name),
      started(s.clock.localnow()),
      akas(c.akas) {}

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
    return r->end(status, idle && !r->dryrun);
}

std::string closingline(const runsum& sum) {
    // "exported", "would export"; the line begins with it capitalised.
    const std::string done = sum.dryrun ? "would " + std::string(sum.verb) : std::string(sum.verb) + "ed";
    std::string line(sum.nonetmail);
    if (sum.netmail > 0) {
        line = done + " " + messagecount(sum.netmail, sum.netmailkind) + sum.netmailwhere;
        line[0] = static_cast<char>(line[0] - 'a' + 'A');
    }
    if (sum.echomail)
        line += *sum.echomail == 0 ? "; no new echomail" : "; " + done + " " + messagecount(*sum.echomail, "echomail");
    return "\n" + line + "\n";
}

std::string stopline(std::size_t count, std::string_view rest) {
    return "Stopped on request: " + messagecount(count) + " " + std::string(rest);
}

}  // namespace qp
