// Netmail as the far end sees it: a message's text taken apart into its
// control lines and its body, stored messages (*.msg) read back, and bytes
// made readable for failure messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"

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

// A stored message: its 190-byte header and the text after it, up to a
// zero byte or the end of the file.
struct storedmsg {
    data header{};
    std::string text;
    std::string from() const;
    std::string to() const;
    std::string subject() const;
    std::string datetime() const;  // the 20-byte DateTime field up to its zero
};
// False, with error set, when the file cannot be read or is shorter than a header.
bool readstored(const std::string& path, storedmsg& out, std::string& error);

// Bytes made readable: CR as \r, other control bytes and bytes above 126 in hex.
std::string shown(std::string_view s);

}  // namespace qp::test
