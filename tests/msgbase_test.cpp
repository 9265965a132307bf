// The message base operations on their own: length-prefixed fields, the
// choice of records to export, and reading and marking the files.
#include <gtest/gtest.h>

#include <filesystem>

#include "exporter/msgbase.h"
#include "tests/fixture/hudson.h"

namespace qp {
namespace {

using test::hdr;

// Checks the message base functions on records and blocks built in memory, then on streams over
// temporary files. The first two tests need no file: they decode fields whose count byte may
// disagree with the text, and decide which records are exported. The later tests share one
// pattern: build the bytes, open them through openfile, and follow the stream position, which is
// the state the functions pass to each other. Reading moves it on by one record or block, textpos
// sets it from the start of the file, and flagrec needs the record to have just been read.
std::string repeat(char c, std::size_t n) { return std::string(n, c); }

TEST(Msgbase, PtocBounds) {
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // The count is given apart from the text, so that the count byte can claim more or less than
    // the text holds; tail is what lies behind the counted bytes.
    struct ptoccase {
        const char* what;
        std::string text;
        int count;
        std::string tail;
        std::string want;
    };
    const ptoccase cases[] = {
        {"count above the capacity stops at the capacity", letters, 200, "", letters.substr(0, 35)},
        {"count 255", letters, 255, "", letters.substr(0, 35)},
        {"the full capacity", letters.substr(0, 35), 35, "", letters.substr(0, 35)},
        {"a zero byte ends the text", std::string("ab\0defghij", 10), 10, "", "ab"},
        {"count 0", "", 0, "Sysop", ""},
        {"the bytes behind the count are not text", "Sysop", 5, "@1:2/3", "Sysop"},
    };
    for (const ptoccase& c : cases) {
        msghdrs rec = hdr().to(c.text, c.count, c.tail).rec;
        // Whatever follows the field in the record must not leak in.
        test::setlp(rec.whofrom, "XYZ", 'Q');
        // The count byte of whofrom is the letter Q, so with count 200 a read even one byte past
        // the 35 of whoto would show up in the result.
        EXPECT_EQ(ptoc(rec.whoto), c.want) << c.what;
    }

    // The small fields and a text block have capacities of their own.
    msghdrs rec{};
    // Each count exceeds its field: 9 against the 5 characters of posttime, 255 against the 8 of
    // postdate. The capacity must come from the field, not from a common limit.
    test::setlp(rec.posttime, "12:345678", 9);
    test::setlp(rec.postdate, "01-02-0345", 255);
    EXPECT_EQ(ptoc(rec.posttime), "12:34");
    EXPECT_EQ(ptoc(rec.postdate), "01-02-03");
    // A block is a count byte and room for 255 characters. All 255 are filled here but the count
    // says 200, so the count has to end the text; the next block uses the full 255.
    std::string blk = test::block(repeat('x', 255), 200);
    EXPECT_EQ(ptoc(reinterpret_cast<const std::uint8_t*>(blk.data()), 255), repeat('x', 200));
    blk = test::block(repeat('y', 255), 255);
    EXPECT_EQ(ptoc(reinterpret_cast<const std::uint8_t*>(blk.data()), 255), repeat('y', 255));
}

TEST(Msgbase, Selection) {
    // whotos is the index of the "@" within whoto, counted from 0: in "Sysop @1:2/3" it is 6.
    struct selcase {
        const char* what;
        hdr h;
        bool picked;
        std::string whoto;   // when picked
        std::size_t whotos;  // when picked
    };
    // The byte right after a 35-character recipient text ending in "@" is
    // the count byte of whofrom: here a digit.
    hdr atend = hdr().to(repeat('n', 34) + "@").from(repeat('1', 0x31));
    // 49 characters are passed so that the count byte becomes 0x31, the character '1'. Were the
    // count limited to 35, no digit would follow the "@" and the case below would prove nothing.
    ASSERT_EQ(atend.rec.whofrom[0], '1');
    // Bit 0x01 of msgattr alone rules a record out: 0x48 and 0x80 pass, 0x49 and 0x81 do not. The
    // byte 0xB1 is '1' with the high bit set, and '/' and ':' are the neighbours of '0' and '9',
    // so only the ten ASCII digits may follow the "@". With count 200, 30 letters and " @1:2/3"
    // make 37 characters; the cut at 35 leaves "@1:2", still picked, with the "@" at 31.
    const selcase cases[] = {
        {"msgattr 0x00", hdr().to("Sysop @1:2/3").attr(0x00), true, "Sysop @1:2/3", 6},
        {"msgattr 0x48", hdr().to("Sysop @1:2/3").attr(0x48), true, "Sysop @1:2/3", 6},
        {"msgattr 0x80", hdr().to("Sysop @1:2/3").attr(0x80), true, "Sysop @1:2/3", 6},
        {"msgattr 0x01", hdr().to("Sysop @1:2/3").attr(0x01), false, "", 0},
        {"msgattr 0x49", hdr().to("Sysop @1:2/3").attr(0x49), false, "", 0},
        {"msgattr 0x81", hdr().to("Sysop @1:2/3").attr(0x81), false, "", 0},
        {"board 2", hdr().to("Sysop @1:2/3").board(2), false, "", 0},
        {"@ at the start", hdr().to("@1:2/3"), true, "@1:2/3", 0},
        {"no @", hdr().to("Sysop 1:2/3"), false, "", 0},
        {"blank after @", hdr().to("Sysop @ 1:2/3"), false, "", 0},
        {"nothing after @", hdr().to("Sysop @"), false, "", 0},
        {"@ after @", hdr().to("Sysop @@1:2/3"), false, "", 0},
        {"only the first @ counts", hdr().to("Sysop @x @1:2/3"), false, "", 0},
        {"byte 0xB1 after @", hdr().to("Sysop @\xB1:2/3"), false, "", 0},
        {"byte 0x80 after @", hdr().to("Sysop @\x80"), false, "", 0},
        {"address only behind the count", hdr().to("Sysop", 5, "@1:2/3"), false, "", 0},
        {"address only behind count 0", hdr().to("", 0, "Sysop @1:2/3"), false, "", 0},
        {"digit behind a text ending in @", hdr().to("Sysop @", 7, "1:2/3"), false, "", 0},
        {"digit behind the capacity", atend, false, "", 0},
        {"address after a zero byte", hdr().to(std::string("Sysop\0@1:2/3", 12)), false, "", 0},
        {"@ as the count byte", hdr().to("1:2/3", '@'), false, "", 0},
        {"@ only in whofrom and subject", hdr().to("Sysop").from("@1").subject("@1"), false, "", 0},
        {"count above the capacity", hdr().to(repeat('n', 30) + " @1:2/3", 200), true, repeat('n', 30) + " @1:2", 31},
        {"whole capacity", hdr().to(repeat('n', 28) + "@1:2/34"), true, repeat('n', 28) + "@1:2/34", 28},
        {"digit 9", hdr().to("A@9"), true, "A@9", 1},
        {"'/' after @", hdr().to("A@/1"), false, "", 0},
        {"':' after @", hdr().to("A@:1"), false, "", 0},
    };
    for (const selcase& c : cases) {
        // No case expects these values, so a picked record whose outputs were left unset fails the
        // comparison.
        std::string whoto = "unset";
        std::size_t whotos = 99;
        EXPECT_EQ(selected(c.h.rec, whoto, whotos), c.picked) << c.what;
        if (c.picked) {
            EXPECT_EQ(whoto, c.whoto) << c.what;
            EXPECT_EQ(whotos, c.whotos) << c.what;
        }
    }
}

// A file of the message base, open for reading and writing.
struct openfile {
    // The order of the members matters: path is built from dir, and s, declared last, is destroyed
    // first, before the directory object.
    test::tempdir dir;
    std::string path;
    std::unique_ptr<os::Stream> s;

