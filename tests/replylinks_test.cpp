// Reply links through the real programs: a message that comes in with a
// REPLY line is linked both ways to the live message of its board whose
// MSGID it names (mail that came in, or a post of the board that qpst sent
// out), and to nothing else; threads that arrive in one run link too; a run
// killed at any moment and run again leaves every link set once; and
// qpst.ids, where qpst keeps its posts' MSGIDs, follows the board's packer
// and is made anew when it is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "hudson/lpstring.h"
#include "hudson/messagebase.h"
#include "ftn/netmsg.h"
#include "ownfiles/ownposts.h"
#include "exporter/qpst.h"
#include "importer/qpstin.h"
#include "run/replylinks.h"
#include "fixture/hudson.h"
#include "fixture/storedmsg.h"
#include "tests/support/inprocess.h"
#include "tests/support/killdisk.h"
#include "tests/support/killprog.h"
#include "tests/support/msgtext.h"
#include "tests/support/packer.h"
#include "tests/support/readerview.h"
#include "tests/support/runprog.h"
#include "tests/support/watchdisk.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

const std::string us = "3:4600/17";

// A board whose netmail comes into board 1 from net/, and whose echo areas
// are board 2 in tide/ and board 3 in harbour/.
struct linkboard {
    tempdir t;
    std::string mail = t / "mail", net = t / "net", tide = t / "tide", harbour = t / "harbour";
    linkboard() {
        for (const std::string& d : {mail, net, tide, harbour}) fs::create_directory(d);
        writeconfig(t.path(), net + "/", mail + "/");
        writefile(t / "qpst.areas", "origin Tidewell BBS\n2 " + tide + "\n3 " + harbour + "\n");
    }
    ran run(const std::string& exe) const { return runprog(exe, {us}, t.path(), "", {"TZ=UTC0"}); }
    boardfiles files() const { return readboard(mail); }
    std::string ids() const { return exists(t / postsname) ? readfile(t / postsname) : "<none>"; }
};

std::string msgidline(const std::string& id) { return "\x01MSGID: " + id + "\r"; }

// The base the link cases start from: one message of each kind a REPLY may
// name.  The comments give the message numbers.
base startbase() {
    base b;
    b.add(hdr().attr(0x04).to("Sysop One").from("Bob Uplink").subject("Routing"),  // 1
          msgidline("2:250/1 00000001") + "Routing is fixed.\r");
    b.add(hdr().board(2).to("All").from("Bob Uplink").subject("Tides"),  // 2
          msgidline("2:250/1 00000002") + "High tide at six.\r");
    b.add(hdr().board(2).attr(0x60).to("All").from("Sysop One").subject("Tide tables").date("12-22-26").time("14:05"),
          "The tables are up.\r");  // 3: the board's own, waiting to go out
    b.add(hdr().board(2).attr(0x01).to("All").from("Bob Uplink").subject("Gone"),  // 4: deleted
          msgidline("2:250/1 00000004") + "Deleted.\r");
    hdr answered = hdr().board(2).to("All").from("Bob Uplink").subject("Answered");  // 5: has a reply
    answered.rec.nextreply.set(9);
    b.add(answered, msgidline("2:250/1 00000005") + "Answered already.\r");
    b.add(hdr().board(3).to("All").from("Bob Uplink").subject("Harbour"),  // 6
          msgidline("2:250/1 00000006") + "In the harbour.\r");
    b.add(hdr().attr(0x04).to("Sysop One").from("Bob Uplink").subject("Letters"),  // 7
          msgidline("2:250/1 0000000a") + "Lower case.\r");
    b.add(hdr().board(2).attr(0x01).to("All").from("Bob Uplink").subject("Old copy"),  // 8: deleted
          msgidline("2:250/1 00000009") + "Sent twice.\r");
    b.add(hdr().board(2).to("All").from("Bob Uplink").subject("New copy"),  // 9
          msgidline("2:250/1 00000009") + "Sent twice.\r");
    return b;
}

// A post as CrashMail II tosses it into an echo area, with its own MSGID
// and the REPLY line it is given ("" for none).
storedfile tossedpost(const std::string& id, const std::string& reply, const std::string& subject = "Re: it") {
    storedfile m;
    m.to = "All";
    m.subject = subject;
    m.attr = 0x0008;
    m.destnet = 0;
    m.destnode = 0;
    m.controllines = msgidline(id) + (reply.empty() ? "" : "\x01REPLY: " + reply + "\r");
    m.body = "An answer.\r--- Far 1.0\r * Origin: The Far Side (2:250/1)\r\x01PATH: 250/1\r";
    return m;
}
storedfile netmailreply(const std::string& id, const std::string& reply) {
    storedfile m;
    m.controllines = "\x01INTL 3:4600/17 2:250/1\r" + msgidline(id) + "\x01REPLY: " + reply + "\r";
    return m;
}

// The MSGID qpst gave the post it wrote into dir (the one with that
// subject, where one is given).
std::string exportedid(const std::string& dir, const std::string& subject = "") {
    for (const std::string& name : listing(dir)) {
        storedmsg m;
        if (name.ends_with(".msg") && readstored(readfile(dir + "/" + name), m) &&
            (subject.empty() || m.subject == subject))
            if (auto id = controlline(m.text, msgidkeyword)) return *id;
    }
    return "<no post " + subject + " in " + dir + ">";
}

// The link fields of every header, as "number:prev/next".
std::vector<std::string> links(const boardfiles& f) {
    std::vector<std::string> all;
    for (const msghdrs& h : f.hdrs)
        all.push_back(std::to_string(h.msgnum.get()) + ":" + std::to_string(h.prevreply.get()) + "/" +
                      std::to_string(h.nextreply.get()));
    return all;
}

