#include "exporter/netmail.h"

#include "common/tempfile.h"
#include "exporter/numbering.h"

namespace qp {
namespace {

constexpr std::string_view tmpprefix = ".qpst-";  // hidden, and not *.msg

}  // namespace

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
