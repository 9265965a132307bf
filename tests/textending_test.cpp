// The end of a post's text as the echo export learns it, a piece at a
// time: the same verdict whatever the pieces, for texts whose last line is
// or is not an origin line.
#include <gtest/gtest.h>

#include <string>

#include "exporter/textending.h"

namespace qp::test {
namespace {

using namespace std::string_literals;

TEST(TextEnding, TheSameWhereverTheTextIsCut) {
    struct endcase {
        std::string text;
        bool origin, wantslineend;
    };
    const std::string origin = " * Origin: Tidewell BBS (3:4600/17)";
    const endcase cases[] = {
        {"", false, false},
        {"Hello\r", false, false},
        {"Hello", false, true},
        {"Hello\r" + origin + "\r", true, false},
        {"Hello\r" + origin, true, true},
        {"Hello\r" + origin.substr(1) + "\r", true, false},    // without its leading blank
        {"Hello\r" + origin + "\r\r  \t\r\0\0"s, true, true},  // blank lines, blanks and zeros after it
        {"Hello\r" + origin + "\n\x8d", true, false},          // LF and the soft CR end lines too
        {"Hello\r" + origin + "\rThe end\r", false, false},    // text after it
        {"Hello\r\t" + origin + "\r", false, false},           // not at the line's start
        {"Hello\r * Origin:\r", false, false},                 // its start cut short
        {"Hello\r * Origin: \r", false, false},                // the blank that ends its start is trailing
        {"Hello\r * Origin:  \0x\r"s, true, false},            // a zero inside the line is not trailing
        {origin, true, true},
    };
    for (const endcase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(endswithorigin(c.text), c.origin);
        for (std::size_t cut = 0; cut <= c.text.size(); ++cut)
            for (std::size_t second = cut; second <= c.text.size(); second += 3) {
                textending end;
                end.add(std::string_view(c.text).substr(0, cut));
                end.add(std::string_view(c.text).substr(cut, second - cut));
                end.add(std::string_view(c.text).substr(second));
                ASSERT_EQ(end.endswithorigin(), c.origin) << "cut at " << cut << " and " << second;
                ASSERT_EQ(end.wantslineend(), c.wantslineend) << "cut at " << cut << " and " << second;
            }
    }
}

}  // namespace
}  // namespace qp::test