// One reply from each place, to each kind of message and to none: the reply
// gets prevreply where it answers a live message of its own board, that
// message gets nextreply where it has none, and no other header changes.
TEST(ReplyLinks, EachKindOfMessageAReplyMayName) {
    struct linkcase {
        const char* what;
        const char* into;   // "net", "tide" (board 2) or "harbour" (board 3)
        std::string reply;  // the REPLY value; "ours" for the MSGID qpst gave message 3
        int answers;        // the number its prevreply gets, 0 for none
        bool nextset;       // whether that message's nextreply becomes the reply's
    };
    const linkcase cases[] = {
        {"to netmail that came in", "net", "2:250/1 00000001", 1, true},
        {"to echomail that came in", "tide", "2:250/1 00000002", 2, true},
        {"to the board's own post that qpst sent out", "tide", "ours", 3, true},
        {"to a deleted message", "tide", "2:250/1 00000004", 0, false},
        {"to a message with a reply already", "tide", "2:250/1 00000005", 5, false},
        {"to a message of another board", "harbour", "2:250/1 00000002", 0, false},
        {"by netmail to the board's own echo post", "net", "ours", 0, false},
        {"to a MSGID no message carries", "tide", "2:250/1 deadbeef", 0, false},
        {"to a MSGID a deleted message carries before a live one", "tide", "2:250/1 00000009", 9, true},
        {"with blanks after the MSGID", "tide", "2:250/1 00000002  ", 2, true},
        {"to the MSGID in other letter case", "net", "2:250/1 0000000A", 0, false},
        {"to a part of the MSGID", "tide", "2:250/1 0000000", 0, false},
        {"with an empty REPLY line", "tide", "", 0, false},
    };
    for (const linkcase& c : cases) {
        SCOPED_TRACE(c.what);
        linkboard b;
        startbase().writeboard(b.mail);
        ran out = b.run(qpstexe());
        ASSERT_EQ(out.status, 0) << out.out;
        const std::string ours = exportedid(b.tide);
        const std::string reply = c.reply == "ours" ? ours : c.reply;
        const std::string dir = c.into == std::string("net")    ? b.net
                                : c.into == std::string("tide") ? b.tide
                                                                : b.harbour;
        storedfile m = dir == b.net ? netmailreply("2:250/1 77770001", reply) : tossedpost("2:250/1 77770001", "");
        if (dir != b.net) m.controllines += "\x01REPLY: " + reply + "\r";
        writefile(dir + "/20.msg", m.bytes());
        const std::vector<std::string> before = links(b.files());

        ran in = b.run(qpstinexe());
        ASSERT_EQ(in.status, 0) << in.out;
        const boardfiles f = b.files();
        EXPECT_EQ(readerfaults(f), "");
        EXPECT_EQ(inconsistency(f), "");
        ASSERT_EQ(f.hdrs.size(), before.size() + 1);
        const msghdrs& got = f.hdrs.back();
        EXPECT_EQ(got.prevreply.get(), c.answers);
        EXPECT_EQ(got.nextreply.get(), 0);
        std::vector<std::string> want = before;
        if (c.nextset) {
            const std::string front = std::to_string(c.answers) + ":0/";
            ASSERT_EQ(want[static_cast<std::size_t>(c.answers - 1)], front + "0");
            want[static_cast<std::size_t>(c.answers - 1)] = front + std::to_string(got.msgnum.get());
        }
        want.push_back(std::to_string(got.msgnum.get()) + ":" + std::to_string(c.answers) + "/0");
        EXPECT_EQ(links(f), want);
    }
}

// Two messages that carry one MSGID (a post tossed twice): a reply that
// names it is linked to the first of the base, whether both were there
// before the run, the later one's text standing first in msgtxt.bbs, or
// the copy or both came in with the reply, and to nothing else.
TEST(ReplyLinks, TwoMessagesWithOneMsgidTheFirstIsTheOne) {
    struct twincase {
        const char* what;
        int inbase;         // copies in the base before the run
        bool textsswapped;  // the second copy's text before the first's
        int incoming;       // copies that come in before the reply
    };
    const twincase cases[] = {
        {"both in the base", 2, false, 0},
        {"both in the base, the later one's text first", 2, true, 0},
        {"one in the base, its copy in the same run", 1, false, 1},
        {"both in the same run as the reply", 0, false, 2},
    };
    const std::string twin = "2:250/1 00000042";
    for (const twincase& c : cases) {
        SCOPED_TRACE(c.what);
        linkboard b;
        base start;
        start.add(hdr().to("Sysop").from("Old").subject("kept"), "kept\r");  // 1
        for (int i = 0; i < c.inbase; ++i)
            start.add(hdr().board(2).to("All").from("Bob Uplink").subject("Copy " + std::to_string(i)),
                      msgidline(twin) + "Said twice.\r");
        if (c.textsswapped) std::swap(start.recs[1].startblock, start.recs[2].startblock);
        start.writeboard(b.mail);
        int file = 2;
        for (int i = c.inbase; i < c.inbase + c.incoming; ++i)
            writefile(b.tide + "/" + std::to_string(file++) + ".msg",
                      tossedpost(twin, "", "Copy " + std::to_string(i)).bytes());
        writefile(b.tide + "/" + std::to_string(file++) + ".msg",
                  tossedpost("2:250/1 77770001", twin, "Reply").bytes());
        ran in = b.run(qpstinexe());
        ASSERT_EQ(in.status, 0) << in.out;
        const boardfiles f = b.files();
        EXPECT_EQ(readerfaults(f), "");
        ASSERT_EQ(f.hdrs.size(), 4u);
        EXPECT_EQ(fieldtext(f.hdrs[1].subject), "Copy 0");
        EXPECT_EQ(fieldtext(f.hdrs[3].subject), "Reply");
        EXPECT_EQ(links(f), (std::vector<std::string>{"1:0/0", "2:0/4", "3:0/0", "4:2/0"}));
    }
}

// A thread that comes in whole in one run: each answer links to the one
// before it, in one batch and across two (the batch is written after 200
// messages), and a run that finds nothing new writes nothing.
TEST(ReplyLinks, ThreadsOfOneRun) {
    for (const int between : {0, 210}) {
        SCOPED_TRACE(std::to_string(between) + " other posts between the first and the answers");
        linkboard b;
        base start;
        start.add(hdr().to("Sysop").from("Old").subject("kept"), "kept\r");
        start.writeboard(b.mail);
        int file = 2;
        writefile(b.tide + "/" + std::to_string(file++) + ".msg", tossedpost("2:250/1 10000000", "", "First").bytes());
        for (int i = 0; i < between; ++i)
            writefile(b.tide + "/" + std::to_string(file++) + ".msg",
                      tossedpost("2:250/1 2" + std::to_string(1000000 + i), "", "Other").bytes());
        writefile(b.tide + "/" + std::to_string(file++) + ".msg",
                  tossedpost("2:250/1 10000001", "2:250/1 10000000", "Second").bytes());
        writefile(b.tide + "/" + std::to_string(file++) + ".msg",
                  tossedpost("2:250/1 10000002", "2:250/1 10000001", "Third").bytes());
        // A second answer to the first: prevreply, and the first keeps its
        // first answer.
        writefile(b.tide + "/" + std::to_string(file++) + ".msg",
                  tossedpost("2:250/1 10000003", "2:250/1 10000000", "Fourth").bytes());
        ran in = b.run(qpstinexe());
        ASSERT_EQ(in.status, 0) << in.out;
        const boardfiles f = b.files();
        ASSERT_EQ(readerfaults(f), "");
        auto bysubject = [&](const std::string& s) {
            auto at =
                std::find_if(f.hdrs.begin(), f.hdrs.end(), [&](const msghdrs& h) { return fieldtext(h.subject) == s; });
            return at == f.hdrs.end() ? msghdrs{} : *at;
        };
        const msghdrs first = bysubject("First"), second = bysubject("Second"), third = bysubject("Third"),
                      fourth = bysubject("Fourth");
        EXPECT_EQ(first.prevreply.get(), 0);
        EXPECT_EQ(first.nextreply.get(), second.msgnum.get());
        EXPECT_EQ(second.prevreply.get(), first.msgnum.get());
        EXPECT_EQ(second.nextreply.get(), third.msgnum.get());
        EXPECT_EQ(third.prevreply.get(), second.msgnum.get());
        EXPECT_EQ(third.nextreply.get(), 0);
        EXPECT_EQ(fourth.prevreply.get(), first.msgnum.get());
        EXPECT_EQ(fourth.nextreply.get(), 0);

        const std::string hdrs = readfile(b.mail + "/msghdr.bbs");
        ran again = b.run(qpstinexe());
        ASSERT_EQ(again.status, 0) << again.out;
        EXPECT_EQ(readfile(b.mail + "/msghdr.bbs"), hdrs);
    }
}

