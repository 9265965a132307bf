/*
 * Wraps the streams of the real disk so that chosen calls on them fail. The disk decides from the
 * path and the way a file is opened whether a stream takes part, and the stream then asks the
 * disk's trip(), so one count runs over all its streams. Each stream keeps a reference to the
 * disk, which must outlive it.
 */
#include "tests/support/fakes.h"

namespace qp::test {
namespace {

// A stream whose writes, truncate, sync or close fail when its disk says so.
class faultstream final : public relaystream {
public:
    faultstream(std::unique_ptr<os::Stream> real, faultdisk& disk, bool created, bool counts)
        : relaystream(std::move(real)), disk_(disk), created_(created), counts_(counts) {}
    std::size_t read(void* b, std::size_t n) override {
        // Set anew by each read, so a made-up read error lasts until the next one, while failed_
        // stays set and error() keeps giving the disk's reason.
        readfailed_ = counts_ && disk_.trip(fault::read);
        if (readfailed_) {
            failed_ = true;
            return 0;
        }
        return real_->read(b, n);
    }
    bool readerror() const override { return readfailed_ || real_->readerror(); }
    bool write(const void* b, std::size_t n) override {
        if (trip(fault::write)) return failed();
        return real_->write(b, n);
    }
    bool writeat(std::int64_t o, const void* b, std::size_t n) override {
        if (trip(fault::write)) return failed();
        return real_->writeat(o, b, n);
    }
    bool truncate(std::int64_t length) override { return trip(fault::truncate) ? failed() : real_->truncate(length); }
    bool sync() override { return trip(fault::sync) ? failed() : real_->sync(); }
    bool close() override {
        // The real close runs even when a failure is to be reported, so the file does not stay
        // open behind it.
        bool ok = real_->close();
        return trip(fault::close) ? failed() : ok;
    }
    os::failure error() const override { return failed_ ? disk_.reason : real_->error(); }

private:
    // disk_.trip counts the call, so streams that take no part are ruled out first; otherwise they
    // would use up the successes that after allows.
    bool trip(fault k) { return created_ && counts_ && disk_.trip(k); }
    bool failed() {
        failed_ = true;
        return false;
    }
    faultdisk& disk_;
    bool created_;
    bool counts_;
    bool failed_ = false;
    bool readfailed_ = false;
};

}  // namespace

std::unique_ptr<os::Stream> faultdisk::createnew(const std::string& p, os::failure& why) {
    // Asked before the real call, so a failing create leaves no file. With after at 1, the first
    // create goes through and the second fails.
    if (counts(p) && trip(fault::create)) {
        why = reason;
        return nullptr;
    }
    auto s = real_.createnew(p, why);
    if (!s) return nullptr;
    return std::make_unique<faultstream>(std::move(s), *this, true, counts(p));
}

std::unique_ptr<os::Stream> faultdisk::openappend(const std::string& p, os::failure& why) {
    auto s = real_.openappend(p, why);
    if (!s) return nullptr;
    return std::make_unique<faultstream>(std::move(s), *this, true, counts(p));
}

std::unique_ptr<os::Stream> faultdisk::createheld(const std::string& p, bool& taken, os::failure& why) {
    taken = false;
    if (counts(p) && trip(fault::create)) {
        why = reason;
        return nullptr;
    }
    auto s = real_.createheld(p, taken, why);
    if (!s) return nullptr;
    return std::make_unique<faultstream>(std::move(s), *this, true, counts(p));
}

std::unique_ptr<os::Stream> faultdisk::openread(const std::string& p, os::failure& why) {
    auto s = real_.openread(p, why);
    if (!s) return nullptr;
    return std::make_unique<faultstream>(std::move(s), *this, false, counts(p));
}

std::unique_ptr<os::Stream> faultdisk::openupdate(const std::string& p, os::failure& why) {
    auto s = real_.openupdate(p, why);
    if (!s) return nullptr;
    // Unless updatescount is set, only reads can be made to fail on this stream.
    return std::make_unique<faultstream>(std::move(s), *this, updatescount, counts(p));
}

std::unique_ptr<os::Stream> faultdisk::openshared(const std::string& p, bool writable, os::failure& why) {
    auto s = real_.openshared(p, writable, why);
    if (!s) return nullptr;
    return std::make_unique<faultstream>(std::move(s), *this, updatescount, counts(p));
}

}  // namespace qp::test
