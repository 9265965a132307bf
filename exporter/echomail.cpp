#include "exporter/echomail.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "common/ftndate.h"
#include "common/journalfile.h"
#include "common/lpstring.h"
#include "common/messagecount.h"
#include "common/netmsg.h"
#include "common/remedy.h"
#include "common/stopping.h"
#include "exporter/headerscan.h"
#include "exporter/outbox.h"
#include "exporter/numbering.h"

namespace qp {
namespace {

// One area during the run: its directory's numbering, and whether the
// directory failed (its posts then wait for the next run).
struct areastate {
    areastate(os::Disk& disk, const echoarea& a) : area(a), box(disk, a.directory) {}
    const echoarea& area;
    outbox box;
    bool unusable = false;
};

msgparts echoparts(runoutput& out, const echosource& src, const echoarea& area, const msghdrs& rec) {
    msgparts m;
    m.from = fieldtext(rec.whofrom);
    m.to = fieldtext(rec.whoto);
    m.subject = fieldtext(rec.subject);
    m.fromnode = area.aka.value_or(src.o);
    if (!readboarddate(fieldtext(rec.postdate), fieldtext(rec.posttime), m.written)) m.written = out.sys.clock.localnow();
    m.utcoffset = out.sys.clock.utcoffset(m.written);
    return m;
}

// Reports a directory that takes no file, and gives up on the area for
// this run.
int areafail(runoutput& out, areastate& a, const os::failure& why) {
    a.unusable = true;
    return out.fail(areafailure(out.sys.disk, "write into", a.area.directory, a.area.board, why) + "The posts of board " +
                    std::to_string(a.area.board) + " go out on the next run\n");
}

// Keeps the MSGID a post went out with in qpst.ids; a failure is said and
// sets status, and the run goes on.
void keepmsgid(runoutput& out, echosource& src, const ownpost& p, const std::string& board, int& status) {
    os::failure why;
    if (!src.posts->add(p, why))
        status = out.report("\nCould not keep the MSGID of the message in board " + board + " in " +
                            src.posts->path() + ": " + why.text + "\nReplies to it will not be linked to it\n");
}

// Writes one post; exitok when it went out or its area failed (status then
// gets exitfailed), any other status ends the export.
int exportpost(runoutput& out, echosource& src, areastate& a, msghdrs rec, const outgoing& o, serials& ids,
               const echoareas& areas, std::vector<std::string>& written, int& status) {
    msgparts m = echoparts(out, src, a.area, rec);
    const std::string board = std::to_string(a.area.board);
    out.say("\nFound a message in board " + board + " to " + m.to + " from " + m.from + "\n");
    if (const std::string* was = src.journal.placed(o)) {
        // Placed by a run that was cut off before its bit was durable: the
        // bit is cleared now and nothing is written.
        const std::string name = *was;
        bool marked = true;
        {
            // The mark is a write to the base: under the board's lock, into
            // the header as it is now (the board may have changed its bits).
            boardlock none(out.sys.clock, out.sys.stops);
            boardsection locked(src.boardslock ? *src.boardslock : none);
            if (!locked)
                return locked.end(out, "The message in board " + board + " to " + m.to + " is marked as sent on the next run\n");
            msghdrs now;
            if (readheaderat(src.hdrfile, o.record, now) && samemessage(rec, now))
                marked = writeattr(src.hdrfile, o.record, now.msgattr & static_cast<std::uint8_t>(~attrunsentechomail));
        }
        out.say("Written as " + name + " by a run that was cut off: marked as sent now\n");
        out.log.event("marked the message in board " + board + " to " + m.to + " from " + m.from +
                      " as sent: a run that was cut off wrote it as " + name);
        if (!marked)
            return out.fail("\nCould not mark the message in board " + board + " to " + m.to + " as sent in " +
                            src.headerpath + ": " + src.hdrfile.error().text + "\nIt has been written as " + name + "\n");
        src.journal.settle(o);
        ++src.recovered;
        // Its MSGID, which only its file holds, goes into qpst.ids as for
        // any post.  A file the tosser has taken meanwhile took its MSGID
        // with it: replies to the post cannot be linked to it.
        if (src.posts) {
            std::optional<ownpost> p = postinfile(out.sys.disk, name, rec.board);
            if (p && p->key == postkey(rec)) {
                p->number = rec.msgnum.get();
                keepmsgid(out, src, *p, board, status);
            } else {
                out.log.event("the MSGID of the message in board " + board + " to " + m.to +
                              " is not known: replies to it are not linked to it");
            }
        }
        return exitok;
    }
    if (!a.box.numberleft()) {
        status = areafail(out, a, {os::fault::other, "no file number is left: " + msgname(highestnumber) +
                                                         " or a higher one is there"});
        return exitok;
    }
    // The whole text first: whether it has its origin line shows at its end.
    std::string text;
    if (!readtext(src.txtfile, rec, text))
        return out.fail("\nCould not read " + src.textpath + ": " + src.txtfile.error().text + "\n");
    text += echotail(text, areas.origin, addresstext(m.fromnode));
    m.serial = nextserial(ids, out);

    netfile file;
    bool created = false;
    os::failure why;
    std::string name;
    if (!writenetmailfront(a.box, echoheader(m), echocontrollines(m), file, created, why)) {
        status = areafail(out, a, why);
        return exitok;
    }
    if (!file.fp->write(text)) {
        why = file.fp->error();
        dropnetmail(a.box, file);
        status = areafail(out, a, why);
        return exitok;
    }
    if (!readytoplace(a.box, file, why)) {
        status = areafail(out, a, why);
        return exitok;
    }
    // The mark is a write to the base: under the board's lock.
    boardlock none(out.sys.clock, out.sys.stops);
    boardsection locked(src.boardslock ? *src.boardslock : none);
    if (!locked) {
        dropnetmail(a.box, file);
        return locked.end(out, "The message in board " + board + " to " + m.to + " goes out on the next run\n");
    }
    // The board may have deleted, moved or sent it since the scan read it;
    // its other bits are kept as they are now.
    msghdrs now;
    if (!readheaderat(src.hdrfile, o.record, now) || !samemessage(rec, now) || isdeleted(now) ||
        !(now.msgattr & attrunsentechomail)) {
        dropnetmail(a.box, file);
        locked.release();  // the board waits for no screen or log
        out.say("\nNot sent: the board changed the message in board " + board + " to " + m.to + " meanwhile\n");
        out.log.event("not sent, changed on the board meanwhile: the message in board " + board + " to " + m.to +
                      " from " + m.from);
        return exitok;
    }
    // Placed and its bit cleared, or neither: a stop request waits for
    // both, from the rename on.  What the run says of it comes after, so
    // that a screen or a log that blocks does not keep the request waiting.
    const std::uint8_t attr = now.msgattr & static_cast<std::uint8_t>(~attrunsentechomail);
    placing placed;
    bool marked = false;
    {
        std::optional<unstoppable> whole;
        placed = placenetmail(a.box, file, src.journal, o, name, why, whole, out.sys.stops);
        // The one byte of the post that changes: its file is durable by now.
        marked = placed == placing::placed && writeattr(src.hdrfile, o.record, attr);
    }
    locked.release();  // the board waits for no screen or log
    if (placed == placing::unrecorded)
        return out.fail(journalfailure(out.sys.disk, "write", src.journal.path(), why, os::dirof(src.journal.path())) +
                        "The post was not sent; it goes on the next run\n");
    if (placed == placing::failed) {
        status = areafail(out, a, why);
        return exitok;
    }
    if (marked) src.journal.settle(o);
    written.push_back(name);
    if (src.posts) keepmsgid(out, src, {rec.board, rec.msgnum.get(), postkey(rec), msgid(m)}, board, status);
    out.say("Written as " + name + "\n");
    out.log.event("exported " + name + " from board " + board + " to " + m.to + " from " + m.from + ", MSGID " +
                  msgid(m));
    if (!marked)
        return out.fail("\nCould not mark the message in board " + board + " to " + m.to + " as sent in " +
                        src.headerpath + ": " + src.hdrfile.error().text + "\nIt has been written as " + name + "\n");
    return exitok;
}

// What a dry run says of a post: the file it would be written as.
int previewpost(runoutput& out, echosource& src, areastate& a, const msghdrs& rec, const outgoing& o,
                std::vector<std::string>& written, int& status) {
    const std::string board = std::to_string(a.area.board);
    out.say("\nFound a message in board " + board + " to " + fieldtext(rec.whoto) + " from " + fieldtext(rec.whofrom) + "\n");
    if (const std::string* was = src.journal.placed(o)) {
        out.say("Written as " + *was + " by a run that was cut off: it would be marked as sent\n");
        return exitok;
    }
    os::failure why;
    std::string skipped;
    if (!a.box.list(why, skipped)) {
        status = areafail(out, a, why);
        return exitok;
    }
    if (!a.box.numberleft()) {
        status = areafail(out, a, {os::fault::other, "no file number is left: " + msgname(highestnumber) +
                                                         " or a higher one is there"});
        return exitok;
    }
    written.push_back(os::joinpath(a.box.netpath, msgname(a.box.next++)));
    out.say("Would be written as " + written.back() + "\n");
    return exitok;
}

// The export of both: ids null for a dry run, which writes nothing.
int echoexport(runoutput& out, echosource& src, const echoareas& areas, serials* ids,
               const std::vector<queuedpost>& posts, std::vector<std::string>& written) {
    std::vector<std::unique_ptr<areastate>> states;
    const std::vector<int> areaofboard = areaofboards(areas);
    for (const echoarea& a : areas.areas) {
        states.push_back(std::make_unique<areastate>(out.sys.disk, a));
        if (ids) states.back()->box.sweep();
    }
    int status = exitok;
    for (const queuedpost& p : posts) {
        areastate& a = *states[static_cast<std::size_t>(areaofboard[p.rec.board])];
        if (a.unusable) continue;
        if (out.sys.stops.requested()) return exitstopped;
        const outgoing o{exportkind::echomail, p.recstart, recordcheck(p.rec)};
        const int ended = ids ? exportpost(out, src, a, p.rec, o, *ids, areas, written, status)
                              : previewpost(out, src, a, p.rec, o, written, status);
        if (ended) return ended;
    }
    // An area that failed left its posts unseen.
    src.whole = std::none_of(states.begin(), states.end(), [](const auto& a) { return a->unusable; });
    if (out.sys.stops.requested()) return exitstopped;
    return status;
}

}  // namespace

bool isechomailtoexport(const msghdrs& msghdr, const std::vector<int>& areaofboard) {
    if (!(msghdr.msgattr & attrunsentechomail) || isdeleted(msghdr)) return false;
    return msghdr.board < areaofboard.size() && areaofboard[msghdr.board] >= 0;
}

std::vector<int> areaofboards(const echoareas& areas) {
    std::vector<int> areaofboard(boards + 1, -1);
    for (std::size_t i = 0; i < areas.areas.size(); ++i)
        areaofboard[static_cast<std::size_t>(areas.areas[i].board)] = static_cast<int>(i);
    return areaofboard;
}

std::string echotail(std::string_view text, std::string_view origin, std::string_view address) {
    if (endswithorigin(text)) return "";
    std::string tail;
    if (!text.empty() && !islineend(text.back())) tail += '\r';
    tail += tearline;
    tail += '\r';
    tail += originline(origin, address);
    tail += '\r';
    return tail;
}

std::string exportcount(const std::vector<std::string>& netmail, const std::vector<std::string>& echomail) {
    std::string text;
    if (netmail.empty())
        text = "No new netmail";
    else if (netmail.size() == 1)
        text = "Exported " + messagecount(1, "netmail") + ": " + netmail.front();
    else
        text = "Exported " + messagecount(netmail.size(), "netmail") + ": " + netmail.front() + " to " + netmail.back();
    text += echomail.empty() ? "; no new echomail" : "; exported " + messagecount(echomail.size(), "echomail");
    return text;
}

int exportechomail(runoutput& out, echosource& src, const echoareas& areas, serials& ids,
                   const std::vector<queuedpost>& posts, std::vector<std::string>& written) {
    return echoexport(out, src, areas, &ids, posts, written);
}

int previewechomail(runoutput& out, echosource& src, const echoareas& areas, const std::vector<queuedpost>& posts,
                    std::vector<std::string>& written) {
    return echoexport(out, src, areas, nullptr, posts, written);
}

}  // namespace qp