// qpst.ids: one line for each echomail post qpst sends (netmail, which the
// export deletes from the board, has none), which a dry run leaves alone;
// after the board's packer has renumbered the post, a reply still finds it
// and the file gets the new number and loses the line of a post that is
// gone; a file that is lost or torn is made anew from the posts of ours
// that the echo areas still hold.
TEST(ReplyLinks, TheBoardsOwnPostsInQpstIds) {
    auto exported = [](linkboard& b) {
        base start;
        start.add(hdr().to("Bob @2:250/1").from("Sysop One").subject("Netmail"), "A letter.\r");
        start.add(hdr().board(2).attr(0x60).to("All").from("Sysop One").subject("Going").date("12-20-26").time("09:00"),
                  "Soon gone.\r");
        start.add(
            hdr().board(2).attr(0x60).to("All").from("Sysop One").subject("Staying").date("12-21-26").time("10:00"),
            "Here to stay.\r");
        start.writeboard(b.mail);
        ASSERT_TRUE(b.run(qpstexe()).status == 0);
    };
    {
        SCOPED_TRACE("the lines qpst appends");
        linkboard b;
        exported(b);
        bool damaged = true;
        const std::vector<ownpost> posts = readposts(b.ids(), damaged);
        EXPECT_FALSE(damaged) << b.ids();
        ASSERT_EQ(posts.size(), 2u) << b.ids();
        const boardfiles f = b.files();
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(posts[i].board, 2);
            EXPECT_EQ(posts[i].number, f.hdrs[i + 1].msgnum.get());
            EXPECT_EQ(posts[i].key, postkey(f.hdrs[i + 1]));
            EXPECT_TRUE(posts[i].msgid.starts_with("3:4600/17@QPST-NET ")) << posts[i].msgid;
        }
        EXPECT_NE(posts[0].msgid, posts[1].msgid);
    }
    {
        SCOPED_TRACE("netmail alone");
        linkboard b;
        fs::remove(b.t / "qpst.areas");
        startbase().writeboard(b.mail);
        writefile(b.net + "/2.msg", netmailreply("2:250/1 77770001", "2:250/1 00000001").bytes());
        ASSERT_EQ(b.run(qpstinexe()).status, 0);
        EXPECT_EQ(b.files().hdrs.back().prevreply.get(), 1);
        EXPECT_EQ(b.ids(), "<none>");
    }
    {
        SCOPED_TRACE("a dry run");
        linkboard b;
        base start;
        start.add(hdr().board(2).attr(0x60).to("All").from("Sysop One").subject("Going"), "Soon gone.\r");
        start.writeboard(b.mail);
        ASSERT_EQ(runprog(qpstexe(), {"-n", us}, b.t.path(), "", {"TZ=UTC0"}).status, 0);
        EXPECT_EQ(b.ids(), "<none>");
    }
    // The reply to "Staying", once the file is as each case leaves it.
    struct filecase {
        const char* what;
        std::function<void(linkboard&)> mend;
        bool packed;  // the board's packer took "Going" out and renumbered
    };
    const filecase cases[] = {
        {"as qpst left it", [](linkboard&) {}, false},
        {"after the board's packer", [](linkboard&) {}, true},
        {"lost", [](linkboard& b) { fs::remove(b.t / postsname); }, false},
        {"lost, after the board's packer", [](linkboard& b) { fs::remove(b.t / postsname); }, true},
        {"torn in its last line",
         [](linkboard& b) {
             std::string text = readfile(b.t / postsname);
             writefile(b.t / postsname, text.substr(0, text.size() - 9));
         },
         false},
        {"with a line changed",
         [](linkboard& b) {
             std::string text = readfile(b.t / postsname);
             text[text.rfind(' ') + 3] ^= 1;  // in the MSGID of the last line
             writefile(b.t / postsname, text);
         },
         false},
    };
    for (const filecase& c : cases) {
        SCOPED_TRACE(c.what);
        linkboard b;
        exported(b);
        if (HasFatalFailure()) return;
        const std::string staying = exportedid(b.tide, "Staying");
        std::uint16_t number = 3;
        if (c.packed) {
            // As a packer leaves it: the netmail and "Going" gone, "Staying"
            // message 1 and its text at block 0.
            boardfiles f = b.files();
            base packed;
            hdr h;
            h.rec = f.hdrs[2];
            h.rec.msgnum.set(1);
            packed.add(h, f.text(f.hdrs[2]));
            packed.writeboard(b.mail);
            number = 1;
        }
        c.mend(b);
        writefile(b.tide + "/20.msg", tossedpost("2:250/1 77770001", staying).bytes());
        ran in = b.run(qpstinexe());
        ASSERT_EQ(in.status, 0) << in.out;
        const boardfiles f = b.files();
        EXPECT_EQ(readerfaults(f), "");
        const msghdrs& reply = f.hdrs.back();
        EXPECT_EQ(reply.prevreply.get(), number);
        const auto post =
            std::find_if(f.hdrs.begin(), f.hdrs.end(), [&](const msghdrs& h) { return h.msgnum.get() == number; });
        ASSERT_NE(post, f.hdrs.end());
        EXPECT_EQ(fieldtext(post->subject), "Staying");
        EXPECT_EQ(post->nextreply.get(), reply.msgnum.get());
        // The file holds the posts the board holds, by their numbers now.
        bool damaged = true;
        const std::vector<ownpost> now = readposts(b.ids(), damaged);
        EXPECT_FALSE(damaged) << b.ids();
        std::vector<std::string> held;
        for (const ownpost& p : now) held.push_back(std::to_string(p.number) + " " + p.msgid);
        std::vector<std::string> want;
        if (!c.packed) want.push_back("2 " + exportedid(b.tide, "Going"));
        want.push_back(std::to_string(number) + " " + staying);
        std::sort(held.begin(), held.end());
        EXPECT_EQ(held, want) << b.ids();
    }
}

