// One line of the console's input, as qpstcfg's questions take it.
#pragma once

#include <string>

#include "platform/os.h"

namespace qp {

// One line of input without its line end; false when the input ended
// before a single byte of it.
inline bool readline(os::Console& con, std::string& line) {
    line.clear();
    int c = con.in();
    if (c < 0) return false;
    for (; c >= 0 && c != '\n'; c = con.in()) line += static_cast<char>(c);
    return true;
}

}  // namespace qp
