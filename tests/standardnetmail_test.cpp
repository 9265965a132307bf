// Netmail kept the standard Hudson way, in a board that qpst.areas names
// with a netmail line: the netmail and unsent bits, a plain recipient, the
// destination in the header or in the INTL and TOPT lines the board wrote
// at the head of the text.  qpst sends it and marks it Sent, keeping it as
// its writer's copy (or deletes it where it asks to be killed once sent);
// qpstin brings netmail into the netmail board of the address it came to;
// a reply that comes in is linked to the sent copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "hudson/lpstring.h"
#include "hudson/messagebase.h"
#include "ftn/netmsg.h"
#include "exporter/boardflags.h"
#include "exporter/qpst.h"
#include "fixture/hudson.h"
#include "fixture/storedmsg.h"
#include "importer/qpstin.h"
#include "tests/support/board.h"
#include "tests/support/inprocess.h"
#include "tests/support/readerview.h"

namespace qp::test {
namespace {

constexpr std::uint8_t written = attrlocal | attrnetmail | attrunsentnetmail | attrprivate;  // as the board writes it

// A message the board wrote on a netmail board, with its destination in
// the header and the control lines it put at the head of its text.
hdr standard(std::uint8_t board, std::uint8_t destzone, std::uint16_t destnet, std::uint16_t destnode,
             std::uint8_t netattr = 0) {
    hdr h = hdr().board(board).attr(written).to("Bob Hill").from("Ann Shore").subject("Routing");
    h.rec.destzone = destzone;
    h.rec.destnet.set(destnet);
    h.rec.destnode.set(destnode);
    h.rec.origzone = 3;
    h.rec.originet.set(4600);
    h.rec.originode.set(17);
    h.rec.netattr = netattr;
    h.date("12-22-26").time("14:05");
    return h;
}

// How often a control line of key stands in the text.
int times(const std::string& text, std::string_view key) {
    int n = 0;
    for (std::size_t at = text.find("\x01" + std::string(key)); at != std::string::npos;
         at = text.find("\x01" + std::string(key), at + 1))
        ++n;
    return n;
}

struct outcase {
    const char* what;
    std::vector<std::string> args;  // the address and --aka options
    std::string areas;              // qpst.areas
    hdr h;
    std::string head;                 // the control lines that open the text
    std::string intl;                 // the INTL line the file carries, once
    std::uint16_t destnet, destnode;  // of the file's header
    std::string topt, fmpt;           // the file's TOPT and FMPT lines, once; "" for none
    std::uint16_t word;               // bits the attribute word has
    bool killed;                      // asked to be killed once sent
    std::string msgid = "";           // the file's one MSGID, where not one of qpst's
};

TEST(StandardNetmail, GoesOutAndIsMarkedAsTheBoardMarksIt) {
    const std::vector<std::string> main = {"3:4600/17"};
    const outcase cases[] = {
        {"the destination in the header, our zone", main, "netmail 5\n", standard(5, 3, 4600, 20), "",
         "3:4600/20 3:4600/17", 4600, 20, "", "", nmprivate | nmlocal, false},
        {"zone 0 in the header is the board's zone", main, "netmail 5\n", standard(5, 0, 4600, 20), "",
         "3:4600/20 3:4600/17", 4600, 20, "", "", nmprivate | nmlocal, false},
        {"another zone", main, "netmail 5\n", standard(5, 2, 250, 5), "", "2:250/5 3:4600/17", 250, 5, "", "",
         nmprivate, false},
        {"a point by the TOPT line in the text", main, "netmail 5\n", standard(5, 2, 250, 5), "\x01TOPT 3\r",
         "2:250/5 3:4600/17", 250, 5, "3", "", nmprivate, false},
        {"INTL and TOPT in the text, a zone the header cannot carry, the board's aka",
         {"--aka", "21:1/100", "3:4600/17"},
         "netmail 5\naka 5 21:1/100\n",
         standard(5, 0, 5, 7),
         "\x01INTL 300:5/7 21:1/100\r\x01TOPT 4\r",
         "300:5/7 21:1/100",
         5,
         7,
         "4",
         "",
         nmprivate,
         false},
        {"a board that is a point, its FMPT in the text",
         {"3:4600/17.9"},
         "netmail 5\n",
         standard(5, 2, 250, 5),
         "\x01FMPT 9\r",
         "2:250/5 3:4600/17",
         250,
         5,
         "",
         "9",
         nmprivate,
         false},
        {"crash, kill-when-sent, receipt, audit and a file attach", main, "netmail 5\n",
         standard(5, 2, 250, 5, netcrash | netkillsent | netreceiptrequest | netauditrequest | netfileattached), "",
         "2:250/5 3:4600/17", 250, 5, "", "", nmcrash | nmkillsent | nmreturnreceiptrequest | nmauditrequest, true},
        {"held for pickup with --hold",
         {"--hold", "3:4600/17"},
         "netmail 5\n",
         standard(5, 2, 250, 5),
         "",
         "2:250/5 3:4600/17",
         250,
         5,
         "",
         "",
         nmprivate | nmhold,
         false},
        {"board 1 switched to the standard way", main, "netmail 1\n", standard(1, 2, 250, 5), "", "2:250/5 3:4600/17",
         250, 5, "", "", nmprivate, false},
        {"the board's own MSGID and REPLY in the text", main, "netmail 5\n", standard(5, 2, 250, 5),
         "\x01MSGID: 3:4600/17 1a2b3c4d\r\x01REPLY: 2:250/5 00000007\r", "2:250/5 3:4600/17", 250, 5, "", "", nmprivate,
         false, "3:4600/17 1a2b3c4d"},
    };
    for (const outcase& c : cases) {
        SCOPED_TRACE(c.what);
        board b;
        b.ranas(c.args.back());
        writefile(b.dir / "qpst.areas", c.areas);
        base bs;
        bs.add(hdr().board(4).to("All").from("Sysop").subject("kept"), "kept");
        bs.add(c.h, c.head + "Hello Bob,\rthe route is fixed.\r");
        b.putboard(bs);
        const boardfiles before = b.files();
        // A dry run names the file and changes nothing.
        const std::string was = b.snapshot();
        std::vector<std::string> dry = c.args;
        dry.insert(dry.begin(), "-n");
        inprocess preview;
        ASSERT_EQ(preview.run(qpst, b.dir.path(), dry), exitok) << preview.con.shown;
        EXPECT_NE(preview.con.shown.find("Would be written as 2.msg"), std::string::npos) << preview.con.shown;
        EXPECT_EQ(b.snapshot(), was);
        EXPECT_TRUE(b.netnames().empty());
        inprocess run;
        ASSERT_EQ(run.run(qpst, b.dir.path(), c.args), exitok) << run.con.shown;
        storedmsg m;
        ASSERT_TRUE(readstored(b.onlynetmail(), m));
        EXPECT_EQ(m.to, "Bob Hill");
        EXPECT_EQ(m.header.destnet.get(), c.destnet);
        EXPECT_EQ(m.header.destnode.get(), c.destnode);
        EXPECT_EQ(times(m.text, intlkeyword), 1) << m.text;
        EXPECT_EQ(controlline(m.text, intlkeyword).value_or(""), c.intl);
        EXPECT_EQ(times(m.text, toptkeyword), c.topt.empty() ? 0 : 1);
        EXPECT_EQ(controlline(m.text, toptkeyword).value_or(""), c.topt);
        EXPECT_EQ(times(m.text, fmptkeyword), c.fmpt.empty() ? 0 : 1);
        EXPECT_EQ(controlline(m.text, fmptkeyword).value_or(""), c.fmpt);
        EXPECT_EQ(times(m.text, msgidkeyword), 1);
        const std::string id = controlline(m.text, msgidkeyword).value_or("");
        if (c.msgid.empty())
            EXPECT_NE(id.find("@QPST-NET "), std::string::npos) << id;
        else
            EXPECT_EQ(id, c.msgid);
        EXPECT_EQ(times(m.text, replykeyword), times(c.head, replykeyword));
        EXPECT_TRUE(m.text.ends_with("Hello Bob,\rthe route is fixed.\r"));
        EXPECT_EQ(attrword(m.header) & c.word, c.word);
        EXPECT_EQ(attrword(m.header) & nmfileattached, 0);
        // Routed, unless held for pickup or crash.
        const bool held = std::find(c.args.begin(), c.args.end(), "--hold") != c.args.end();
        EXPECT_EQ((attrword(m.header) & nmhold) != 0, held && !(c.word & nmcrash));

        // Marked as the board marks it: the unsent bit cleared, Sent set,
        // nothing else of the header changed; deleted, index and counts
        // too, where it asked to be killed once sent.
        const boardfiles f = b.files();
        ASSERT_EQ(f.hdrs.size(), 2u);
        msghdrs want = before.hdrs[1];
        want.msgattr = static_cast<std::uint8_t>((want.msgattr & ~attrunsentnetmail) | (c.killed ? attrdeleted : 0));
        want.netattr = static_cast<std::uint8_t>(want.netattr | netsent);
        EXPECT_EQ(bytes(f.hdrs[1]), bytes(want));
        EXPECT_EQ(f.info.boardmsgs[c.h.rec.board - 1].get(), c.killed ? 0 : 1);
        EXPECT_EQ(f.idx[1].msgnum.get(), c.killed ? deletedidx : 2);
        EXPECT_EQ(readerfaults(f) + inconsistency(f), "");

        // Sent once: the run after has nothing to send.
        inprocess again;
        EXPECT_EQ(again.run(qpst, b.dir.path(), c.args), exitok) << again.con.shown;
        EXPECT_NE(again.con.shown.find("No new netmail"), std::string::npos) << again.con.shown;
        EXPECT_EQ(b.netnames().size(), 1u);
    }
}

// What is not sent: said where it is the sysop's to mend, and the record
// left as it is.
TEST(StandardNetmail, WhatStaysOnTheBoard) {
    hdr sent = standard(5, 2, 250, 5, netsent);
    sent.rec.msgattr = attrlocal | attrnetmail | attrprivate;
    hdr camein = standard(5, 3, 4600, 17);
    camein.rec.msgattr = attrnetmail;
    const struct {
        const char* what;
        std::string areas;
        hdr h;
        std::string head;
        int status;
        std::string said;  // a part of what qpst -v says
    } cases[] = {
        {"no destination anywhere", "netmail 5\n", standard(5, 0, 0, 0), "", exitfailed,
         "Not sent: the message in board 5 to Bob Hill from Ann Shore\nIt has no destination"},
        {"an INTL line that names no address", "netmail 5\n", standard(5, 2, 250, 5), "\x01INTL here there\r",
         exitfailed, "Its INTL line \"here there\" names no address"},
        {"sent already", "netmail 5\n", sent, "", exitok, "not waiting to go out"},
        {"came in from the network", "netmail 5\n", camein, "", exitok, "came in from the network"},
        {"a board without its netmail line", "", standard(5, 2, 250, 5), "", exitok,
         "standard netmail: add `netmail 5` to qpst.areas to send it"},
        {"board 1 without its netmail line", "netmail 5\n", standard(1, 2, 250, 5), "", exitok,
         "standard netmail: add `netmail 1` to qpst.areas to send it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        board b;
        writefile(b.dir / "qpst.areas", c.areas);
        base bs;
        bs.add(c.h, c.head + "Hello\r");
        b.putboard(bs);
        const std::string was = b.snapshot();
        inprocess run;
        EXPECT_EQ(run.run(qpst, b.dir.path(), {"-v", "3:4600/17"}), c.status) << run.con.shown;
        EXPECT_NE(run.con.shown.find(c.said), std::string::npos) << run.con.shown;
        EXPECT_EQ(b.snapshot(), was);
        EXPECT_TRUE(b.netnames().empty());
        if (c.status == exitok) continue;
        // Said once: the next run passes it over quietly, while it stays as
        // it is.
        inprocess again;
        EXPECT_EQ(again.run(qpst, b.dir.path(), {"3:4600/17"}), exitok) << again.con.shown;
        EXPECT_EQ(again.con.shown.find("Not sent"), std::string::npos) << again.con.shown;
        EXPECT_EQ(b.snapshot(), was);
    }
}

// Netmail that comes in goes into the first netmail board of the address
// it came to: the netmail bit, the sender in the orig fields, ours in the
// dest fields; without netmail lines into board 1.
TEST(StandardNetmail, ComesIntoTheNetmailBoardOfItsAddress) {
    const std::vector<std::string> args = {"--aka", "21:1/100", "3:4600/17"};
    const struct {
        const char* what;
        std::string areas;
        std::uint8_t ours, theirs;  // boards of mail to 3:4600/17 and to 21:1/100
        const char* closing;
    } cases[] = {
        {"no netmail line", "", 1, 1, "Imported 2 messages into board 1"},
        {"one netmail board", "netmail 5\n", 5, 5, "Imported 2 messages into board 5"},
        {"a board for each address", "netmail 5\nnetmail 6\naka 6 21:1/100\n", 5, 6,
         "Imported 2 messages into boards 5 and 6"},
        {"the aka's board listed first", "netmail 6\naka 6 21:1/100\nnetmail 5\n", 5, 6, "into boards 5 and 6"},
        {"the main address named by its aka line", "netmail 6\naka 6 21:1/100\nnetmail 5\naka 5 3:4600/17\n", 5, 6,
         "into boards 5 and 6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        board b;
        writefile(b.dir / "qpst.areas", c.areas);
        b.putboard(base());
        storedfile ours;
        ours.subject = "to the main address";
        b.putnetmail("2.msg", ours);
        storedfile theirs;
        theirs.subject = "to the aka";
        theirs.destnet = 1;
        theirs.destnode = 100;
        theirs.orignet = 1;
        theirs.orignode = 5;
        theirs.controllines = "\x01INTL 21:1/100 21:1/5\r\x01MSGID: 21:1/5 12345678\r";
        b.putnetmail("3.msg", theirs);
        inprocess run;
        ASSERT_EQ(run.run(qpstin, b.dir.path(), args), exitok) << run.con.shown;
        EXPECT_NE(run.con.shown.find(c.closing), std::string::npos) << run.con.shown;
        const boardfiles f = b.files();
        ASSERT_EQ(f.hdrs.size(), 2u);
        EXPECT_EQ(readerfaults(f) + inconsistency(f), "");
        const struct {
            const msghdrs& h;
            std::uint8_t board;
            netaddr orig, dest;
        } got[] = {{f.hdrs[0], c.ours, {2, 250, 1, 0}, {3, 4600, 17, 0}},
                   {f.hdrs[1], c.theirs, {21, 1, 5, 0}, {21, 1, 100, 0}}};
        for (const auto& g : got) {
            SCOPED_TRACE(fieldtext(g.h.subject));
            EXPECT_EQ(g.h.board, g.board);
            EXPECT_EQ(g.h.msgattr, attrnetmail | attrprivate);
            EXPECT_EQ(g.h.origzone, g.orig.zone);
            EXPECT_EQ(g.h.originet.get(), g.orig.net);
            EXPECT_EQ(g.h.originode.get(), g.orig.node);
            EXPECT_EQ(g.h.destzone, g.dest.zone);
            EXPECT_EQ(g.h.destnet.get(), g.dest.net);
            EXPECT_EQ(g.h.destnode.get(), g.dest.node);
            EXPECT_EQ(fieldtext(g.h.whoto), "Sysop One");
        }
    }
}

// A reply from the network to netmail the board sent the standard way is
// linked to the sent copy; an answer written on the board to mail that came
// in names that mail's MSGID in its REPLY line.
TEST(StandardNetmail, RepliesAreLinkedToTheSentCopy) {
    board b;
    writefile(b.dir / "qpst.areas", "netmail 5\n");
    base bs;
    bs.add(standard(5, 2, 250, 1), "Hello Bob,\rthe route is fixed.\r");
    b.putboard(bs);
    inprocess out;
    ASSERT_EQ(out.run(qpst, b.dir.path(), {"3:4600/17"}), exitok) << out.con.shown;
    storedmsg sentfile;
    ASSERT_TRUE(readstored(b.onlynetmail(), sentfile));
    const std::string id = controlline(sentfile.text, msgidkeyword).value_or("<no MSGID>");
    for (const std::string& name : b.netnames()) std::filesystem::remove(b.netpath(name));

    // The tosser brings the answer, and qpstin takes it into board 5.
    storedfile reply;
    reply.subject = "Re: Routing";
    reply.controllines = "\x01INTL 3:4600/17 2:250/1\r\x01MSGID: 2:250/1 6a3f0c21\r\x01REPLY: " + id + "\r";
    b.putnetmail("2.msg", reply);
    inprocess in;
    ASSERT_EQ(in.run(qpstin, b.dir.path(), {"3:4600/17"}), exitok) << in.con.shown;
    boardfiles f = b.files();
    ASSERT_EQ(f.hdrs.size(), 2u);
    EXPECT_EQ(f.hdrs[1].board, 5);
    EXPECT_EQ(f.hdrs[1].prevreply.get(), f.hdrs[0].msgnum.get());
    EXPECT_EQ(f.hdrs[0].nextreply.get(), f.hdrs[1].msgnum.get());
    EXPECT_EQ(replythread(f, f.hdrs[0].msgnum.get()),
              (std::vector<std::uint16_t>{f.hdrs[0].msgnum.get(), f.hdrs[1].msgnum.get()}));

    // The sysop answers it on the board; the answer names the reply's MSGID.
    for (const std::string& name : b.netnames()) std::filesystem::remove(b.netpath(name));
    hdr answer = standard(5, 2, 250, 1);
    answer.subject("Re: Re: Routing");
    answer.rec.prevreply.set(f.hdrs[1].msgnum.get());
    std::string hdrbytes = readfile(b.hdrpath());
    std::string txtbytes = readfile(b.txtpath());
    const std::string text = "Thanks.\r";
    answer.rec.msgnum.set(static_cast<std::uint16_t>(f.hdrs[1].msgnum.get() + 1));
    answer.rec.startblock.set(static_cast<std::uint16_t>(txtbytes.size() / blocksize));
    answer.rec.numblocks.set(1);
    writefile(b.hdrpath(), hdrbytes + bytes(answer.rec));
    writefile(b.txtpath(), txtbytes + block(text));
    inprocess again;
    ASSERT_EQ(again.run(qpst, b.dir.path(), {"3:4600/17"}), exitok) << again.con.shown;
    storedmsg answered;
    ASSERT_TRUE(readstored(b.onlynetmail(), answered));
    EXPECT_EQ(controlline(answered.text, replykeyword).value_or("<no REPLY>"), "2:250/1 6a3f0c21");
}

}  // namespace
}  // namespace qp::test