// Posts whose board dates are written in the forms boards write go out
// dated by them, and keep their threads after qpst.ids is lost: the file
// made anew keys each post by its header, whichever form its date has, so
// that a far reply to each is linked to it.
TEST(ReplyLinks, PostsDatedInOtherFormsAfterQpstIdsIsLost) {
    struct datecase {
        const char* postdate;
        const char* posttime;
        const char* written;  // the file's DateTime
    };
    const datecase cases[] = {
        {"12-22-26", "14:05", "22 Dec 26  14:05:00"}, {"1-2-26", "09:05", "02 Jan 26  09:05:00"},
        {"01-02-26", "9:05", "02 Jan 26  09:05:00"},  {"12/22/26", "14:05", "22 Dec 26  14:05:00"},
        {"1/2/26", "9:05", "02 Jan 26  09:05:00"},
    };
    linkboard b;
    base start;
    for (const datecase& c : cases)
        start.add(
            hdr().board(2).attr(0x60).to("All").from("Sysop One").subject(c.postdate).date(c.postdate).time(c.posttime),
            "Dated.\r");
    start.writeboard(b.mail);
    ASSERT_EQ(b.run(qpstexe()).status, 0);
    std::vector<std::string> ids;
    for (const datecase& c : cases) {
        SCOPED_TRACE(std::string(c.postdate) + " " + c.posttime);
        std::string written;
        for (const std::string& name : listing(b.tide))
            if (storedmsg m;
                name.ends_with(".msg") && readstored(readfile(b.tide + "/" + name), m) && m.subject == c.postdate)
                written = m.datetime;
        EXPECT_EQ(written, c.written);
        ids.push_back(exportedid(b.tide, c.postdate));
    }
    fs::remove(b.t / postsname);
    for (std::size_t i = 0; i < ids.size(); ++i)
        writefile(
            b.tide + "/" + std::to_string(50 + i) + ".msg",
            tossedpost("2:250/1 7777000" + std::to_string(i), ids[i], std::string("Re: ") + cases[i].postdate).bytes());
    ran in = b.run(qpstinexe());
    ASSERT_EQ(in.status, 0) << in.out;
    const boardfiles f = b.files();
    EXPECT_EQ(readerfaults(f), "");
    ASSERT_EQ(f.hdrs.size(), 2 * ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(std::string(cases[i].postdate) + " " + cases[i].posttime);
        const msghdrs& post = f.hdrs[i];
        const msghdrs& reply = f.hdrs[ids.size() + i];
        EXPECT_EQ(reply.prevreply.get(), post.msgnum.get());
        EXPECT_EQ(post.nextreply.get(), reply.msgnum.get());
    }
    // Made anew with each post's line, keyed by its header.
    bool damaged = true;
    const std::vector<ownpost> kept = readposts(b.ids(), damaged);
    EXPECT_FALSE(damaged);
    std::vector<std::string> want, got;
    for (std::size_t i = 0; i < ids.size(); ++i)
        want.push_back(std::to_string(f.hdrs[i].msgnum.get()) + " " + std::to_string(postkey(f.hdrs[i])) + " " +
                       ids[i]);
    for (const ownpost& p : kept) got.push_back(std::to_string(p.number) + " " + std::to_string(p.key) + " " + p.msgid);
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
}

// A reply to a post whose file the tosser has taken and sent is linked
// through the post's line in qpst.ids alone, in the first echo board and
// in the last: a line that read as damaged would have the file made anew
// from the files left, which no longer hold the post.
TEST(ReplyLinks, PostsOfEveryBoardKeepTheirLinesOnceTheirFilesAreGone) {
    for (const int board : {2, 200}) {
        SCOPED_TRACE("board " + std::to_string(board));
        linkboard b;
        const std::string area = b.t / "area";
        fs::create_directory(area);
        writefile(b.t / "qpst.areas", "origin Tidewell BBS\n" + std::to_string(board) + " " + area + "\n");
        base start;
        start.add(hdr()
                      .board(static_cast<std::uint8_t>(board))
                      .attr(0x60)
                      .to("All")
                      .from("Sysop One")
                      .subject("Post")
                      .date("12-22-26")
                      .time("14:05"),
                  "A post.\r");
        start.writeboard(b.mail);
        ASSERT_EQ(b.run(qpstexe()).status, 0);
        const std::string id = exportedid(area);
        const std::string lines = b.ids();
        for (const std::string& name : listing(area)) fs::remove(area + "/" + name);  // the tosser sent it
        writefile(area + "/20.msg", tossedpost("2:250/1 77770001", id).bytes());
        ran in = b.run(qpstinexe());
        ASSERT_EQ(in.status, 0) << in.out;
        const boardfiles f = b.files();
        EXPECT_EQ(links(f), (std::vector<std::string>{"1:0/2", "2:1/0"}));
        EXPECT_EQ(b.ids(), lines);
    }
}

// The MSGID qpst gave the post it wrote into dir whose text holds words.
std::string exportedidof(const std::string& dir, const std::string& words) {
    for (const std::string& name : listing(dir)) {
        storedmsg m;
        if (name.ends_with(".msg") && readstored(readfile(dir + "/" + name), m) &&
            m.text.find(words) != std::string::npos)
            if (auto id = controlline(m.text, msgidkeyword)) return *id;
    }
    return "<no post with " + words + " in " + dir + ">";
}

