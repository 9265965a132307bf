// The import's batch: the numbers and text blocks each message gets, and
// what the batch holds of the messages until they are written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture/hudson.h"
#include "run/importbase.h"

namespace qp::test {
namespace {

// What a message was given by add().
struct given {
    std::uint16_t num, start, blocks;
    std::uint32_t record;
    bool operator==(const given&) const = default;
};

// A dry run numbers each message as the run that writes does, its number,
// its blocks and its record, and holds none of them: what it previews does
// not stay in memory.  The run that writes holds each message's blocks
// once, until the batch is written, and the next batch goes on from there.
TEST(ImportBatch, DryRunNumbersAsTheRunDoesAndHoldsNoMessage) {
    base b;
    b.add(hdr().to("Ann").from("Sysop").subject("one"), std::string(300, 'a'));  // blocks 0 and 1
    b.add(hdr().board(2).to("All").from("Sysop").subject("two"), "two");         // block 2
    const std::vector<std::string> texts = {"short", std::string(600, 'm'), std::string(3 * 255, 'x'), ""};

    std::vector<given> byrun[2];
    for (const bool writes : {true, false}) {
        SCOPED_TRACE(writes ? "a run that writes" : "a dry run");
        tempdir dir;
        b.writeboard(dir.path());
        importbase base(os::hostsystem().disk);
        baseerror error;
        ASSERT_TRUE(writes ? base.open(dir.path(), error) && base.prepare(dir.path(), error) && base.lookagain(error)
                           : base.openread(dir.path(), error) && base.survey(dir.path(), error))
            << error.why.text;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const std::string& t = texts[i];
            if (writes && i == 2) {
                EXPECT_EQ(base.batchbytes(), (1 + 3) * blocksize);
                ASSERT_TRUE(base.lookagain(error) && base.commit(error)) << error.why.text;
                EXPECT_EQ(base.batchbytes(), 0u);
            }
            msghdrs h = hdr().to("Sysop").from("Bob").subject("reply").rec;
            const std::uint32_t record = base.nextrecord();
            os::failure why;
            ASSERT_TRUE(base.add(h, t, why)) << why.text;
            byrun[writes].push_back({h.msgnum.get(), h.startblock.get(), h.numblocks.get(), record});
        }
        EXPECT_EQ(base.batchbytes(), writes ? (3 + 0) * blocksize : 0u);
        EXPECT_TRUE(base.close(error)) << error.why.text;
    }
    const std::vector<given> want = {{3, 3, 1, 2}, {4, 4, 3, 3}, {5, 7, 3, 4}, {6, 10, 0, 5}};
    EXPECT_EQ(byrun[true], want);
    EXPECT_EQ(byrun[false], want);
}

}  // namespace
}  // namespace qp::test
