// The start-up box and the texts shown on the screen.
#include <gtest/gtest.h>

#include "ftn/cp437.h"
#include "frame/screen.h"
#include "exporter/qpst.h"
#include "tests/support/fakes.h"

namespace qp {
namespace {

// The expected box is put together from these helpers and not from the code under test, so a wrong
// width or frame byte in screenrows shows up as a difference.
std::string blanks(std::size_t n) { return std::string(n, ' '); }

// The box in CP437 bytes, written out here piece by piece.
std::array<std::string, 7> cp437box(const std::string& row2, const std::string& row6) {
    // 78 columns between two corners make the 80 of a row; the fixed title fills them as 25 + 28 +
    // 25.
    const std::string edge(78, '\xC4');
    const std::string empty = "\xB3" + blanks(78) + "\xB3";
    return {"\xDA" + edge + "\xBF",
            row2,
            empty,
            "\xB3" + blanks(25) + "Netmail Utility for Tidewell" + blanks(25) + "\xB3",
            empty,
            row6,
            "\xC0" + edge + "\xD9"};
}

// The same box in UTF-8.
std::string utf8row(const std::string& cp437) {
    std::string s;
    for (char c : cp437) {
        // The cast is needed where char is signed: 0xDA would be negative there and match no case.
        switch (static_cast<unsigned char>(c)) {
        case 0xDA: s += "┌"; break;
        case 0xBF: s += "┐"; break;
        case 0xC0: s += "└"; break;
        case 0xD9: s += "┘"; break;
        case 0xC4: s += "─"; break;
        case 0xB3: s += "│"; break;
        // Copying is right only for ASCII, which reads the same in CP437 and UTF-8.
        default: s += c;
        }
    }
    return s;
}

TEST(Screen, RowsAreTheBoxInCp437) {
    const std::array<std::string, 7> qpst = screenrows(qpsttitle);
    const std::array<std::string, 7> cfg = screenrows("Quillpost Configuration Version 2.01");
    // In CP437 one byte is one column, so the size is the width on the screen.
    for (std::size_t r = 0; r < 7; ++r) {
        EXPECT_EQ(qpst[r].size(), 80u) << "row " << r + 1;
        EXPECT_EQ(cfg[r].size(), 80u) << "row " << r + 1;
    }

    // The slogan is ours to choose; it is centred like the titles.
    const std::string& row6 = qpst[5];
    ASSERT_EQ(row6.size(), 80u);
    // The searches start inside the frame bytes at 0 and 79. A blank row would give first = 79,
    // which the next check stops before len is worked out.
    std::size_t first = row6.find_first_not_of(' ', 1), last = row6.find_last_not_of(' ', 78);
    ASSERT_TRUE(first >= 1 && first < 79) << row6;
    const std::size_t len = last - first + 1;
    EXPECT_EQ(first - 1, (78 - len) / 2) << row6;
    EXPECT_EQ(cfg[5], row6);
    // utf8row passes these bytes through unchanged, so the slogan must be plain ASCII.
    for (char c : row6.substr(first, len)) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << row6;

    // row6 comes from screenrows itself, so for that row the checks above count, not this
    // comparison. The titles fill 78 as 28 + 22 + 28 and 21 + 36 + 21.
    const std::array<std::string, 7> wantqpst =
        cp437box("\xB3" + blanks(28) + "Quillpost Version 2.01" + blanks(28) + "\xB3", row6);
    const std::array<std::string, 7> wantcfg =
        cp437box("\xB3" + blanks(21) + "Quillpost Configuration Version 2.01" + blanks(21) + "\xB3", row6);
    for (std::size_t r = 0; r < 7; ++r) {
        EXPECT_EQ(qpst[r], wantqpst[r]) << "row " << r + 1;
        EXPECT_EQ(cfg[r], wantcfg[r]) << "row " << r + 1;
    }
    // An odd length puts the extra blank on the right.
    EXPECT_EQ(screenrows("odd")[1], "\xB3" + blanks(37) + "odd" + blanks(38) + "\xB3");
}

TEST(Screen, BoxDrawnClearedAndColouredOnlyOnAScreen) {
    const std::array<std::string, 7> rows = screenrows(qpsttitle);
    struct drawcase {
        bool isscreen, isutf8;
    };
    for (const drawcase c :
         {drawcase{true, true}, drawcase{true, false}, drawcase{false, true}, drawcase{false, false}}) {
        SCOPED_TRACE(std::string(c.isscreen ? "screen" : "pipe") + (c.isutf8 ? ", UTF-8" : ", CP437"));
        test::fakeconsole con;
        con.isscreen = c.isscreen;
        con.isutf8 = c.isutf8;
        drawscreen(con, qpsttitle);
        // The fake console records clearing and colours as marks in the text, so one comparison
        // covers their order too, and that a pipe gets neither.
        std::string want = c.isscreen ? "<clear>" : "";
        for (const std::string& row : rows) {
            const std::string shown = c.isutf8 ? utf8row(row) : row;
            // The colour is set anew for each row and put back before its newline.
            want += c.isscreen ? "<15/1>" + shown + "<plain>\n" : shown + "\n";
        }
        EXPECT_EQ(con.shown, want);
        EXPECT_GE(con.flushes, 1) << "the box must reach the screen before anything waits";
    }
}

TEST(Screen, TextShownInUtf8OrCp437WithoutControlBytes) {
    struct showcase {
        std::string text;
        std::string utf8, raw;
    };
    // Without UTF-8, bytes 0x80 to 0x9F become "?" though CP437 has letters there, as terminals
    // may take them for controls: 0x9B can open a sequence just as escape and "[" do. From 0xA0 up
    // they pass unchanged. Tab and newline are replaced too, one "?" for each byte.
    const showcase cases[] = {
        {"J\x81rgen", "Jürgen", "J?rgen"},
        {"Bj\x94rn \x8E\x99\x9A", "Björn ÄÖÜ", "Bj?rn ???"},
        {"\x80\xB3\xDB\xE1\xFF", "Ç│█ß\u00A0", "?\xB3\xDB\xE1\xFF"},
        {"\x9B"
         "2J\x9D"
         "0;x\x9C",
         "¢2J¥0;x£", "?2J?0;x?"},
        {std::string("a\0b", 3), "a?b", "a?b"},
        {"\x01\x07\t\n\r\x1b[31m\x1f", "??????[31m?", "??????[31m?"},
        {"del\x7F", "del?", "del?"},
        {" ~!@09", " ~!@09", " ~!@09"},
        {"", "", ""},
    };
    for (const showcase& c : cases) {
        EXPECT_EQ(showtext(c.text, true), c.utf8) << c.text;
        EXPECT_EQ(showtext(c.text, false), c.raw) << c.text;
    }
}

}  // namespace
}  // namespace qp