// A double post: two posts alike in board, date, time, sender, recipient
// and subject, both sent; the board deletes the first and its packer
// renumbers the base.  A far reply to each then comes in, and the board
// answers the survivor.  Told apart by their texts, every link stays on the
// post its REPLY names: the reply to the deleted copy is linked to
// nothing, the reply to the survivor to it, qpst.ids keeps the survivor's
// MSGID, and the board's answer names it.  Where their texts are alike
// too, nothing tells them apart: neither is linked, -v says so, and the
// answer names neither.
TEST(ReplyLinks, DoublePostKeepsItsThreadsThroughAPack) {
    for (const bool alike : {false, true}) {
        SCOPED_TRACE(alike ? "texts alike" : "texts differ");
        linkboard b;
        base start;
        const std::string first = alike ? "Once.\r" : "First try.\r", second = alike ? "Once.\r" : "Second try.\r";
        for (const std::string& text : {first, second})
            start.add(
                hdr().board(2).attr(0x60).to("All").from("Sysop One").subject("Twice").date("12-21-26").time("10:00"),
                text);
        start.writeboard(b.mail);
        ASSERT_EQ(b.run(qpstexe()).status, 0);
        std::vector<std::string> ids;
        for (const std::string& name : listing(b.tide)) {
            storedmsg m;
            if (name.ends_with(".msg") && readstored(readfile(b.tide + "/" + name), m))
                ids.push_back(controlline(m.text, msgidkeyword).value_or("?"));
        }
        ASSERT_EQ(ids.size(), 2u);
        // The deleted copy's and the survivor's, as their files were numbered.
        const std::string gone = alike ? ids[0] : exportedidof(b.tide, "First try."),
                          kept = alike ? ids[1] : exportedidof(b.tide, "Second try.");
        ASSERT_NE(gone, kept);
        for (const std::string& name : listing(b.tide)) fs::remove(b.tide + "/" + name);  // the tosser took them
        deleteonboard(b.mail, 0);
        packboard(b.mail, packing::renumbered);
        ASSERT_EQ(b.files().hdrs.size(), 1u);
        ASSERT_EQ(b.files().hdrs[0].msgnum.get(), 1);

        // The board's answer to the survivor.
        hdr answer = hdr()
                         .board(2)
                         .attr(0x60)
                         .to("Sysop One")
                         .from("A Caller")
                         .subject("Re: Twice")
                         .date("12-22-26")
                         .time("09:00");
        answer.rec.prevreply.set(1);
        postonboard(b.mail, answer, "Thanks.\r");
        ASSERT_EQ(b.run(qpstexe()).status, 0);
        std::optional<std::string> replyline;
        for (const std::string& name : listing(b.tide)) {
            storedmsg m;
            if (name.ends_with(".msg") && readstored(readfile(b.tide + "/" + name), m) && m.subject == "Re: Twice")
                replyline = controlline(m.text, "REPLY: ");
        }
        if (alike)
            EXPECT_FALSE(replyline) << *replyline;
        else
            EXPECT_EQ(replyline.value_or("(none)"), kept);
        const std::string answerid = exportedid(b.tide, "Re: Twice");
        for (const std::string& name : listing(b.tide)) fs::remove(b.tide + "/" + name);

        // A far reply to each copy.
        writefile(b.tide + "/20.msg", tossedpost("2:250/1 77770001", gone, "Re: gone").bytes());
        writefile(b.tide + "/21.msg", tossedpost("2:250/1 77770002", kept, "Re: kept").bytes());
        ran in = runprog(qpstinexe(), {"-v", us}, b.t.path(), "", {"TZ=UTC0"});
        ASSERT_EQ(in.status, 0) << in.out;
        boardfiles f = b.files();
        EXPECT_EQ(readerfaults(f), "");
        ASSERT_EQ(f.hdrs.size(), 4u);
        const msghdrs &survivor = f.hdrs[0], &togone = f.hdrs[2], &tokept = f.hdrs[3];
        ASSERT_EQ(fieldtext(togone.subject), "Re: gone");
        EXPECT_EQ(togone.prevreply.get(), 0) << "a reply to the deleted copy linked to the survivor";
        EXPECT_EQ(tokept.prevreply.get(), alike ? 0 : 1);
        EXPECT_EQ(survivor.nextreply.get(), alike ? 0 : tokept.msgnum.get());
        EXPECT_EQ(in.out.find("Not linked: qpst.ids names the MSGID ") != std::string::npos, alike) << in.out;
        bool damaged = true;
        std::vector<std::string> held;
        for (const ownpost& p : readposts(b.ids(), damaged))
            if (p.msgid != answerid) held.push_back(std::to_string(p.number) + " " + p.msgid);
        EXPECT_FALSE(damaged);
        // Linked to neither, the lines alike are kept as they were.
        const std::vector<std::string> want =
            alike ? std::vector<std::string>{"1 " + gone, "2 " + kept} : std::vector<std::string>{"1 " + kept};
        EXPECT_EQ(held, want) << b.ids();
    }
}

// A qpst.ids that is no file (here a directory) is never used: qpst says
// that its posts' MSGIDs are not kept and still sends them (status 1), and
// qpstin says that replies to the board's own posts are not linked and
// still takes the mail in, linking what it can (status 1 too).
TEST(ReplyLinks, QpstIdsThatIsNoFile) {
    linkboard b;
    startbase().writeboard(b.mail);
    fs::create_directory(b.t / postsname);
    ran out = b.run(qpstexe());
    EXPECT_EQ(out.status, 1) << out.out;
    EXPECT_NE(out.out.find("Could not keep the MSGID of the message in board 2 in qpst.ids: "), std::string::npos)
        << out.out;
    EXPECT_NE(exportedid(b.tide).find("@QPST-NET "), std::string::npos);
    EXPECT_EQ(b.files().hdrs[2].msgattr, 0x40);
    writefile(b.tide + "/20.msg", tossedpost("2:250/1 77770001", "2:250/1 00000002").bytes());
    ran in = b.run(qpstinexe());
    EXPECT_EQ(in.status, 1) << in.out;
    EXPECT_NE(in.out.find("Could not read qpst.ids: "), std::string::npos) << in.out;
    EXPECT_NE(in.out.find("Replies to the board's own posts are not linked"), std::string::npos) << in.out;
    const boardfiles f = b.files();
    EXPECT_EQ(f.hdrs.back().prevreply.get(), 2);
    EXPECT_TRUE(fs::is_directory(b.t / postsname));
}

// A line of qpst.ids read back, with the check of its post's text and in
// the older form without it, and the lines that name nothing: torn, not
// ours, a number out of range.
TEST(ReplyLinks, LinesOfQpstIds) {
    const ownpost older{2, 513, 0x0123456789abcdefull, "3:4600/17@QPST-NET 1a2b3c4d"};
    const std::string olderline = "2 513 0123456789abcdef " + postline(older).substr(23);
    EXPECT_EQ(postline(older), olderline);
    const ownpost p{2, 513, 0x0123456789abcdefull, "3:4600/17@QPST-NET 1a2b3c4d", posttext("Hello\r")};
    const std::string line = postline(p);
    EXPECT_TRUE(line.starts_with("2 513 0123456789abcdef t")) << line;
    bool damaged = true;
    EXPECT_EQ(readposts(olderline + line, damaged), (std::vector<ownpost>{older, p}));
    EXPECT_FALSE(damaged);
    std::string othertext = line;
    othertext[24] = othertext[24] == '0' ? '1' : '0';  // a text check that its line's check does not cover
    EXPECT_EQ(readposts(othertext, damaged), std::vector<ownpost>{});
    EXPECT_TRUE(damaged);
    damaged = true;
    std::vector<ownpost> back = readposts(line + line, damaged);
    EXPECT_FALSE(damaged);
    EXPECT_EQ(back, (std::vector<ownpost>{p, p}));
    // The last board and the highest number.
    const ownpost last{200, 65535, 1, "3:4600/17@QPST-NET ffffffff"};
    back = readposts(postline(last), damaged);
    EXPECT_FALSE(damaged);
    EXPECT_EQ(back, std::vector<ownpost>{last});
    // Whole but for its line end: read, and the file is to be written anew.
    back = readposts(line + line.substr(0, line.size() - 1), damaged);
    EXPECT_TRUE(damaged);
    EXPECT_EQ(back, (std::vector<ownpost>{p, p}));
    const std::string broken[] = {
        line.substr(0, line.size() - 2),  // torn
        line.substr(0, line.size() - 4) + "xyz\n",
        "201" + line.substr(1),
        "0" + line.substr(1),
        std::string(line.size() - 1, '\0') + "\n",
        "\n",
    };
    for (const std::string& b : broken) {
        SCOPED_TRACE(b);
        back = readposts(line + b, damaged);
        EXPECT_TRUE(damaged);
        EXPECT_EQ(back, std::vector<ownpost>{p});
    }
}

