// The programs in a real terminal, as a sysop sees them: the box lined up in
// bright white on blue whatever the window's width, and everything after it
// in the terminal's own colours.
#include <gtest/gtest.h>

#include "fixture/hudson.h"
#include "tests/support/runprog.h"
#include "tests/support/tmux.h"

namespace qp::test {
namespace {

// Runs the two programs in tmux windows of two sizes and compares the screen cell by cell,
// characters and colours both. The helpers at the top build the expected box rows as strings, and
// expectbox holds them against the captured cells. One test reads the exporter's screen after it
// has ended. The other answers the configuration program's questions as they appear, then runs the
// exporter on what was set up.
std::string join(const screenrow& row) {
    std::string s;
    for (const cell& c : row) s += c.ch;
    return s;
}

// Takes a string, not a char, because a line-drawing character is several bytes in UTF-8. A count
// of zero or less gives an empty string.
std::string repeat(const std::string& s, int n) {
    std::string r;
    while (n-- > 0) r += s;
    return r;
}

// Fills the 78 columns between the sides; an odd blank goes to the right, so a 23-letter title
// gets 27 before it and 28 after. The length is counted in bytes, so the title must be plain ASCII
// and no longer than 78, or the negative padding turns into a huge size.
std::string centredrow(const std::string& title) {
    int left = (78 - static_cast<int>(title.size())) / 2;
    int right = 78 - static_cast<int>(title.size()) - left;
    return "│" + std::string(static_cast<std::size_t>(left), ' ') + title +
           std::string(static_cast<std::size_t>(right), ' ') + "│";
}

// Checks the seven rows of the box and that nothing after it is coloured.
void expectbox(const std::vector<screenrow>& screen, const std::string& title) {
    ASSERT_GE(screen.size(), 8u);
    const std::string expected[7] = {"┌" + repeat("─", 78) + "┐",
                                     centredrow(title),
                                     centredrow(""),
                                     centredrow("Netmail Utility for Tidewell"),
                                     centredrow(""),
                                     "",
                                     "└" + repeat("─", 78) + "┘"};
    for (std::size_t r = 0; r < 7; ++r) {
        SCOPED_TRACE("row " + std::to_string(r + 1));
        // Exactly 80 cells, in the 132-column window too: the blue must not run on to the window's
        // edge.
        ASSERT_EQ(screen[r].size(), 80u) << join(screen[r]);
        // The sixth row's text is not compared, hence its empty entry above; its width, sides and
        // colours still are.
        if (r != 5) {
            EXPECT_EQ(join(screen[r]), expected[r]);
        }
        EXPECT_EQ(screen[r].front().ch, r == 0 ? "┌" : r == 6 ? "└" : "│");
        EXPECT_EQ(screen[r].back().ch, r == 0 ? "┐" : r == 6 ? "┘" : "│");
        for (const cell& c : screen[r]) {
            EXPECT_EQ(c.fg, 97) << "bright white";
            EXPECT_EQ(c.bg, 44) << "blue";
        }
    }
    EXPECT_TRUE(screen[7].empty()) << join(screen[7]);
    for (std::size_t r = 7; r < screen.size(); ++r)
        for (const cell& c : screen[r]) {
            // A blank shows no foreground, so only visible characters are checked for the default
            // colours, 39 and 49.
            if (c.ch == " ") continue;
            EXPECT_EQ(c.fg, 39) << "row " << r + 1 << ": " << join(screen[r]);
            EXPECT_EQ(c.bg, 49) << "row " << r + 1 << ": " << join(screen[r]);
        }
}

struct windowsize {
    int cols, rows;
};
// The box fills the first width exactly and leaves 52 columns free in the second.
const windowsize sizes[] = {{80, 25}, {132, 43}};

class Terminal : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp keeps the test's body from running.
        if (!tmuxwindow::available()) GTEST_SKIP() << "tmux is not installed: the programs are not tried in a terminal";
    }
};

TEST_F(Terminal, ExporterScreen) {
    for (const windowsize& size : sizes) {
        SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows));
        tempdir dir;
        writeconfig(dir.path(), "", "");
        base b;
        b.add(hdr().to("Mail Desk @2:250/1").from("Sysop").subject("Hello"), "Hi\r");
        b.write(dir.path());
        tmuxwindow w("LC_ALL=C.UTF-8 " + qpstexe() + " 3:4600/17", dir.path(), size.cols, size.rows);
        ASSERT_TRUE(w.waitexit()) << "qpst did not end";
        std::vector<screenrow> screen = w.cells();
        expectbox(screen, "Quillpost Version 2.01");
        std::vector<std::string> text = w.text();
        // Guards the fixed indexes below, the last of which is 14.
        ASSERT_GE(text.size(), 15u);
        EXPECT_EQ(text[8], "Using 3:4600/17 as the origin for message base 1");
        EXPECT_EQ(text[9], "");
        EXPECT_EQ(text[10], "Found a message to Mail Desk @2:250/1 from Sysop");
        EXPECT_EQ(text[11], "Written as 2.msg");
        EXPECT_EQ(text[12], "");
        EXPECT_EQ(text[13], "Exported 1 message: 2.msg");
        EXPECT_EQ(text[14], "[exit 0]");
    }
}

TEST_F(Terminal, ConfigurationScreenAndDialogue) {
    for (const windowsize& size : sizes) {
        SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows));
        tempdir dir;
        // The closing slash is part of each typed answer, and the file name is appended straight
        // to it at the end.
        std::string netmail = dir / "netmail/", mail = dir / "mail/";
        ASSERT_EQ(std::system(("mkdir -p " + netmail + " " + mail).c_str()), 0);
        base b;
        b.add(hdr().to("Ann Smith @3:4600/20").from("Bob Jones").subject("Meeting"), "See you there.\r");
        b.write(mail);

        tmuxwindow w("LC_ALL=C.UTF-8 " + qpstcfgexe(), dir.path(), size.cols, size.rows);
        // Each answer is typed only once its question is on the screen.
        ASSERT_TRUE(w.waitfor("Include trailing")) << "the first question did not appear";
        // Checked while the program still waits, so the first question's colours are covered as
        // well.
        expectbox(w.cells(), "Quillpost Configuration Version 2.01");
        w.type(netmail);
        ASSERT_TRUE(w.waitfor("your mail Directory")) << "the second question did not appear";
        w.type(mail);
        ASSERT_TRUE(w.waitexit()) << "qpstcfg did not end";

        // Only the address is passed: the directories must come from what the configuration
        // program left in this directory.
        ran r = runprog(qpstexe(), {"3:4600/17"}, dir.path());
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("Found a message to Ann Smith @3:4600/20 from Bob Jones"), std::string::npos) << r.out;
        EXPECT_TRUE(exists(netmail + "2.msg"));
    }
}

}  // namespace
}  // namespace qp::test
