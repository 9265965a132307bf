#include "exporter/outbox.h"

#include <algorithm>
#include <cstdio>

#include "ownfiles/journalfile.h"
#include "ownfiles/tempfile.h"
#include "exporter/numbering.h"

namespace qp {
namespace {

constexpr std::string_view tmpprefix = ".qpst-";  // hidden, and not *.msg

}  // namespace

std::string basetag(std::string_view mailpath) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(journalcheck(os::fullpath(mailpath))));
    return hex;
}

outbox::outbox(os::Disk& d, std::string path, std::string_view tag)
    : disk(d), dir(std::move(path)), tempprefix(std::string(tmpprefix) + (tag.empty() ? "" : std::string(tag) + "-")) {}

void outbox::sweep() { sweepowned(disk, dir, tmpprefix, tempprefix); }

bool outbox::list(os::failure& why, std::string& skipped) {
    if (next != 0) return true;
    const std::optional<std::int64_t> highest = highestused(disk, dir, why, skipped);
    if (!highest) return false;
    next = nextnumber(*highest);
    return true;
}

std::string outbox::nextpath() const { return os::joinpath(dir, msgname(next)); }

bool outbox::numberleft() const { return next <= highestnumber; }

os::failure outbox::nonumberleft() { return {os::fault::limit, "no file number is left: " + highestthere()}; }

std::string outbox::highestthere() { return msgname(highestnumber) + " or a higher one is there"; }

bool writefront(outbox& box, const msgheader& header, std::string_view lines, msgfile& file, bool& created,
                os::failure& why) {
    created = false;
    if (!maketemp(box.disk, box.dir, box.tempprefix, file, why)) return false;
    created = true;
    if (file.fp->write(&header, sizeof header) && file.fp->write(lines)) return true;
    why = file.fp->error();
    dropfile(box, file);
    return false;
}

bool readytoplace(outbox& box, msgfile& file, os::failure& why) {
    // The hidden name too: the journal's line that names it is the next
    // run's proof only where its absence then means the rename.
    if (!file.fp->sync())
        why = file.fp->error();
    else if (box.disk.syncdir(box.dir, why))
        return true;
    dropfile(box, file);
    return false;
}

placing placefile(outbox& box, msgfile& file, exportjournal& journal, const goingout& going, std::string& name,
                  os::failure& why, std::optional<unstoppable>& section, os::Stops& stops) {
    // Once the journal may name the file, only a withdrawal there lets it
    // be removed: where the journal cannot say that the file will not be
    // placed, it is left as it is, and its line and whether the rename came
    // tell the next run (which sweeps a file that was never placed).
    auto leave = [&] {
        if (file.fp) file.fp->close();
        file.fp.reset();
    };
    auto withdrawn = [&](const std::string& path) {
        os::failure ignored;
        leave();
        if (journal.withdraw(going, ignored)) box.disk.remove(path, ignored);
        return placing::failed;
    };
    bool named = false;
    // The directory the journal's line names, by what it is: one mounted
    // or made anew there by the next run proves nothing of this file.
    const std::optional<os::Identity> dir = box.disk.identify(box.dir);
    if (!dir) {
        why = {os::fault::missing, "it cannot be found"};
        dropfile(box, file);
        return placing::failed;
    }
    // Placed while it is still open, and so held: no other run's sweep can
    // take it on the way.
    for (;;) {
        if (!box.numberleft()) {
            why = outbox::nonumberleft();
            if (named) return withdrawn(file.path);
            dropfile(box, file);
            return placing::failed;
        }
        name = box.nextpath();
        if (!journal.intend(going, *dir, file.path, name, why)) {
            leave();
            return placing::unrecorded;
        }
        named = true;
        if (!section) section.emplace(stops);
        os::Placed p = box.disk.placenew(file.path, name, why);
        if (p == os::Placed::exists) {
            // Another program took the number meanwhile.
            ++box.next;
            continue;
        }
        if (p == os::Placed::failed) return withdrawn(file.path);
        break;
    }
    ++box.next;
    bool closed = file.fp->close();
    if (!closed) why = file.fp->error();
    file.fp.reset();
    // A close that reports an error, or a name that may not survive a
    // crash: the record must not be marked as exported, so the file goes
    // again and the next run writes it anew.
    if (!closed || !box.disk.syncdir(os::dirof(name), why)) return withdrawn(name);
    return placing::placed;
}

void dropfile(outbox& box, msgfile& file) {
    if (file.fp) file.fp->close();
    file.fp.reset();
    os::failure ignored;
    box.disk.remove(file.path, ignored);
}

}  // namespace qp
