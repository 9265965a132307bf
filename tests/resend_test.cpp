// qpst --resend BOARD:NUMBER sends a message that went out once more, and
// nothing else: a new MSGID, a REPLY line naming the first one where
// qpst.ids keeps it, the record as it was; a rerun, after a kill at any
// moment or after a run that went through, sends it no second time until a
// run without --resend has been; what cannot go again is refused with why.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hudson/messagebase.h"
#include "ftn/netmsg.h"
#include "exporter/qpst.h"
#include "fixture/hudson.h"
#include "fixture/storedmsg.h"
#include "tests/support/board.h"
#include "tests/support/inprocess.h"
#include "tests/support/killdisk.h"
#include "tests/support/msgtext.h"
#include "tests/support/readerview.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

// A board with an echo area, whose netmail (message 1) and post (message
// 2) went out in a first run; message 3 is a letter that came in, 4 a post
// that came in, 5 netmail still waiting, 6 a post still waiting, 7 netmail
// the board deleted before it went out, 8 a post of a board that no area
// carries.
struct sentboard : board {
    std::string tide = dir / "tide";
    sentboard() {
        fs::create_directory(tide);
        writefile(dir / "qpst.areas", "origin Tidewell BBS\n2 " + tide + "\n");
        base b;
        b.add(hdr().attr(0x40).to("Bob Uplink @2:250/1").from("Sysop").subject("lost letter"), "Are you there?\r");
        b.add(hdr().board(2).attr(0x60).to("All").from("Sysop").subject("lost post"), "Hello all\r");
        putboard(b);
        const ran first = qpst();
        EXPECT_EQ(first.status, 0) << first.out;
        base later = b;
        later.recs[0] = files().hdrs[0];
        later.recs[1] = files().hdrs[1];
        later.add(hdr().attr(0x04).to("Sysop").from("Bob Uplink").subject("came in"), "Hi\r");
        later.add(hdr().board(2).attr(0x00).to("All").from("Bob Uplink").subject("far post"), "Hi\r");
        later.add(hdr().attr(0x40).to("Ann @2:250/2").from("Sysop").subject("waiting"), "Soon\r");
        later.add(hdr().board(2).attr(0x60).to("All").from("Sysop").subject("waiting post"), "Soon\r");
        later.add(hdr().attr(0x45).to("Ann @2:250/2").from("Sysop").subject("deleted"), "Gone\r");
        later.add(hdr().board(3).attr(0x40).to("All").from("Sysop").subject("not carried"), "Here\r");
        putboard(later);
    }
    ran resend(const std::string& which, std::vector<std::string> more = {}) const {
        more.insert(more.begin(), {"--resend", which});
        more.push_back("3:4600/17");
        return qpst(more);
    }
};

// The files of dir that carry subject, taken apart, in the order of their names.
std::vector<storedmsg> carrying(const std::string& dir, const std::string& subject) {
    std::vector<storedmsg> found;
    for (const std::string& name : listing(dir)) {
        storedmsg m;
        if (name.ends_with(".msg") && readstored(readfile(dir + "/" + name), m) && m.subject == subject)
            found.push_back(m);
    }
    return found;
}

std::optional<std::string> head(const storedmsg& m, const std::string& key) {
    for (const std::string& h : splittext(m.text).heads)
        if (h.starts_with(key)) return h.substr(key.size());
    return std::nullopt;
}

TEST(Resend, AMessageGoesOnceMoreWithANewMsgid) {
    struct sendcase {
        const char* which;
        bool post;
        const char* subject;
    };
    for (const sendcase& c : {sendcase{"1:1", false, "lost letter"}, sendcase{"2:2", true, "lost post"}}) {
        SCOPED_TRACE(c.which);
        sentboard b;
        const std::string dir = c.post ? b.tide : b.net;
        const std::string base = b.snapshot();
        const ran r = b.resend(c.which);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("\nSent message " + std::string(c.which).substr(2) + " of board " +
                             std::string(c.which).substr(0, 1) + " again as "),
                  std::string::npos)
            << r.out;
        const std::vector<storedmsg> sent = carrying(dir, c.subject);
        ASSERT_EQ(sent.size(), 2u) << r.out;
        const std::string firstid = head(sent[0], "MSGID: ").value_or("(none)");
        EXPECT_NE(head(sent[1], "MSGID: ").value_or(firstid), firstid);
        EXPECT_EQ(splittext(sent[1].text).body, splittext(sent[0].text).body) << "the same text";
        EXPECT_EQ(sent[1].to, sent[0].to);
        // A post's first MSGID is in qpst.ids; netmail's is kept nowhere.
        if (c.post) {
            EXPECT_EQ(head(sent[1], "REPLY: ").value_or("(none)"), firstid);
        } else {
            EXPECT_FALSE(head(sent[1], "REPLY: "));
            EXPECT_NE(r.out.find("goes again without a REPLY line"), std::string::npos) << r.out;
        }
        EXPECT_EQ(b.snapshot(), base) << "the base is left as it was";
        EXPECT_TRUE(carrying(c.post ? b.net : b.tide, "waiting").empty()) << "nothing else goes";

        // Run again, it sends nothing once more, and says how to.
        const ran again = b.resend(c.which);
        EXPECT_EQ(again.status, 0) << again.out;
        EXPECT_NE(again.out.find(
                      "by an earlier run: not sent once more\nTo send it once more, run qpst without --resend first"),
                  std::string::npos)
            << again.out;
        EXPECT_EQ(carrying(dir, c.subject).size(), 2u);
        // A run without it sends the waiting mail alone, and lets it go
        // again after.
        const ran plain = b.qpst();
        EXPECT_EQ(plain.status, 0) << plain.out;
        EXPECT_EQ(carrying(dir, c.subject).size(), 2u) << plain.out;
        EXPECT_FALSE(exists(b.mail + "/qpst.jnl"));
        EXPECT_EQ(b.resend(c.which).status, 0);
        EXPECT_EQ(carrying(dir, c.subject).size(), 3u);
    }
}

