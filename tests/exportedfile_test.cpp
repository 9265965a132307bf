// What a netmail file that qpst writes holds: its header, control lines and
// text, byte for byte, one file for each message and its own number, the
// board's date with the offset of its zone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "exporter/msgid.h"
#include "fixture/hudson.h"
#include "ftn/ftndate.h"
#include "hudson/lpstring.h"
#include "hudson/messagebase.h"
#include "hudson/outgoing.h"
#include "platform/os.h"
#include "tests/support/board.h"
#include "tests/support/exportrun.h"
#include "tests/support/runprog.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

// Every exported message gets its own consecutive number and its own
// texts; passed-over records stay as they are; a second run exports nothing.
TEST(ExportedFile, FiftyMessagesThenNothing) {
    board bd;
    base b;
    std::vector<std::size_t> selected;
    std::vector<std::string> texts;
    for (int i = 1; i <= 50; ++i) {
        // Messages 10, 20, 30, 40 and 50 get a board 2 record put before them, and messages 5, 15,
        // 25, 35 and 45 a finished one, so a message's record number runs ahead of i.
        if (i % 10 == 0) b.add(hdr().board(2).to("Echo @1:2/3").from("Echo").subject("passed over"), "echo");
        if (i % 10 == 5) b.add(hdr().attr(0x49).to("Old @1:2/3").from("Old").subject("done before"), "old");
        // Length and letter both change with i, so a text written to the wrong file shows: message
        // 1 starts with 13 times b, message 26 with 338 times a.
        std::string text = std::string(static_cast<std::size_t>(i * 13), static_cast<char>('a' + i % 26)) + "\r" +
                           nth(i, "end of message") + "\r";  // 1 to 3 blocks
        texts.push_back(text);
        // The number add() returns is kept because it can't be worked out from i alone: message 4
        // is record 3, but message 5 is record 5. Net and node stay at or below 250, which lets
        // the checks below compare single bytes.
        selected.push_back(b.add(hdr()
                                     .to(nth(i, "Name") + " @2:" + std::to_string(200 + i) + "/" + std::to_string(i))
                                     .from(nth(i, "Sender"))
                                     .subject(nth(i, "Subject"))
                                     .date("12-24-26")
                                     .time("10:" + std::to_string(10 + i % 50)),
                                 text));
    }
    b.write(bd.mail);
    const std::string txtbefore = readfile(bd.txtpath());

    ran r = bd.qpst({origin}, {"TZ=UTC0"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::string expectout;
    // Files are numbered from 2 in record order, so message i is expected in file i + 1.
    for (int i = 1; i <= 50; ++i)
        expectout +=
            foundline(nth(i, "Name") + " @2:" + std::to_string(200 + i) + "/" + std::to_string(i), nth(i, "Sender")) +
            writtenline(static_cast<std::size_t>(i) + 1);
    EXPECT_EQ(afterorigin(r.out), expectout + "\nExported 50 messages: 2.msg to 51.msg\n");

    std::vector<std::string> names;
    for (int n = 2; n <= 51; ++n) names.push_back(std::to_string(n) + ".msg");
    // Sorted as strings, not by number: 10.msg comes before 2.msg. The comparison with netnames()
    // goes by position, so the order matters.
    std::sort(names.begin(), names.end());
    ASSERT_EQ(bd.netnames(), names);
    std::set<std::string> serials;
    for (int i = 1; i <= 50; ++i) {
        SCOPED_TRACE(i);
        netmail m = split(bd.netfile(std::to_string(i + 1) + ".msg"));
        // Going through c_str() ends each value at its first zero byte, so these checks read one
        // zero-terminated field each, at offsets 0, 36, 72 and 144.
        EXPECT_EQ(std::string(m.header.c_str()), nth(i, "Sender"));
        EXPECT_EQ(std::string(m.header.c_str() + 36), nth(i, "Name"));
        EXPECT_EQ(std::string(m.header.c_str() + 72), nth(i, "Subject"));
        EXPECT_EQ(std::string(m.header.c_str() + 144), "24 Dec 26  10:" + std::to_string(10 + i % 50) + ":00");
        EXPECT_EQ(static_cast<unsigned char>(m.header[166]), i);        // destNode
        // The cast is needed where char is signed: 250 would otherwise read as -6.
        EXPECT_EQ(static_cast<unsigned char>(m.header[174]), 200 + i);  // destNet
        EXPECT_EQ(m.intl, "\x01INTL 2:" + std::to_string(200 + i) + "/" + std::to_string(i) + " 3:4600/17\r");
        serials.insert(serialof(m.msgid));
        EXPECT_EQ(m.text, texts[static_cast<std::size_t>(i - 1)]);
    }
    // The set drops duplicates, so 50 entries mean that no two messages share a serial. One empty
    // serial would still count as an entry, hence the separate check for it.
    EXPECT_EQ(serials.size(), 50u);
    EXPECT_EQ(serials.count(""), 0u);

    std::string expecthdr = b.hdrfile();
    // One byte changes in each selected record. Comparing the whole file then also catches a
    // change to another field or to a record that was passed over.
    for (std::size_t rec : selected) expecthdr[rec * sizeof(msghdrs) + msgattroffset] = static_cast<char>(exported);
    EXPECT_EQ(bd.hdrfile(), expecthdr);
    EXPECT_EQ(readfile(bd.txtpath()), txtbefore);

    ran again = bd.qpst({origin}, {"TZ=UTC0"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(afterorigin(again.out), "\nNo new netmail\n");
    EXPECT_EQ(bd.netnames(), names);
    EXPECT_EQ(bd.hdrfile(), expecthdr);
}

// Overwrites as many bytes as v has, so s keeps its length as long as v fits before its end. A
// plain literal becomes a view that ends at its first zero byte; a value with zeros inside must
// come as a std::string with its length.
void put(std::string& s, std::size_t at, std::string_view v) { s.replace(at, v.size(), v); }

TEST(ExportedFile, OneFileByteForByte) {
    board bd;
    base b;
    // 255 characters fill the first block exactly, so the rest begins the second. The line feed,
    // the high byte and the control byte must come through unchanged.
    const std::string text = std::string(255, 'x') + "Second block\r\n\x8e\x01 as it stands";
    // The address and the trailing blanks must not reach the name field; point 5 is expected in
    // the TOPT line and not in INTL.
    b.add(hdr().to("Mail Desk @2:250/1.5  ").from("Bob Jones").subject("Link request").date("12-31-26").time("23:59"),
          text);
    b.write(bd.mail);
    ran r = bd.qpst({origin}, {"TZ=UTC0"});
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(bd.netnames(), std::vector<std::string>{"2.msg"});

    // Starting from zeros means that the padding behind each name and every field not set below is
    // also required to be zero.
    std::string head(190, '\0');
    put(head, 0, "Bob Jones");
    put(head, 36, "Mail Desk");
    put(head, 72, "Link request");
    put(head, 144, "31 Dec 26  23:59:00");
    // The explicit length 10 keeps the zero bytes in. Numbers are stored low byte first: f8 11 is
    // 0x11f8, which is 4600.
    put(head, 166, std::string("\x01\x00\x11\x00\x00\x00\xf8\x11\xfa\x00", 10));  // node 1, 17; cost; net 4600, 250
    put(head, 186, "\x01\x01");                                                   // Private; Local, of normal flavour
    std::string file = bd.netfile("2.msg");
    // Ends just before the serial, which differs from run to run. The 9 bytes skipped below are
    // its eight characters and the carriage return.
    std::string lines = "\x01INTL 2:250/1 3:4600/17\r\x01TOPT 5\r\x01MSGID: 3:4600/17@QPST-NET ";
    // The literal is split after \x01 because C is a hex digit: written together, the escape would
    // swallow it.
    std::string closing = "\x01PID: Quillpost 2.01\r\x01"
                          "CHRS: CP437 2\r\x01TZUTC: 0000\r";
    // An assertion, as the substr calls below rely on this size; substr throws when its start lies
    // beyond the end.
    ASSERT_EQ(file.size(), head.size() + lines.size() + 9 + closing.size() + text.size());
    EXPECT_EQ(file.substr(0, 190), head);
    EXPECT_EQ(file.substr(190, lines.size()), lines);
    EXPECT_EQ(file.substr(190 + lines.size() + 9, closing.size()), closing);
    EXPECT_NE(serialof(split(file).msgid), "");
    EXPECT_EQ(file.substr(file.size() - text.size()), text);  // the text, then nothing: no zero byte
    EXPECT_EQ(bd.hdrfile(), markedexported(b.hdrfile(), {0}));
}

// The date field carries the board's date and time in FTS-0001 form, the
// TZUTC line the offset of the zone at that date (its daylight saving time
// included); a date the board left unreadable gets the run's local time.
TEST(ExportedFile, DateAndZoneOffsetOfEachMessage) {
    struct zonecase {
        const char* what;
        std::string tz, postdate, posttime;
        const char* date;  // nullptr: the run's local time
        std::string tzutc;
        int offset = 0;  // of the zone, in minutes, for the run's local time
    };
    // In a POSIX TZ string the sign is reversed: CET-1 is one hour east of UTC and EST5 five hours
    // west. The M rules give the days on which summer time starts and ends.
    const std::string berlin = "TZ=CET-1CEST,M3.5.0,M10.5.0/3", newyork = "TZ=EST5EDT,M3.2.0,M11.1.0";
    const zonecase cases[] = {
        {"east in winter", berlin, "12-22-26", "14:05", "22 Dec 26  14:05:00", "0100"},
        {"east in summer", berlin, "07-01-26", "09:30", "01 Jul 26  09:30:00", "0200"},
        {"west in winter", newyork, "12-22-26", "14:05", "22 Dec 26  14:05:00", "-0500"},
        {"west in summer", newyork, "07-01-26", "09:30", "01 Jul 26  09:30:00", "-0400"},
        {"at UTC", "TZ=UTC0", "12-22-26", "14:05", "22 Dec 26  14:05:00", "0000"},
        {"half an hour west", "TZ=NST3:30", "01-15-95", "08:00", "15 Jan 95  08:00:00", "-0330"},
        {"an unreadable date, east", "TZ=XYZ-10", "13-45-26", "14:05", nullptr, "1000", 600},
        {"no date at all, at UTC", "TZ=UTC0", "", "", nullptr, "0000"},
    };
    for (const zonecase& c : cases) {
        SCOPED_TRACE(c.what);
        board bd;
        base b;
        b.add(hdr().to("Mail Desk @2:250/1").from("Bob").subject("s").date(c.postdate).time(c.posttime), "text");
        b.write(bd.mail);
        using namespace std::chrono;
        // The window from the clock the program reads.
        os::Clock& clock = os::hostsystem().clock;
        // Cut down to whole seconds like the date field, so a run that starts at 12.9 s still has
        // second 12 in its window.
        const sys_seconds before{duration_cast<seconds>(milliseconds(static_cast<std::int64_t>(clock.millis())))};
        ran r = bd.qpst({origin}, {c.tz});
        const sys_seconds after{duration_cast<seconds>(milliseconds(static_cast<std::int64_t>(clock.millis())))};
        ASSERT_EQ(r.status, 0) << r.out;
        netmail m = split(bd.netfile("2.msg"));
        EXPECT_EQ(m.closing, "\x01PID: Quillpost 2.01\r\x01"
                             "CHRS: CP437 2\r\x01TZUTC: " +
                                 c.tzutc + "\r");
        const std::string date(m.header.c_str() + 144);
        if (c.date) {
            EXPECT_EQ(date, c.date);
            continue;
        }
        // Any second of the run, in the zone's local time.
        std::set<std::string> during;
        // Both ends are included, and each second is formatted in full, so a run across midnight
        // also gets the right day on either side.
        for (auto t = before; t <= after; t += seconds(1)) {
            // Adding the offset before splitting off the day lets the date roll over: at 600
            // minutes, 20:30 UTC becomes 06:30 of the next day.
            const auto local = t + minutes(c.offset);
            const auto day = floor<days>(local);
            const year_month_day ymd(day);
            const hh_mm_ss hms(local - day);
            during.insert(fts1date({static_cast<int>(ymd.year()), static_cast<int>(unsigned(ymd.month())),
                                    static_cast<int>(unsigned(ymd.day())), static_cast<int>(hms.hours().count()),
                                    static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count())}));
        }
        EXPECT_TRUE(during.contains(date)) << date << " is not a time of the run, " << *during.begin();
    }
}

// The text copy: blocks as they stand, cut at a zero, ending with the text
// file, from wherever startblock points.
TEST(ExportedFile, TextBlocks) {
    struct textcase {
        const char* what;
        std::vector<std::string> blocks;  // the text file
        std::uint16_t start, count;
        std::string trailing;    // bytes after the blocks (a partial block)
        std::uint16_t farblock;  // 0, or where a sparse file puts "far text"
        std::string text;        // what the netmail file must hold
    };
    const textcase cases[] = {
        {"numblocks 0", {block("unused")}, 0, 0, "", 0, ""},
        {"a block of count 255 and one with a zero inside",
         {block(std::string(255, 'c')), block(std::string("abc\0def", 7)), block("next message")},
         0,
         2,
         "",
         0,
         std::string(255, 'c') + "abc"},
        {"a block with count 0", {block("hidden", 0), block("shown")}, 0, 2, "", 0, "shown"},
        {"starts in the middle of the file", {block("one"), block("two"), block("three")}, 1, 2, "", 0, "twothree"},
        {"text file ends early", {block("first"), block("second")}, 0, 5, std::string(100, 'p'), 0, "firstsecond"},
        {"startblock beyond the end of the text file", {block("only")}, 7, 1, "", 0, ""},
        {"startblock 65535 on a sparse text file", {block("near")}, 65535, 3, "", 65535, "far text"},
    };
    for (const textcase& c : cases) {
        SCOPED_TRACE(c.what);
        board bd;
        base b;
        for (const std::string& blk : c.blocks) b.addblock(blk);
        // The record gets the case's start and count as they are, even where they don't fit the
        // blocks added above.
        b.addraw(hdr().to("Mail Desk @2:250/1").from("Bob").subject("s").blocks(c.start, c.count));
        b.write(bd.mail);
        if (!c.trailing.empty()) std::ofstream(bd.txtpath(), std::ios::binary | std::ios::app) << c.trailing;
        if (c.farblock) {
            // The file is stretched to exactly farblock blocks, so the block appended next has
            // that number. With start 65535 and count 3, a 16-bit block number that wrapped to 0
            // would bring in "near" from the front of the file.
            fs::resize_file(bd.txtpath(), std::uintmax_t{c.farblock} * blocksize);  // a hole, not data
            std::ofstream(bd.txtpath(), std::ios::binary | std::ios::app) << block("far text");
        }
        // Read after the tail and the far block are in place, so the comparison at the end covers
        // them too.
        const std::string txtbefore = readfile(bd.txtpath());

        ran r = bd.qpst({origin}, {"TZ=UTC0"});
        ASSERT_EQ(r.status, 0) << r.out;
        ASSERT_EQ(bd.netnames(), std::vector<std::string>{"2.msg"});
        netmail m = split(bd.netfile("2.msg"));
        EXPECT_NE(serialof(m.msgid), "");
        EXPECT_EQ(m.text, c.text);
        // The record is marked even where the text came out empty or shorter than its count
        // promised.
        EXPECT_EQ(bd.hdrfile(), markedexported(b.hdrfile(), {0}));
        EXPECT_EQ(readfile(bd.txtpath()), txtbefore);
    }
}

}  // namespace
}  // namespace qp::test
