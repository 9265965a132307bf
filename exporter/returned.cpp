/*
 * Turns letters that cannot be delivered into notices to their writers. The nodelist check gives
 * the reason, a notice is built from the letter's header, and it is journaled and then added to
 * the message base. The nodelist state and the open base live in the run's returnedmail, so both
 * are shared by all letters of a run; closenotices ends the use of the base.
 */
#include "exporter/returned.h"

#include "ftn/ftndate.h"
#include "hudson/lpstring.h"
#include "hudson/messagebase.h"
#include "frame/remedy.h"
#include "exporter/exportmessage.h"
#include "exporter/unsendable.h"

namespace qp {
namespace {

// The header holds a zone in one byte. A larger zone is stored as 0, since a plain cast would give
// a wrong one: 300 would become 44.
std::uint8_t zonebyte(std::uint16_t zone) { return zone <= 255 ? static_cast<std::uint8_t>(zone) : 0; }

// What qpst.bad knows a nodelist that cannot be read by: its path.
std::uint64_t nodelistcheck(const std::string& path) { return unsendablecheck({"nodelist", path}); }

}  // namespace

// Both addresses are the board's own, as the notice never leaves it. The writer is taken from the
// letter's From field, and a subject "Hello" becomes "Not sent: Hello".
notice noticefor(const msghdrs& rec, const std::string& recipient, const std::string& why, const netaddr& board,
                 const os::civiltime& now) {
    notice n;
    msghdrs& h = n.h;
    h = msghdrs{};
    h.destnet.set(board.net);
    h.destnode.set(board.node);
    h.destzone = zonebyte(board.zone);
    h.originet.set(board.net);
    h.originode.set(board.node);
    h.origzone = zonebyte(board.zone);
    // Netmail that came in, for its writer alone: never taken for netmail
    // to go out.
    h.msgattr = static_cast<std::uint8_t>(attrnetmail | attrprivate);
    h.board = netmailboard;
    setfieldtext(h.posttime, boardtime(now));
    setfieldtext(h.postdate, boarddate(now));
    const std::string writer = fieldtext(rec.whofrom);
    setfieldtext(h.whoto, writer);
    setfieldtext(h.whofrom, noticesender);
    setfieldtext(h.subject, "Not sent: " + fieldtext(rec.subject));
    n.text = "Your letter to " + recipient + " of " + fieldtext(rec.postdate) + " " + fieldtext(rec.posttime) + ", \"" +
             fieldtext(rec.subject) + "\", was not sent:\r\r" + why +
             ".\r\rIt is not tried again: write it anew to a node that the nodelist lists (or once\rthe node is up "
             "again), and it goes out.\r\r" +
             std::string(noticesender) + "\r";
    return n;
}

std::optional<std::string> unreachable(exportrun& r, const netaddr& address) {
    const std::string& path = r.areas.nodelist;
    if (path.empty()) return std::nullopt;
    returnedmail& m = r.returned;
    // Tried once a run: either outcome replaces unread, so later letters neither read the file
    // again nor repeat the message.
    if (m.nodesare == returnedmail::reading::unread) {
        os::failure why;
        m.nodesare =
            m.nodes.read(r.sys.disk, path, why) ? returnedmail::reading::read : returnedmail::reading::unreadable;
        if (m.nodesare == returnedmail::reading::read) {
            r.log.event("read the nodelist " + path + ": " + std::to_string(m.nodes.size()) + " nodes");
        } else if (r.unsent.saidbefore(nodelistcheck(path))) {
            if (r.verbose)
                r.say("\nThe nodelist " + os::fullpath(path) + " cannot be read, as said before: " + why.text +
                      "\nNetmail goes out without the check\n");
        } else {
            const std::string full = os::fullpath(path);
            r.report("\nCannot read the nodelist " + full + " (qpst.areas names it): " + why.text + "\n" +
                     placeremedy(r.sys.disk, full, why) +
                     "Until it can be read, netmail goes out without the check, as it did before qpst.areas named "
                     "it; this is not said again until then\n");
            // Only the first report marks the run as failed; a nodelist already on record does
            // not. A dry run reports but records nothing, so the next real run still says it.
            r.failedon = true;
            if (!r.dryrun) r.unsent.said(nodelistcheck(path));
        }
    }
    if (m.nodesare != returnedmail::reading::read) return std::nullopt;
    std::string why = unlistedwhy(m.nodes, address, path);
    if (why.empty()) return std::nullopt;
    return why;
}

// Returning true means no step failed, not that a notice exists: with add false and no earlier
// notice found, there stays false.
bool putnotice(exportrun& r, const goingout& going, const std::optional<exportjournal::noticeline>& earlier,
               const notice& fresh, bool add, bool& there, int& status) {
    returnedmail& m = r.returned;
    there = false;
    baseerror error;
    const std::string rest = "The message stays in the base as it is; it goes back to its writer on the next run\n";
    if (!m.baseopen) {
        if (!m.base.open(r.mailpath, error) || !m.base.prepare(r.mailpath, error)) {
            status = r.fail(basefailure(r.sys.disk, error, r.mailpath) + rest);
            return false;
        }
        // Set only once both open and prepare have worked, so a failure here is tried again with
        // the next letter. The base then stays open for the letters that follow.
        m.baseopen = true;
    }
    // Done for each letter, also when the base was already open, before the search and before
    // nextrecord is asked for.
    if (!m.base.lookagain(error)) {
        status = r.fail(basefailure(r.sys.disk, error, r.mailpath) + rest);
        return false;
    }
    if (earlier) {
        std::vector<std::uint32_t> found;
        if (!m.base.findmessage(earlier->record, earlier->check, fresh.h, true, found, error)) {
            status = r.fail(basefailure(r.sys.disk, error, r.mailpath) + rest);
            return false;
        }
        // The cut-off run had got as far as writing the notice, so nothing is journaled or added a
        // second time.
        if (!found.empty()) {
            there = true;
            return true;
        }
    }
    if (!add) return true;
    os::failure why;
    // The line must be written before the add: it holds the record number the notice is about to
    // take and its check, by which a later run can find it. If it cannot be written, the base is
    // left untouched.
    if (!r.journal.intendnotice(going, m.base.nextrecord(), messagecheck(fresh.h, fresh.text, true), why)) {
        status = r.fail(journalfailure(r.sys.disk, "write", r.journal.path(), why, r.mailpath) + rest);
        return false;
    }
    msghdrs h = fresh.h;
    if (!m.base.add(h, fresh.text, why)) {
        status = r.fail("\nCould not add the notice for its writer to the base: " + why.text + "\n" + rest);
        return false;
    }
    if (!m.base.commit(error)) {
        status = r.fail(basefailure(r.sys.disk, error, r.mailpath) + rest);
        return false;
    }
    // Reached only after the commit, so neither flag speaks of a notice that was added but not
    // committed.
    m.added = true;
    there = true;
    return true;
}

void closenotices(exportrun& r, int& status) {
    if (!r.returned.baseopen) return;
    // Cleared before the close, so a second call does nothing even if closing fails. A failed
    // close changes the status only where the run was fine until then.
    r.returned.baseopen = false;
    baseerror error;
    if (!r.returned.base.close(error) && status == exitok) status = r.fail(basefailure(r.sys.disk, error, r.mailpath));
}

void keepnodelistsaid(exportrun& r) {
    // Still unread here means no letter of this run needed the nodelist, so nothing new is known
    // about it and the earlier record is kept.
    if (!r.areas.nodelist.empty() && r.returned.nodesare == returnedmail::reading::unread)
        r.unsent.stays(nodelistcheck(r.areas.nodelist));
}

}  // namespace qp
