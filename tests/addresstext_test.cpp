// Addresses shown as text and compared: the one way every program writes an
// address and the importer decides that mail is for this system.
#include <gtest/gtest.h>

#include "ftn/address.h"

namespace qp {
namespace {

TEST(AddressText, ShowsEachPartAsTheHeaderWordsHoldThem) {
    struct shown {
        netaddr a;
        const char* text;
    };
    const shown cases[] = {
        {{3, 4600, 17, 0}, "3:4600/17"},
        {{3, 4600, 17, 2}, "3:4600/17.2"},
        {{0, 0, 0, 0}, "0:0/0"},
        {{65535, 32768, 32767, 65535}, "65535:32768/32767.65535"},
    };
    for (const auto& c : cases) EXPECT_EQ(addresstext(c.a), c.text);
}

TEST(AddressText, ReadsBackWhatItShows) {
    for (const char* text : {"3:4600/17", "3:4600/17.2", "2:250/1.65535", "65535:40000/32768"}) {
        netaddr a;
        addressflaw flaw;
        ASSERT_TRUE(readaddress(text, a, flaw)) << flaw.why;
        EXPECT_EQ(addresstext(a), text);
    }
}

TEST(AddressText, SameAddressNeedsEveryPartPointIncluded) {
    const netaddr us{3, 4600, 17, 2};
    EXPECT_TRUE(sameaddress(us, netaddr{3, 4600, 17, 2}));
    const netaddr others[] = {{4, 4600, 17, 2}, {3, 4601, 17, 2}, {3, 4600, 18, 2}, {3, 4600, 17, 0}, {3, 4600, 17, 3}};
    for (const netaddr& o : others) EXPECT_FALSE(sameaddress(us, o)) << addresstext(o);
}

}  // namespace
}  // namespace qp