TEST(Resend, WhatCannotGoAgainIsRefusedWithWhy) {
    struct refusal {
        const char* which;
        const char* why;
    };
    const refusal cases[] = {
        {"1:3",
         "Cannot send message 3 of board 1 again: it is no netmail that went out from here: came in from the network"},
        {"2:4", "Cannot send message 4 of board 2 again: it came in from the network"},
        {"1:5", "Cannot send message 5 of board 1 again: it has not gone out yet: the next run of qpst sends it"},
        {"2:6", "Cannot send message 6 of board 2 again: it has not gone out yet"},
        {"1:7", "Cannot send message 7 of board 1 again: it was deleted on the board, not sent"},
        {"3:8", "Cannot send message 8 of board 3 again: board 3 is not an echo area of qpst.areas"},
        {"1:9", "There is no message 9 of board 1 in "},
        {"1:2", "There is no message 2 of board 1 in "},
    };
    sentboard b;
    const std::string base = b.snapshot();
    const std::vector<std::string> net = b.netnames(), tide = listing(b.tide);
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.which);
        const ran r = b.resend(c.which);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(std::string("\n") + c.why), std::string::npos) << r.out;
        EXPECT_EQ(b.snapshot(), base);
        EXPECT_EQ(b.netnames(), net);
        EXPECT_EQ(listing(b.tide), tide);
        EXPECT_FALSE(exists(b.mail + "/qpst.jnl"));
    }
    // A dry run names the file and writes nothing.
    const ran dry = b.resend("1:1", {"-n"});
    EXPECT_EQ(dry.status, 0) << dry.out;
    EXPECT_NE(dry.out.find("\nWould send message 1 of board 1 again as "), std::string::npos) << dry.out;
    EXPECT_EQ(b.netnames(), net);
}

// Killed before each of its calls on the disk in turn, then run again:
// the message goes once more, once, whole, and nothing is left half-done;
// a run without --resend after it sends nothing of it either.  The message
// sent again is board 1's netmail or board 2's post, each a test of its own.
class Resend : public ::testing::TestWithParam<const char*> {};

TEST_P(Resend, KilledAtAnyCallItGoesOnce) {
    const char* which = GetParam();
    const bool post = which[0] == '2';
    const std::string subject = post ? "lost post" : "lost letter";
    long at = 0;
    for (;; ++at) {
        SCOPED_TRACE("killed before call " + std::to_string(at));
        sentboard b;
        const std::string dir = post ? b.tide : b.net;
        const std::string base = b.snapshot();
        killdisk disk(os::hostsystem().disk, at);
        inprocess first;
        first.run(qpst, b.dir.path(), {"--resend", which, "3:4600/17"}, disk);
        if (!disk.killed()) break;
        inprocess again;
        ASSERT_EQ(again.run(qpst, b.dir.path(), {"--resend", which, "3:4600/17"}), exitok) << again.con.shown;
        ASSERT_EQ(carrying(dir, subject).size(), 2u) << again.con.shown;
        inprocess plain;
        ASSERT_EQ(plain.run(qpst, b.dir.path(), {"3:4600/17"}), exitok) << plain.con.shown;
        ASSERT_EQ(carrying(dir, subject).size(), 2u) << plain.con.shown;
        for (const std::string& name : listing(dir)) ASSERT_TRUE(name.ends_with(".msg")) << name << " left";
        ASSERT_FALSE(exists(b.mail + "/qpst.jnl"));
        // The waiting mail went out in the plain run; the rest of the base is as it was.
        const boardfiles f = b.files();
        ASSERT_EQ(readerfaults(f), "");
        ASSERT_EQ(f.hdrs[0].msgattr, exported);
        ASSERT_EQ(f.hdrs[1].msgattr, 0x40);
    }
    EXPECT_GT(at, 20);
}

INSTANTIATE_TEST_SUITE_P(Messages, Resend, ::testing::Values("1:1", "2:2"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             return std::string(p.param[0] == '2' ? "post" : "netmail");
                         });

}  // namespace
}  // namespace qp::test
