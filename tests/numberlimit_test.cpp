// Netmail file numbers end at 2147483647, the highest that mailers and
// tossers read: a run with no number left stops before it writes.  (A name
// beyond that range is no number at all: tests/numbering_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/board.h"
#include "tests/support/runprog.h"

namespace qp::test {
namespace {

TEST(NumberLimit, NoNumberLeft) {
    struct limitcase {
        const char* there;  // the highest file in the netmail directory
        std::size_t goout;  // messages that still get a number
    };
    const limitcase cases[] = {
        {"2147483647.msg", 0},
        {"2147483646.msg", 1},
    };
    for (const limitcase& c : cases) {
        SCOPED_TRACE(c.there);
        board b;
        b.put(3);
        writefile(b.net + "/" + c.there, "there before");
        ran r = runprog(qpstexe(), {"3:4600/17"}, b.dir.path());
        EXPECT_EQ(r.status, 1);
        const std::string nonumber =
            "\nNo netmail file number is left in " + b.net + "/: 2147483647.msg or a higher one is there\n";
        const std::string closing = c.goout ? "\nExported 1 message: 2147483647.msg\n" : "";
        EXPECT_TRUE(r.out.ends_with("\nFound a message to Desk " + std::to_string(c.goout) + " @2:250/" +
                                    std::to_string(c.goout) + " from Bob\n" + std::string(5, '\a') + nonumber +
                                    closing))
            << r.out;

        std::vector<std::string> names{c.there};
        if (c.goout) names.push_back("2147483647.msg");
        std::sort(names.begin(), names.end());
        EXPECT_EQ(listing(b.net), names);
        std::vector<std::size_t> marked;
        for (std::size_t i = 0; i < c.goout; ++i) marked.push_back(i);
        EXPECT_EQ(b.marked(), marked);
        EXPECT_TRUE(b.onlymarkschanged());
    }
}

}  // namespace
}  // namespace qp::test
