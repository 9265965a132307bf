// A disk that plays another user of a shared directory at one chosen
// moment: it swaps a file's name for a symbolic link to another file just
// before the run opens the name, or just before the run's first write
// through the stream it opened.  The swap comes at that call and no other,
// so a test shows what a run does with it without racing it.
#pragma once

#include <memory>
#include <string>

#include "tests/support/fakes.h"

namespace qp::test {

// victim: the path the run lists and opens; secret: where the link points;
// beforeread: swap at the open, else at the first write.
class swappingdisk final : public relaydisk {
  public:
    swappingdisk(os::Disk& real, std::string victim, std::string secret, bool beforeread)
        : relaydisk(real), victim_(std::move(victim)), secret_(std::move(secret)), beforeread_(beforeread) {}

    // Puts a link to the secret file where the victim was; the victim
    // itself goes to victim + ".moved".  Once.
    void swap();

    std::unique_ptr<os::Stream> openshared(const std::string& p, bool writable, os::failure& why) override {
        if (p != victim_) return real_.openshared(p, writable, why);
        if (beforeread_) swap();
        auto s = real_.openshared(p, writable, why);
        if (!s || beforeread_) return s;
        return std::make_unique<swapatwrite>(std::move(s), *this);
    }
    std::unique_ptr<os::Stream> openupdate(const std::string& p, os::failure& why) override {
        if (p == victim_) opensbyname++;
        return real_.openupdate(p, why);
    }
    std::unique_ptr<os::Stream> openread(const std::string& p, os::failure& why) override {
        if (p == victim_) opensbyname++;
        return real_.openread(p, why);
    }

    bool swapped = false;
    int opensbyname = 0;  // the victim opened again by its name

  private:
    // Swaps the names just before the first write through the stream.
    class swapatwrite final : public relaystream {
      public:
        swapatwrite(std::unique_ptr<os::Stream> real, swappingdisk& disk) : relaystream(std::move(real)), disk_(disk) {}
        bool write(const void* b, std::size_t n) override {
            disk_.swap();
            return real_->write(b, n);
        }
        bool writeat(std::int64_t o, const void* b, std::size_t n) override {
            disk_.swap();
            return real_->writeat(o, b, n);
        }

      private:
        swappingdisk& disk_;
    };

    std::string victim_, secret_;
    bool beforeread_;
};

}  // namespace qp::test
