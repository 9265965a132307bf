/*
 * Hands out real streams wrapped so that a chosen kind of call fails. The decision and the running
 * count belong to the disk, so calls on different streams add up to one total. Each wrapper keeps
 * a reference to the disk, which must outlive its streams. When the real disk can't open a path,
 * its null and its reason go back unchanged.
 */
#include "tests/support/fakes.h"

namespace qp::test {
namespace {

// A stream whose writes, truncate, sync or close fail when its disk says so.
class failingstream final : public relaystream {
  public:
    failingstream(std::unique_ptr<os::Stream> real, failingdisk& disk, bool created, bool counts)
        : relaystream(std::move(real)), disk_(disk), created_(created), counts_(counts) {}
    std::size_t read(void* b, std::size_t n) override {
        // Reads leave created_ out of the test, so a stream from openread can fail too.
        // readfailed_ is set anew by each read, while failed_ stays set.
        readfailed_ = counts_ && disk_.trip(failcall::read);
        if (readfailed_) {
            failed_ = true;
            return 0;
        }
        return real_->read(b, n);
    }
    bool readerror() const override { return readfailed_ || real_->readerror(); }
    bool write(const void* b, std::size_t n) override {
        if (trip(failcall::write)) return failed();
        return real_->write(b, n);
    }
    bool writeat(std::int64_t o, const void* b, std::size_t n) override {
        if (trip(failcall::write)) return failed();
        return real_->writeat(o, b, n);
    }
    bool truncate(std::int64_t length) override {
        return trip(failcall::truncate) ? failed() : real_->truncate(length);
    }
    bool sync() override { return trip(failcall::sync) ? failed() : real_->sync(); }
    bool close() override {
        // The real stream is closed before the failure is decided, so a close reported as failed
        // still releases it.
        bool ok = real_->close();
        return trip(failcall::close) ? failed() : ok;
    }
    os::failure error() const override { return failed_ ? disk_.reason : real_->error(); }

  private:
    // The order matters: a stream that is left out stops here and doesn't advance the disk's
    // count.
    bool trip(failcall k) { return created_ && counts_ && disk_.trip(k); }
    bool failed() {
        failed_ = true;
        return false;
    }
    failingdisk& disk_;
    bool created_;
    bool counts_;
    bool failed_ = false;
    bool readfailed_ = false;
};

}  // namespace

std::unique_ptr<os::Stream> failingdisk::createnew(const std::string& p, os::failure& why) {
    // A failure is decided before the real disk is asked, so no file is left behind.
    if (counts(p) && trip(failcall::create)) {
        why = reason;
        return nullptr;
    }
    auto s = real_.createnew(p, why);
    if (!s) return nullptr;
    return std::make_unique<failingstream>(std::move(s), *this, true, counts(p));
}

std::unique_ptr<os::Stream> failingdisk::openappend(const std::string& p, os::failure& why) {
    auto s = real_.openappend(p, why);
    if (!s) return nullptr;
    return std::make_unique<failingstream>(std::move(s), *this, true, counts(p));
}

std::unique_ptr<os::Stream> failingdisk::createheld(const std::string& p, bool& exists, os::failure& why) {
    // Set here because a made failure returns without reaching the real call.
    exists = false;
    if (counts(p) && trip(failcall::create)) {
        why = reason;
        return nullptr;
    }
    auto s = real_.createheld(p, exists, why);
    if (!s) return nullptr;
    return std::make_unique<failingstream>(std::move(s), *this, true, counts(p));
}

std::unique_ptr<os::Stream> failingdisk::openread(const std::string& p, os::failure& why) {
    auto s = real_.openread(p, why);
    if (!s) return nullptr;
    return std::make_unique<failingstream>(std::move(s), *this, false, counts(p));
}

std::unique_ptr<os::Stream> failingdisk::openupdate(const std::string& p, os::failure& why) {
    auto s = real_.openupdate(p, why);
    if (!s) return nullptr;
    // updatescount is copied at opening; changing it later doesn't affect this stream.
    return std::make_unique<failingstream>(std::move(s), *this, updatescount, counts(p));
}

std::unique_ptr<os::Stream> failingdisk::openshared(const std::string& p, bool writable, os::failure& why) {
    auto s = real_.openshared(p, writable, why);
    if (!s) return nullptr;
    return std::make_unique<failingstream>(std::move(s), *this, updatescount, counts(p));
}

}  // namespace qp::test
