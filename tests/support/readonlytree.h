// A directory tree that refuses every write, for as long as the object
// lives: bound read-only onto itself where the test runs as root (root
// writes whatever the rights say), its write rights taken away otherwise
// and given back at the end.  POSIX only; readonly() says whether it
// worked and why() why not.
#pragma once

#include <string>
#include <vector>

namespace qp::test {

class readonlytree {
  public:
    explicit readonlytree(const std::string& dir);
    ~readonlytree();
    readonlytree(const readonlytree&) = delete;
    readonlytree& operator=(const readonlytree&) = delete;
    bool readonly() const { return readonly_; }
    const std::string& why() const { return why_; }

  private:
    std::string dir_;
    bool mounted_ = false;
    std::vector<std::pair<std::string, unsigned>> modes_;  // what the rights were, where they were taken
    bool readonly_ = false;
    std::string why_;
};

}  // namespace qp::test
