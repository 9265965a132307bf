// Line ends of incoming mail: a text that ends its lines with a bare LF or
// with CR LF comes into the board with each line ended by a CR alone, its
// control lines read as such, however its text falls into the board's
// blocks or the reads of its file; netmail and echomail alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/exitstatus.h"
#include "importer/qpstin.h"
#include "fixture/hudson.h"
#include "fixture/storedmsg.h"
#include "tests/support/board.h"
#include "tests/support/inprocess.h"

namespace qp::test {
namespace {

const std::string intl = "\x01INTL 3:4600/17 2:250/1";

struct endcase {
    const char* what;
    std::string controllines, body;  // as the file holds them
    std::string text;                // as the board is to hold them
};

TEST(LineEnds, IncomingTextEndsItsLinesWithCr) {
    const std::string x252(252, 'x'), x254(254, 'x');
    // The file is read 64 KiB at a time: the text's byte 65345 is the last of
    // the first read, after the 190 bytes of the header.
    const std::string firstread(65345, 'r');
    const endcase cases[] = {
        {"bare LF", intl + "\n\x01MSGID: 2:250/1 1\n", "Hello\nthere\n",
         intl + "\r\x01MSGID: 2:250/1 1\rHello\rthere\r"},
        {"CR LF", intl + "\r\n\x01MSGID: 2:250/1 1\r\n", "Hello\r\nthere\r\n",
         intl + "\r\x01MSGID: 2:250/1 1\rHello\rthere\r"},
        {"CR alone kept, LF CR is two line ends", intl + "\r", "a\r\rb\n\rc\r\n\nd", intl + "\ra\r\rb\r\rc\r\rd"},
        {"a pair across the end of a text block", "", x254 + "\r\ny\r\n", x254 + "\ry\r"},
        {"a text that fits one block once its pairs are one", "", x252 + "\r\ny\r\n", x252 + "\ry\r"},
        {"a pair across two reads of the file", "", firstread + "\r\nend\r\n", firstread + "\rend\r"},
    };
    for (const endcase& c : cases) {
        SCOPED_TRACE(c.what);
        board bd{base()};
        storedfile m;
        m.controllines = c.controllines;
        m.body = c.body;
        bd.putnetmail("2.msg", m);
        inprocess p;
        ASSERT_EQ(p.run(qpstin, bd.dir.path(), {"3:4600/17"}), exitok) << p.con.shown;
        const boardfiles f = bd.files();
        EXPECT_EQ(inconsistency(f), "");
        ASSERT_EQ(f.hdrs.size(), 1u);
        EXPECT_EQ(f.text(f.hdrs[0]), c.text);
        EXPECT_EQ(f.hdrs[0].numblocks.get(), (c.text.size() + 254) / 255);
    }
}

// The control lines are read once their line ends are the board's: an INTL
// line after a line ended by LF is one, and where it names another node
// the message stays out, whatever its header says.
TEST(LineEnds, ControlLinesEndedByLfAreRead) {
    board bd{base()};
    storedfile elsewhere;  // its header is addressed to us
    elsewhere.controllines = "\x01MSGID: 2:250/1 2\n\x01INTL 3:4600/99 2:250/1\n";
    bd.putnetmail("2.msg", elsewhere);
    const std::string before = bd.netfile("2.msg");
    inprocess p;
    ASSERT_EQ(p.run(qpstin, bd.dir.path(), {"3:4600/17"}), exitok) << p.con.shown;
    EXPECT_TRUE(bd.files().hdrs.empty());
    EXPECT_EQ(bd.netfile("2.msg"), before);
}

// An echo post as a tosser of another system writes it, every line ended by
// LF: its text, SEEN-BY and PATH end with CR on the board, and its origin
// line still gives the sender's address.  Several files of one batch each
// come in so.
TEST(LineEnds, EchoPostsOfABatch) {
    board bd{base()};
    const std::string area = bd.dir / "tide";
    std::filesystem::create_directory(area);
    writefile(bd.dir / "qpst.areas", "origin Tidewell BBS\n2 " + area + "/\n");
    std::vector<std::string> texts;
    for (int i = 0; i < 3; ++i) {
        storedfile post;
        post.to = "All";
        post.attr = 0x0008;
        post.destnet = post.destnode = 0;
        post.orignet = 999;
        post.controllines = "\x01MSGID: 2:250/1 5eed000" + std::to_string(i) + "\n";
        post.body = "Post " + std::to_string(i) +
                    "\n--- Far 1.0\n * Origin: The Far Side (2:250/1)\nSEEN-BY: 250/1 4600/17\n\x01PATH: 250/1\n";
        writefile(area + "/" + std::to_string(i + 2) + ".msg", post.bytes());
        texts.push_back("\x01MSGID: 2:250/1 5eed000" + std::to_string(i) + "\rPost " + std::to_string(i) +
                        "\r--- Far 1.0\r * Origin: The Far Side (2:250/1)\rSEEN-BY: 250/1 4600/17\r\x01PATH: 250/1\r");
    }
    inprocess p;
    ASSERT_EQ(p.run(qpstin, bd.dir.path(), {"3:4600/17"}), exitok) << p.con.shown;
    const boardfiles f = bd.files();
    EXPECT_EQ(inconsistency(f), "");
    ASSERT_EQ(f.hdrs.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(f.hdrs[i].board, 2);
        EXPECT_EQ(f.text(f.hdrs[i]), texts[i]);
        EXPECT_EQ(f.hdrs[i].originet.get(), 250) << "from the origin line";
    }
}

}  // namespace
}  // namespace qp::test
