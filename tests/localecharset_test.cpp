// The character set a locale's name gives, which decides how both
// platforms show CP437 texts when the locale itself cannot be loaded.
#include <gtest/gtest.h>

#include <set>

#include "platform/os_shared.h"

namespace qp::os {
namespace {

TEST(LocaleCharset, NamesUtf8InEitherSpellingAndAnyCase) {
    struct named {
        const char* locale;
        bool utf8;
    };
    const named cases[] = {
        {"en_GB.UTF-8", true},
        {"C.utf8", true},
        {"de_DE.Utf-8@euro", true},
        {"UTF8", true},
        {"C", false},
        {"POSIX", false},
        {"en_US.ISO-8859-1", false},
        {"", false},
        {"en_US.UTF-16", false},
        {"utf_8", false},
    };
    for (const auto& c : cases) EXPECT_EQ(namesutf8(c.locale), c.utf8) << '"' << c.locale << '"';
}

TEST(FallbackRandom, DiffersFromCallToCallAtOneClockReading) {
    // A clock too coarse to move between calls still gives new numbers.
    std::set<std::uint64_t> seen;
    for (int i = 0; i < 1000; ++i) seen.insert(fallbackrandom(123456789, 4242));
    EXPECT_EQ(seen.size(), 1000u);
    // Another process at the same reading gets others.
    EXPECT_EQ(seen.count(fallbackrandom(123456789, 4243)), 0u);
}

}  // namespace
}  // namespace qp::os
