#include "importer/importmessage.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "ftn/ftndate.h"
#include "ftn/netmsg.h"
#include "importer/boardcharset.h"
#include "importer/boardheader.h"
#include "importer/boardtext.h"
#include "importer/fieldcontrols.h"
#include "importer/netmailfile.h"

namespace qp {
namespace {

// A netmail file's message with its lines ended as the board ends them,
// before anything reads its control lines; false when it is shorter than
// a header.  The text is made from the file's bytes at once, so that the
// message is held once besides them.
bool readincoming(std::string_view bytes, storedmsg& m) {
    if (!readstored(bytes.substr(0, std::min(bytes.size(), sizeof(msgheader))), m)) return false;
    const std::string_view text = bytes.substr(sizeof(msgheader));
    m.text = boardlineends(text.substr(0, text.find('\0')));
    return true;
}

// Links the message taken in at record to the message it answers, with
// its batch; false when the run must end (its status set).
bool linkreply(importrun& r, std::uint8_t board, std::uint32_t record, bool held, std::string_view text) {
    std::optional<replylink> link;
    baseerror error;
    const bool quiet = r.replies->notice().empty();
    if (!r.replies->indexandlink(r.base.view(), board, record, held, text, link, error)) {
        r.status = r.fail(error);
        return false;
    }
    if (link) r.base.linkreply(*link);
    if (quiet && !r.replies->notice().empty()) r.report("\n" + r.replies->notice() + "\n");
    // Said once, when the index is built.
    for (; r.alikesaid < r.replies->alike().size(); ++r.alikesaid) {
        const std::string& line = r.replies->alike()[r.alikesaid];
        if (r.verbose) r.say("\nNot linked: " + line + "\n");
        r.log.event("not linked: " + line);
    }
    return true;
}

// A file this run may read but not change is no failure where it would be
// passed over anyway: Local (a file of ours or another program's that the
// tosser has not packed yet, left another user's by a run as root) or
// Received already.  True where its header, read through one descriptor,
// says so; the run then passes it over as it passes over any such file.
bool passedoverreadonly(importrun& r, const std::string& path) {
    os::failure why;
    const std::unique_ptr<os::Stream> in = r.sys.disk.openshared(path, false, why);
    const std::optional<verdict> v = in ? verdictofheader(*in) : std::nullopt;
    if (!v || *v == verdict::take) return false;
    r.passover(path, whynot(*v));
    return true;
}

}  // namespace

std::string_view whynot(verdict v) {
    switch (v) {
    case verdict::local: return "written on this system (Local)";
    case verdict::received: return "taken in before (Received)";
    case verdict::elsewhere: return "addressed to another node";
    case verdict::take: break;
    }
    return "";
}

std::optional<verdict> verdictofheader(os::Stream& in) {
    msgheader header{};
    if (in.read(&header, sizeof header) != sizeof header) return std::nullopt;
    return byattributes(attrword(header));
}

bool takein(importrun& r, const std::string& path, std::vector<batchfile>& batch, const echoarea* area) {
    const mailkind kind = area ? mailkind::echomail : mailkind::netmail;
    std::string bytes;
    os::failure why;
    // Opened once: what is read and what is marked is this one file, whatever
    // the name is given to meanwhile.  A dry run, which marks nothing, only
    // reads it.
    std::unique_ptr<os::Stream> in = r.sys.disk.openshared(path, !r.dryrun, why);
    if (!in) {
        // A link, a FIFO or the like is not the tosser's: it stays as it is.
        // Said once, as a bad file is, for as long as it stays no file.
        if (why.kind == os::fault::notafile) {
            if (r.bad.reportedbefore(path, oddentry)) {
                r.passover(path, reportedbefore);
                return true;
            }
            r.say("\nSkipped " + path + ": " + why.text + "\n");
            r.log.event("skipped " + path + ": " + why.text);
            r.bad.reported(path, oddentry);
        } else if (why.kind == os::fault::refused && !r.dryrun && passedoverreadonly(r, path)) {
            return true;
        } else if (why.kind != os::fault::missing) {  // not taken away meanwhile
            // Read-only to us, it could not be marked Received and would
            // come in again at every run: it is left as it is.
            r.report("\nCould not open " + path + (r.dryrun ? " to read it: " : " to read it and mark it Received: ") +
                     why.text + "\n" + r.fileremedy(path, why, area != nullptr));
        }
        return true;
    }
    // As it is now: a file reported before that has not changed since is
    // passed over unread.
    const filestamp stamp{in->size(), in->modified()};
    if (r.bad.reportedbefore(path, stamp)) {
        r.passover(path, reportedbefore);
        return true;
    }
    switch (readnetmail(*in, r.sys.clock.millis(), bytes, why)) {
    case netmailread::whole: break;
    case netmailread::tooshort:
        r.reportbad(path, stamp,
                    "\n" + path + " is not a netmail file: it is shorter than " + std::to_string(sizeof(msgheader)) +
                        " bytes\n");
        return true;
    case netmailread::toobig:
        r.reportbad(path, stamp,
                    "\n" + path + " is too big for the message base: its text passes 65535 blocks of 255 bytes\n");
        return true;
    case netmailread::unfinished: {
        // Only mail the run would take waits for its end: our own exports
        // (which carry no closing zero) and mail for others are passed over
        // as ever.
        storedmsg m;
        if (readincoming(bytes, m))
            if (const verdict v = judge(m, kind, r.ours); v != verdict::take) {
                r.passover(path, whynot(v));
                return true;
            }
        r.say("\nLeft " + path + " for a later run: it has no end yet and was changed in the last two minutes\n");
        r.log.event("left " + path + " for a later run: no end yet, changed in the last two minutes");
        return true;
    }
    case netmailread::failed:
        // A read can fail for a while (a disk, a share): the file is read
        // again on the next run, and said again if it fails again.
        r.report("\nCould not read " + path + ": " + why.text + "\n");
        return true;
    }
    storedmsg m;
    if (!readincoming(bytes, m)) {
        r.reportbad(path, stamp,
                    "\n" + path + " is not a netmail file: it is shorter than " + std::to_string(sizeof(msgheader)) +
                        " bytes\n");
        return true;
    }
    // From here on the message is m alone.
    std::string().swap(bytes);
    route to;
    if (const verdict v = judge(m, kind, r.ours, &to); v != verdict::take) {
        // Mail for an address this board's runs have used (a typo in this
        // run's, an address given up) waits for a run with that address:
        // said once, as a bad file is.
        if (route other; v == verdict::elsewhere && !r.usedbefore.empty() &&
                         judge(m, mailkind::netmail, r.usedbefore, &other) == verdict::take) {
            const std::string waits = addresstext(other.dest);
            // Kept apart from the file's own record, which passes a file
            // over whatever the run's address: the run with this one
            // takes it.
            const std::string waiting = path + " (for " + waits + ")";
            if (r.bad.reportedbefore(waiting, stamp)) {
                r.passover(path, "waits for " + waits + ", as said before");
                return true;
            }
            r.reportbad(waiting, stamp,
                        "\n" + path + " waits for " + waits +
                            ", an address this board's runs have used before: run qpstin with " + waits +
                            " (or give it with --aka " + waits + ") to take it in\n");
            return true;
        }
        r.passover(path, whynot(v));
        return true;
    }
    // The board shows CP437 alone: names, subject and text go into it.
    if (const namedset set = intoboardset(m); set.set == charset::unreadable && r.verbose)
        r.say("\nStored as it came: " + path + ": its character set " + set.name + " cannot be made CP437\n");
    if (replacefieldcontrols(m) && r.verbose)
        r.say("\nControl characters made \"?\": " + path + ": in its sender, recipient or subject\n");

    os::civiltime when;
    const bool dated = readmsgdate(m.datetime, when);
    if (!dated) when = r.sys.clock.localnow();  // as tossers date such mail
    // A post without an origin line is from the area's own zone: that of
    // the address the area goes out from.
    msghdrs h =
        area ? echoboardheader(m, static_cast<std::uint8_t>(area->board), area->aka.value_or(r.address).zone, when)
             : boardheader(m, to, when);
    // Netmail goes into board 1, or into the netmail board that qpst.areas
    // keeps for the address it came to.
    if (!area) h.board = static_cast<std::uint8_t>(netmailboardfor(r.areas, to.dest, r.address, r.akas));
    const std::string names =
        (h.board != netmailboard ? "in board " + std::to_string(h.board) + " " : "") + "to " + m.to + " from " + m.from;

    // Only the message an interrupted run was taking in from this very file
    // can be in the base already; any other is new, however like an old one.
    // The journal's check says whether the file holds that message still,
    // and the base is searched for it where the board's packer may have
    // moved it since.
    bool held = false, linked = true;
    std::uint32_t heldat = 0;
    baseerror error;
    const std::uint32_t check = messagecheck(h, m.text, dated);
    if (const std::optional<journalentry> was = r.journal.left(path); was && !was->check) {
        // A journal of the older format knows it by its record alone.
        if (!r.base.holdsat(was->record, h, m.text, dated, held, error)) {
            r.status = r.fail(error);
            return false;
        }
        heldat = was->record;
    } else if (was && *was->check == check) {
        std::vector<std::uint32_t> found;
        if (!r.base.findmessage(was->record, check, h, dated, found, error)) {
            r.status = r.fail(error);
            return false;
        }
        held = !found.empty();
        if (held) heldat = found.back();
        if (found.size() > 1) {
            // Two records hold it alike: it is in the base, and comes in no
            // second time, but which of them is its own is not known, so
            // neither is linked as its.
            linked = false;
            std::string records;
            for (const std::uint32_t n : found) records += (records.empty() ? "" : ", ") + std::to_string(n);
            if (r.verbose)
                r.say("\nFound twice: " + path + ": records " + records + " of " + r.base.hdrpath() +
                      " each hold its message: marked Received, not taken in again, and linked to neither\n");
            r.log.event("found " + path + " at records " + records + " alike: marked received, not taken in again");
        }
        std::optional<std::uint32_t> torn;
        if (!held && !r.dryrun && !r.base.findtorn(was->record, h, m.text, dated, torn, error)) {
            r.status = r.fail(error);
            return false;
        }
        if (torn) {
            // A power cut tore its header as the interrupted run appended
            // it: that record goes with the batch, and the message comes in
            // whole.
            const std::string at = "record " + std::to_string(*torn) + " of " + r.base.hdrpath();
            if (r.verbose)
                r.say("\nTorn by a power cut: " + path + ": " + at +
                      " holds its message under a header cut short: it is dropped, and the message taken in again\n");
            r.log.event("found the header of " + path + " torn at " + at + ": dropped, the message taken in again");
        }
    }
    const std::uint32_t record = held ? heldat : r.base.nextrecord();
    if (!held && !r.base.add(h, m.text, why)) {
        std::string fix = remedy(r.sys.disk, r.base.hdrpath(), why, {cfgpath::mail, r.mailpath});
        // The remedy, a sentence of its own elsewhere, follows what became
        // of the file here.
        if (!fix.empty()) fix = "; " + std::string(1, static_cast<char>(std::tolower(fix[0]))) + fix.substr(1);
        r.report("\n" + path + " is too big for the message base: " + why.text + "\n" + "It is left as it is" +
                 (fix.empty() ? "\n" : fix));
        return true;
    }
    if (r.dryrun) {
        // Nothing is written: the batch of a dry run only numbers what it
        // would add, and is never committed.
        if (held) {
            r.say("\nAlready in the board, " + path + " would be marked Received: the message " + names + "\n");
        } else {
            r.say("\nWould import " + path + " as message " + std::to_string(h.msgnum.get()) + " " + names + "\n");
            ++r.imports;
            if (area)
                ++r.echoimports;
            else
                r.netmailinto.insert(h.board);
        }
        return true;
    }
    if (linked && !linkreply(r, h.board, record, held, m.text)) return false;
    batch.push_back(
        {path, std::move(in), m.header, names, h.msgnum.get(), record, check, held, area != nullptr, h.board});
    return (!r.base.batchready() && batch.size() < r.batchlimit) || settlebatch(r, batch);
}

}  // namespace qp
