// The real disk until a chosen call, where the program is cut off as a
// kill would cut it off: that call and every one after it never reach the
// disk (a write dies half done, as a kill inside write(2) can leave it),
// and each fails, so that whatever the program does after it leaves the
// disk as the kill left it.  Every call of the disk and of its streams
// counts, reads and listings too, so that a test can cut a run off before
// each of them in turn.
#pragma once

#include <string>

#include "tests/support/fakes.h"

namespace qp::test {

class killdisk final : public relaydisk {
  public:
    // at: the call, from 0, that the kill comes before; -1: never.
    killdisk(os::Disk& real, long at) : relaydisk(real), at_(at) {}

    // Whether the kill came; how many calls reached the disk.
    bool killed() const { return dead_; }
    long calls() const { return count_; }

    // Counts a call: false when the program is dead by then.  A write that
    // the kill cuts (half is true) is let through for half its bytes.
    bool alive(bool* half = nullptr) {
        if (dead_) return false;
        if (count_++ != at_) return true;
        dead_ = true;
        if (half) *half = true;
        return false;
    }

    std::unique_ptr<os::Stream> openread(const std::string& p, os::failure& why) override;
    std::unique_ptr<os::Stream> openupdate(const std::string& p, os::failure& why) override;
    std::unique_ptr<os::Stream> createnew(const std::string& p, os::failure& why) override;
    std::unique_ptr<os::Stream> createheld(const std::string& p, bool& exists, os::failure& why) override;
    bool removeunheld(const std::string& p) override;
    std::unique_ptr<os::Held> hold(const std::string& p, std::string_view content, bool& busy,
                                   os::failure& why) override;
    std::unique_ptr<os::Stream> openappend(const std::string& p, os::failure& why) override;
    std::unique_ptr<os::Stream> openshared(const std::string& p, bool writable, os::failure& why) override;
    Kind kind(const std::string& p) override;
    bool search(const std::string& d, std::string_view pat, std::vector<std::string>& found, os::failure& why) override;
    std::vector<std::string> names(const std::string& d, std::string_view pre) override;
    std::string findname(const std::string& d, const std::string& n) override;
    os::Placed placenew(const std::string& f, const std::string& t, os::failure& why) override;
    bool replace(const std::string& f, const std::string& t, os::failure& why) override;
    bool remove(const std::string& p, os::failure& why) override;
    bool syncdir(const std::string& d, os::failure& why) override;

  private:
    std::unique_ptr<os::Stream> watched(std::unique_ptr<os::Stream> s);

    long at_;
    long count_ = 0;
    bool dead_ = false;
};

}  // namespace qp::test
