/*
 * Runs tables of address texts through three readers. parseaddress takes an address off the front
 * of a text and reports how far it got, readaddress accepts only a text that is an address to its
 * last character, and parsenumber reads one part alone. The outputs start with values that no row
 * expects, so a reader that succeeds without storing its result is caught.
 */
#include <gtest/gtest.h>

#include "ftn/address.h"

namespace qp {
namespace {

// Addresses whose parts lie in 0 to 65535, digits only: anything else is
// no address, and says why, rather than reaching some other node.  used
// says where the address ends, for the board's recipient field, which has
// text after it.
TEST(Address, ParseInRange) {
    struct parsecase {
        const char* text;
        bool ok;
        // Compared only where ok is true, so refused rows leave it empty.
        netaddr want;
        std::size_t used;
        std::string why;
        // True only for a number past 65535, not for a sign or a missing part. In 1:65536/70000
        // net and node are both too large, and the reason names the net, the first from the left.
        bool outofrange;
    };
    const parsecase cases[] = {
        {"3:4600/17", true, {3, 4600, 17, 0}, 9, "", false},
        {"1:2/3.4", true, {1, 2, 3, 4}, 7, "", false},
        {"0:0/0", true, {0, 0, 0, 0}, 5, "", false},
        {"65535:65535/65535.65535", true, {65535, 65535, 65535, 65535}, 23, "", false},
        {"1:40000/1", true, {1, 40000, 1, 0}, 9, "", false},
        {"2:250/1 (hub)", true, {2, 250, 1, 0}, 7, "", false},
        {"2:250/1.4 (home)", true, {2, 250, 1, 4}, 9, "", false},
        {"2:250/1  ", true, {2, 250, 1, 0}, 7, "", false},
        {"2:250/1@fidonet", true, {2, 250, 1, 0}, 7, "", false},
        {"2:250/1 .4", true, {2, 250, 1, 0}, 7, "", false},  // a point is written right after the node
        {"2:250/1\r\x01MSGID: 9:9/9 forged", true, {2, 250, 1, 0}, 7, "", false},
        {"00001:2/3", true, {1, 2, 3, 0}, 9, "", false},
        {"1:65536/70000", false, {}, 0, "its net 65536 passes 65535", true},
        {"99999:1/1", false, {}, 0, "its zone 99999 passes 65535", true},
        {"1:2/3.99999", false, {}, 0, "its point 99999 passes 65535", true},
        {"1:2/99999999999999999999", false, {}, 0, "its node 99999999999999999999 passes 65535", true},
        {"1:-2/-3", false, {}, 0, "its net has a sign", false},
        {"+1:2/3", false, {}, 0, "its zone has a sign", false},
        {"1:2/3.-4", false, {}, 0, "its point has a sign", false},
        {"1:2/3.", false, {}, 0, "it has no point number", false},
        {"1:2", false, {}, 0, "no \"/\" after its net", false},
        {"1/2", false, {}, 0, "no \":\" after its zone", false},
        {"1: 2/3", false, {}, 0, "it has no net number", false},
        {" 1:2/3", false, {}, 0, "it has no zone number", false},
        {"", false, {}, 0, "it has no zone number", false},
    };
    for (const parsecase& c : cases) {
        SCOPED_TRACE(c.text);
        // In 1:65536/70000 the zone is good, so a parser that stored parts as it went would leave
        // 1 here instead of 9.
        netaddr a{9, 9, 9, 9};
        std::size_t used = 99;
        addressflaw flaw;
        EXPECT_EQ(parseaddress(c.text, a, used, flaw), c.ok);
        EXPECT_EQ(flaw.why, c.why);
        EXPECT_EQ(flaw.outofrange, c.outofrange);
        if (c.ok) {
            EXPECT_EQ(used, c.used);
            EXPECT_TRUE(sameaddress(a, c.want)) << addresstext(a);
        } else {
            EXPECT_EQ(a.zone, 9) << "changed though no address";
            EXPECT_EQ(used, 99u) << "changed though no address";
        }
    }
}

// An address typed by the sysop, or one of a control line, is the whole
// text: nothing may follow it.
TEST(Address, ReadWholeText) {
    const struct {
        const char* text;
        bool ok;
        // For text left over, the reason quotes all of it: 1:2/3.4.5 reads as 1:2/3.4 and leaves
        // .5.
        const char* why;
    } cases[] = {
        {"3:4600/17", true, ""},
        {"3:4600/17.2", true, ""},
        {"65535:65535/65535.65535", true, ""},
        {"3:4600/17x", false, "\"x\" follows it"},
        {"3:4600/17 ", false, "\" \" follows it"},
        {"1:2/3.4.5", false, "\".5\" follows it"},
        {"3:4600/17@fidonet", false, "\"@fidonet\" follows it"},
        {"1:2/70000", false, "its node 70000 passes 65535"},
        {"a:b/c", false, "it has no zone number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        netaddr a{9, 9, 9, 9};
        addressflaw flaw;
        EXPECT_EQ(readaddress(c.text, a, flaw), c.ok);
        EXPECT_EQ(flaw.why, c.why);
        // Accepted rows must be written as addresstext writes them: 00001:2/3 would come back as
        // 1:2/3 and fail here.
        if (c.ok)
            EXPECT_EQ(addresstext(a), c.text);
        else
            EXPECT_EQ(a.zone, 9) << "changed though no address";
    }
}

TEST(Address, NumberAlone) {
    // -1 marks a refusal, which no 16-bit result can equal. 4294967296 is 2 to the 32nd and would
    // wrap to 0 in 32 bits.
    const std::pair<const char*, int> numbers[] = {
        {"0", 0}, {"65535", 65535}, {"65536", -1}, {"4294967296", -1}, {"-1", -1}, {"+5", -1}, {"5x", -1}, {"", -1},
    };
    for (const auto& [text, want] : numbers) {
        std::uint16_t n = 7;
        EXPECT_EQ(parsenumber(text, n) ? int{n} : -1, want) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace qp
