#include "exporter/exportmessage.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>
#include <optional>

#include "exporter/boardflags.h"
#include "exporter/echomail.h"
#include "exporter/numbering.h"
#include "frame/remedy.h"
#include "frame/stopping.h"
#include "ftn/ftndate.h"
#include "ftn/netmsg.h"
#include "hudson/lpstring.h"
#include "hudson/messagebase.h"
#include "ownfiles/journalfile.h"

namespace qp {
namespace {

// A message on its way out: the parts of its file, and the words the run's
// lines name it by.
struct outmessage {
    msgparts parts;
    // The recipient as the lines name it: for netmail the whole recipient
    // text, "@" and address included.
    std::string recipient;
    std::string board;  // an echo post's board, or a netmail board's, in decimal; empty for board 1's own netmail
    std::string named;  // "message to Bob @2:250/1", "message in board 2 to All"
    // The netmail line of its board, where it is netmail kept the standard
    // way: marked Sent and kept as its writer's copy, or deleted where it
    // asks to be killed once sent (then killed is set by its mark).
    const netmailarea* standard = nullptr;
    bool killed = false;
};

// What a mark makes of the message, as the lines say it.
std::string_view markedas(const destination& to, const outmessage& m) { return to.markedas(m.standard != nullptr); }

// Whether the board keeps the message once it is marked.
bool kept(const destination& to, const outmessage& m) { return to.kept(m.standard != nullptr, m.killed); }

writtenfiles& writtenof(exportrun& r, const destination& to) { return to.posts() ? r.echomail : r.netmail; }

// Places the destination's batch before a message that does not join it
// says anything, so that the lines come in the order of the messages.
using batchfirst = std::function<int()>;

// Standard netmail that names no destination that can be read: it stays
// unmarked, and the run goes on with the next.  It is said once, and the
// run fails at its end; later runs pass it over quietly while it stays as
// it is (exporter/unsendable.h), and send it once it is mended.
bool notaddressed(exportrun& r, const msghdrs& rec, const outmessage& m, std::string why, const batchfirst& first,
                  int& status) {
    if (r.unsent.saidbefore(rec) && !r.verbose) return false;
    if ((status = first())) return false;
    if (r.unsent.saidbefore(rec)) {
        if (r.verbose)
            r.say("\nNot taken: the " + m.named + " from " + m.parts.from +
                  ": it cannot go out, as said before: " + why + "\n");
        return false;
    }
    why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
    r.report("\nNot sent: the " + m.named + " from " + m.parts.from + "\n" + why +
             "\nIt stays in the base as it is\nMend its destination on the board and it goes out; until then no run "
             "says it again\n");
    r.failedon = true;
    if (!r.dryrun) r.unsent.said(rec);
    return false;
}

// The destination of netmail kept the standard way: the header's, or the
// INTL and TOPT lines that the text opens with where the board wrote them
// (a point, or a zone the header cannot carry); a header's zone 0 is the
// zone of the board's address there.  Which of the addressing, MSGID and
// REPLY lines the text has is noted, so that none goes out twice (the
// text's MSGID is then the message's).  False (status exitok)
// where it names no address, or (status set) where the text cannot be read.
bool standarddestination(exportrun& r, const msghdrs& rec, outmessage& m, const batchfirst& first, int& status) {
    msgparts& p = m.parts;
    std::string head;  // the text's first piece, which holds its opening lines
    if (readtextpieces(*r.txtfile, rec, [&](std::string_view piece) {
            head = piece;
            return false;
        }) == textread::failed) {
        if ((status = first())) return false;
        status = r.fail("\nCould not read " + r.textpath + ": " + r.txtfile->error().text + "\n");
        return false;
    }
    const netaddr own = m.standard->aka.value_or(r.address);
    netaddr dest{rec.destzone ? std::uint16_t{rec.destzone} : own.zone, rec.destnet.get(), rec.destnode.get(), 0};
    const std::optional<std::string> intl = controlline(head, intlkeyword);
    if (intl) {
        std::size_t used = 0;
        addressflaw flaw;
        if (!parseaddress(*intl, dest, used, flaw))
            return notaddressed(r, rec, m, "its INTL line \"" + *intl + "\" names no address: " + flaw.why, first,
                                status);
        dest.point = 0;  // a point is the TOPT line's
    }
    const std::optional<std::string> topt = controlline(head, toptkeyword);
    if (topt) {
        const std::string point = linkvalue(*topt);
        unsigned n = 0;
        const auto [end, err] = std::from_chars(point.data(), point.data() + point.size(), n);
        if (err != std::errc{} || end != point.data() + point.size() || n > 0xFFFF)
            return notaddressed(r, rec, m, "its TOPT line \"" + *topt + "\" names no point", first, status);
        dest.point = static_cast<std::uint16_t>(n);
    }
    if (!intl && dest.net == 0 && dest.node == 0)
        return notaddressed(
            r, rec, m, "it has no destination: the header's destnet and destnode are 0 and its text has no INTL line",
            first, status);
    p.tonode = dest;
    p.textintl = intl.has_value();
    p.texttopt = topt.has_value();
    p.textfmpt = controlline(head, fmptkeyword).has_value();
    p.textreply = controlline(head, replykeyword).has_value();
    p.textmsgid = linkline(head, msgidkeyword);
    p.fromnode = m.standard->aka ? *m.standard->aka : addressforzone(r.address, r.akas, dest.zone);
    return true;
}

// The parts of the record's file and the words for it.  False where the
// text after a netmail recipient's "@" is no address (a part beyond 65535,
// a sign), or standard netmail names none: the message is reported and
// stays unmarked, and the run goes on with the next (status exitok); a text
// that cannot be read ends the run (status set).
bool takeapart(exportrun& r, const msghdrs& rec, const destination& to, outmessage& m, const batchfirst& first,
               int& status) {
    msgparts& p = m.parts;
    p.from = fieldtext(rec.whofrom);
    m.standard = to.posts() ? nullptr : standardnetmail(r.areas, rec.board);
    if (m.standard) {
        p.to = fieldtext(rec.whoto);
        m.board = std::to_string(rec.board);
        m.recipient = p.to;
        m.named = "message in board " + m.board + " to " + p.to;
        if (!standarddestination(r, rec, m, first, status)) return false;
        m.recipient = p.to + " @" + addresstext(p.tonode);
        m.named = "message in board " + m.board + " to " + m.recipient;
        p.attributes = netmailattributesof(rec.netattr, r.plain);
    } else if (to.posts()) {
        p.to = fieldtext(rec.whoto);
        p.fromnode = to.fromnode(r.address, r.akas, 0);
        m.recipient = p.to;
        m.board = std::to_string(to.area->board);
        m.named = "message in board " + m.board + " to " + m.recipient;
    } else {
        m.recipient = fieldtext(rec.whoto);
        const std::size_t atsign = m.recipient.find('@');
        std::size_t used = 0;
        addressflaw flaw;
        if (!parseaddress(std::string_view(m.recipient).substr(atsign + 1), p.tonode, used, flaw)) {
            if ((status = first())) return false;
            r.report("\nNot sent: the message to " + m.recipient + " from " + p.from +
                     "\nThe text after \"@\" is no address: " + flaw.why + "\nIt stays in the base as it is\n");
            r.failedon = true;
            return false;
        }
        p.to = m.recipient.substr(0, atsign);
        // The blanks that part the name from its "@" are not part of the name.
        while (!p.to.empty() && p.to.back() == ' ') p.to.pop_back();
        p.fromnode = to.fromnode(r.address, r.akas, p.tonode.zone);
        p.attributes = netmailattributesof(rec.netattr, r.plain);
        m.named = "message to " + m.recipient;
    }
    p.subject = fieldtext(rec.subject);
    // A date the board left unreadable would be replaced by the far tosser's
    // own time anyway; the run's local time is closer to the truth.
    if (!readboarddate(fieldtext(rec.postdate), fieldtext(rec.posttime), p.written)) p.written = r.sys.clock.localnow();
    p.utcoffset = r.sys.clock.utcoffset(p.written);
    return true;
}

// Why a file cannot go where it should.
enum class hitch {
    directory,  // nothing can be listed or made there, or no file number is left
    file,       // the file could not be written or placed
};

// Reports that the file cannot go where it should (name: the one it was
// placed under, where it was), and gives the destination up for this run
// (exitok): its other messages wait for the next run, and the others go on,
// so that a full netmail directory keeps no echomail back, nor a full echo
// area the netmail.  Where the netmail path names something other than a
// directory, qpst.cfg is what is wrong; a directory that is missing or not
// writable wants mkdir or chmod instead.
int cannotwrite(exportrun& r, destination& to, hitch what, const os::failure& why, const std::string& name = "") {
    to.givenup = true;
    r.failedon = true;
    if (to.posts()) {
        r.fail(areafailure(r.sys.disk, "write into", to.area->directory, to.area->board, why) +
               (r.resending ? std::string("Nothing was sent again\n")
                            : "The posts of board " + std::to_string(to.area->board) + " go out on the next run\n"));
        return exitok;
    }
    if (what == hitch::directory && why.kind == os::fault::limit) {
        r.fail("\nNo netmail file number is left in " + to.box.dir + ": " + outbox::highestthere() + "\n");
        return exitok;
    }
    if (what == hitch::file) {
        const std::string path = name.empty() ? to.box.nextpath() : name;
        r.fail("\nCould not write netmail file " + path + ": " + why.text + "\n" + placeremedy(r.sys.disk, path, why));
        return exitok;
    }
    const std::string dir = os::showndir(r.netpath);
    std::string text = "\nCannot write into the netmail directory " + dir + ": " + why.text + "\n" +
                       remedy(r.sys.disk, r.netpath, why, {cfgpath::netmail, r.netpath});
    if (r.sys.disk.kind(r.netpath) == os::Disk::Kind::notdirectory)
        text += "\nInvalid netmail path name\n\nPlease re-run the configuration program\n";
    r.fail(text);
    return exitok;
}

// Whether the header, read again under the board's lock, is still the
// message the scan chose and still waits to go out; for a run of
// --resend, still the message that went out, as it went (standard netmail:
// its sent copy).
bool stillwaiting(const exportrun& r, const destination& to, const outmessage& m, const msghdrs& rec,
                  const msghdrs& now) {
    if (!samemessage(rec, now)) return false;
    if (r.resending && m.standard) return !isdeleted(now) && !(now.msgattr & attrunsentnetmail);
    if (r.resending) return to.wentout(now);
    if (m.standard) return !isdeleted(now) && (now.msgattr & attrunsentnetmail) != 0;
    return to.unsent(now);
}

// Writes the mark, under the board's lock, into the record as it is now:
// netmail is marked exported (rec as the scan read it), which takes it out
// of the index and the counts at once, so that the base reads whole
// between two messages (what fails there the agreement at the end does,
// and reports); a post gets its unsent-echomail bit cleared, its other
// bits kept as the board has them now.  Standard netmail is marked as the
// board's own scanners mark it: the unsent bit cleared and Sent set in
// netattr, the message staying on the board; one that asks to be killed
// once sent is deleted as well, as the board deletes.  False if the write
// failed.
bool mark(exportrun& r, const destination& to, outmessage& m, const msghdrs& rec, const msghdrs& now,
          std::int64_t recstart) {
    if (to.posts())
        return writeattr(*r.hdrfile, recstart, now.msgattr & static_cast<std::uint8_t>(~attrunsentechomail));
    msghdrs marked = rec;
    if (m.standard) {
        m.killed = (rec.netattr & netkillsent) != 0;
        marked = now;
        marked.msgattr = static_cast<std::uint8_t>((now.msgattr & ~attrunsentnetmail) | (m.killed ? attrdeleted : 0));
        marked.netattr = static_cast<std::uint8_t>(now.netattr | netsent);
        if (!writeattrs(*r.hdrfile, recstart, marked.msgattr, marked.netattr)) return false;
        if (!m.killed) return true;
    } else if (!markexported(*r.hdrfile, recstart, marked)) {
        return false;
    }
    baseerror later;
    r.index.deleteone(recordnumber(recstart), marked, later);
    return true;
}

// A netmail message marked exported (or standard netmail killed once sent)
// is deleted for the board: the agreement at the end of the run counts it
// so, and the links that name it are cleared.
void markdeleted(exportrun& r, const destination& to, const outmessage& m, std::int64_t recstart) {
    if (kept(to, m)) return;
    if (const std::size_t n = recordnumber(recstart); n < r.facts.size()) r.facts[n].deleted = true;
    r.links.exported(recordnumber(recstart));
}

int notmarked(exportrun& r, const destination& to, const outmessage& m, const std::string& name) {
    return r.fail("\nCould not mark the " + m.named + " as " + std::string(markedas(to, m)) + " in " + r.headerpath +
                  ": " + r.hdrfile->error().text + "\nIt has been written as " + name + "\n");
}

// Keeps the MSGID a post went out with in qpst.ids; a failure is said, and
// the run goes on (false).
bool keepmsgid(exportrun& r, postlog& posts, const ownpost& p, const std::string& board) {
    os::failure why;
    if (posts.add(p, why)) return true;
    r.report("\nCould not keep the MSGID of the message in board " + board + " in " + posts.path() + ": " + why.text +
             "\nReplies to it will not be linked to it\n");
    r.failedon = true;
    return false;
}

// Keeps the MSGID of the post rec that a run cut off placed as the file at
// path, from that file, where it still holds that post; a line qpst.ids
// holds already is not written again.  False where the file is gone (the
// tosser took it, and its MSGID with it) or holds another message.
bool keepmsgidoffile(exportrun& r, postlog& posts, const msghdrs& rec, const std::string& path) {
    os::civiltime written;
    std::optional<ownpost> p = postinfile(r.sys.disk, path, rec.board, &written);
    if (!p || p->key != filedkey(rec, written)) return false;
    // The line keys the post by its header, as the board holds it.
    p->number = rec.msgnum.get();
    p->key = postkey(rec);
    // The text's check from the board's copy, as for any post (none where
    // it cannot be read: the line is then known by its key).
    if (std::string text; readtext(*r.txtfile, rec, text)) p->text = posttext(text);
    if (!posts.holds(*p) && keepmsgid(r, posts, *p, std::to_string(rec.board)))
        r.log.event("kept the MSGID " + p->msgid + " of the post in board " + std::to_string(rec.board) + " from " +
                    path + ", which a run that was cut off wrote");
    r.answers.sent(*p);
    return true;
}

// The message went out in a run that was cut off before its mark was
// durable: the record is marked now, and nothing is written (the file may
// be with the tosser by now).  Its lines say so; the closing line counts
// only what this run wrote.
int recover(exportrun& r, postlog& posts, const msghdrs& rec, const goingout& going, const destination& to,
            outmessage& m, const std::string& name) {
    const std::string as(markedas(to, m));
    bool marked = true;
    bool waiting = true;  // the record still the message, and not marked
    {
        // The mark is a write to the base: under the board's lock, into the
        // header as it is now.
        boardsection locked(r.boardslock);
        if (!locked) return locked.end(r, "The " + m.named + " is marked as " + as + " on the next run\n");
        if (msghdrs now; readheaderat(*r.hdrfile, going.record, now) && samemessage(rec, now) && !isdeleted(now) &&
                         (!m.standard || stillwaiting(r, to, m, rec, now)))
            marked = mark(r, to, m, rec, now, going.record);
        else
            waiting = false;
    }
    r.say("Written as " + to.shown(name) + " by a run that was cut off: marked as " + as + " now\n");
    ++r.recovered;
    r.log.event("marked the " + m.named + " from " + m.parts.from + " as " + as +
                ": a run that was cut off wrote it as " + name);
    if (!marked) return notmarked(r, to, m, name);
    r.journal.settle(going);
    // Standard netmail that the board deleted or marked meanwhile is as
    // the board left it.
    if (m.standard && !waiting) return exitok;
    markdeleted(r, to, m, going.record);
    if (!kept(to, m)) return exitok;
    // A post's MSGID (or a sent copy's), which only its file holds, goes
    // into qpst.ids as for any post.  A file the tosser has taken meanwhile took its MSGID with
    // it: replies to the post cannot be linked to it.
    if (!keepmsgidoffile(r, posts, rec, name))
        r.log.event("the MSGID of the " + m.named + " is not known: replies to it are not linked to it");
    return exitok;
}

}  // namespace

struct waitingmessage {
    msghdrs rec;
    outmessage m;
    std::string found;  // what the run says on finding it, said once its batch is placed
    std::uint32_t textsum = 0;
    placement file;
    msghdrs now{};         // the header under the board's lock
    bool changed = false;  // the board changed it meanwhile: not sent
    bool marked = false;
};

namespace {

// Says what found says of a message that does not join the batch, once the
// batch is placed: the lines keep the order of the messages.
int afterbatch(exportrun& r, postlog& posts, destination& to, const std::string& found) {
    const int status = placewaiting(r, posts, to);
    r.say(found);
    return status;
}

// Writes the message into a hidden file of its directory and puts it into
// the destination's batch, which is placed once full or once a stop is
// asked.  The file is synced with the others of its batch.
int writeout(exportrun& r, serials& ids, postlog& posts, const msghdrs& rec, goingout going, destination& to,
             outmessage& m, const std::string& found) {
    // An answer names the MSGID of what it answers: where that is in the
    // batch, the batch goes first.
    if (rec.prevreply.get() != 0 && std::any_of(to.waiting.begin(), to.waiting.end(), [&](const auto& w) {
            return w->rec.msgnum.get() == rec.prevreply.get();
        })) {
        if (int status = placewaiting(r, posts, to)) return status;
        if (to.givenup) return exitok;
    }
    m.parts.serial = nextserial(ids, r);
    // A message sent again answers its first sending where that is known.
    m.parts.replyto = r.resending && !r.firstmsgid.empty() ? r.firstmsgid : r.answers.of(*r.hdrfile, *r.txtfile, rec);

    auto w = std::make_shared<waitingmessage>();
    msgfile& file = w->file.file;
    bool created = false;
    os::failure why;
    auto refused = [&](hitch what) {
        if (int status = afterbatch(r, posts, to, found)) return status;
        return cannotwrite(r, to, what, why);
    };
    if (!writefront(to.box, to.header(m.parts), to.controls(m.parts), file, created, why))
        return refused(created ? hitch::file : hitch::directory);
    // The text goes into the hidden file as it is read, a piece at a time,
    // so that a long one is never held whole: a read that fails leaves the
    // file unplaced, and no message goes out cut short.  Whether a post
    // has its origin line shows at its end.
    textending end;
    std::uint32_t textsum = posttextstart;  // for qpst.ids: a post is told from one alike by its text
    std::int64_t bytes = 0;
    // The journal's line names the message by the check of its text too.
    going.textcheck = textcheck({});
    const textread read = readtextpieces(*r.txtfile, rec, [&](std::string_view piece) {
        end.add(piece);
        textsum = posttext(piece, textsum);
        going.textcheck = textcheck(piece, going.textcheck);
        bytes += static_cast<std::int64_t>(piece.size());
        return file.fp->write(piece);
    });
    if (read == textread::failed) {
        dropfile(to.box, file);
        if (int status = afterbatch(r, posts, to, found)) return status;
        return r.fail("\nCould not read " + r.textpath + ": " + r.txtfile->error().text + "\n");
    }
    if (const std::string tail = to.tail(end, r.areas.origin, m.parts);
        read == textread::stopped || (!tail.empty() && !file.fp->write(tail))) {
        why = file.fp->error();
        dropfile(to.box, file);
        return refused(hitch::file);
    }
    // The disk may begin on it while the batch fills.
    file.fp->startsync();
    w->rec = rec;
    w->m = std::move(m);
    w->found = found;
    w->textsum = textsum;
    w->file.going = going;
    to.waiting.push_back(std::move(w));
    to.waitingbytes += bytes;
    if (to.waiting.size() >= r.batchsize || to.waitingbytes >= batchbytes || r.sys.stops.requested())
        return placewaiting(r, posts, to);
    return exitok;
}

// What the run says and keeps of one message of a placed batch.  Gives
// exitok where the run goes on.
int placedone(exportrun& r, postlog& posts, destination& to, waitingmessage& w) {
    outmessage& m = w.m;
    const std::string& name = w.file.name;
    const goingout& going = w.file.going;
    // A message sent again keeps its line (see exporter/resend.h).
    if (w.marked && !r.resending) r.journal.settle(going);
    const std::string said = to.shown(name);
    writtenof(r, to).add(said);
    if (w.marked && kept(to, m)) {
        const ownpost sent{w.rec.board, w.rec.msgnum.get(), postkey(w.rec), msgid(m.parts), w.textsum};
        keepmsgid(r, posts, sent, m.board);
        r.answers.sent(sent);
    }
    r.say("Written as " + said + "\n");
    r.log.event(std::string(r.resending ? "sent again: " : "exported ") + name +
                (m.board.empty() ? "" : " from board " + m.board) + " to " + m.recipient + " from " + m.parts.from +
                ", MSGID " + msgid(m.parts) + (m.parts.replyto.empty() ? "" : ", in reply to " + m.parts.replyto));
    if (!w.marked) return notmarked(r, to, m, name);
    if (!r.resending) markdeleted(r, to, m, going.record);
    return exitok;
}

// The message that a run of --resend is to send again was placed already
// by an earlier run of --resend (one cut off, or one that went through
// since the last run without it): it is not sent once more.  Its journal
// line stays until a run without --resend takes it away.
int resentearlier(exportrun& r, const destination& to, const std::string& name) {
    r.say("Written as " + to.shown(name) + " by an earlier run: " + (r.dryrun ? "it would not be" : "not") +
          " sent once more\nTo send it once more, run qpst without --resend first\n");
    if (!r.dryrun) r.log.event("not sent again: an earlier run wrote it as " + name);
    return exitok;
}

// A letter to a node the nodelist lacks: not sent, its writer told on
// board 1, and the letter marked as a sent one (exporter/returned.h); one
// that a run cut off began to send back is finished the same way.  handled
// stays unset where it goes out as any other.
int sendback(exportrun& r, const msghdrs& rec, goingout& going, const destination& to, outmessage& m,
             const batchfirst& first, bool& handled) {
    std::optional<exportjournal::noticeline> earlier;
    const bool cutoff = r.journal.noticeswaitfor(going.check);
    const std::optional<std::string> why = unreachable(r, m.parts.tonode);
    if (!cutoff && !why) return exitok;
    // The journal knows the letter by its text's check too.
    going.textcheck = textcheck({});
    if (readtextpieces(*r.txtfile, rec, [&](std::string_view piece) {
            going.textcheck = textcheck(piece, going.textcheck);
            return true;
        }) == textread::failed) {
        handled = true;
        return r.fail("\nCould not read " + r.textpath + ": " + r.txtfile->error().text + "\n");
    }
    if (cutoff) earlier = r.journal.noticeearlier(going);
    if (!earlier && !why) return exitok;
    handled = true;
    if (int status = first()) return status;
    const std::string as(markedas(to, m));
    const std::string from = m.parts.from;
    if (r.dryrun) {
        if (why)
            r.say("Would not be sent: " + *why + "\nIt would go back to " + from + " in a message on board 1\n");
        else
            r.say("Would not be sent: a run that was cut off began to send it back to " + from +
                  "; a run that writes finishes that\n");
        return exitok;
    }
    const notice fresh = noticefor(rec, m.recipient, why.value_or(""), r.address, r.sys.clock.localnow());
    boardsection locked(r.boardslock);
    if (!locked) return locked.end(r, "The " + m.named + " goes back to its writer on the next run\n");
    msghdrs now;
    if (!readheaderat(*r.hdrfile, going.record, now) || !stillwaiting(r, to, m, rec, now)) {
        locked.release();
        r.say("\nNot sent: the board changed the " + m.named + " meanwhile\n");
        return exitok;
    }
    bool there = false, marked = false;
    int status = exitok;
    {
        // The notice in the base and the letter marked, or neither.
        unstoppable whole(r.sys.stops);
        if (!putnotice(r, going, earlier, fresh, why.has_value(), there, status)) return status;
        if (there) marked = mark(r, to, m, rec, now, going.record);
    }
    locked.release();
    if (!there) {
        // The notice never reached the base, and the node is listed now.
        handled = false;
        return exitok;
    }
    r.say("\nNot sent: the " + m.named + " from " + from + "\n" +
          (why ? *why : "A run that was cut off was sending it back") + "\nIt went back to " + from +
          " in a message on board 1, and is marked as " + as + "\n");
    r.log.event("sent back to its writer, not sent: the " + m.named + " from " + from + (why ? ": " + *why : ""));
    if (!marked)
        return r.fail("\nCould not mark the " + m.named + " as " + as + " in " + r.headerpath + ": " +
                      r.hdrfile->error().text +
                      "\nIts writer has the notice on board 1; the next run marks it without "
                      "a second notice\n");
    ++r.returned.sentback;
    r.journal.settlenotice(going);
    markdeleted(r, to, m, going.record);
    return exitok;
}

}  // namespace

void keepearliermsgids(exportrun& r, postlog& posts) {
    for (const exportjournal::placedfile& f : r.journal.placedearlier()) {
        if (f.going.kind != exportkind::echomail) continue;
        // The post as the header file holds it now: marked sent by the run
        // that placed it, and still that post.  One that still waits is
        // the export's to finish (recover()).
        msghdrs now;
        if (!readheaderat(*r.hdrfile, f.going.record, now) ||
            (f.former ? formercheck(now) != f.going.formercheck : headercheck(now) != f.going.check) ||
            isdeleted(now) || (now.msgattr & attrunsentechomail))
            continue;
        keepmsgidoffile(r, posts, now, f.name);
    }
}

namespace {

// Placing a batch, a stop request waits for it: half a second at most, so
// that a request is honoured well within two seconds however the disk
// varies.  A batch that took longer halves the next; one that took a
// fraction of it lets them grow again.
constexpr std::uint64_t placingmost = 500;

void sizebatches(exportrun& r, std::uint64_t took) {
    if (took > placingmost)
        r.batchsize = std::max<std::size_t>(8, r.batchsize / 2);
    else if (took < placingmost / 4)
        r.batchsize = std::min(batchfiles, r.batchsize * 2);
}

}  // namespace

int placewaiting(exportrun& r, postlog& posts, destination& to) {
    if (to.waiting.empty()) return exitok;
    struct sized {
        exportrun& r;
        std::uint64_t start;
        ~sized() { sizebatches(r, r.sys.clock.millis() - start); }
    } resize{r, r.sys.clock.millis()};
    std::vector<std::shared_ptr<waitingmessage>> batch = std::move(to.waiting);
    to.waiting.clear();
    to.waitingbytes = 0;
    // Each file's data made durable once all are written, together (the
    // disk then writes them side by side).  A file whose sync fails is not
    // placed, nor the ones after it: the ones before it go out, then its
    // failure is said, as for any file that cannot be written.
    std::vector<os::Stream*> streams;
    for (const auto& w : batch) streams.push_back(w->file.file.fp.get());
    std::vector<bool> synced;
    to.box.disk.syncall(streams, synced);
    os::failure why, syncfailure;
    std::shared_ptr<waitingmessage> unsynced;
    for (std::size_t k = 0; k < batch.size(); ++k) {
        if (!unsynced && synced[k]) continue;
        if (!unsynced) {
            unsynced = batch[k];
            syncfailure = batch[k]->file.file.fp->error();
        }
        dropfile(to.box, batch[k]->file.file);
    }
    if (unsynced) {
        std::erase_if(batch, [](const auto& w) { return !w->file.file.fp; });
        if (batch.empty()) {
            r.say(unsynced->found);
            return cannotwrite(r, to, hitch::file, syncfailure);
        }
    }
    const waitingmessage& first = *batch.front();
    auto dropall = [&] {
        for (const auto& w : batch) dropfile(to.box, w->file.file);
        r.say(first.found);
    };
    // The hidden names, all of them with one sync: a journal's line that
    // names one is the next run's proof only where its absence then means
    // the rename.
    if (!to.box.disk.syncdir(to.box.dir, why)) {
        dropall();
        return cannotwrite(r, to, hitch::file, why);
    }
    // The marks are writes to the base: under the board's lock, from the
    // headers read again to the last mark.
    boardsection locked(r.boardslock);
    if (!locked) {
        dropall();
        const std::size_t others = batch.size() - 1;
        return locked.end(r, "The " + first.m.named +
                                 (others == 0 ? " goes"
                                              : " and " + std::to_string(others) + " other " +
                                                    (others == 1 ? "message go" : "messages go")) +
                                 " out on the next run\n");
    }
    // The board may have deleted, moved or sent one since the scan read it.
    std::vector<placement> files;
    std::vector<waitingmessage*> live;
    for (const auto& w : batch) {
        if (!readheaderat(*r.hdrfile, w->file.going.record, w->now) || !stillwaiting(r, to, w->m, w->rec, w->now)) {
            dropfile(to.box, w->file.file);
            w->changed = true;
            continue;
        }
        files.push_back(std::move(w->file));
        live.push_back(w.get());
    }
    // Placed and marked, or neither: a stop request waits for both, from
    // the first rename on (the journal names the files before it).  What
    // the run says of them comes after: a screen or a log that blocks must
    // not keep the request waiting, nor the board.
    {
        std::optional<unstoppable> whole;
        if (!files.empty()) placebatch(to.box, files, r.journal, why, whole, r.sys.stops);
        for (std::size_t k = 0; k < live.size(); ++k) {
            waitingmessage& w = *live[k];
            w.file = std::move(files[k]);
            // A message sent again keeps the mark of its first sending.
            w.marked = w.file.result == placing::placed &&
                       (r.resending || mark(r, to, w.m, w.rec, w.now, w.file.going.record));
        }
    }
    locked.release();
    int status = exitok;
    bool unrecorded = false;
    for (const auto& w : batch) {
        const bool placed = !w->changed && w->file.result == placing::placed;
        // After the journal or the directory failed, the messages that
        // then wait for the next run are not said one by one.
        if (!placed && !w->changed && (unrecorded || to.givenup)) continue;
        r.say(w->found);
        int done = exitok;
        if (w->changed) {
            r.say("\nNot sent: the board changed the " + w->m.named + " meanwhile\n");
            r.log.event("not sent, changed on the board meanwhile: the " + w->m.named + " from " + w->m.parts.from);
        } else if (w->file.result == placing::unrecorded) {
            unrecorded = true;
            done = r.fail(journalfailure(r.sys.disk, "write", r.journal.path(), w->file.why, r.mailpath) + "The " +
                          std::string(to.noun()) + " was not sent; it goes on the next run\n");
        } else if (w->file.result == placing::failed) {
            done = cannotwrite(r, to, hitch::file, w->file.why, w->file.name);
        } else {
            done = placedone(r, posts, to, *w);
        }
        if (status == exitok) status = done;
    }
    if (unsynced && !to.givenup) {
        r.say(unsynced->found);
        if (const int done = cannotwrite(r, to, hitch::file, syncfailure); status == exitok) status = done;
    }
    return status;
}

int exportmessage(exportrun& r, serials& ids, postlog& posts, const msghdrs& rec, std::int64_t recstart,
                  destination& to) {
    if (to.givenup) return exitok;
    // Stop requests are taken between messages.
    if (r.sys.stops.requested()) return exitstopped;
    outmessage m;
    if (int status = exitok; !takeapart(
            r, rec, to, m, [&] { return placewaiting(r, posts, to); }, status))
        return status;
    std::string found = "\nFound a " + m.named + " from " + m.parts.from + "\n";
    goingout going{to.kind(), recstart, rec.msgnum.get(), headercheck(rec)};
    going.formercheck = formercheck(rec);
    const earlierfile was = r.journal.placed(going);
    // What a run cut off did with it, and anything that keeps it from the
    // batch, is said after the batch.
    if (was.is != earlierfile::what::none) {
        if (int status = afterbatch(r, posts, to, found)) return status;
    }
    switch (was.is) {
    case earlierfile::what::none: break;
    case earlierfile::what::placed:
        if (r.resending) return resentearlier(r, to, was.name);
        if (!r.dryrun) return recover(r, posts, rec, going, to, m, was.name);
        r.say("Written as " + to.shown(was.name) + " by a run that was cut off: it would be marked as " +
              std::string(markedas(to, m)) + "\n");
        return exitok;
    case earlierfile::what::unproven:
        // What to do is said once, for every such file (exporter/qpst.cpp).
        r.say("Not sent: a run that was cut off was placing it as " + to.shown(was.name) +
              ", and whether it went out cannot be told now\n");
        r.log.event("held the " + m.named + " from " + m.parts.from + ": a run that was cut off was placing it as " +
                    was.name + ", and its directory is away");
        r.failedon = true;
        return exitok;
    case earlierfile::what::alike:
        if (r.verbose)
            r.say("Not sent: it cannot be told from another message alike, one of which a run that was cut off "
                  "placed as " +
                  to.shown(was.name) + "; neither is marked or sent until one of them is deleted\n");
        r.log.event("held the " + m.named + " from " + m.parts.from +
                    ": it cannot be told from another alike, one of "
                    "which a run that was cut off placed as " +
                    was.name);
        return exitok;
    }
    // Nor does a letter to a node the nodelist lacks.
    if (!to.posts() && !r.resending) {
        bool handled = false;
        bool said = false;
        const batchfirst first = [&] {
            said = true;
            return afterbatch(r, posts, to, found);
        };
        if (const int status = sendback(r, rec, going, to, m, first, handled); handled) return status;
        if (said) found.clear();
    }
    // A file attach is a netmail flag of the board's: never honoured.
    if (r.verbose && !to.posts() && fileattachdropped(rec.netattr))
        found += "It goes out without its file attach: a file of this system is never sent for the board\n";
    // The directory listed (once) and a number left for the file, beside
    // the ones its batch takes.
    os::failure why;
    std::string skipped;
    if (!to.box.list(why, skipped)) {
        if (int status = afterbatch(r, posts, to, found)) return status;
        return cannotwrite(r, to, hitch::directory, why);
    }
    if (!skipped.empty()) {
        found += "\nSkipped the tosser's mark " + skipped + "\n";
        r.log.event("skipped the tosser's mark " + skipped);
    }
    if (to.box.next + static_cast<std::int64_t>(to.waiting.size()) > highestnumber) {
        if (int status = afterbatch(r, posts, to, found)) return status;
        if (to.givenup) return exitok;
        if (!to.box.numberleft()) return cannotwrite(r, to, hitch::directory, outbox::nonumberleft());
        found.clear();  // said
    }
    if (!r.dryrun) return writeout(r, ids, posts, rec, going, to, m, found);
    r.say(found);
    // A dry run names the file the message would be written as; nothing
    // is written, and the record stays as it is.
    const std::string said = to.shown(to.box.nextpath());
    ++to.box.next;
    writtenof(r, to).add(said);
    r.say("Would be written as " + said + "\n");
    return exitok;
}

}  // namespace qp
