// The whole road, with the real programs at both ends: the board at
// 3:4600/17 exports its netmail with qpst, CrashMail II packs it into
// packets and binkd serves them; the node 2:250/1 calls in once with its
// own binkd over loopback and tosses what arrived with its own CrashMail II
// into its netmail area.  The checks are on what the far user would see
// there.  Then the far node replies: its CrashMail II packs the reply for
// the board, the board calls it with binkd and its CrashMail II tosses the
// reply into the netmail directory, and qpstin takes it into board 1, where
// the board's users read it.  An echo area on both nodes carries a post of
// the board's echo board the same way, out through qpst, and the far node's
// reply back through qpstin into the echo board, linked to the post it
// answers, and the board's answer to it out again: a thread of three.
// Routed as the README's leaf board routes it, netmail for other nodes and
// for the uplink's points leaves through the uplink on one poll.
// A netmail board kept the standard way sends and takes in the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hudson/lpstring.h"
#include "ftn/netmsg.h"
#include "fixture/hudson.h"
#include "fixture/storedmsg.h"
#include "tests/support/ftnnode.h"
#include "tests/support/msgtext.h"
#include "tests/support/pktread.h"
#include "tests/support/readerview.h"
#include "tests/support/runprog.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

// One message of the board and how the far end must see it.
struct letter {
    std::string whoto;  // the recipient text the board's user typed
    std::string to, from, subject, date, time, text;
    std::string written;  // the date field at the far end
};

// Two text blocks with CP437 letters, a recipient with a remark after the
// address (which must not cost the message its zone), and an ordinary one.
std::string report() {
    std::string t = "Gr\x81\xe1"
                    "e aus der Zone 3.\r";
    for (int i = 1; t.size() < 400; ++i) t += "Line " + std::to_string(i) + " of the report.\r";
    return t + "End.\r";
}

const std::vector<letter> letters = {
    {"Bob Uplink @2:250/1", "Bob Uplink", "Sysop One", "Routing for zone 2", "12-22-26", "14:05",
     "Hello Bob,\rthe new nodelist is in.\r", "22 Dec 26  14:05:00"},
    {"Ann Far @2:250/1 (home)", "Ann Far", "Carla Caller", "Der Bericht", "07-01-26", "09:30", report(),
     "01 Jul 26  09:30:00"},
};

const std::string notforexport = "NOT FOR EXPORT";

base importbase() {
    base b;
    for (const letter& l : letters)
        b.add(hdr().to(l.whoto).from(l.from).subject(l.subject).date(l.date).time(l.time), l.text);
    b.add(hdr().board(2).to("Eve Echo @2:250/1").from("Sysop One").subject(notforexport), notforexport + "\r");
    return b;
}

// The messages the far node's tosser stored in its netmail area.
std::vector<storedmsg> arrived(const ftnnode& far) {
    std::vector<storedmsg> all;
    for (const std::string& name : ftnnode::files(far.netmail)) {
        if (name == "1.msg") continue;  // a tosser's mark, not a message
        storedmsg m;
        EXPECT_TRUE(readstored(readfile(far.netmail + "/" + name), m)) << name << " is shorter than a header";
        all.push_back(m);
    }
    return all;
}

// One leg of the road: the sender's CrashMail packs its netmail area, its
// binkd serves the packets, the addressee calls it once with its own binkd
// and its CrashMail tosses what arrived into its netmail area.
void carry(const ftnnode& sender, const ftnnode& addressee) {
    ran scan = sender.scan();
    ASSERT_EQ(scan.status, 0) << scan.out << scan.err;
    std::string why;
    std::unique_ptr<background> server = sender.serve(why);
    ASSERT_TRUE(server) << why;
    ASSERT_TRUE(addressee.poll(sender, why)) << why;
    server->stop();
    ran toss = addressee.toss();
    ASSERT_EQ(toss.status, 0) << toss.out << toss.err;
}

