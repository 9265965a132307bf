/*
 * Replaces a file through a temporary one and reads files whole even while they grow. The order in
 * replacefile() carries its promise: the bytes are synced before the rename, so that the target's
 * name never comes to stand for content not yet on disk, and the directory is synced after it.
 */
#include "ownfiles/replacefile.h"

#include "ownfiles/tempfile.h"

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
    // The file is closed even after a failed write, but why keeps the first error.
    if (!tmp.fp->close() && ok) {
        why = tmp.fp->error();
        ok = false;
    }
    ok = ok && disk.replace(tmp.path, target, why);
    if (!ok) {
        // A failed removal must not overwrite the cause in why.
        os::failure ignored;
        disk.remove(tmp.path, ignored);
        return false;
    }
    placed = true;
    return disk.syncdir(dir, why);
}

bool readwhole(os::Stream& s, std::string& content, os::failure& why) {
    content.clear();
    if (!s.seek(0)) {
        why = s.error();
        return false;
    }
    const std::int64_t size = s.size();
    // The spare byte lets one read prove the end: 100 bytes read into 101 leave room, so the loop
    // stops. A size of zero or less starts with 64 KiB instead.
    content.resize(size > 0 ? static_cast<std::size_t>(size) + 1 : 64 * 1024);
    std::size_t got = 0;
    for (;;) {
        got += s.read(content.data() + got, content.size() - got);
        if (s.readerror()) {
            why = s.error();
            return false;
        }
        if (got < content.size()) break;     // its end
        content.resize(content.size() * 2);  // it grew since its size was taken
    }
    content.resize(got);
    return true;
}

bool readrecordfile(os::Disk& disk, const std::string& path, std::string& content, os::failure& why) {
    content.clear();
    std::unique_ptr<os::Stream> f = disk.openshared(path, false, why);
    if (!f) {
        if (why.kind != os::fault::missing) return false;
        why = {};
        return true;
    }
    return readwhole(*f, content, why);
}

}  // namespace qp
