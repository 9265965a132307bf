// Addresses shown as text and compared: the one way every program writes an
// address and the importer decides that mail is for this system.
#include <gtest/gtest.h>

#include "common/address.h"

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
        // Words past 32767 are still the parts 32768 to 65535, never negative.
        {{-1, -32768, 32767, 65535}, "65535:32768/32767.65535"},
    };
    for (const auto& c : cases) EXPECT_EQ(addresstext(c.a), c.text);
}

TEST(AddressText, ReadsBackWhatItShows) {
    for (const char* text : {"3:4600/17", "3:4600/17.2", "2:250/1.65535", "9999:32767/32767"}) {
        EXPECT_EQ(addresstext(parseorigin(text)), text);
        EXPECT_EQ(addresstext(parsedestination(std::string("@") + text)), text);
    }
}

TEST(AddressText, SameAddressNeedsEveryPartPointIncluded) {
    const netaddr us{3, 4600, 17, 2};
    EXPECT_TRUE(sameaddress(us, parseorigin("3:4600/17.2")));
    const netaddr others[] = {{4, 4600, 17, 2}, {3, 4601, 17, 2}, {3, 4600, 18, 2}, {3, 4600, 17, 0}, {3, 4600, 17, 3}};
    for (const netaddr& o : others) EXPECT_FALSE(sameaddress(us, o)) << addresstext(o);
}

}  // namespace
}  // namespace qp