// The two nodes of the road, each with its CrashMail II set up to reach the
// other: the board at 3:4600/17 and its uplink at 2:250/1.
class Road : public ::testing::Test {
  protected:
    void SetUp() override {
        cm = crashmailexe();
        bk = binkdexe();
        if (cm.empty())
            GTEST_SKIP() << "crashmail is not installed (apt-get install crashmail): no tosser at either end";
        if (bk.empty()) GTEST_SKIP() << "binkd is not installed (apt-get install binkd): no mailer between the nodes";
        fs::create_directory(dir / "board");
        fs::create_directory(dir / "far");
        boardnode.emplace(dir / "board", "3:4600/17", 3);
        farnode.emplace(dir / "far", "2:250/1", 2);
        boardnode->setupcrashmail(cm, {farnode->address});
        farnode->setupcrashmail(cm, {boardnode->address});
    }
    std::string cm, bk;
    tempdir dir;
    std::optional<ftnnode> boardnode, farnode;
};

TEST_F(Road, NetmailReachesTheFarNodeAndTheReplyTheBoardOnceAsWritten) {
    ftnnode& board = *boardnode;
    ftnnode& far = *farnode;
    ftnnode::linkbinkd(bk, board, far);
    ASSERT_NE(board.port, 0) << "no free port on 127.0.0.1";
    ASSERT_NE(far.port, 0) << "no free port on 127.0.0.1";
    importbase().writeboard(board.mailbase);

    // The board is in Berlin; its dates are in local time.
    const std::vector<std::string> zone = {"TZ=CET-1CEST,M3.5.0,M10.5.0/3"};
    auto round = [&] {
        ran q = board.qpst(zone);
        ASSERT_EQ(q.status, 0) << q.out << q.err;
        EXPECT_EQ(readerfaults(board.mailbase), "") << "after qpst";
        carry(board, far);
    };

    ran cfg = board.qpstcfg();
    ASSERT_EQ(cfg.status, 0) << cfg.out << cfg.err;
    round();
    if (HasFatalFailure()) return;
    SCOPED_TRACE("board's crashmail log:\n" + board.crashmaillog() + "\nfar crashmail log:\n" + far.crashmaillog() +
                 "\nfar binkd log:\n" + far.binkdlog());

    const std::vector<storedmsg> got = arrived(far);
    ASSERT_EQ(got.size(), letters.size());
    std::vector<std::string> serials;
    for (const letter& l : letters) {
        SCOPED_TRACE("the message \"" + l.subject + "\" to " + l.whoto);
        auto m = std::find_if(got.begin(), got.end(), [&](const storedmsg& s) { return s.subject == l.subject; });
        ASSERT_NE(m, got.end());
        EXPECT_EQ(m->from, l.from);
        EXPECT_EQ(m->to, l.to);
        EXPECT_EQ(m->datetime, l.written);
        EXPECT_EQ(m->header.destnet.get(), 250);
        EXPECT_EQ(m->header.destnode.get(), 1);
        EXPECT_EQ(m->header.originet.get(), 4600);
        EXPECT_EQ(m->header.originode.get(), 17);

        msgtext p = splittext(m->text);
        std::string msgid, tzutc;
        for (const std::string& h : p.heads) {
            if (h.starts_with("MSGID: ")) msgid = h;
            if (h.starts_with("TZUTC: ")) tzutc = h;
        }
        EXPECT_TRUE(msgid.starts_with("MSGID: 3:4600/17@QPST-NET ")) << shown(m->text);
        EXPECT_TRUE(ishex8(msgid.substr(msgid.rfind(' ') + 1))) << shown(msgid);
        serials.push_back(msgid);
        // Berlin's winter and summer time at the dates written.
        EXPECT_EQ(tzutc, l.date.starts_with("07") ? "TZUTC: 0200" : "TZUTC: 0100") << shown(m->text);
        // The whole text, its first line the first the reader sees.
        EXPECT_EQ(shown(p.body), shown(l.text));
        EXPECT_TRUE(p.body.starts_with(l.text.substr(0, l.text.find('\r'))));
    }
    std::sort(serials.begin(), serials.end());
    EXPECT_EQ(std::adjacent_find(serials.begin(), serials.end()), serials.end()) << "two messages share a MSGID";
    for (const storedmsg& m : got) EXPECT_EQ((m.subject + m.text).find(notforexport), std::string::npos);
    EXPECT_TRUE(ftnnode::files(far.root + "/bad").empty()) << "the far tosser put mail in its bad area";

    // A second round carries nothing.
    const std::vector<std::string> before = ftnnode::files(far.netmail);
    round();
    if (HasFatalFailure()) return;
    EXPECT_EQ(ftnnode::files(far.netmail), before);
    EXPECT_EQ(arrived(far).size(), letters.size());

    // Bob's reply to Sysop One, written at the far node as its editor writes
    // netmail: Private, Local, Hold for the board to pick up.
    storedfile reply;
    reply.datetime = "23 Dec 26  10:15:00";
    reply.attr = 0x0301;
    reply.controllines = "\x01INTL 3:4600/17 2:250/1\r\x01MSGID: 2:250/1 0badcafe\r";
    reply.body = "Hello Sysop,\rthe nodelist arrived, thanks.\r";
    writefile(far.netmail + "/" + std::to_string(before.size() + 2) + ".msg", reply.bytes());
    const base boardwas = importbase();
    auto back = [&] {
        carry(far, board);
        if (HasFatalFailure()) return;
        ran in = board.qpstin(zone);
        ASSERT_EQ(in.status, 0) << in.out << in.err;
    };
    back();
    if (HasFatalFailure()) return;
    SCOPED_TRACE("far crashmail log:\n" + far.crashmaillog() + "\nboard's crashmail log:\n" + board.crashmaillog() +
                 "\nboard's binkd log:\n" + board.binkdlog());
    const boardfiles inboard = readboard(board.mailbase);
    EXPECT_EQ(inconsistency(inboard), "");
    EXPECT_EQ(readerfaults(inboard), "") << "after qpstin";
    ASSERT_EQ(inboard.hdrs.size(), boardwas.recs.size() + 1);
    for (std::size_t i = 0; i < boardwas.recs.size(); ++i) EXPECT_EQ(inboard.hdrs[i].board, boardwas.recs[i].board);
    const msghdrs& h = inboard.hdrs.back();
    EXPECT_EQ(h.board, 1);
    EXPECT_EQ(h.msgattr, 0x0C);  // netmail, private
    EXPECT_EQ(fieldtext(h.whofrom), reply.from);
    EXPECT_EQ(fieldtext(h.whoto), reply.to);
    EXPECT_EQ(fieldtext(h.subject), reply.subject);
    EXPECT_EQ(fieldtext(h.postdate), "12-23-26");
    EXPECT_EQ(fieldtext(h.posttime), "10:15");
    EXPECT_EQ(h.origzone, 2);
    EXPECT_EQ(h.originet.get(), 250);
    EXPECT_EQ(h.originode.get(), 1);
    const msgtext t = splittext(inboard.text(h));
    EXPECT_EQ(shown(t.body), shown(reply.body));
    EXPECT_NE(std::find(t.heads.begin(), t.heads.end(), "MSGID: 2:250/1 0badcafe"), t.heads.end())
        << shown(inboard.text(h));

    // Another round the other way carries nothing, and a second qpstin takes
    // nothing in.
    back();
    if (HasFatalFailure()) return;
    EXPECT_EQ(readboard(board.mailbase).hdrs.size(), boardwas.recs.size() + 1);
    ran again = board.qpstin(zone);
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.out.find("\nNo new netmail\n"), std::string::npos) << again.out;
    EXPECT_EQ(readboard(board.mailbase).hdrs.size(), boardwas.recs.size() + 1);
}

