#include "exporter/echomail.h"

#include <memory>

#include "common/ftndate.h"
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

bool islineend(char c) { return c == '\r' || c == '\n' || c == '\x8d'; }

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
int areafail(runoutput& out, areastate& a, const std::string& why) {
    a.unusable = true;
    const std::string& dir = a.area.directory;
    std::string text = "\nCannot write into the echomail directory " + (dir.empty() ? os::currentdir() : dir) +
                       " of board " + std::to_string(a.area.board) + ": " + why + "\n";
    const os::Disk::Kind kind = out.sys.disk.kind(dir);
    if (kind == os::Disk::Kind::missing)
        text += "Make the directory (mkdir), or mend the line of board " + std::to_string(a.area.board) + " in " +
                std::string(areasname) + "\n";
    else if (kind == os::Disk::Kind::notdirectory)
        text += "It is not a directory: mend the line of board " + std::to_string(a.area.board) + " in " +
                std::string(areasname) + "\n";
    else
        text += arearemedy(dir, why);
    text += "The posts of board " + std::to_string(a.area.board) + " go out on the next run\n";
    return out.fail(text);
}

// Writes one post; exitok when it went out or its area failed (status then
// gets exitfailed), any other status ends the export.
int exportpost(runoutput& out, echosource& src, areastate& a, msghdrs rec, std::int64_t recstart, serials& ids,
               const echoareas& areas, std::vector<std::string>& written, int& status) {
    msgparts m = echoparts(out, src, a.area, rec);
    const std::string board = std::to_string(a.area.board);
    out.say("\nFound a message in board " + board + " to " + m.to + " from " + m.from + "\n");
    if (!a.box.numberleft()) {
        status = areafail(out, a, "no file number is left: " + msgname(highestnumber) + " or a higher one is there");
        return exitok;
    }
    // The whole text first: whether it has its origin line shows at its end.
    std::string text, block;
    seektext(src.txtfile, rec.startblock.get());
    for (std::uint16_t n = 0; n < rec.numblocks.get(); ++n) {
        if (!readblock(src.txtfile, block)) {
            if (!src.txtfile.readerror()) break;
            return out.fail("\nCould not read " + src.textpath + ": " + src.txtfile.error() + "\n");
        }
        text += block;
    }
    text += echotail(text, areas.origin, addresstext(m.fromnode));
    m.serial = nextserial(ids, out);

    netfile file;
    bool created = false;
    std::string why, name;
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
    // Placed and its bit cleared, or neither: a stop request waits for both.
    unstoppable whole(out.sys.stops);
    if (!placenetmail(a.box, file, name, why)) {
        status = areafail(out, a, why);
        return exitok;
    }
    written.push_back(name);
    out.say("Written as " + name + "\n");
    out.log.event("exported " + name + " from board " + board + " to " + m.to + " from " + m.from + ", MSGID " +
                  msgid(m));
    // The one byte of the post that changes: its file is durable by now.
    const std::uint8_t attr = rec.msgattr & static_cast<std::uint8_t>(~attrunsentechomail);
    if (!writeattr(src.hdrfile, recstart, attr))
        return out.fail("\nCould not mark the message in board " + board + " to " + m.to + " as sent in " +
                        src.headerpath + ": " + src.hdrfile.error() + "\nIt has been written as " + name + "\n");
    return exitok;
}

// What a dry run says of a post: the file it would be written as.
int previewpost(runoutput& out, areastate& a, const msghdrs& rec, std::vector<std::string>& written, int& status) {
    const std::string board = std::to_string(a.area.board);
    out.say("\nFound a message in board " + board + " to " + fieldtext(rec.whoto) + " from " + fieldtext(rec.whofrom) + "\n");
    std::string why, skipped;
    if (!a.box.list(why, skipped)) {
        status = areafail(out, a, why);
        return exitok;
    }
    if (!a.box.numberleft()) {
        status = areafail(out, a, "no file number is left: " + msgname(highestnumber) + " or a higher one is there");
        return exitok;
    }
    written.push_back(os::joinpath(a.box.netpath, msgname(a.box.next++)));
    out.say("Would be written as " + written.back() + "\n");
    return exitok;
}

// The scan of both: ids null for a dry run, which writes nothing.
int echoscan(runoutput& out, echosource& src, const echoareas& areas, serials* ids,
             std::vector<std::string>& written) {
    std::vector<std::unique_ptr<areastate>> states;
    std::vector<int> areaofboard(boards + 1, -1);
    for (const echoarea& a : areas.areas) {
        areaofboard[static_cast<std::size_t>(a.board)] = static_cast<int>(states.size());
        states.push_back(std::make_unique<areastate>(out.sys.disk, a));
        if (ids) states.back()->box.sweep();
    }
    if (!src.hdrfile.seek(0)) return out.fail("\nCould not read " + src.headerpath + ": " + src.hdrfile.error() + "\n");
    int status = exitok;
    hdrscan records(src.hdrfile);
    for (const msghdrs* rec; (rec = records.next());) {
        if (!isechomailtoexport(*rec, areaofboard)) continue;
        areastate& a = *states[static_cast<std::size_t>(areaofboard[rec->board])];
        if (a.unusable) continue;
        if (out.sys.stops.requested()) return exitstopped;
        const int ended = ids ? exportpost(out, src, a, *rec, records.offset(), *ids, areas, written, status)
                              : previewpost(out, a, *rec, written, status);
        if (ended) return ended;
    }
    if (records.failed()) return out.fail("\nCould not read " + src.headerpath + ": " + records.error() + "\n");
    if (out.sys.stops.requested()) return exitstopped;
    return status;
}

}  // namespace

bool isechomailtoexport(const msghdrs& msghdr, const std::vector<int>& areaofboard) {
    if (!(msghdr.msgattr & attrunsentechomail) || isdeleted(msghdr)) return false;
    return msghdr.board < areaofboard.size() && areaofboard[msghdr.board] >= 0;
}

bool endswithorigin(std::string_view text) {
    auto trailing = [](char c) { return islineend(c) || c == ' ' || c == '\t' || c == '\0'; };
    while (!text.empty() && trailing(text.back())) text.remove_suffix(1);
    std::size_t start = text.size();
    while (start > 0 && !islineend(text[start - 1])) --start;
    std::string_view last = text.substr(start);
    return last.starts_with(originstart) || last.starts_with(originstart.substr(1));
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
                   std::vector<std::string>& written) {
    return echoscan(out, src, areas, &ids, written);
}

int previewechomail(runoutput& out, echosource& src, const echoareas& areas, std::vector<std::string>& written) {
    return echoscan(out, src, areas, nullptr, written);
}

}  // namespace qp
