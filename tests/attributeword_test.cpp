// The attribute word of a netmail header: where its bytes stand, and the
// names the viewer shows for its bits.
#include <gtest/gtest.h>

#include <cstring>

#include "ftn/netmsg.h"

namespace qp {
namespace {

TEST(AttributeWord, StandsLowByteFirstAtItsOffset) {
    for (std::uint16_t word : {std::uint16_t{0x0000}, std::uint16_t{0x0301}, std::uint16_t{0x0209},
                               std::uint16_t{0xFFFF}, std::uint16_t{0x8004}}) {
        msgheader h{};
        setattrword(h, word);
        unsigned char bytes[sizeof h];
        std::memcpy(bytes, &h, sizeof h);
        EXPECT_EQ(bytes[attroffset], word & 0xFF) << word;
        EXPECT_EQ(bytes[attroffset + 1], word >> 8) << word;
        EXPECT_EQ(attrword(h), word);
        const auto pair = attrbytes(word);
        EXPECT_EQ(pair[0], bytes[attroffset]);
        EXPECT_EQ(pair[1], bytes[attroffset + 1]);
    }
    // Everything else of the header stays as it was.
    msgheader h{};
    setattrword(h, 0xFFFF);
    unsigned char bytes[sizeof h];
    std::memcpy(bytes, &h, sizeof h);
    for (std::size_t i = 0; i < sizeof h; ++i) {
        if (i != attroffset && i != attroffset + 1) {
            EXPECT_EQ(bytes[i], 0) << "byte " << i;
        }
    }
}

TEST(AttributeWord, EveryBitButTheUnusedOneHasOneName) {
    std::uint16_t seen = 0;
    std::uint16_t previous = 0;
    for (const attributebit& b : attributebits) {
        EXPECT_EQ(b.bit & (b.bit - 1), 0) << b.name << " is not one bit";
        EXPECT_GT(b.bit, previous) << b.name << " out of order";
        EXPECT_FALSE(b.name.empty());
        seen = static_cast<std::uint16_t>(seen | b.bit);
        previous = b.bit;
    }
    EXPECT_EQ(seen, 0xFBFF);
    EXPECT_EQ(netmailattributes, 0x0101);  // Private, Local
}

}  // namespace
}  // namespace qp
