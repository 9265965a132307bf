#include "exporter/netmail.h"

#include <algorithm>
#include <cstring>

#include "common/tempfile.h"
#include "exporter/address.h"
#include "exporter/msgid.h"
#include "exporter/numbering.h"

namespace qp {
namespace {

constexpr std::string_view tmpprefix = ".qpst-";  // hidden, and not *.msg

// The text with its zero when the field has room for it; the rest stays as
// it was (zero in a fresh header).
template <std::size_t N>
void putfield(char (&field)[N], std::string_view text) {
    std::memcpy(field, text.data(), std::min(text.size(), N));
    if (text.size() < N) field[text.size()] = '\0';
}

}  // namespace

std::string datetext(std::string_view postdate, std::string_view posttime) {
    // A short date or time is filled up with blanks, so that the text always
    // has its 19 characters: tossers copy the date of a message into their
    // packets up to its zero, and a shorter one shifts every field after it.
    std::string datentime(postdate);
    datentime.resize(8, ' ');
    datentime += "   ";
    datentime += posttime;
    datentime.resize(16, ' ');
    datentime += ":00";
    return datentime;
}

data nmheader(const msgparts& m) {
    data nmdat{};
    putfield(nmdat.originame, m.origin);
    putfield(nmdat.destname, m.dest);
    putfield(nmdat.subjfile, m.subj);
    std::string date = datetext(m.postdate, m.posttime);
    // The date text may run one byte past datetime: its zero then ends the
    // 20-byte DateTime field in reserved[0].
    std::memcpy(nmdat.datetime, date.data(), std::min(date.size(), sizeof nmdat.datetime));
    if (date.size() < sizeof nmdat.datetime) nmdat.datetime[date.size()] = '\0';
    nmdat.destnode.sset(m.dnd);
    nmdat.destnet.sset(m.dnt);
    nmdat.originode.sset(m.ond);
    nmdat.originet.sset(m.ont);
    nmdat.status1 = stat;
    nmdat.status2 = stat2;
    return nmdat;
}

std::string kludges(const msgparts& m) {
    // A control character from the message base would end the INTL line
    // early or open a control line of its own.
    std::string_view dest = m.destad;
    auto bad = std::find_if(dest.begin(), dest.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    dest = dest.substr(0, static_cast<std::size_t>(bad - dest.begin()));

    std::string s;
    s += res01;
    s += locstr;
    s += dest;
    s += space;
    s += m.originad;
    s += msgid1;
    // Tossers take a point only from these lines, never from INTL: without
    // TOPT a message to a point stops at its boss node.
    if (int point = pointof(m.originad)) s += "\x01" "FMPT " + std::to_string(point) + msgid1;
    if (int point = pointof(dest)) s += "\x01" "TOPT " + std::to_string(point) + msgid1;
    s += msgid2;
    s += msgid3;
    s += m.originad;
    s += qpsthdr;
    s += hex8(m.serial);
    s += msgid1;
    return s;
}

outbox::outbox(os::Disk& d, std::string path)
    : disk(d),
      netpath(std::move(path)),
      tmppath(tempname(netpath, tmpprefix)) {}

void outbox::sweep() { sweeptemps(disk, netpath, tmpprefix); }

std::string outbox::nextpath() {
    if (next == 0) next = nextnumber(curmn(disk, netpath));
    return os::joinpath(netpath, msgname(next));
}

bool writmsg(outbox& box, const msgparts& m, netfile& file, bool& created, std::string& why) {
    created = false;
    file.path = box.tmppath;
    file.fp = box.disk.createnew(file.path, why);
    if (!file.fp) {
        // One of ours that a crash left behind has the same name.
        std::string ignored;
        if (box.disk.remove(file.path, ignored)) file.fp = box.disk.createnew(file.path, why);
        if (!file.fp) return false;
    }
    created = true;
    data nmdat = nmheader(m);
    std::string lines = kludges(m);
    if (file.fp->write(&nmdat, sizeof nmdat) && file.fp->write(lines)) return true;
    why = file.fp->error();
    dropmsg(box, file);
    return false;
}

bool postmsg(outbox& box, netfile& file, std::string& name, std::string& why) {
    if (!file.fp->sync() || !file.fp->close()) {
        why = file.fp->error();
        dropmsg(box, file);
        return false;
    }
    for (;;) {
        name = box.nextpath();
        os::Placed p = box.disk.placenew(file.path, name, why);
        if (p == os::Placed::taken) {
            // Another program took the number meanwhile.
            ++box.next;
            continue;
        }
        if (p == os::Placed::failed) {
            dropmsg(box, file);
            return false;
        }
        break;
    }
    ++box.next;
    file.fp.reset();
    if (!box.disk.syncdir(os::dirof(name), why)) {
        // The name may not survive a crash, so the record must not be marked
        // as exported; the file goes again so the next run writes it anew.
        std::string ignored;
        box.disk.remove(name, ignored);
        return false;
    }
    return true;
}

void dropmsg(outbox& box, netfile& file) {
    if (file.fp) file.fp->close();
    file.fp.reset();
    std::string ignored;
    box.disk.remove(file.path, ignored);
}

}  // namespace qp