// The real disk, counting the bytes read from msgtxt.bbs and the reads.
class textcount final : public relaydisk {
  public:
    explicit textcount(os::Disk& real) : relaydisk(real) {}
    std::size_t bytes = 0, reads = 0;
    std::unique_ptr<os::Stream> openupdate(const std::string& p, os::failure& why) override {
        std::unique_ptr<os::Stream> s = real_.openupdate(p, why);
        if (!s || !p.ends_with("msgtxt.bbs")) return s;
        struct counted final : relaystream {
            counted(std::unique_ptr<os::Stream> real, textcount& c) : relaystream(std::move(real)), c_(c) {}
            std::size_t read(void* b, std::size_t n) override {
                const std::size_t got = real_->read(b, n);
                c_.bytes += got;
                ++c_.reads;
                return got;
            }
            textcount& c_;
        };
        return std::make_unique<counted>(std::move(s), *this);
    }
};

// The texts are read for the links once a run, in large pieces, and only
// by a run that takes in a message with a REPLY line.
TEST(ReplyLinks, TextsReadOnceARunAndOnlyForAReply) {
    for (const bool replies : {false, true}) {
        SCOPED_TRACE(replies ? "forty replies" : "forty posts without a REPLY line");
        linkboard b;
        base start;
        for (int i = 0; i < 300; ++i)
            start.add(hdr().board(static_cast<std::uint8_t>(1 + i % 3)).to("All").from("Bob").subject("Old"),
                      msgidline("2:250/1 5" + std::to_string(1000000 + i)) + std::string(600, 'o') + "\r");
        start.writeboard(b.mail);
        const std::size_t textsize = readfile(b.mail + "/msgtxt.bbs").size();
        for (int i = 0; i < 40; ++i)
            writefile(b.tide + "/" + std::to_string(i + 2) + ".msg",
                      tossedpost("2:250/1 6" + std::to_string(1000000 + i),
                                 replies ? "2:250/1 5" + std::to_string(1000000 + 3 * i + 1) : "")
                          .bytes());
        textcount disk(os::hostsystem().disk);
        inprocess p;
        ASSERT_EQ(p.run(qpstin, b.t.path(), {us}, disk), 0) << p.con.shown;
        if (replies) {
            EXPECT_GE(disk.bytes, textsize);
            EXPECT_LE(disk.bytes, textsize + textsize / 10);
            EXPECT_LE(disk.reads, 4u);
            const boardfiles f = b.files();
            EXPECT_EQ(f.hdrs.back().prevreply.get(), 3 * 39 + 2);
        } else {
            EXPECT_EQ(disk.bytes, 0u);
        }
    }
}

// qpstin cut off where its batch's headers are in the base but the link of
// the older header they answer is not (before msginfo.bbs is written, or
// after), then run again: the journal finds the posts in the base, and the
// run sets what is not set.  The link is written only once the headers
// that it names are durable and counted.
TEST(ReplyLinks, CutOffBetweenTheHeadersAndTheLinks) {
    struct killed {};
    for (const bool counted : {false, true}) {
        SCOPED_TRACE(counted ? "cut off at the link" : "cut off before msginfo.bbs is written");
        linkboard b;
        base start;
        start.add(hdr().board(2).to("All").from("Bob Uplink").subject("Start"),
                  msgidline("2:250/1 40000000") + "Go.\r");
        start.writeboard(b.mail);
        writefile(b.tide + "/2.msg", tossedpost("2:250/1 40000001", "2:250/1 40000000", "First").bytes());
        writefile(b.tide + "/3.msg", tossedpost("2:250/1 40000002", "2:250/1 40000001", "Second").bytes());
        const std::string hdrpath = b.mail + "/msghdr.bbs";
        watchdisk disk(os::hostsystem().disk);
        int linkwrites = 0;
        disk.watch = [&](diskcall c, const std::string& path, bool after) {
            if (after || c != diskcall::write || fs::file_size(hdrpath) != 3 * sizeof(msghdrs)) return;
            if (path.ends_with("msghdr.bbs")) {
                ++linkwrites;
                for (const auto& [file, writes] : disk.unsynced)
                    EXPECT_EQ(writes, 0) << "a link written before " << file << " is durable";
                if (counted) throw killed{};
            }
            if (!counted && path.ends_with("msginfo.bbs")) throw killed{};
        };
        inprocess p;
        try {
            p.run(qpstin, b.t.path(), {us}, disk);
            ADD_FAILURE() << "not cut off: " << p.con.shown;
        } catch (const killed&) {}
        EXPECT_EQ(linkwrites, counted ? 1 : 0);
        const boardfiles cut = b.files();
        ASSERT_EQ(cut.hdrs.size(), 3u);
        EXPECT_EQ(cut.hdrs[0].nextreply.get(), 0);
        EXPECT_EQ(cut.info.totalmsgs.get(), counted ? 3 : 1);
        EXPECT_EQ(attrof(readfile(b.tide + "/2.msg")), 0x0008);

        ran again = b.run(qpstinexe());
        ASSERT_EQ(again.status, 0) << again.out;
        EXPECT_NE(again.out.find("Already in the board"), std::string::npos) << again.out;
        const boardfiles f = b.files();
        EXPECT_EQ(readerfaults(f), "");
        EXPECT_EQ(links(f), (std::vector<std::string>{"1:0/2", "2:1/3", "3:2/0"}));
        EXPECT_EQ(attrof(readfile(b.tide + "/2.msg")), 0x000C);
        EXPECT_EQ(attrof(readfile(b.tide + "/3.msg")), 0x000C);
    }
}

