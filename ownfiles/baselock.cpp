/*
 * Takes the lock of a message base, and says who holds it when another run was first. lockbase has
 * the holder's line put into the lock file; a run that finds the lock busy reads that file and
 * passes the text to holderof, which takes only the shape that holdername writes. lockfailure then
 * makes the message from the result. Writer and reader share the words ", process " and ", started
 * ", so a change to one needs the same change to the other.
 */
#include "ownfiles/baselock.h"

#include <cstdio>

#include "frame/remedy.h"

namespace qp {
namespace {

// More than any holder's line: what is longer is not ours.
constexpr std::size_t holdermax = 128;

bool digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool lowerword(std::string_view s) {
    if (s.empty() || s.size() > 16) return false;
    for (char c : s)
        if (c < 'a' || c > 'z') return false;
    return true;
}

// "2026-12-25 23:08:07": digits where the digits go.
bool stamp(std::string_view s) {
    constexpr std::string_view shape = "0000-00-00 00:00:00";
    // Equal lengths keep s[i] in bounds below. Only the shape counts: 9999-99-99 99:99:99 passes.
    if (s.size() != shape.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (shape[i] == '0' ? !(s[i] >= '0' && s[i] <= '9') : s[i] != shape[i]) return false;
    return true;
}

}  // namespace

std::string holdername(std::string_view program, unsigned long pid, const os::civiltime& started) {
    char when[32];
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", started.year, started.month, started.day,
                  started.hour, started.minute, started.second);
    return std::string(program) + ", process " + std::to_string(pid) + ", started " + when;
}

std::string holderof(std::string_view content) {
    if (content.size() > holdermax || !content.ends_with('\n')) return "";
    const std::string_view line = content.substr(0, content.size() - 1);
    constexpr std::string_view process = ", process ", started = ", started ";
    const std::size_t p = line.find(process), s = line.find(started);
    if (p == std::string_view::npos || s == std::string_view::npos || s < p) return "";
    // The length cannot wrap below zero: s comes after p, and the two marks cannot overlap, since
    // one ends in a blank and the other starts with a comma.
    const std::string_view pid = line.substr(p + process.size(), s - p - process.size());
    if (!lowerword(line.substr(0, p)) || !digits(pid) || pid.size() > 10 || !stamp(line.substr(s + started.size())))
        return "";
    return std::string(line);
}

baselock lockbase(os::Disk& disk, const std::string& mailpath, std::string_view holder) {
    baselock lock;
    lock.path = os::joinpath(mailpath, disk.findname(mailpath, lockname));
    const std::string content = holder.empty() ? std::string() : std::string(holder) + "\n";
    lock.held = disk.hold(lock.path, content, lock.busy, lock.why);
    if (lock.busy) {
        // Through one descriptor, never a link, as every file of ours in a
        // directory others write into.
        os::failure ignored;
        if (std::unique_ptr<os::Stream> f = disk.openshared(lock.path, false, ignored)) {
            // One byte more than holdermax is asked for, so that a longer file gives 129 bytes and
            // holderof refuses it, instead of judging its first 128 as if they were all.
            std::string text(holdermax + 1, '\0');
            text.resize(f->read(text.data(), text.size()));
            lock.holder = holderof(text);
        }
    }
    return lock;
}

std::string lockfailure(const baselock& lock, const std::string& hdrpath) {
    if (!lock.busy)
        return "\nCannot lock " + lock.path + ": " + lock.why.text + "\n" + dirremedy(os::dirof(lock.path), lock.why);
    return "\nThe message base " + hdrpath + " is in use by another run" +
           (lock.holder.empty() ? "" : ": " + lock.holder) + "\n" +
           "Nothing was done: what is waiting goes on the next run\n";
}

}  // namespace qp
