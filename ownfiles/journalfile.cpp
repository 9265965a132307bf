/*
 * Reads a journal through a single stream that is handed back open to the caller, and supplies the
 * running check and the failure message that go with it.
 */
#include "ownfiles/journalfile.h"

#include "frame/remedy.h"

namespace qp {

// The result can be passed as h for the next piece: checking "ab" gives the same value as checking
// "a" and going on with "b".
std::uint32_t journalcheck(std::string_view bytes, std::uint32_t h) {
    for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

bool readjournalfile(os::Disk& disk, const std::string& path, bool writable, std::int64_t most,
                     std::unique_ptr<os::Stream>& s, std::string& text, os::failure& why) {
    text.clear();
    s = disk.openshared(path, writable, why);
    if (!s) {
        if (why.kind == os::fault::missing) {
            why = {};
            return true;  // no run was interrupted
        }
        return false;
    }
    const std::int64_t size = s->size();
    if (size < 0 || !s->seek(0)) {
        why = s->error();
        return false;
    }
    // Too long a journal looks like an empty one to the caller, except that s is open.
    if (size > most) return true;
    text.assign(static_cast<std::size_t>(size), '\0');
    const std::size_t got = s->read(text.data(), text.size());
    if (s->readerror()) {
        why = s->error();
        return false;
    }
    // A file that shrank after size() was asked gives fewer bytes; this cuts the zero filler off.
    text.resize(got);
    return true;
}

std::string journalfailure(os::Disk& disk, std::string_view doing, const std::string& path, const os::failure& why,
                           const std::string& mailpath) {
    return "\nCould not " + std::string(doing) + " " + path + ": " + why.text + "\n" +
           remedy(disk, path, why, {cfgpath::mail, mailpath});
}

}  // namespace qp
