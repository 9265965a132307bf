#include "exporter/msgid.h"

#include <algorithm>

#include "common/replacefile.h"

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

serials::serials(os::Disk& disk, os::Clock& clock, std::string counterpath)
    : disk_(disk), clock_(clock), path_(std::move(counterpath)) {}

void serials::start() {
    started_ = true;
    next_ = clock_.millis() / tick;
    // A missing, unreadable or damaged counter counts as none: the clock
    // alone, and the reservation writes the file anew.
    std::string why, content;
    if (auto f = disk_.openread(path_, why)) {
        content.resize(countermax);
        content.resize(f->read(content.data(), content.size()));
        std::uint64_t last = 0;
        if (!f->readerror() && readcounter(content, last)) next_ = std::max(next_, last + 1);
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
    if (recording_) return;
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

}  // namespace qp
