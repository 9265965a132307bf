// Stopping a run on request (Ctrl-C, kill, a closed terminal) without
// cutting a message in half: the run asks between messages whether a
// request came, and keeps requests waiting where one message's steps must
// not be parted.
#pragma once

#include "frame/exitstatus.h"
#include "platform/os.h"

namespace qp {

// Keeps stop requests waiting for as long as it lives.
class unstoppable {
  public:
    explicit unstoppable(os::Stops& stops) : stops_(stops) { stops_.defer(); }
    ~unstoppable() { stops_.allow(); }
    unstoppable(const unstoppable&) = delete;
    unstoppable& operator=(const unstoppable&) = delete;

  private:
    os::Stops& stops_;
};

}  // namespace qp