// The subjects of the messages in each packet of a node's outbound, by the
// packet's path under the node's root.
std::map<std::string, std::vector<std::string>> outboundof(const ftnnode& node, std::uint16_t zone) {
    std::map<std::string, std::vector<std::string>> all;
    outscan found;
    std::string error;
    EXPECT_TRUE(findpackets(node.outbound, zone, found, error)) << error;
    for (const outpacket& o : found.packets) {
        packet p;
        EXPECT_TRUE(readpacket(o.path, p, error)) << o.path << ": " << error;
        std::vector<std::string>& subjects = all[fs::relative(o.path, node.root).string()];
        for (const pktmsg& m : p.messages) subjects.push_back(m.subject);
        std::sort(subjects.begin(), subjects.end());
    }
    return all;
}

// The ROUTE line of the example CrashMail configuration, which the README
// gives a leaf board.
std::string exampleroute() {
    const std::string prefs = readfile(std::string(QPST_SOURCE_DIR) + "/docs/crashmail.prefs.example");
    const std::size_t at = prefs.find("\nROUTE ");
    if (at == std::string::npos) return "";
    return prefs.substr(at + 1, prefs.find('\n', at + 1) - at - 1);
}

// A leaf board, its CrashMail routing everything through the uplink as the
// README's example does, writes to the uplink, to a third node of the
// uplink's net, to a point of the uplink, and crash to a fourth node.  On
// one poll of the uplink the letters of normal flavour leave the board
// together, and the uplink's own CrashMail, tossing them, keeps its own and
// routes the others on into its outbound for their nodes; the crash letter
// stays crash, in the board's outbound for its addressee, for the board's
// mailer to deliver at once.  With --hold the letters wait on the board
// for their addressees instead: only the uplink's own leaves on its poll.
TEST_F(Road, LeafBoardsNetmailLeavesThroughItsUplinkOnOnePoll) {
    const std::string route = exampleroute();
    ASSERT_EQ(route, "ROUTE \"*:*/*.*\" \"2:250/1.0\" 3:4600/17");
    ASSERT_NE(readfile(std::string(QPST_SOURCE_DIR) + "/README.md").find("`" + route + "`"), std::string::npos)
        << "the README does not give the example's ROUTE line";
    using packets = std::map<std::string, std::vector<std::string>>;
    const struct {
        const char* what;
        std::vector<std::string> options;
        std::vector<std::string> atuplink;  // the subjects in the uplink's netmail area
        packets forwarded;                  // the uplink's outbound after its toss
        packets left;                       // the board's outbound after the poll
    } cases[] = {
        {"routed",
         {},
         {"to the uplink"},
         {{"outb/00fa0005.out", {"to a third node"}}, {"outb/00fa0001.pnt/00000004.out", {"to the uplink's point"}}},
         {{"outb.002/00fa0007.cut", {"crash"}}}},
        {"--hold",
         {"--hold"},
         {"to the uplink"},
         {},
         {{"outb.002/00fa0005.hut", {"to a third node"}},
          {"outb.002/00fa0001.pnt/00000004.hut", {"to the uplink's point"}},
          {"outb.002/00fa0007.cut", {"crash"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path here = dir / (std::string(c.what) == "routed" ? "routed" : "held");
        fs::create_directories(here / "board");
        fs::create_directories(here / "far");
        ftnnode board(here / "board", "3:4600/17", 3), far(here / "far", "2:250/1", 2);
        board.setupcrashmail(cm, {far.address}, {}, route);
        far.setupcrashmail(cm, {board.address});
        ftnnode::linkbinkd(bk, board, far);
        ASSERT_NE(board.port, 0) << "no free port on 127.0.0.1";
        ASSERT_NE(far.port, 0) << "no free port on 127.0.0.1";
        base b;
        const std::pair<const char*, const char*> to[] = {{"Bob Uplink @2:250/1", "to the uplink"},
                                                          {"Tom Third @2:250/5", "to a third node"},
                                                          {"Pia Point @2:250/1.4", "to the uplink's point"},
                                                          {"Cal Crash @2:250/7", "crash"}};
        for (const auto& [whoto, subject] : to)
            b.add(hdr().to(whoto).from("Sysop One").subject(subject).date("12-22-26").time("14:05"), "Hello.\r");
        b.recs.back().netattr = 0x08;
        b.writeboard(board.mailbase);
        ASSERT_EQ(board.qpstcfg().status, 0);
        std::vector<std::string> args = c.options;
        args.push_back(board.address);
        const ran q = runprog(qpstexe(), args, board.root);
        ASSERT_EQ(q.status, 0) << q.out << q.err;
        carry(board, far);
        if (HasFatalFailure()) return;
        SCOPED_TRACE("board's crashmail log:\n" + board.crashmaillog() + "\nfar crashmail log:\n" + far.crashmaillog() +
                     "\nfar binkd log:\n" + far.binkdlog());
        std::vector<std::string> atuplink;
        for (const storedmsg& m : arrived(far)) atuplink.push_back(m.subject);
        EXPECT_EQ(atuplink, c.atuplink);
        EXPECT_EQ(outboundof(far, 2), c.forwarded);
        EXPECT_EQ(outboundof(board, 3), c.left);
        EXPECT_TRUE(ftnnode::files(far.root + "/bad").empty()) << "the uplink's tosser put mail in its bad area";
    }
}

// A board that keeps its netmail the standard way, in board 5 of a netmail
// line: the letter goes out as board 1's netmail does and reaches the far
// node with the plain name and the header's destination; the board keeps
// it as the writer's copy, marked Sent; the far node's answer comes back
// into board 5, linked to that copy.
TEST_F(Road, ANetmailBoardSendsItsLetterAndTakesInTheAnswer) {
    ftnnode& board = *boardnode;
    ftnnode& far = *farnode;
    ftnnode::linkbinkd(bk, board, far);
    ASSERT_NE(board.port, 0) << "no free port on 127.0.0.1";
    ASSERT_NE(far.port, 0) << "no free port on 127.0.0.1";
    writefile(board.root + "/qpst.areas", "netmail 5\n");
    base b;
    hdr sent =
        hdr().board(5).attr(0x4e).to("Bob Uplink").from("Sysop One").subject("Routing").date("12-22-26").time("14:05");
    sent.rec.destzone = 2;
    sent.rec.destnet.set(250);
    sent.rec.destnode.set(1);
    b.add(sent, "Hello Bob,\rthe new nodelist is in.\r");
    b.writeboard(board.mailbase);
    ran cfg = board.qpstcfg();
    ASSERT_EQ(cfg.status, 0) << cfg.out << cfg.err;
    ran q = board.qpst({"TZ=UTC0"});
    ASSERT_EQ(q.status, 0) << q.out << q.err;
    carry(board, far);
    if (HasFatalFailure()) return;
    SCOPED_TRACE("board's crashmail log:\n" + board.crashmaillog() + "\nfar crashmail log:\n" + far.crashmaillog());

    const std::vector<storedmsg> got = arrived(far);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].to, "Bob Uplink");
    EXPECT_EQ(got[0].from, "Sysop One");
    EXPECT_EQ(got[0].header.destnet.get(), 250);
    EXPECT_EQ(got[0].header.destnode.get(), 1);
    EXPECT_EQ(controlline(got[0].text, intlkeyword).value_or(""), "2:250/1 3:4600/17");
    const std::string id = controlline(got[0].text, msgidkeyword).value_or("<no MSGID>");
    boardfiles f = readboard(board.mailbase);
    ASSERT_EQ(f.hdrs.size(), 1u);
    EXPECT_EQ(f.hdrs[0].msgattr, 0x4c);  // Local, netmail, private: sent
    EXPECT_EQ(f.hdrs[0].netattr, 0x02);  // Sent

    // Bob answers; CrashMail II carries it back and qpstin takes it in.
    storedfile reply;
    reply.datetime = "23 Dec 26  10:15:00";
    reply.attr = 0x0301;
    reply.controllines = "\x01INTL 3:4600/17 2:250/1\r\x01MSGID: 2:250/1 0badcafe\r\x01REPLY: " + id + "\r";
    reply.body = "Hello Sysop,\rthe nodelist arrived, thanks.\r";
    writefile(far.netmail + "/" + std::to_string(ftnnode::files(far.netmail).size() + 2) + ".msg", reply.bytes());
    carry(far, board);
    if (HasFatalFailure()) return;
    ran in = board.qpstin({"TZ=UTC0"});
    ASSERT_EQ(in.status, 0) << in.out << in.err;
    EXPECT_NE(in.out.find("Imported 1 message into board 5"), std::string::npos) << in.out;
    f = readboard(board.mailbase);
    EXPECT_EQ(inconsistency(f) + readerfaults(f), "");
    ASSERT_EQ(f.hdrs.size(), 2u);
    EXPECT_EQ(f.hdrs[1].board, 5);
    EXPECT_EQ(f.hdrs[1].msgattr, 0x0c);  // netmail, private: came in
    EXPECT_EQ(f.hdrs[1].origzone, 2);
    EXPECT_EQ(f.hdrs[1].originet.get(), 250);
    EXPECT_EQ(f.hdrs[1].originode.get(), 1);
    EXPECT_EQ(f.hdrs[1].destnet.get(), 4600);
    EXPECT_EQ(f.hdrs[1].destnode.get(), 17);
    EXPECT_EQ(f.hdrs[1].prevreply.get(), f.hdrs[0].msgnum.get());
    EXPECT_EQ(f.hdrs[0].nextreply.get(), f.hdrs[1].msgnum.get());
}

// A fenced block of the README, from the line it begins with to its closing
// fence; "" when there is none.
std::string readmeblock(const std::string& firstline) {
    const std::string readme = readfile(std::string(QPST_SOURCE_DIR) + "/README.md");
    const std::size_t at = readme.find("```\n" + firstline);
    if (at == std::string::npos) return "";
    const std::size_t begin = at + 4, end = readme.find("```\n", begin);
    return readme.substr(begin, end - begin);
}

// Where the README and the example files put the tosser's directories: on
// a node of the test, under its root.
std::string onnode(std::string text, const ftnnode& node) {
    const std::string spool = "/var/spool/ftn";
    for (std::size_t at; (at = text.find(spool)) != std::string::npos;) text.replace(at, spool.size(), node.root);
    return text;
}

// An echo area on both nodes, TIDE.CHAT: a post written on board 2 goes out
// through qpst, the board's CrashMail SCAN and binkd, and arrives in the far
// node's area as its readers see it; the far node's reply comes back through
// its CrashMail and binkd and the board's CrashMail TOSS, and qpstin adds it
// to board 2 once, linked to the post by its REPLY line; a second round
// carries nothing either way.  The board's answer to the reply then goes out,
// and the three read on the board as one thread from each of them.
TEST_F(Road, EchoPostAndItsReplyTravelOnceEachWay) {
    ftnnode& board = *boardnode;
    ftnnode& far = *farnode;
    const std::string boardarea = board.root + "/echo/tide.chat", fararea = far.root + "/echo/tide.chat";
    fs::create_directories(boardarea);
    fs::create_directories(fararea);
    // The board is set up as the README shows: its qpst.areas is the
    // example's, and its CrashMail gets the README's AREA lines (its BAD
    // area, as every node of the test, it has already).
    const std::string areas = readfile(std::string(QPST_SOURCE_DIR) + "/docs/qpst.areas");
    ASSERT_EQ(readmeblock("# qpst.areas"), areas) << "the README's qpst.areas is not docs/qpst.areas";
    writefile(board.root + "/qpst.areas", onnode(areas, board));
    const std::string arealines = readmeblock("AREA \"TIDE.CHAT\"");
    ASSERT_NE(arealines.find("EXPORT 2:250/1\n"), std::string::npos) << arealines;
    ASSERT_EQ(arealines.find("AREA \"BAD\""), std::string::npos) << "the example configuration has the BAD area";
    board.addprefs(onnode(arealines, board));
    far.addprefs("AREA \"TIDE.CHAT\" " + far.address + " MSG \"" + fararea + "\"\nEXPORT " + board.address + "\n");
    ftnnode::linkbinkd(bk, board, far);
    ASSERT_NE(board.port, 0) << "no free port on 127.0.0.1";
    ASSERT_NE(far.port, 0) << "no free port on 127.0.0.1";

    const std::string text = "Hello all,\rthe tide tables for January are up.\r";
    base b;
    b.add(hdr().board(2).attr(0x60).to("All").from("Sysop One").subject("Tide tables").date("12-22-26").time("14:05"),
          text);
    b.add(hdr().board(2).attr(0x40).to("All").from("Sysop One").subject(notforexport), notforexport + "\r");
    b.writeboard(board.mailbase);

    ran cfg = board.qpstcfg();
    ASSERT_EQ(cfg.status, 0) << cfg.out << cfg.err;
    auto round = [&] {
        ran q = board.qpst({"TZ=UTC0"});
        ASSERT_EQ(q.status, 0) << q.out << q.err;
        carry(board, far);
    };
    round();
    if (HasFatalFailure()) return;
    SCOPED_TRACE("board's crashmail log:\n" + board.crashmaillog() + "\nfar crashmail log:\n" + far.crashmaillog() +
                 "\nfar binkd log:\n" + far.binkdlog());

    std::vector<std::string> names = ftnnode::files(fararea);
    std::erase(names, "1.msg");
    ASSERT_EQ(names.size(), 1u) << "the far area holds " << names.size() << " posts";
    storedmsg m;
    ASSERT_TRUE(readstored(readfile(fararea + "/" + names.front()), m));
    EXPECT_EQ(m.from, "Sysop One");
    EXPECT_EQ(m.to, "All");
    EXPECT_EQ(m.subject, "Tide tables");
    EXPECT_EQ(m.datetime, "22 Dec 26  14:05:00");
    const msgtext p = splittext(m.text);
    EXPECT_EQ(shown(p.body), shown(text + "--- Quillpost 2.01\r * Origin: Tidewell BBS, on the harbour (3:4600/17)\r"));
    const auto ourid = std::find_if(p.heads.begin(), p.heads.end(),
                                    [](const std::string& h) { return h.starts_with("MSGID: 3:4600/17@QPST-NET "); });
    ASSERT_NE(ourid, p.heads.end()) << shown(m.text);
    const std::string postid = ourid->substr(std::string("MSGID: ").size());
    EXPECT_TRUE(ftnnode::files(far.root + "/bad").empty()) << "the far tosser put mail in its bad area";
    EXPECT_TRUE(ftnnode::files(far.netmail).size() <= 1) << "an echo post ended up as netmail";

    // The post stays on the board, its unsent bit cleared and nothing else.
    const boardfiles after = readboard(board.mailbase);
    EXPECT_EQ(inconsistency(after), "");
    ASSERT_EQ(after.hdrs.size(), b.recs.size());
    EXPECT_EQ(after.hdrs[0].msgattr, 0x40);

    // The far node's reply, written into its area as its editor writes a
    // post there: Local, the next number.
    storedfile reply;
    reply.from = "Bob Uplink";
    reply.to = "Sysop One";
    reply.subject = "Re: Tide tables";
    reply.datetime = "23 Dec 26  10:15:00";
    reply.attr = 0x0100;
    reply.destnet = 0;
    reply.destnode = 0;
    reply.controllines = "\x01MSGID: 2:250/1 0badcafe\r\x01REPLY: " + postid + "\r";
    reply.body = "Thanks, the harbour master has them too.\r--- \r * Origin: The Far Side (2:250/1)\r";
    int highest = 1;
    for (const std::string& name : ftnnode::files(fararea)) highest = std::max(highest, std::atoi(name.c_str()));
    writefile(fararea + "/" + std::to_string(highest + 1) + ".msg", reply.bytes());
    auto back = [&] {
        carry(far, board);
        if (HasFatalFailure()) return;
        ran in = board.qpstin({"TZ=UTC0"});
        ASSERT_EQ(in.status, 0) << in.out << in.err;
    };
    back();
    if (HasFatalFailure()) return;
    SCOPED_TRACE("board's crashmail log after the reply:\n" + board.crashmaillog());
    const boardfiles inboard = readboard(board.mailbase);
    EXPECT_EQ(inconsistency(inboard), "");
    EXPECT_EQ(readerfaults(inboard), "") << "after qpstin";
    ASSERT_EQ(inboard.hdrs.size(), b.recs.size() + 1) << "the reply is not in the board once";
    const msghdrs& h = inboard.hdrs.back();
    EXPECT_EQ(h.board, 2);
    EXPECT_EQ(h.msgattr, 0);
    EXPECT_EQ(fieldtext(h.whofrom), reply.from);
    EXPECT_EQ(fieldtext(h.whoto), reply.to);
    EXPECT_EQ(fieldtext(h.subject), reply.subject);
    EXPECT_EQ(fieldtext(h.postdate), "12-23-26");
    EXPECT_EQ(fieldtext(h.posttime), "10:15");
    EXPECT_EQ(h.origzone, 2);
    EXPECT_EQ(h.originet.get(), 250);
    EXPECT_EQ(h.originode.get(), 1);
    // Its text as the board's tosser stored it, its PATH line included.
    const std::string replytext = inboard.text(h);
    const msgtext t = splittext(replytext);
    EXPECT_TRUE(shown(t.body).starts_with(shown(reply.body))) << shown(replytext);
    EXPECT_NE(replytext.find("\x01PATH: 250/1"), std::string::npos) << shown(replytext);
    EXPECT_NE(std::find(t.heads.begin(), t.heads.end(), "MSGID: 2:250/1 0badcafe"), t.heads.end()) << shown(replytext);
    EXPECT_TRUE(ftnnode::files(board.root + "/bad").empty()) << "the board's tosser put mail in its bad area";
    // The answer is linked to the post it answers, both ways.
    EXPECT_EQ(replythread(inboard, h.msgnum.get()), (std::vector<std::uint16_t>{1, h.msgnum.get()}));

    // A second round carries nothing in either direction.
    const std::vector<std::string> farbefore = ftnnode::files(fararea), boardbefore = ftnnode::files(boardarea);
    round();
    if (HasFatalFailure()) return;
    EXPECT_EQ(ftnnode::files(fararea), farbefore);
    back();
    if (HasFatalFailure()) return;
    EXPECT_EQ(ftnnode::files(boardarea), boardbefore);
    ran again = board.qpstin({"TZ=UTC0"});
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.out.find("\nNo new netmail; no new echomail\n"), std::string::npos) << again.out;
    EXPECT_EQ(readboard(board.mailbase).hdrs.size(), b.recs.size() + 1);
    EXPECT_EQ(readerfaults(board.mailbase), "");

    // The board's user answers the far node's answer: the board writes the
    // post with its link to the answer, and qpst sends it; the thread of
    // three reads on the board as one, and the post reaches the far node.
    boardfiles now = readboard(board.mailbase);
    base thread;
    thread.recs = now.hdrs;
    for (std::size_t at = 0; at < now.txt.size(); at += 256) thread.blks.push_back(now.txt.substr(at, 256));
    const std::uint16_t answer = now.hdrs.back().msgnum.get();
    hdr ours = hdr()
                   .board(2)
                   .attr(0x60)
                   .to("Bob Uplink")
                   .from("Sysop One")
                   .subject("Re: Tide tables")
                   .date("12-23-26")
                   .time("11:00");
    ours.rec.msgnum.set(static_cast<std::uint16_t>(now.info.highmsg.get() + 1));
    ours.rec.prevreply.set(answer);
    thread.recs.back().nextreply.set(ours.rec.msgnum.get());
    thread.add(ours, "Good to hear.\r");
    thread.writeboard(board.mailbase);
    round();
    if (HasFatalFailure()) return;
    const boardfiles end = readboard(board.mailbase);
    EXPECT_EQ(readerfaults(end), "");
    EXPECT_EQ(inconsistency(end), "");
    EXPECT_EQ(end.hdrs.back().msgattr, 0x40);
    const std::vector<std::uint16_t> three{1, answer, ours.rec.msgnum.get()};
    for (const std::uint16_t n : three) EXPECT_EQ(replythread(end, n), three) << "from message " << n;
    // It reaches the far node with its REPLY line naming the far node's
    // answer, for the far node's readers to thread it there too.
    bool there = false;
    for (const std::string& name : ftnnode::files(fararea)) {
        storedmsg got;
        if (!readstored(readfile(fararea + "/" + name), got) || got.subject != "Re: Tide tables" ||
            got.from != "Sysop One")
            continue;
        there = true;
        const std::vector<std::string> heads = splittext(got.text).heads;
        EXPECT_NE(std::find(heads.begin(), heads.end(), "REPLY: 2:250/1 0badcafe"), heads.end()) << shown(got.text);
    }
    EXPECT_TRUE(there) << "the board's answer did not reach the far node";
}

}  // namespace
}  // namespace qp::test
