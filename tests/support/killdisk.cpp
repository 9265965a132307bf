/*
 * Puts a call counter in front of a real disk and the streams it opens. A call first asks alive(),
 * which counts it, and is passed on only when the answer is true; otherwise it gives back the
 * failure value of its own type. Streams opened through the disk are wrapped in a killedstream
 * that refers back to the same killdisk, so disk and streams share one count and one dead flag.
 * That flag is never cleared, so after the kill the streams opened earlier refuse their calls too.
 */
#include "tests/support/killdisk.h"

namespace qp::test {
namespace {

// The one reason given by refused disk calls that have a why to fill, and by error() on a stream
// after the kill.
const os::failure gone{os::fault::other, "the program was killed"};

class killedstream final : public relaystream {
  public:
    killedstream(std::unique_ptr<os::Stream> real, killdisk& disk) : relaystream(std::move(real)), disk_(disk) {}
    std::size_t read(void* b, std::size_t n) override {
        if (disk_.alive()) return real_->read(b, n);
        // Zero bytes alone would look like the end of the file, so the flag lets readerror() tell
        // the two apart.
        readerror_ = true;
        return 0;
    }
    // Asks killed(), not alive(), so the question is not counted and cannot bring the kill on.
    bool readerror() const override { return readerror_ || (!disk_.killed() && real_->readerror()); }
    bool write(const void* b, std::size_t n) override {
        bool half = false;
        // alive() sets half only on the very call the kill falls on. That write puts down n / 2
        // bytes, 2 of 5 for instance; later ones find the disk dead, leave half false and write
        // nothing.
        if (disk_.alive(&half)) return real_->write(b, n);
        if (half) real_->write(b, n / 2);
        return false;
    }
    bool writeat(std::int64_t o, const void* b, std::size_t n) override {
        bool half = false;
        if (disk_.alive(&half)) return real_->writeat(o, b, n);
        if (half) real_->writeat(o, b, n / 2);
        return false;
    }
    // alive() has to stand on the left: it counts the call, and && then keeps a refused one from
    // the real stream.
    bool seek(std::int64_t o) override { return disk_.alive() && real_->seek(o); }
    bool sync() override { return disk_.alive() && real_->sync(); }
    std::int64_t size() override { return disk_.alive() ? real_->size() : -1; }
    std::int64_t modified() override { return disk_.alive() ? real_->modified() : os::unknowntime; }
    bool truncate(std::int64_t length) override { return disk_.alive() && real_->truncate(length); }
    // The descriptor goes whatever happens, as it goes with a killed
    // process; nothing reaches the file.
    bool close() override { return disk_.alive() && real_->close(); }
    os::failure error() const override { return disk_.killed() ? gone : real_->error(); }

  private:
    // A reference, not owned: the killdisk must outlive the streams it opened.
    killdisk& disk_;
    bool readerror_ = false;
};

}  // namespace

std::unique_ptr<os::Stream> killdisk::watched(std::unique_ptr<os::Stream> s) {
    // A failed open stays null instead of becoming a wrapper around nothing.
    if (!s) return nullptr;
    return std::make_unique<killedstream>(std::move(s), *this);
}

// Returns from the function it stands in, which must have a parameter named why. It counts one
// call, so it is used once a method, before the real disk is touched.
#define KILLED(result) \
    if (!alive()) {    \
        why = gone;    \
        return result; \
    }

std::unique_ptr<os::Stream> killdisk::openread(const std::string& p, os::failure& why) {
    // The open is a call of its own: with at 2, the open is call 0, a first read is call 1 and a
    // second read is refused.
    KILLED(nullptr);
    return watched(real_.openread(p, why));
}
std::unique_ptr<os::Stream> killdisk::openupdate(const std::string& p, os::failure& why) {
    KILLED(nullptr);
    return watched(real_.openupdate(p, why));
}
std::unique_ptr<os::Stream> killdisk::createnew(const std::string& p, os::failure& why) {
    KILLED(nullptr);
    return watched(real_.createnew(p, why));
}
std::unique_ptr<os::Stream> killdisk::createheld(const std::string& p, bool& exists, os::failure& why) {
    // Set before KILLED, which may return at once and would leave the caller's old value standing.
    exists = false;
    KILLED(nullptr);
    return watched(real_.createheld(p, exists, why));
}
bool killdisk::removeunheld(const std::string& p) { return alive() && real_.removeunheld(p); }
std::unique_ptr<os::Held> killdisk::hold(const std::string& p, std::string_view content, bool& busy, os::failure& why) {
    busy = false;
    KILLED(nullptr);
    return real_.hold(p, content, busy, why);
}
std::unique_ptr<os::Stream> killdisk::openappend(const std::string& p, os::failure& why) {
    KILLED(nullptr);
    return watched(real_.openappend(p, why));
}
std::unique_ptr<os::Stream> killdisk::openshared(const std::string& p, bool writable, os::failure& why) {
    KILLED(nullptr);
    return watched(real_.openshared(p, writable, why));
}
os::Disk::Kind killdisk::kind(const std::string& p) { return alive() ? real_.kind(p) : Kind::unknown; }
bool killdisk::search(const std::string& d, std::string_view pat, std::vector<std::string>& found, os::failure& why) {
    KILLED(false);
    return real_.search(d, pat, found, why);
}
std::vector<std::string> killdisk::names(const std::string& d, std::string_view pre) {
    return alive() ? real_.names(d, pre) : std::vector<std::string>{};
}
std::string killdisk::findname(const std::string& d, const std::string& n) {
    return alive() ? real_.findname(d, n) : n;
}
os::Placed killdisk::placenew(const std::string& f, const std::string& t, os::failure& why) {
    KILLED(os::Placed::failed);
    return real_.placenew(f, t, why);
}
bool killdisk::replace(const std::string& f, const std::string& t, os::failure& why) {
    // No half is asked for here, so the kill falls wholly before the replacement; only write and
    // writeat can be cut in the middle.
    KILLED(false);
    return real_.replace(f, t, why);
}
bool killdisk::remove(const std::string& p, os::failure& why) {
    KILLED(false);
    return real_.remove(p, why);
}
bool killdisk::syncdir(const std::string& d, os::failure& why) {
    KILLED(false);
    return real_.syncdir(d, why);
}

#undef KILLED

}  // namespace qp::test
