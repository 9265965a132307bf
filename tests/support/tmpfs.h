// A full disk for real: a small tmpfs mounted on a test's directory, for as
// long as the object lives.  POSIX only, and only as root; mounted() says
// whether it worked and why() why not.
#pragma once

#include <string>

namespace qp::test {

class tmpfsmount {
  public:
    explicit tmpfsmount(const std::string& dir, const std::string& size = "64k");
    ~tmpfsmount();
    tmpfsmount(const tmpfsmount&) = delete;
    tmpfsmount& operator=(const tmpfsmount&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }

  private:
    std::string dir_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace qp::test
