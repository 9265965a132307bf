#include "exporter/msgid.h"

#include <algorithm>

#include "ftn/netmsg.h"
#include "ownfiles/replacefile.h"

namespace qp {
namespace {

constexpr std::string_view tmpprefix = ".qpst.ser.";  // hidden

// More than the counter's line can hold: what is read beyond it is damage.
constexpr std::size_t countermax = 32;

// A counter beyond this is damage, not a time: it leaves room to count on
// for thousands of years without overflow.
constexpr std::uint64_t counterlimit = std::uint64_t{1} << 56;

}  // namespace

bool readcounter(std::string_view content, std::uint64_t& last) {
    if (content.size() < 2 || content.back() != '\n') return false;
    content.remove_suffix(1);
    if (content.size() > 17) return false;  // 2^56 has 17 digits
    std::uint64_t n = 0;
    for (char c : content) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (n >= counterlimit) return false;
    last = n;
    return true;
}

std::string countertext(std::uint64_t last) { return std::to_string(last) + "\n"; }

namespace {

// The serial of a MSGID line's value when it is origin's, else nothing.
bool ourserial(std::string_view value, std::string_view origin, std::uint32_t& serial) {
    const std::string front = std::string(origin) + std::string(msgidtag);
    if (!value.starts_with(front) || value.size() != front.size() + 8) return false;
    std::uint32_t n = 0;
    for (char c : value.substr(front.size())) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return false;
        n = n << 4 | static_cast<std::uint32_t>(digit);
    }
    serial = n;
    return true;
}

// The tick count nearest to clockticks whose lower 32 bits are serial.
std::uint64_t nearticks(std::uint32_t serial, std::uint64_t clockticks) {
    constexpr std::uint64_t wrap = std::uint64_t{1} << 32;
    const std::uint64_t base = (clockticks & ~(wrap - 1)) | serial;
    std::uint64_t best = base;
    auto distance = [&](std::uint64_t t) { return t > clockticks ? t - clockticks : clockticks - t; };
    if (base >= wrap && distance(base - wrap) < distance(best)) best = base - wrap;
    if (distance(base + wrap) < distance(best)) best = base + wrap;
    return best;
}

}  // namespace

std::uint64_t highestserial(os::Disk& disk, const std::vector<std::string>& dirs,
                            const std::vector<std::string>& origins, std::uint64_t clockticks) {
    // Our control lines stand right after the header.
    constexpr std::size_t front = sizeof(msgheader) + 1024;
    std::uint64_t highest = 0;
    for (const std::string& dir : dirs) {
        std::vector<std::string> names;
        os::failure why;
        if (!disk.search(dir, "*.msg", names, why)) continue;
        for (const std::string& name : names) {
            auto f = disk.openshared(os::joinpath(dir, name), false, why);
            if (!f) continue;
            std::string bytes(front, '\0');
            bytes.resize(f->read(bytes.data(), bytes.size()));
            if (bytes.size() <= sizeof(msgheader)) continue;
            const std::string_view text = std::string_view(bytes).substr(sizeof(msgheader));
            std::uint32_t serial = 0;
            const auto value = controlline(text.substr(0, text.find('\0')), msgidkeyword);
            if (!value) continue;
            for (const std::string& origin : origins)
                if (ourserial(*value, origin, serial)) highest = std::max(highest, nearticks(serial, clockticks));
        }
    }
    return highest;
}

serials::serials(os::Disk& disk, os::Clock& clock, std::string counterpath)
    : disk_(disk), clock_(clock), path_(std::move(counterpath)) {}

void serials::lookin(std::vector<std::string> dirs, std::vector<std::string> origins) {
    dirs_ = std::move(dirs);
    origins_ = std::move(origins);
}

void serials::start() {
    started_ = true;
    next_ = clock_.millis() / tick;
    // A missing, unreadable or damaged counter is said, and the run starts
    // above the clock and every serial of ours still to be found; the
    // reservation writes the file anew.
    os::failure why;
    std::string content;
    bool trusted = false, missing = false;
    if (auto f = disk_.openshared(path_, false, why)) {
        content.resize(countermax);
        content.resize(f->read(content.data(), content.size()));
        std::uint64_t last = 0;
        if (f->readerror()) {
            notice_ = "Could not read the MSGID counter " + path_ + ": " + f->error().text;
        } else if (!readcounter(content, last)) {
            notice_ = "The MSGID counter " + path_ + " is damaged";
        } else {
            next_ = std::max(next_, last + 1);
            trusted = true;
        }
    } else if (why.kind == os::fault::missing) {
        missing = true;
    } else {
        notice_ = "Cannot use the MSGID counter " + path_ + ": " + why.text;
    }
    if (!trusted) {
        const std::uint64_t found = highestserial(disk_, dirs_, origins_, next_);
        next_ = std::max(next_, found + 1);
        // A first run has no counter yet: a missing one is news only where
        // serials of earlier runs are still to be seen.
        if (missing && found == 0) {
            reserved_ = next_;
            return;
        }
        if (missing) notice_ = "The MSGID counter " + path_ + " is missing, though earlier runs used it";
        notice_ += "\nThe serials start above the clock";
        if (!dirs_.empty()) notice_ += " and above every serial of ours in the netmail files";
    }
    reserved_ = next_;
}

void serials::reserve() {
    const std::uint64_t upto = next_ + block_;
    bool placed = false;
    if (!replacefile(disk_, path_, tmpprefix, countertext(upto - 1), placed, why_)) {
        // Not on record: from here on the clock keeps this run's serials
        // apart from the next run's.
        recording_ = false;
        return;
    }
    reserved_ = upto;
    block_ = std::min(block_ * 2, largestblock);
}

std::uint32_t serials::next() {
    if (!started_) start();
    if (next_ >= reserved_ && recording_) reserve();
    ++used_;
    return static_cast<std::uint32_t>(next_++ & 0xFFFFFFFFu);
}

void serials::settle() {
    if (recording_) {
        if (!started_ || reserved_ <= next_) return;
        // The rest of the reservation goes unused: the counter comes back to
        // the last serial handed out.  A failure leaves the reservation,
        // which is safe.
        bool placed = false;
        os::failure why;
        if (replacefile(disk_, path_, tmpprefix, countertext(next_ - 1), placed, why)) reserved_ = next_;
        return;
    }
    // The reservations ran ahead of the clock by at most the serials of
    // this run, so the wait is never longer than one tick per serial: a
    // clock set back meanwhile must not hold the run up.
    const std::uint64_t passed = next_ * tick, most = used_ * tick;
    std::uint64_t waited = 0;
    for (std::uint64_t now = clock_.millis(); now < passed && waited < most; now = clock_.millis()) {
        std::uint64_t wait = std::min(passed - now, most - waited);
        clock_.pause(wait);
        waited += wait;
    }
}

std::uint32_t nextserial(serials& ids, runoutput& out) {
    const bool first = ids.unused();
    const std::uint32_t serial = ids.next();
    if (first && !ids.counternotice().empty()) {
        out.say("\n" + ids.counternotice() + "\n");
        out.log.event(ids.counternotice());
    }
    return serial;
}

}  // namespace qp
