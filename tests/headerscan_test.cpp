// The message base operations on their own: length-prefixed fields, the
// choice of records to export, and reading and marking the files.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "fixture/hudson.h"
#include "hudson/lpstring.h"
#include "hudson/messagebase.h"
#include "hudson/outgoing.h"
#include "tests/support/fakes.h"

namespace qp {
namespace {

using test::hdr;

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

TEST(LengthPrefixedField, TextEndsAtItsCountItsCapacityOrAZero) {
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    struct fieldcase {
        const char* what;
        std::string text;
        int count;
        std::string tail;
        std::string want;
    };
    const fieldcase cases[] = {
        {"count above the capacity stops at the capacity", letters, 200, "", letters.substr(0, 35)},
        {"count 255", letters, 255, "", letters.substr(0, 35)},
        {"the full capacity", letters.substr(0, 35), 35, "", letters.substr(0, 35)},
        {"a zero byte ends the text", std::string("ab\0defghij", 10), 10, "", "ab"},
        {"count 0", "", 0, "Sysop", ""},
        {"the bytes behind the count are not text", "Sysop", 5, "@1:2/3", "Sysop"},
    };
    for (const fieldcase& c : cases) {
        msghdrs rec = hdr().to(c.text, c.count, c.tail).rec;
        // Whatever follows the field in the record must not leak in.
        test::setlp(rec.whofrom, "XYZ", 'Q');
        EXPECT_EQ(fieldtext(rec.whoto), c.want) << c.what;
    }

    // The small fields and a text block have capacities of their own.
    msghdrs rec{};
    test::setlp(rec.posttime, "12:345678", 9);
    test::setlp(rec.postdate, "01-02-0345", 255);
    EXPECT_EQ(fieldtext(rec.posttime), "12:34");
    EXPECT_EQ(fieldtext(rec.postdate), "01-02-03");
    std::string blk = test::block(repeat('x', 255), 200);
    EXPECT_EQ(fieldtext(reinterpret_cast<const std::uint8_t*>(blk.data()), 255), repeat('x', 200));
    blk = test::block(repeat('y', 255), 255);
    EXPECT_EQ(fieldtext(reinterpret_cast<const std::uint8_t*>(blk.data()), 255), repeat('y', 255));
}

TEST(NetmailToExport, WhichRecordsGoOut) {
    struct selcase {
        const char* what;
        hdr h;
        bool picked;
        std::string whoto;   // when picked
        std::size_t atsign;  // when picked
    };
    // The byte right after a 35-character recipient text ending in "@" is
    // the count byte of whofrom: here a digit.
    hdr atend = hdr().to(repeat('n', 34) + "@").from(repeat('1', 0x31));
    ASSERT_EQ(atend.rec.whofrom[0], '1');
    const selcase cases[] = {
        {"msgattr 0x00", hdr().to("Sysop @1:2/3").attr(0x00), true, "Sysop @1:2/3", 6},
        {"msgattr 0x48", hdr().to("Sysop @1:2/3").attr(0x48), true, "Sysop @1:2/3", 6},
        {"msgattr 0x80", hdr().to("Sysop @1:2/3").attr(0x80), true, "Sysop @1:2/3", 6},
        {"msgattr 0x01", hdr().to("Sysop @1:2/3").attr(0x01), false, "", 0},
        {"msgattr 0x49", hdr().to("Sysop @1:2/3").attr(0x49), false, "", 0},
        {"msgattr 0x81", hdr().to("Sysop @1:2/3").attr(0x81), false, "", 0},
        {"netmail that came in: 0x04", hdr().to("Sysop @1:2/3").attr(0x04), false, "", 0},
        {"netmail that came in, private: 0x0C", hdr().to("Sysop @1:2/3").attr(0x0C), false, "", 0},
        {"netmail written here: 0x44", hdr().to("Sysop @1:2/3").attr(0x44), true, "Sysop @1:2/3", 6},
        {"local without the netmail bit: 0x40", hdr().to("Sysop @1:2/3").attr(0x40), true, "Sysop @1:2/3", 6},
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
        std::string whoto = "unset";
        std::size_t atsign = 99;
        EXPECT_EQ(isnetmailtoexport(c.h.rec, whoto, atsign), c.picked) << c.what;
        if (c.picked) {
            EXPECT_EQ(whoto, c.whoto) << c.what;
            EXPECT_EQ(atsign, c.atsign) << c.what;
        }
    }
}

// A file of the message base, open for reading and writing.
struct openfile {
    test::tempdir dir;
    std::string path;
    std::unique_ptr<os::Stream> s;

