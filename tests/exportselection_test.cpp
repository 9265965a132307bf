// Which records of the message base qpst exports and how it reads them:
// netmail of board 1 with an address after the recipient's name, the
// others passed over as they are, records cut by the end of a chunk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture/hudson.h"
#include "hudson/lpstring.h"
#include "hudson/messagebase.h"
#include "hudson/outgoing.h"
#include "tests/support/board.h"
#include "tests/support/exportrun.h"
#include "tests/support/runprog.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

TEST(ExportSelection, MixOfRecords) {
    struct rec {
        hdr h;
        bool picked;
        std::string said = "";  // why it cannot go out, as the run says it
    };
    const rec recs[] = {
        {hdr().to("Sysop @1:2/3").from("One").attr(0x48), true},
        {hdr().to("Sysop @1:2/3").from("Two").board(2), false},
        {hdr().to("Sysop @1:2/3").from("Three").attr(0x81), false},
        {hdr().to("Mail Desk @2:250/1").from("Four").attr(0x80), true},
        // Meant as netmail but cannot go out as it is: said, not picked.
        {hdr().to("Sysop @ 1:2/3").from("Five"), false, "Blanks stand between the \"@\" and the address"},
        {hdr().to("Sysop", 5, "@1:2/3").from("Six"), false},
        {hdr().to("@1:2/3").from("Seven"), true},
        {hdr().to("Sysop").from("Eight @1:2/3").subject("@1"), false},
        {hdr().to("Sysop @\xB1").from("Nine"), false},
        {hdr().to("Sysop @1:2/3").from("Ten").attr(0x49), false},
        {hdr().to("Sysop @@1:2/3").from("Eleven"), false},
        {hdr().to("A. N. Other @21:1/101 (home)").from("Twelve"), true},
    };
    board b;
    base m;
    std::string want = screen() + origin3;
    std::vector<std::size_t> picked;
    for (const rec& r : recs) {
        std::size_t k = m.add(r.h, "text of " + fieldtext(r.h.rec.whofrom) + "\r");
        if (!r.said.empty())
            want += "\nNot sent: the message to " + fieldtext(r.h.rec.whoto) + " from " + fieldtext(r.h.rec.whofrom) +
                    "\n" + r.said +
                    "\nIt stays in the base as it is\nMend its recipient on the board (Name "
                    "@zone:net/node) and it goes out; until then no run says it again\n";
        if (!r.picked) continue;
        picked.push_back(k);
        want += foundline(fieldtext(r.h.rec.whoto), fieldtext(r.h.rec.whofrom)) + writtenline(picked.size() + 1);
    }
    b.put(m);
    const std::string before = b.hdrfile(), text = b.txtfile();

    ran r = b.qpst();
    EXPECT_EQ(r.out, want + "\nExported 4 messages: 2.msg to 5.msg\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    std::string after = before;
    for (std::size_t k : picked) after = markedexported(after, {k});
    EXPECT_EQ(b.hdrfile(), after);
    EXPECT_EQ(b.txtfile(), text);
    EXPECT_EQ(b.netnames().size(), picked.size());

    // A second run finds nothing left to export.
    r = b.qpst();
    EXPECT_EQ(r.out, screen() + origin3 + nothingnew);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(b.hdrfile(), after);
    EXPECT_EQ(b.netnames().size(), picked.size());
}

TEST(ExportSelection, RecipientNameAndAddress) {
    const std::pair<const char*, const char*> cases[] = {
        {"Mail Desk @2:250/1", "Mail Desk"},
        {"Mail Desk@2:250/1", "Mail Desk"},
        {"Mail Desk   @2:250/1", "Mail Desk"},
        {"@2:250/1", ""},
        {" @2:250/1", ""},
        {"Mail  Desk @2:250/1 (hub)", "Mail  Desk"},
    };
    for (const auto& [whoto, name] : cases) {
        SCOPED_TRACE(whoto);
        board b;
        base m;
        m.add(hdr().to(whoto).from("Sysop"), "text");
        b.put(m);
        ran r = b.qpst();
        EXPECT_EQ(r.out, screen() + origin3 + exportedone(whoto, "Sysop"));
        EXPECT_EQ(r.status, 0);
        const std::string msg = b.onlynetmail();
        EXPECT_EQ(field(msg, 36, 36), name);
        // destnode, originode, originet, destnet
        EXPECT_EQ(word(msg, 166), 1);
        EXPECT_EQ(word(msg, 168), 17);
        EXPECT_EQ(word(msg, 172), 4600);
        EXPECT_EQ(word(msg, 174), 250);
    }
}

// The header file is read a chunk at a time: records cut by the end of a
// chunk go out like any other, and each mark lands in its own record.
TEST(ExportSelection, RecordsAcrossChunkBoundaries) {
    const std::size_t perchunk = hdrscan::chunk / sizeof(msghdrs);
    // The records that a chunk's end cuts, and their neighbours.
    const std::size_t picked[] = {0, perchunk - 1, perchunk, perchunk + 1, 2 * perchunk, 2 * perchunk + 1};
    board bd;
    base b;
    std::string expectout, want;
    std::size_t count = 0;
    for (std::size_t i = 0; i <= picked[std::size(picked) - 1] + 1; ++i) {
        bool net = std::find(std::begin(picked), std::end(picked), i) != std::end(picked);
        b.add(hdr().to(nth(static_cast<int>(i), "To") + " @2:250/1").from("Bob").subject("s").board(net ? 1 : 2),
              nth(static_cast<int>(i), "text"));
        if (net) expectout += foundline(nth(static_cast<int>(i), "To") + " @2:250/1", "Bob") + writtenline(2 + count++);
    }
    b.write(bd.mail, "a trailing piece");
    want = b.hdrfile() + "a trailing piece";
    for (std::size_t r : picked) want[r * sizeof(msghdrs) + msgattroffset] = static_cast<char>(exported);
    ran r = bd.qpst({origin}, {"TZ=UTC0"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(afterorigin(r.out), expectout + "\nExported 6 messages: 2.msg to 7.msg\n");
    EXPECT_EQ(bd.hdrfile(), want);
    for (std::size_t n = 0; n < std::size(picked); ++n)
        EXPECT_EQ(split(bd.netfile(std::to_string(n + 2) + ".msg")).text, nth(static_cast<int>(picked[n]), "text"));
}

}  // namespace
}  // namespace qp::test