// The links of a batch settled against the headers before it, which the
// board may have changed since they were found: a message deleted, given to
// another board or renumbered by a pack is not linked, a field that is set
// is not written, and the batch's own headers get theirs in memory.
TEST(ReplyLinks, SettledAgainstTheHeadersAsTheyAreNow) {
    tempdir t;
    base b;
    for (int i = 0; i < 4; ++i) b.add(hdr().board(2).subject("Old " + std::to_string(i)));
    b.recs[1].msgattr = attrdeleted;
    b.recs[2].board = 3;
    b.recs[3].nextreply.set(40);
    b.write(t.path());
    os::failure why;
    std::unique_ptr<os::Stream> hdrs = os::hostsystem().disk.openupdate(t / "msghdr.bbs", why);
    ASSERT_TRUE(hdrs) << why.text;
    msghdrs batch[2] = {hdr().board(2).rec, hdr().board(2).rec};
    batch[0].msgnum.set(5);
    batch[1].msgnum.set(6);
    auto inbatch = [&](std::uint32_t record) { return record - 4 < 2 ? &batch[record - 4] : nullptr; };
    struct settlecase {
        const char* what;
        replylink link;
        std::vector<std::string> writes;  // "record prev/next" of each write in place
        int prev5, next5, prev6;          // the batch's fields afterwards
    };
    const settlecase cases[] = {
        {"to a header as it was found", {2, {0, 1}, {4, 0}}, {"0 0/5"}, 1, 0, 0},
        {"to a header found without its number", {2, {0, 0}, {4, 0}}, {"0 0/5"}, 1, 0, 0},
        {"to a header renumbered since", {2, {0, 7}, {4, 0}}, {}, 0, 0, 0},
        {"to a header deleted since", {2, {1, 2}, {4, 0}}, {}, 0, 0, 0},
        {"to a header of another board now", {2, {2, 3}, {4, 0}}, {}, 0, 0, 0},
        {"to a header with a reply already", {2, {3, 4}, {4, 0}}, {}, 4, 0, 0},
        {"to a header beyond the file's end", {2, {9, 10}, {4, 0}}, {}, 0, 0, 0},
        {"within the batch", {2, {4, 0}, {5, 0}}, {}, 0, 6, 5},
        {"of a header in place to one of the batch", {2, {4, 0}, {0, 1}}, {"0 5/0"}, 0, 1, 0},
        {"between two of another board", {3, {4, 0}, {5, 0}}, {}, 0, 0, 0},
    };
    for (const settlecase& c : cases) {
        SCOPED_TRACE(c.what);
        for (msghdrs& h : batch) h.prevreply.set(0), h.nextreply.set(0);
        std::vector<linkwrite> writes;
        ASSERT_TRUE(settlelinks({c.link}, 4, inbatch, *hdrs, writes));
        std::vector<std::string> got;
        for (const linkwrite& w : writes)
            got.push_back(std::to_string(w.record) + " " + std::to_string(w.fields[0].get()) + "/" +
                          std::to_string(w.fields[1].get()));
        EXPECT_EQ(got, c.writes);
        EXPECT_EQ(batch[0].prevreply.get(), c.prev5);
        EXPECT_EQ(batch[0].nextreply.get(), c.next5);
        EXPECT_EQ(batch[1].prevreply.get(), c.prev6);
    }
    // Written: those two bytes and nothing else.
    std::vector<linkwrite> writes;
    ASSERT_TRUE(settlelinks({{2, {0, 1}, {4, 0}}}, 4, inbatch, *hdrs, writes));
    std::string want = readfile(t / "msghdr.bbs");
    want[4] = 5;
    ASSERT_TRUE(writelinks(*hdrs, writes));
    EXPECT_EQ(readfile(t / "msghdr.bbs"), want);
}

// qpst makes qpst.ids durable before the marks that say its posts went out,
// and a line an earlier run left torn does not take the next one with it.
TEST(ReplyLinks, QpstIdsIsDurableBeforeTheMarks) {
    linkboard b;
    base start;
    start.add(hdr().board(2).attr(0x60).to("All").from("Sysop One").subject("One"), "One.\r");
    start.writeboard(b.mail);
    writefile(b.t / postsname, postline({2, 77, 1, "3:4600/17@QPST-NET 00000001"}).substr(0, 20));
    watchdisk disk(os::hostsystem().disk);
    std::vector<std::string> syncs;
    disk.watch = [&](diskcall c, const std::string& path, bool after) {
        if (c == diskcall::sync && !after) {
            syncs.push_back(fs::path(path).filename().string());
            if (path.ends_with("msghdr.bbs")) {
                const auto it = disk.unsynced.find(postsname);
                EXPECT_TRUE(it == disk.unsynced.end() || it->second == 0) << "qpst.ids not durable before the marks";
            }
        }
    };
    inprocess p;
    ASSERT_EQ(p.run(qpst, b.t.path(), {us}, disk), 0) << p.con.shown;
    EXPECT_NE(std::find(syncs.begin(), syncs.end(), postsname), syncs.end());
    bool damaged = false;
    const std::vector<ownpost> posts = readposts(b.ids(), damaged);
    ASSERT_EQ(posts.size(), 1u) << b.ids();
    EXPECT_EQ(posts[0].number, 1);
    EXPECT_EQ(posts[0].msgid, exportedid(b.tide));
}

// qpst cut off between placing a post and marking it sent: the run after
// it marks the post and keeps the MSGID its file went out with in qpst.ids,
// so that a reply to it is linked.  Where the tosser has taken the file
// meanwhile, or another message stands under its name, no MSGID is kept
// and nothing is linked to the post.
TEST(ReplyLinks, PostPlacedByARunCutOffKeepsItsMsgid) {
    struct recoverycase {
        const char* what;
        std::function<void(const std::string& file)> meanwhile;
        bool linked;
    };
    const recoverycase cases[] = {
        {"the file still there", [](const std::string&) {}, true},
        {"the file taken by the tosser", [](const std::string& file) { fs::remove(file); }, false},
        {"another post under its name",
         [](const std::string& file) {
             // Ours too, with a MSGID of ours, but not this post.
             storedfile other = tossedpost("3:4600/17@QPST-NET 0000beef", "", "Another post");
             other.attr = 0x0100;
             writefile(file, other.bytes());
         },
         false},
    };
    for (const recoverycase& c : cases) {
        SCOPED_TRACE(c.what);
        // The first kill that leaves the post placed and still unsent.
        for (long at = 0;; ++at) {
            ASSERT_LT(at, 1000) << "no kill left the post placed and unsent";
            linkboard b;
            base start;
            start.add(hdr()
                          .board(2)
                          .attr(0x60)
                          .to("All")
                          .from("Sysop One")
                          .subject("Tide tables")
                          .date("12-22-26")
                          .time("14:05"),
                      "The tables are up.\r");
            start.writeboard(b.mail);
            killdisk disk(os::hostsystem().disk, at);
            inprocess first;
            first.run(qpst, b.t.path(), {us}, disk);
            ASSERT_TRUE(disk.killed());
            std::vector<std::string> placed;
            for (const std::string& name : listing(b.tide))
                if (name.ends_with(".msg") && !name.starts_with(".")) placed.push_back(name);
            if (placed.size() != 1 || !(b.files().hdrs[0].msgattr & attrunsentechomail)) continue;
            const std::string file = b.tide + "/" + placed.front();
            const std::string id = exportedid(b.tide);
            c.meanwhile(file);

            inprocess again;
            ASSERT_EQ(again.run(qpst, b.t.path(), {us}), exitok) << again.con.shown;
            EXPECT_NE(again.con.shown.find("by a run that was cut off: marked as sent now"), std::string::npos)
                << again.con.shown;
            EXPECT_EQ(b.files().hdrs[0].msgattr & attrunsentechomail, 0);
            bool damaged = false;
            const std::vector<ownpost> posts = readposts(b.ids() == "<none>" ? "" : b.ids(), damaged);
            EXPECT_FALSE(damaged) << b.ids();
            std::vector<std::string> kept;
            for (const ownpost& p : posts)
                kept.push_back(std::to_string(p.board) + " " + std::to_string(p.number) + " " + p.msgid);
            EXPECT_EQ(kept, c.linked ? std::vector<std::string>{"2 1 " + id} : std::vector<std::string>{});

            if (exists(file)) fs::remove(file);  // the tosser sends it
            writefile(b.tide + "/20.msg", tossedpost("2:250/1 77770001", id).bytes());
            inprocess in;
            ASSERT_EQ(in.run(qpstin, b.t.path(), {us}), exitok) << in.con.shown;
            const boardfiles f = b.files();
            EXPECT_EQ(readerfaults(f), "");
            ASSERT_EQ(f.hdrs.size(), 2u);
            EXPECT_EQ(links(f), c.linked ? (std::vector<std::string>{"1:0/2", "2:1/0"})
                                         : (std::vector<std::string>{"1:0/0", "2:0/0"}));
            break;
        }
    }
}