    explicit openfile(std::string_view bytes) : path(dir / "f") {
        test::writefile(path, bytes);
        os::failure why;
        s = os::hostsystem().disk.openupdate(path, why);
        if (!s) throw std::runtime_error("cannot open " + path + ": " + why.text);
    }
};

bool samerecord(const msghdrs& a, const msghdrs& b) { return test::bytes(a) == test::bytes(b); }

// Chunk sizes for the scan: one record, a chunk that ends one record in and
// a little, one that ends near a record's end, and the size a run uses.
const std::size_t chunksizes[] = {sizeof(msghdrs), 200, 2 * sizeof(msghdrs) + 186, 1000, hdrscan::chunk};

// Records come whole and in order whatever the chunk size, each with its
// offset; a trailing piece shorter than a record is none.
TEST(HeaderScan, ReadsEveryRecordAcrossChunks) {
    std::vector<msghdrs> recs;
    std::string file;
    for (int i = 0; i < 700; ++i) {  // past the second boundary of the largest chunk
        recs.push_back(hdr().to("R" + std::to_string(i) + " @1:2/3").board(static_cast<std::uint8_t>(i % 3)).rec);
        file += test::bytes(recs.back());
    }
    // The trailing 100 bytes are the front of a record that would be picked.
    const std::string piece = test::bytes(hdr().to("D @1:2/3").rec).substr(0, 100);
    for (std::size_t chunk : chunksizes) {
        SCOPED_TRACE("chunk of " + std::to_string(chunk));
        openfile f(file + piece);
        hdrscan scan(*f.s, chunk);
        for (std::size_t i = 0; i < recs.size(); ++i) {
            const msghdrs* rec = scan.next();
            ASSERT_TRUE(rec) << i;
            ASSERT_TRUE(samerecord(*rec, recs[i])) << i;
            ASSERT_EQ(scan.offset(), static_cast<std::int64_t>(i * sizeof(msghdrs)));
        }
        EXPECT_FALSE(scan.next());
        EXPECT_FALSE(scan.next());
        EXPECT_FALSE(scan.failed());
    }
    openfile empty("");
    hdrscan scan(*empty.s);
    EXPECT_FALSE(scan.next());
    EXPECT_FALSE(scan.failed());
}

// Marks written while the scan reads on: each lands in byte 24 of its own
// record, also where that record was cut by the end of a chunk, and nothing
// else of the file changes; the scan reads every record once.
TEST(HeaderScan, MarksLandInTheirOwnRecords) {
    std::string before;
    for (int i = 0; i < 40; ++i)
        before += test::bytes(hdr().to("R" + std::to_string(i) + " @1:2/3").attr(i % 4 == 1 ? 0x86 : 0x80).rec);
    before += "tail";
    for (std::size_t chunk : chunksizes) {
        SCOPED_TRACE("chunk of " + std::to_string(chunk));
        openfile f(before);
        hdrscan scan(*f.s, chunk);
        std::string want = before;
        int seen = 0;
        for (std::size_t at = 0; const msghdrs* rec = scan.next(); at += sizeof(msghdrs)) {
            ++seen;
            msghdrs msghdr = *rec;
            if (msghdr.msgattr != 0x86) continue;
            ASSERT_TRUE(markexported(*f.s, scan.offset(), msghdr));
            EXPECT_EQ(msghdr.msgattr, 0x49);
            want[at + msgattroffset] = '\x49';
        }
        EXPECT_EQ(seen, 40);
        f.s->close();
        EXPECT_EQ(test::readfile(f.path), want);
    }
}

// A stream whose reads fail from the given one on, having delivered only
// part of the bytes asked for, as a disk error part-way through a read does.
class failingreads final : public os::Stream {
  public:
    failingreads(os::Stream& real, int goodreads) : real_(real), left_(goodreads) {}
    std::size_t read(void* b, std::size_t n) override {
        if (left_-- > 0) return real_.read(b, n);
        failed_ = true;
        return real_.read(b, n / 2);
    }
    bool readerror() const override { return failed_; }
    std::size_t readat(std::int64_t o, void* b, std::size_t n) override { return real_.readat(o, b, n); }
    bool write(const void* b, std::size_t n) override { return real_.write(b, n); }
    bool writeat(std::int64_t o, const void* b, std::size_t n) override { return real_.writeat(o, b, n); }
    bool seek(std::int64_t o) override { return real_.seek(o); }
    bool sync() override { return real_.sync(); }
    std::int64_t size() override { return real_.size(); }
    bool truncate(std::int64_t length) override { return real_.truncate(length); }
    bool close() override { return real_.close(); }
    os::failure error() const override { return failed_ ? os::failureof(os::fault::other) : real_.error(); }

