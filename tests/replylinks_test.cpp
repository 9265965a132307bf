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

#include "common/lpstring.h"
#include "common/messagebase.h"
#include "common/netmsg.h"
#include "common/ownposts.h"
#include "importer/qpstin.h"
#include "fixture/hudson.h"
#include "fixture/storedmsg.h"
#include "tests/support/inprocess.h"
#include "tests/support/killprog.h"
#include "tests/support/msgtext.h"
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
        const std::string dir = c.into == std::string("net") ? b.net : c.into == std::string("tide") ? b.tide : b.harbour;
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
            auto at = std::find_if(f.hdrs.begin(), f.hdrs.end(), [&](const msghdrs& h) { return fieldtext(h.subject) == s; });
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
        start.add(hdr().board(2).attr(0x60).to("All").from("Sysop One").subject("Staying").date("12-21-26").time("10:00"),
                  "Here to stay.\r");
        start.writeboard(b.mail);
        ASSERT_TRUE(b.run(qpstexe()).status == 0);
    };
    {
        SCOPED_TRACE("the lines qpst appends");
        linkboard b;
        ran dry = runprog(qpstexe(), {"-n", us}, b.t.path(), "", {"TZ=UTC0"});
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
        {"torn in its last line", [](linkboard& b) {
             std::string text = readfile(b.t / postsname);
             writefile(b.t / postsname, text.substr(0, text.size() - 9));
         }, false},
        {"with a line changed", [](linkboard& b) {
             std::string text = readfile(b.t / postsname);
             text[text.rfind(' ') + 3] ^= 1;  // in the MSGID of the last line
             writefile(b.t / postsname, text);
         }, false},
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
        const auto post = std::find_if(f.hdrs.begin(), f.hdrs.end(), [&](const msghdrs& h) { return h.msgnum.get() == number; });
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

// A line of qpst.ids read back, and the lines that name nothing: torn, not
// ours, a number out of range.
TEST(ReplyLinks, LinesOfQpstIds) {
    const ownpost p{2, 513, 0x0123456789abcdefull, "3:4600/17@QPST-NET 1a2b3c4d"};
    const std::string line = postline(p);
    bool damaged = true;
    std::vector<ownpost> back = readposts(line + line, damaged);
    EXPECT_FALSE(damaged);
    EXPECT_EQ(back, (std::vector<ownpost>{p, p}));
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

// qpstin cut off where its batch's headers are in the base but the link of
// the older header they answer is not (or msginfo.bbs is not written yet),
// then run again: the journal finds the posts in the base, and the run
// sets what is not set and leaves what is.  The link is written only once
// the headers that it names are durable.
TEST(ReplyLinks, CutOffBetweenTheHeadersAndTheLinks) {
    struct killed {};
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "cut off before msginfo.bbs is written" : "cut off at the link");
        linkboard b;
        base start;
        start.add(hdr().board(2).to("All").from("Bob Uplink").subject("Start"), msgidline("2:250/1 40000000") + "Go.\r");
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
                const auto it = disk.unsynced.find(path);
                EXPECT_TRUE(it == disk.unsynced.end() || it->second == 0) << "a link written before the headers are durable";
                if (!linked) throw killed{};
            }
            if (linked && path.ends_with("msginfo.bbs")) throw killed{};
        };
        inprocess p;
        try {
            p.run(qpstin, b.t.path(), {us}, disk);
            ADD_FAILURE() << "not cut off: " << p.con.shown;
        } catch (const killed&) {
        }
        EXPECT_EQ(linkwrites, 1);
        const boardfiles cut = b.files();
        ASSERT_EQ(cut.hdrs.size(), 3u);
        EXPECT_EQ(cut.hdrs[0].nextreply.get(), linked ? 2 : 0);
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

#ifndef _WIN32
// qpstin killed at random moments, twice, while a thread comes in, then
// run once more: every post is in the board once, each linked to the one it
// answers and that one to it, and a reader reads the base.  The kills must
// land inside the writes of the base and between the base and the marks
// (where the next run finds the posts again through its journal).
TEST(ReplyLinks, KilledAndRunAgain) {
    constexpr int posts = 30;
    auto make = [](const linkboard& b) {
        base start;
        start.add(hdr().board(2).to("All").from("Bob Uplink").subject("Start"), msgidline("2:250/1 30000000") + "Go.\r");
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
    killtrials(runus, aims, [&](const std::function<long()>& delay, std::vector<int>& seen) {
        linkboard b;
        make(b);
        const std::size_t txtbefore = readfile(b.mail + "/msgtxt.bbs").size();
        for (int kill = 0; kill < 2; ++kill) {
            if (!runkilled(qpstinexe(), {us}, b.t.path(), delay())) continue;
            const boardfiles f = readboard(b.mail);
            std::size_t unmarked = 0;
            for (int i = 0; i < posts; ++i) unmarked += attrof(readfile(b.tide + "/" + std::to_string(i + 2) + ".msg")) == 0x0008;
            seen[0] += (f.txt.size() > txtbefore && f.hdrs.size() == 1) ||
                       (f.hdrs.size() > 1 && f.info.totalmsgs.get() < f.hdrs.size());
            seen[1] += f.hdrs.size() > 1 && f.info.totalmsgs.get() == f.hdrs.size() &&
                       unmarked > posts - (f.hdrs.size() - 1);
        }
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
