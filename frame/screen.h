// The boxed start-up screen that both programs draw.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/os.h"

namespace qp {

inline constexpr std::size_t screenwidth = 80;

// The seven rows of the box around title, each exactly 80 CP437 bytes.
std::array<std::string, 7> screenrows(std::string_view title);

// Clears the screen and draws the box bright white on blue.  Where standard
// output is no screen (a pipe, a log) the rows are written as plain lines.
void drawscreen(os::Console& con, std::string_view title);

}  // namespace qp