  private:
    os::Stream& real_;
    int left_;
    bool failed_ = false;
};

// A read error ends the scan and says so; the records that arrived whole
// before it come, and their marks still land at their own offsets.
TEST(HeaderScan, ReadErrorEndsTheScan) {
    std::string before;
    for (int i = 0; i < 10; ++i) before += test::bytes(hdr().to("R" + std::to_string(i) + " @1:2/3").rec);
    openfile f(before);
    failingreads s(*f.s, 1);
    hdrscan scan(s, 1000);  // 5 records and 65 bytes, then half a chunk: 2 more and a piece
    std::string want = before;
    int seen = 0;
    for (std::size_t at = 0; const msghdrs* rec = scan.next(); at += sizeof(msghdrs)) {
        ++seen;
        msghdrs msghdr = *rec;
        ASSERT_TRUE(markexported(s, scan.offset(), msghdr));
        want[at + msgattroffset] = '\x49';
    }
    EXPECT_EQ(seen, 7);
    EXPECT_TRUE(scan.failed());
    EXPECT_EQ(scan.error().text, os::failureof(os::fault::other).text);
    EXPECT_FALSE(scan.next());
    f.s->close();
    EXPECT_EQ(test::readfile(f.path), want);
}

msghdrs textat(std::uint16_t startblock, std::uint16_t numblocks) {
    msghdrs h{};
    h.startblock.set(startblock);
    h.numblocks.set(numblocks);
    return h;
}

TEST(MessageText, ReadFromItsFirstBlockWhereverTheStreamStands) {
    const std::pair<std::uint16_t, std::int32_t> cases[] = {{0, 0}, {300, 76800}, {65535, 16776960}};
    for (const auto& [startblock, offset] : cases) {
        SCOPED_TRACE(startblock);
        // A sparse file: zeros up to the block, then the block.
        openfile f("");
        std::filesystem::resize_file(f.path, static_cast<std::uintmax_t>(offset));
        {
            os::failure why;
            auto w = os::hostsystem().disk.openupdate(f.path, why);
            ASSERT_TRUE(w);
            ASSERT_TRUE(w->seek(offset));
            ASSERT_TRUE(w->write(test::block("block " + std::to_string(startblock))));
        }
        ASSERT_TRUE(f.s->seek(5));  // the text is read from its block, not from here
        std::string text;
        ASSERT_TRUE(readtext(*f.s, textat(startblock, 1), text));
        EXPECT_EQ(text, "block " + std::to_string(startblock));
    }
}

TEST(MessageText, EndsAtItsLastBlockOrTheEndOfTheFile) {
    openfile f(test::block("one") + test::block(repeat('t', 255), 200) + test::block("", 0) + test::block("four") +
               test::block("short").substr(0, 255));
    std::string text;
    // A piece shorter than a block is not a block.
    ASSERT_TRUE(readtext(*f.s, textat(0, 5), text));
    EXPECT_EQ(text, "one" + repeat('t', 200) + "four");
    ASSERT_TRUE(readtext(*f.s, textat(1, 2), text));
    EXPECT_EQ(text, repeat('t', 200));

    // A message from block 8 of a file of 10 blocks has blocks 8 and 9 only;
    // one of 600 blocks is read whole, across the pieces it is read in.
    std::string ten, many, want;
    for (int b = 0; b < 10; ++b) ten += test::block("b" + std::to_string(b));
    for (int b = 0; b < 600; ++b) {
        many += test::block("n" + std::to_string(b));
        want += "n" + std::to_string(b);
    }
    openfile g(ten), m(many);
    ASSERT_TRUE(readtext(*g.s, textat(8, 5), text));
    EXPECT_EQ(text, "b8b9");
    ASSERT_TRUE(readtext(*m.s, textat(0, 600), text));
    EXPECT_EQ(text, want);
    ASSERT_TRUE(readtext(*m.s, textat(599, 0), text));
    EXPECT_EQ(text, "");
}

// A stream that cannot move: a text or a scan that cannot reach its place
// reads nothing from wherever the stream stands, and says it failed.
class fixedstream final : public test::relaystream {
  public:
    using relaystream::relaystream;
    bool seek(std::int64_t) override { return false; }
    os::failure error() const override { return {os::fault::other, "cannot seek"}; }
};

TEST(BaseReads, AFailedSeekFailsTheTextAndTheScan) {
    std::string two = test::block("b0") + test::block("b1");
    openfile f(two + two);
    fixedstream s(std::move(f.s));
    std::string text;
    EXPECT_FALSE(readtext(s, textat(1, 1), text));
    hdrscan scan(s, hdrscan::chunk, 1);
    EXPECT_EQ(scan.next(), nullptr);
    EXPECT_TRUE(scan.failed());
    EXPECT_EQ(scan.error().text, "cannot seek");
}

}  // namespace
}  // namespace qp
