/*
 * Takes message texts apart and makes bytes printable. splittext strips control lines from the
 * front first and then from the back, so a text of nothing but complete control lines ends up
 * wholly in heads.
 */
#include "tests/support/msgtext.h"

#include <algorithm>

namespace qp::test {

msgtext splittext(std::string_view text) {
    msgtext p;
    // An SOH line without a CR stays in the body. "\x01A\rhi\r\x01B\r" gives head A, body "hi\r"
    // and tail B.
    while (text.starts_with('\x01') && text.find('\r') != std::string_view::npos) {
        std::size_t cr = text.find('\r');
        p.heads.emplace_back(text.substr(1, cr - 1));
        text.remove_prefix(cr + 1);
    }
    while (text.ends_with('\r')) {
        std::size_t prev = text.substr(0, text.size() - 1).rfind('\r');
        std::size_t begin = prev == std::string_view::npos ? 0 : prev + 1;
        if (text[begin] != '\x01') break;
        // The walk goes backwards, so each line is put in front to keep the text's order.
        p.tails.insert(p.tails.begin(), std::string(text.substr(begin + 1, text.size() - begin - 2)));
        text = text.substr(0, begin);
    }
    p.body = text;
    return p;
}

bool ishex8(std::string_view s) {
    return s.size() == 8 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

std::string shown(std::string_view s) {
    const char* digits = "0123456789abcdef";
    std::string out;
    for (char ch : s) {
        // Without the cast, a byte from 0x80 up could be negative and index outside digits.
        auto c = static_cast<unsigned char>(ch);
        if (c == '\r')
            out += "\\r";
        else if (c < 0x20 || c >= 0x7f)
            out += std::string("\\x") + digits[c >> 4] + digits[c & 15];
        else
            out += ch;
    }
    return out;
}

}  // namespace qp::test