// A write or sync of the base that fails at a step of a batch with a link
// (texts, headers, the two index files, msginfo.bbs) leaves the base as it
// was, the link included, and the next run links; one that fails at the
// link itself leaves the message in the base, counted, without the link,
// and says so.
TEST(ReplyLinks, FailedWriteLeavesNoLinkToAMessageNotThere) {
    auto snapshot = [](const linkboard& b) {
        std::string all;
        for (const char* n : {"msghdr.bbs", "msgtxt.bbs", "msgidx.bbs", "msgtoidx.bbs", "msginfo.bbs"})
            all += readfile(b.mail + "/" + n);
        return all;
    };
    for (const failcall kind : {failcall::write, failcall::sync})
        for (int after = 0; after < 6; ++after) {
            SCOPED_TRACE(std::string(kind == failcall::write ? "write " : "sync ") + std::to_string(after));
            const bool atlink = after == 5;  // texts, headers, msgidx, msgtoidx, msginfo, then the link
            linkboard b;
            startbase().writeboard(b.mail);
            writefile(b.net + "/2.msg", netmailreply("2:250/1 77770001", "2:250/1 00000001").bytes());
            const std::string before = snapshot(b);
            failingdisk disk(os::hostsystem().disk);
            disk.updatescount = true;
            disk.only = b.mail + "/msg";
            disk.failing = kind;
            disk.after = after;
            inprocess p;
            EXPECT_EQ(p.run(qpstin, b.t.path(), {us}, disk), 1) << p.con.shown;
            ASSERT_TRUE(disk.tripped());
            if (atlink) {
                EXPECT_NE(p.con.shown.find("\nCould not write the reply links into " + b.mail +
                                           "/msghdr.bbs: " + disk.reason.text + "\nThe messages came in;"),
                          std::string::npos)
                    << p.con.shown;
                const boardfiles f = b.files();
                EXPECT_EQ(readerfaults(f), "");
                ASSERT_EQ(f.hdrs.size(), startbase().recs.size() + 1);
                // A link written but not made durable names the reply, which is there.
                EXPECT_TRUE(f.hdrs[0].nextreply.get() == 0 || f.hdrs[0].nextreply.get() == f.hdrs.back().msgnum.get());
                continue;
            }
            EXPECT_EQ(snapshot(b), before);
            ran again = b.run(qpstinexe());
            ASSERT_EQ(again.status, 0) << again.out;
            const boardfiles f = b.files();
            EXPECT_EQ(readerfaults(f), "");
            EXPECT_EQ(f.hdrs[0].nextreply.get(), f.hdrs.back().msgnum.get());
            EXPECT_EQ(f.hdrs.back().prevreply.get(), 1);
        }
}

#ifndef _WIN32
// qpstin killed at random moments, twice, while a thread comes in, then
// run once more: every post is in the board once, each linked to the one it
// answers and that one to it, and a reader reads the base.  The kills must
// land inside the writes of the base and between the base and the marks
// (where the next run finds the posts again through its journal).
TEST(ReplyLinks, KillTrials) {
    constexpr int posts = 30;
    auto make = [](const linkboard& b) {
        base start;
        start.add(hdr().board(2).to("All").from("Bob Uplink").subject("Start"),
                  msgidline("2:250/1 30000000") + "Go.\r");
        start.writeboard(b.mail);
        for (int i = 0; i < posts; ++i) {
            storedfile m = tossedpost("2:250/1 3" + std::to_string(1000000 + i),
                                      i == 0 ? "2:250/1 30000000" : "2:250/1 3" + std::to_string(1000000 + i - 1),
                                      "Post " + std::to_string(i));
            m.body = std::string(static_cast<std::size_t>(300 + 200 * i), 'x') + "\r" + m.body;
            writefile(b.tide + "/" + std::to_string(i + 2) + ".msg", m.bytes());
        }
    };
    long runus = 0;
    {
        linkboard b;
        make(b);
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(b.run(qpstinexe()).status, 0);
        runus = static_cast<long>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before).count());
    }
    const std::vector<const char*> aims{"inside the writes of the base", "between the base and the marks"};
    killtrials(runus, aims, [&](const killer& killat) {
        linkboard b;
        make(b);
        const std::size_t txtbefore = readfile(b.mail + "/msgtxt.bbs").size();
        auto landed = [&]() -> landing {
            const boardfiles f = readboard(b.mail);
            std::size_t unmarked = 0;
            for (int i = 0; i < posts; ++i)
                unmarked += attrof(readfile(b.tide + "/" + std::to_string(i + 2) + ".msg")) == 0x0008;
            return {
                (f.txt.size() > txtbefore && f.hdrs.size() == 1) ||
                    (f.hdrs.size() > 1 && f.info.totalmsgs.get() < f.hdrs.size()),
                f.hdrs.size() > 1 && f.info.totalmsgs.get() == f.hdrs.size() && unmarked > posts - (f.hdrs.size() - 1)};
        };
        for (int kill = 0; kill < 2; ++kill) killat(qpstinexe(), {us}, b.t.path(), landed);
        ran r = b.run(qpstinexe());
        ASSERT_EQ(r.status, 0) << r.out;
        const boardfiles f = readboard(b.mail);
        ASSERT_EQ(readerfaults(f), "");
        ASSERT_EQ(f.hdrs.size(), static_cast<std::size_t>(posts) + 1);
        for (int i = 0; i < posts; ++i) {
            const msghdrs& h = f.hdrs[static_cast<std::size_t>(i) + 1];
            ASSERT_EQ(fieldtext(h.subject), "Post " + std::to_string(i));
            EXPECT_EQ(h.prevreply.get(), f.hdrs[static_cast<std::size_t>(i)].msgnum.get()) << i;
            EXPECT_EQ(f.hdrs[static_cast<std::size_t>(i)].nextreply.get(), h.msgnum.get()) << i;
        }
        EXPECT_EQ(f.hdrs.back().nextreply.get(), 0);
    });
}
#endif

}  // namespace
}  // namespace qp::test
