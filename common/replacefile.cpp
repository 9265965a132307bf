/*
 * The order of steps keeps the target whole: the bytes are written, synced and closed before the
 * rename, and the directory is synced after it.
 */
#include "common/replacefile.h"

#include "common/tempfile.h"

namespace qp {

bool replacefile(os::Disk& disk, const std::string& target, std::string_view tmpprefix, std::string_view bytes,
                 bool& placed, os::failure& why) {
    placed = false;
    const std::string dir = os::dirof(target);
    sweeptemps(disk, dir, tmpprefix);
    tempfile tmp;
    if (!maketemp(disk, dir, tmpprefix, tmp, why)) return false;
    bool ok = tmp.fp->write(bytes) && tmp.fp->sync();
    if (!ok) why = tmp.fp->error();
    // Close is called even after a failed write, but its error counts only when nothing failed
    // before, so why keeps the first cause.
    if (!tmp.fp->close() && ok) {
        why = tmp.fp->error();
        ok = false;
    }
    ok = ok && disk.replace(tmp.path, target, why);
    if (!ok) {
        os::failure ignored;
        disk.remove(tmp.path, ignored);
        return false;
    }
    placed = true;
    return disk.syncdir(dir, why);
}

}  // namespace qp
