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

bool placebatch(outbox& box, std::vector<placement>& batch, exportjournal& journal, os::failure& why,
                std::optional<unstoppable>& section, os::Stops& stops) {
    auto dropall = [&] {
        for (placement& p : batch) {
            p.result = placing::failed;
            p.why = why;
            dropfile(box, p.file);
        }
        return false;
    };
    // Once the journal may name a file, only a withdrawal there lets it be
    // removed: where the journal cannot say that the file will not be
    // placed, it is left as it is, and its line and whether the rename came
    // tell the next run (which sweeps a file that was never placed).
    auto leave = [](placement& p) {
        if (p.file.fp) p.file.fp->close();
        p.file.fp.reset();
    };
    auto withdraw = [&](placement& p, const std::string& path) {
        os::failure ignored;
        leave(p);
        p.result = placing::failed;
        if (journal.withdraw(p.going, ignored)) box.disk.remove(path, ignored);
    };
    // The directory the journal's lines name, by what it is: one mounted
    // or made anew there by the next run proves nothing of these files.
    const std::optional<os::Identity> dir = box.disk.identify(box.dir);
    if (!dir) {
        why = {os::fault::missing, "it cannot be found"};
        return dropall();
    }
    std::vector<exportjournal::intent> intents;
    for (placement& p : batch) {
        if (!box.numberleft()) {
            p.result = placing::failed;
            p.why = outbox::nonumberleft();
            dropfile(box, p.file);
            continue;
        }
        p.name = box.nextpath();
        ++box.next;
        p.result = placing::placed;
        intents.push_back({p.going, p.file.path, p.name});
    }
    if (intents.empty()) return true;
    if (!journal.intend(intents, *dir, why)) {
        for (placement& p : batch)
            if (p.result == placing::placed) {
                p.result = placing::unrecorded;
                p.why = why;
                leave(p);
            }
        return false;
    }
    if (!section) section.emplace(stops);
    // Placed while they are still open, and so held: no other run's sweep
    // can take one on the way.
    bool any = false;
    bool failed = false;  // a file failed: the ones after it wait for the next run, as the directory is given up
    for (std::size_t k = 0; k < batch.size(); ++k) {
        placement& p = batch[k];
        if (p.result != placing::placed) continue;
        if (failed) {
            p.why = why;
            withdraw(p, p.file.path);
            continue;
        }
        for (;;) {
            const os::Placed got = box.disk.placenew(p.file.path, p.name, p.why);
            if (got == os::Placed::done) break;
            if (got == os::Placed::failed) {
                p.result = placing::failed;
                break;
            }
            // Another program took the number meanwhile: this file and the
            // ones after it take the numbers after it, in their order,
            // named anew in the journal (one sync) before any takes its own.
            box.next = msgnumber(os::lastname(p.name)) + 1;
            std::vector<exportjournal::intent> again;
            for (std::size_t j = k; j < batch.size(); ++j) {
                placement& q = batch[j];
                if (q.result != placing::placed) continue;
                if (!box.numberleft()) {
                    q.why = outbox::nonumberleft();
                    q.result = placing::failed;
                    if (j > k) withdraw(q, q.file.path);  // this one's below
                    continue;
                }
                q.name = box.nextpath();
                ++box.next;
                again.push_back({q.going, q.file.path, q.name});
            }
            if (p.result == placing::failed) break;
            if (!journal.intend(again, *dir, p.why)) {
                p.result = placing::unrecorded;
                break;
            }
        }
        if (p.result == placing::unrecorded) {
            leave(p);
            failed = true;
            why = p.why;
            continue;
        }
        if (p.result == placing::failed) {
            withdraw(p, p.file.path);
            failed = true;
            why = p.why;
            continue;
        }
        // A close that reports an error: the record must not be marked as
        // exported, so the file goes again and the next run writes it anew.
        if (!p.file.fp->close()) {
            p.why = p.file.fp->error();
            p.file.fp.reset();
            withdraw(p, p.name);
            failed = true;
            why = p.why;
            continue;
        }
        p.file.fp.reset();
        any = true;
    }
    // The new names, all of them with one sync: a name that may not survive
    // a crash must not be marked as exported.
    if (!any || box.disk.syncdir(box.dir, why)) return true;
    for (placement& p : batch)
        if (p.result == placing::placed) {
            p.why = why;
            withdraw(p, p.name);
        }
    return false;
}

void dropfile(outbox& box, msgfile& file) {
    if (file.fp) file.fp->close();
    file.fp.reset();
    os::failure ignored;
    box.disk.remove(file.path, ignored);
}

}  // namespace qp
