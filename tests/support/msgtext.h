// Netmail as the far end sees it: a message's text taken apart into its
// control lines and its body, and bytes made readable for failure messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qp::test {

// A message text in three parts: the control lines before the text, the
// text, and the control lines a tosser added after it (Via, ...).  Control
// lines are given without their SOH and CR.
struct msgtext {
    std::vector<std::string> heads;
    std::string body;
    std::vector<std::string> tails;
};
msgtext splittext(std::string_view text);

// Whether s is eight hexadecimal digits, as the serial of a MSGID line.
bool ishex8(std::string_view s);

// Bytes made readable: CR as \r, other control bytes and bytes above 126 in hex.
std::string shown(std::string_view s);

}  // namespace qp::test