    explicit openfile(std::string_view bytes) : path(dir / "f") {
        test::writefile(path, bytes);
        std::string why;
        s = os::hostsystem().disk.openupdate(path, why);
        // GoogleTest's ASSERT macros cannot be used in a constructor, so a failed open throws,
        // which ends the test as failed.
        if (!s) throw std::runtime_error("cannot open " + path + ": " + why);
    }
};

bool samerecord(const msghdrs& a, const msghdrs& b) { return test::bytes(a) == test::bytes(b); }

TEST(Msgbase, ReadhdrIgnoresATrailingPiece) {
    const msghdrs recs[3] = {hdr().to("A @1:2/3").rec, hdr().to("B @1:2/3").board(2).rec, hdr().to("C @1:2/3").rec};
    // The trailing 100 bytes are the front of a record that would be picked.
    std::string piece = test::bytes(hdr().to("D @1:2/3").rec).substr(0, 100);
    openfile f(test::bytes(recs[0]) + test::bytes(recs[1]) + test::bytes(recs[2]) + piece);
    msghdrs msghdr{};
    for (const msghdrs& want : recs) {
        ASSERT_TRUE(readhdr(*f.s, msghdr));
        EXPECT_TRUE(samerecord(msghdr, want));
    }
    EXPECT_FALSE(readhdr(*f.s, msghdr));
    // The second call finds the leftover bytes no more acceptable than the first: failure at the
    // end is lasting.
    EXPECT_FALSE(readhdr(*f.s, msghdr));

    openfile empty("");
    EXPECT_FALSE(readhdr(*empty.s, msghdr));
}

TEST(Msgbase, TextposReachesEveryBlock) {
    // The offset is startblock times 256. It must be computed in more than 16 bits: 300 * 256 is
    // 76800, which would wrap to 11264.
    const std::pair<std::uint16_t, std::int32_t> cases[] = {{0, 0}, {300, 76800}, {65535, 16776960}};
    for (const auto& [startblock, offset] : cases) {
        SCOPED_TRACE(startblock);
        // A sparse file: zeros up to the block, then the block.
        openfile f("");
        std::filesystem::resize_file(f.path, static_cast<std::uintmax_t>(offset));
        {
            std::string why;
            auto w = os::hostsystem().disk.openupdate(f.path, why);
            ASSERT_TRUE(w);
            ASSERT_TRUE(w->seek(offset));
            ASSERT_TRUE(w->write(test::block("block " + std::to_string(startblock))));
        }
        ASSERT_TRUE(f.s->seek(5));  // textpos moves absolutely, not from here
        EXPECT_EQ(textpos(*f.s, startblock), offset);
        std::string text;
        ASSERT_TRUE(readblock(*f.s, text));
        EXPECT_EQ(text, "block " + std::to_string(startblock));
    }
}

TEST(Msgbase, ReadblockStopsAtAShortBlock) {
    // The last block lacks only its final byte. Its count and all of "short" are present, yet it
    // must be refused. The block with count 0 is a success with empty text, which callers must
    // tell apart from the end.
    openfile f(test::block("one") + test::block(repeat('t', 255), 200) + test::block("", 0) + test::block("four") +
               test::block("short").substr(0, 255));
    textpos(*f.s, 0);
    std::string text;
    const std::string want[] = {"one", repeat('t', 200), "", "four"};
    for (const std::string& w : want) {
        ASSERT_TRUE(readblock(*f.s, text));
        EXPECT_EQ(text, w);
    }
    EXPECT_FALSE(readblock(*f.s, text));

    // A message from block 8 of a file of 10 blocks has blocks 8 and 9 only.
    std::string ten;
    for (int b = 0; b < 10; ++b) ten += test::block("b" + std::to_string(b));
    openfile g(ten);
    textpos(*g.s, 8);
    std::string got;
    // The limit of 5 is more than the two blocks left, so it is the failed read that has to end
    // the loop.
    for (int n = 0; n < 5 && readblock(*g.s, text); ++n) got += text;
    EXPECT_EQ(got, "b8b9");
}

TEST(Msgbase, FlagrecMarksOneByteAndMovesOn) {
    // The middle record starts at 0x86, which shares no bit with 0x49, so the test shows that the
    // old attribute bits are replaced, not merged.
    const msghdrs recs[3] = {hdr().to("A @1:2/3").attr(0x80).rec, hdr().to("B @1:2/3").attr(0x86).rec,
                             hdr().to("C @1:2/3").attr(0x80).rec};
    const std::string before = test::bytes(recs[0]) + test::bytes(recs[1]) + test::bytes(recs[2]);
    openfile f(before);
    msghdrs msghdr{};
    ASSERT_TRUE(readhdr(*f.s, msghdr));
    ASSERT_TRUE(readhdr(*f.s, msghdr));
    EXPECT_TRUE(flagrec(*f.s, msghdr));
    EXPECT_EQ(msghdr.msgattr, 0x49);
    // The stream now stands at the third record.
    ASSERT_TRUE(readhdr(*f.s, msghdr));
    EXPECT_TRUE(samerecord(msghdr, recs[2]));
    EXPECT_FALSE(readhdr(*f.s, msghdr));
    // The stream is closed before the file is read back by its path, so that nothing written is
    // still held in it.
    f.s->close();

    std::string after = test::readfile(f.path);
    ASSERT_EQ(after.size(), before.size());
    std::string want = before;
    // A Hudson header record is 187 bytes with msgattr at offset 24, so the second record's
    // attribute is byte 187 + 24 = 211. Comparing the whole file shows that no other byte changed.
    want[211] = '\x49';
    EXPECT_EQ(after, want);
}

}  // namespace
}  // namespace qp
