// End to end with a real tosser: a board configured with qpstcfg exports its
// netmail with qpst, and CrashMail II packs the *.msg files into the packets
// a mailer sends.  What the packets hold is what the other end gets, so the
// checks are made on them, message by message, not on exit statuses (the
// tosser ends with 0 even when it has lost mail).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "fixture/hudson.h"
#include "hudson/lpstring.h"
#include "fixture/storedmsg.h"
#include "tests/support/readerview.h"
#include "tests/support/ftnnode.h"
#include "tests/support/msgtext.h"
#include "tests/support/pktread.h"
#include "tests/support/runprog.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

// A destination and the place its packet takes in the outbound.
struct place {
    std::string packet;  // relative to the temp dir
    std::uint16_t zone, net, node, point;
};
// The node's one ROUTE line sends every message straight to its addressee.
const place uplink{"outb.002/00fa0001.out", 2, 250, 1, 0};   // another zone
const place neighbour{"outb/11f80014.out", 3, 4600, 20, 0};  // our own zone
const place uplinkpoint{"outb.002/00fa0001.pnt/00000004.out", 2, 250, 1, 4};

// One netmail message of the board and what must arrive of it.
struct mail {
    std::string to, at, from, subject, text;
    const place* dest;
    bool undated = false;  // a record whose date and time fields are empty
    std::string recipient() const { return to + " @" + at; }
    // The address as INTL carries it: no point.
    std::string intlad() const { return at.substr(0, at.find('.')); }
};

// The board's date in FTS-0001 form; an undated record gets the time of
// the run, which is in the same form.
const std::string boarddate = "22 Dec 26  14:05:00";
const std::regex fts1form("\\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d\\d  \\d\\d:\\d\\d:\\d\\d");

// Five text blocks, the lines running on across each boundary, and CP437
// letters, which go through as they are.
std::string longtext() {
    std::string t = "Gr\x81\xe1"
                    "e, Bob.\r";
    for (int i = 1; t.size() < 1100; ++i)
        t += "Line " + std::to_string(i) + " of the long report, which does not fit one block.\r";
    return t + "End of the report.\r";
}

const std::vector<mail> exportedmail = {
    {"Bob Uplink", "2:250/1", "Sysop One", "Routing for zone 2", "Hello Bob,\rthe new nodelist is in.\r", &uplink},
    {"Carol Local", "3:4600/20", "Sysop One", "Meeting on Friday", "Carol,\rsee you at eight.", &neighbour},
    {"Dan Point", "2:250/1.4", "Ann Other", "To a point", "Dan,\rthis one is for your point.\r", &uplinkpoint},
    // The tosser copies the date into its packet up to its zero: a record
    // without one still gets the whole 19 characters.
    {"Bob Uplink", "2:250/1", "Sysop One", "Undated", "A record without date and time.\r", &uplink, true},
    // Sender and subject as long as the fields of a netmail header hold
    // them with their zero.
    {"Bob Uplink", "2:250/1", "Annabel Other of the Sysop Team Two",
     "The long report, with all the lines of this quarter's traffic, in full.", longtext(), &uplink},
};

// Text that only the records that are not netmail to export carry.
const std::string notforexport = "NOT FOR EXPORT";

// The board's message base: the netmail above, with records between them
// that qpst must pass over.
base board() {
    base b;
    auto add = [&b](const mail& m) {
        hdr h = hdr().to(m.recipient()).from(m.from).subject(m.subject);
        if (!m.undated) h.date("12-22-26").time("14:05");
        b.add(h, m.text);
    };
    add(exportedmail[0]);
    b.add(hdr().board(2).to("Eve Echo @2:250/1").from("Sysop One").subject(notforexport + ": board 2"),
          notforexport + " on board 2.\r");
    add(exportedmail[1]);
    b.add(hdr().to("All").from("Sysop One").subject(notforexport + ": no address"), notforexport + " to all.\r");
    add(exportedmail[2]);
    b.add(hdr().attr(exported).to("Frank Done @3:4600/20").from("Sysop One").subject(notforexport + ": sent before"),
          notforexport + ", it went out in an earlier run.\r");
    add(exportedmail[3]);
    add(exportedmail[4]);
    return b;
}

// Every packet in the outbound of a node, read, by its path under the
// node's root.
using packetmap = std::map<std::string, std::pair<outpacket, packet>>;
packetmap packets(const ftnnode& node) {
    packetmap all;
    outscan found;
    std::string error;
    EXPECT_TRUE(findpackets(node.outbound, 3, found, error)) << error;
    EXPECT_TRUE(found.others.empty()) << "the outbound holds files that are not plain packets, e.g. "
                                      << (found.others.empty() ? "" : found.others.front());
    for (const outpacket& o : found.packets) {
        packet p;
        EXPECT_TRUE(readpacket(o.path, p, error)) << o.path << ": " << error;
        all[fs::relative(o.path, node.root).string()] = {o, p};
    }
    return all;
}

// The board's records as the files hold them now, so that more can be added
// behind them as its users would.
base reread(const base& before, const ftnnode& node) {
    base b = before;
    const std::string hdrs = readfile(node.mailbase + "/msghdr.bbs");
    for (std::size_t i = 0; i < b.recs.size(); ++i)
        b.recs[i] = record(hdrs.substr(i * sizeof(msghdrs), sizeof(msghdrs)));
    return b;
}

std::size_t count(const packetmap& packets) {
    std::size_t n = 0;
    for (const auto& [path, pkt] : packets) n += pkt.second.messages.size();
    return n;
}

// The crontab line of the README, run as cron runs it: by sh, with the
// programs on PATH, and the README's paths those of a board made here.
// With nothing to do it says nothing at all, so that cron sends no mail.
// With a reply from the uplink waiting in the inbound and a message of the
// board's waiting to go out, it runs the whole cycle: CrashMail tosses the
// reply, qpstin takes it into the board, qpst writes the board's message
// and CrashMail packs it for the uplink.
TEST(Tosser, ReadmeCronLineIsQuietWithNothingToDo) {
    const std::string cm = crashmailexe();
    if (cm.empty()) GTEST_SKIP() << "crashmail is not installed (apt-get install crashmail): the cron line is not run";
    const std::string readme = readfile(QPST_SOURCE_DIR "/README.md");
    const std::string cronstart = "\n*/15 * * * * ";
    const std::size_t at = readme.find(cronstart);
    ASSERT_NE(at, std::string::npos) << "no crontab line in the README";
    std::string command = readme.substr(at + cronstart.size(), readme.find('\n', at + 1) - at - cronstart.size());

    tempdir dir;
    fs::create_directories(dir / "board");
    fs::create_directories(dir / "far");
    ftnnode node(dir / "board", "3:4600/17", 3);
    node.setupcrashmail(cm, {"2:250/1"});
    base().write(node.mailbase);
    ASSERT_EQ(node.qpstcfg().status, 0);
    fs::create_directories(dir / "log");
    fs::create_directories(dir / "bin");
    fs::create_symlink(qpstexe(), dir / "bin/qpst");
    fs::create_symlink(qpstinexe(), dir / "bin/qpstin");
    fs::create_symlink(cm, dir / "bin/crashmail");
    const std::pair<std::string, std::string> paths[] = {
        {"/srv/tidewell", node.root},
        {"/var/log/ftn", dir / "log"},
        {"/etc/crashmail/crashmail.prefs", node.root + "/crashmail.prefs"}};
    for (const auto& [from, to] : paths) {
        ASSERT_NE(command.find(from), std::string::npos) << from << " is not in the cron line: " << command;
        for (std::size_t p = 0; (p = command.find(from, p)) != std::string::npos; p += to.size())
            command.replace(p, from.size(), to);
    }
    for (const char* step : {"TOSS", "qpstin ", "qpst ", "SCAN"})
        EXPECT_NE(command.find(step), std::string::npos) << "the cron line does not run " << step << ": " << command;
    const std::vector<std::string> env{"PATH=" + (dir / "bin") + ":/usr/bin:/bin"};

    ran r = runprog("/bin/sh", {"-c", command}, dir.path(), "", env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "") << "cron would mail this";
    EXPECT_EQ(r.err, "") << "cron would mail this";

    // The uplink's reply, packed by its own CrashMail and put into the
    // board's inbound as the mailer would.
    ftnnode far(dir / "far", "2:250/1", 2);
    far.setupcrashmail(cm, {"3:4600/17"});
    storedfile reply;
    reply.attr = 0x0301;
    reply.controllines = "\x01INTL 3:4600/17 2:250/1\r\x01MSGID: 2:250/1 0badcafe\r";
    reply.body = "Hello Sysop,\rthe nodelist arrived, thanks.\r";
    writefile(far.netmail + "/2.msg", reply.bytes());
    ASSERT_EQ(far.scan().status, 0);
    outscan packed;
    std::string error;
    ASSERT_TRUE(findpackets(far.outbound, 2, packed, error)) << error;
    ASSERT_EQ(packed.packets.size(), 1u) << far.crashmaillog();
    fs::copy_file(packed.packets.front().path, node.inbound + "/0badcafe.pkt");

    base b;
    b.add(hdr().to("Mail Desk @2:250/1").from("Sysop").subject("Hi"), "Hello\r");
    b.write(node.mailbase);
    r = runprog("/bin/sh", {"-c", command}, dir.path(), "", env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "\nImported a message to Sysop One from Bob Uplink\n\nImported 1 message into board 1\n"
              "\nFound a message to Mail Desk @2:250/1 from Sysop\nWritten as 3.msg\n\nExported 1 message: 3.msg\n")
        << r.err;
    const boardfiles inboard = readboard(node.mailbase);
    ASSERT_EQ(inboard.hdrs.size(), 2u) << "the reply is not in the board";
    EXPECT_EQ(fieldtext(inboard.hdrs[1].subject), reply.subject);
    EXPECT_EQ(inboard.hdrs[1].msgattr, 0x0C);
    EXPECT_NE(node.crashmaillog().find("1 message exported"), std::string::npos) << "CrashMail packed it, and logged "
                                                                                    "what it no longer shows:\n"
                                                                                 << node.crashmaillog();
    const packetmap sent = packets(node);
    ASSERT_TRUE(sent.contains(uplink.packet)) << node.crashmaillog();
    ASSERT_EQ(sent.at(uplink.packet).second.messages.size(), 1u);
    EXPECT_EQ(sent.at(uplink.packet).second.messages.front().subject, "Hi");
    EXPECT_NE(readfile(dir / "log/qpst.log").find("exported "), std::string::npos);
    EXPECT_NE(readfile(dir / "log/qpstin.log").find("imported "), std::string::npos);
}

TEST(Tosser, CrashMailCarriesEveryExportedMessageOnceToItsDestination) {
    const std::string cm = crashmailexe();
    if (cm.empty()) GTEST_SKIP() << "crashmail is not installed (apt-get install crashmail): the netmail is not tossed";

    tempdir dir;
    ftnnode node(dir.path(), "3:4600/17", 3);
    // With its highwater mark on, as many sysops run it.
    node.setupcrashmail(cm, {"2:250/1"}, {"MSG_HIGHWATER"});
    const base b = board();
    b.write(node.mailbase);

    ran cfg = node.qpstcfg();
    ASSERT_EQ(cfg.status, 0) << cfg.out << cfg.err;
    ASSERT_TRUE(exists(node.root + "/qpst.cfg"));

    ran q = node.qpst();
    ASSERT_EQ(q.status, 0) << q.out << q.err;
    EXPECT_EQ(ftnnode::files(node.netmail).size(), exportedmail.size()) << q.out;
    ran scan = node.scan();
    ASSERT_EQ(scan.status, 0) << scan.out << scan.err;

    const packetmap sent = packets(node);
    SCOPED_TRACE("crashmail log:\n" + node.crashmaillog());

    // Each packet is where its address says, and holds mail of normal
    // flavour.
    std::vector<std::string> expectedpaths, paths;
    for (const mail& m : exportedmail) expectedpaths.push_back(m.dest->packet);
    std::sort(expectedpaths.begin(), expectedpaths.end());
    expectedpaths.erase(std::unique(expectedpaths.begin(), expectedpaths.end()), expectedpaths.end());
    for (const auto& [path, pkt] : sent) {
        paths.push_back(path);
        EXPECT_EQ(pkt.first.flavour, 'o') << path;
    }
    EXPECT_EQ(paths, expectedpaths);

    // Every message is found by its subject, in the one packet meant for it.
    std::vector<std::string> serials;
    for (const mail& m : exportedmail) {
        SCOPED_TRACE("the message \"" + m.subject + "\" to " + m.recipient());
        int copies = 0;
        for (const auto& [path, pkt] : sent) {
            for (const pktmsg& pm : pkt.second.messages) {
                if (pm.subject != m.subject) continue;
                ++copies;
                EXPECT_EQ(path, m.dest->packet);
                EXPECT_EQ(pkt.first.zone, m.dest->zone);
                EXPECT_EQ(pkt.first.point, m.dest->point);
                EXPECT_EQ(pkt.second.header.destPoint, m.dest->point);
                if (m.undated)
                    EXPECT_TRUE(std::regex_match(pm.datetime, fts1form)) << pm.datetime;
                else
                    EXPECT_EQ(pm.datetime, boarddate);
                EXPECT_EQ(pm.to, m.to);
                EXPECT_EQ(pm.from, m.from);
                EXPECT_EQ(pm.origNet, 4600);
                EXPECT_EQ(pm.origNode, 17);
                EXPECT_EQ(pm.destNet, m.dest->net);
                EXPECT_EQ(pm.destNode, m.dest->node);

                msgtext p = splittext(pm.text);
                std::vector<std::string> heads = p.heads;
                std::vector<std::string> expectedheads = {"INTL " + m.intlad() + " 3:4600/17",
                                                          "MSGID: 3:4600/17@QPST-NET XXXXXXXX", "PID: Quillpost 2.01",
                                                          "CHRS: CP437 2", "TZUTC: XXXX"};
                if (m.dest->point) expectedheads.push_back("TOPT " + std::to_string(m.dest->point));
                for (std::string& h : heads) {
                    if (h.starts_with("TZUTC: ")) h = "TZUTC: XXXX";  // the zone of the machine the test runs on
                    if (!h.starts_with("MSGID: 3:4600/17@QPST-NET ")) continue;
                    std::string serial = h.substr(h.rfind(' ') + 1);
                    EXPECT_TRUE(ishex8(serial)) << shown(h);
                    serials.push_back(serial);
                    h.replace(h.rfind(' ') + 1, std::string::npos, "XXXXXXXX");
                }
                std::sort(heads.begin(), heads.end());
                std::sort(expectedheads.begin(), expectedheads.end());
                EXPECT_EQ(heads, expectedheads) << shown(pm.text);

                // The whole text, its first line outside the control lines;
                // a text without a final CR gets one from the tosser.
                std::string firstline = m.text.substr(0, m.text.find('\r'));
                EXPECT_TRUE(p.body.starts_with(firstline)) << shown(pm.text);
                std::string body = m.text.ends_with('\r') ? m.text : m.text + "\r";
                EXPECT_EQ(shown(p.body), shown(body));
                for (const std::string& t : p.tails) EXPECT_TRUE(t.starts_with("Via ")) << shown(t);
            }
        }
        EXPECT_EQ(copies, 1);
    }
    std::vector<std::string> distinct = serials;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_EQ(distinct.size(), serials.size()) << "two messages share a MSGID";

    // Nothing else went out.
    EXPECT_EQ(count(sent), exportedmail.size());
    for (const auto& [path, pkt] : sent)
        for (const pktmsg& pm : pkt.second.messages)
            EXPECT_EQ((pm.subject + pm.text).find(notforexport), std::string::npos) << path << ": " << pm.subject;

    // A second run of both: qpst writes nothing, the tosser sends nothing.
    const std::vector<std::string> before = ftnnode::files(node.netmail);
    ran q2 = node.qpst();
    ASSERT_EQ(q2.status, 0) << q2.out << q2.err;
    EXPECT_EQ(ftnnode::files(node.netmail), before) << q2.out;
    ran scan2 = node.scan();
    ASSERT_EQ(scan2.status, 0) << scan2.out << scan2.err;
    const packetmap again = packets(node);
    ASSERT_EQ(again.size(), sent.size());
    for (const auto& [path, pkt] : sent) {
        ASSERT_TRUE(again.contains(path)) << path;
        EXPECT_EQ(again.at(path).second.messages.size(), pkt.second.messages.size()) << path;
    }

    // The sysop clears the sent files away; only the tosser's 1.msg is left,
    // its mark above every number the directory holds now.  The next message
    // is numbered above the mark, so the tosser sends it.
    for (const std::string& name : ftnnode::files(node.netmail))
        if (name != "1.msg") fs::remove(fs::path(node.netmail) / name);
    ASSERT_EQ(ftnnode::files(node.netmail), std::vector<std::string>{"1.msg"}) << "no highwater mark was kept";
    const std::string mark = readfile(node.netmail + "/1.msg");
    base later = reread(b, node);
    later.add(
        hdr().to("Bob Uplink @2:250/1").from("Sysop One").subject("After the clean-up").date("12-23-26").time("09:00"),
        "Bob,\rthis one came after the clean-up.\r");
    later.write(node.mailbase);
    ran q3 = node.qpst();
    ASSERT_EQ(q3.status, 0) << q3.out << q3.err;
    const std::string next = std::to_string(exportedmail.size() + 2) + ".msg";
    EXPECT_EQ(ftnnode::files(node.netmail), (std::vector<std::string>{"1.msg", next})) << q3.out;
    EXPECT_EQ(readfile(node.netmail + "/1.msg"), mark);
    ran scan3 = node.scan();
    ASSERT_EQ(scan3.status, 0) << scan3.out << scan3.err;
    const packetmap third = packets(node);
    ASSERT_TRUE(third.contains(uplink.packet));
    const std::vector<pktmsg>& atuplink = third.at(uplink.packet).second.messages;
    ASSERT_EQ(atuplink.size(), sent.at(uplink.packet).second.messages.size() + 1);
    EXPECT_EQ(atuplink.back().subject, "After the clean-up");
    EXPECT_EQ(atuplink.back().datetime, "23 Dec 26  09:00:00");
    EXPECT_EQ(count(third), exportedmail.size() + 1);
}

// The board's crash flag: CrashMail II packs that message into the crash
// flavour, for the mailer to deliver at once, and the others of normal
// flavour, as its ROUTE lines send them, or with --hold on hold for their
// addressee to pick up.
TEST(Tosser, CrashMailPacksEachFlavourAsSuch) {
    const std::string cm = crashmailexe();
    if (cm.empty()) GTEST_SKIP() << "crashmail is not installed (apt-get install crashmail): the netmail is not packed";
    const struct {
        std::vector<std::string> options;
        std::string plain;  // the packet of the message not marked crash
    } cases[] = {
        {{}, "outb/11f80014.out"},
        {{"--hold"}, "outb/11f80014.hut"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        tempdir dir;
        ftnnode node(dir.path(), "3:4600/17", 3);
        node.setupcrashmail(cm, {"2:250/1", "3:4600/20"});
        base b;
        b.add(hdr().to("Bob Uplink @2:250/1").from("Sysop One").subject("crash"), "urgent\r");
        b.recs.back().netattr = 0x08;
        b.add(hdr().to("Carol Local @3:4600/20").from("Sysop One").subject("plain"), "later\r");
        b.write(node.mailbase);
        ASSERT_EQ(node.qpstcfg().status, 0);
        std::vector<std::string> args = c.options;
        args.push_back(node.address);
        ran q = runprog(qpstexe(), args, node.root);
        ASSERT_EQ(q.status, 0) << q.out << q.err;
        ran scan = node.scan();
        ASSERT_EQ(scan.status, 0) << scan.out << scan.err;
        SCOPED_TRACE("crashmail log:\n" + node.crashmaillog());
        std::map<std::string, std::string> packed;  // the packet of each subject
        for (const auto& [path, pkt] : packets(node))
            for (const pktmsg& m : pkt.second.messages) packed[m.subject] = path;
        EXPECT_EQ(packed, (std::map<std::string, std::string>{{"crash", "outb.002/00fa0001.cut"}, {"plain", c.plain}}));
    }
}

// A board in two networks: CrashMail II knows 21:1/100 as an AKA of its own,
// in a domain of its own, and routes zone 21 from it, through the
// othernet's uplink, with the README's lines.  A message into zone 21 goes
// out from the board's address there, in the packet for that uplink, which
// comes from 21:1/100 too; the rest from the main address, as ever.
TEST(Tosser, CrashMailRoutesTheSecondZoneFromItsAddress) {
    const std::string cm = crashmailexe();
    if (cm.empty()) GTEST_SKIP() << "crashmail is not installed (apt-get install crashmail): the netmail is not packed";
    tempdir dir;
    ftnnode node(dir.path(), "3:4600/17", 3);
    node.setupcrashmail(cm, {"2:250/1", "21:5/7"});
    // The second network's address and route, before the route of every
    // other address, which the tosser tries after it.
    const std::string prefs = node.root + "/crashmail.prefs";
    std::string lines = readfile(prefs);
    const std::size_t route = lines.find("ROUTE \"*:*/*.*\"");
    ASSERT_NE(route, std::string::npos) << lines;
    const std::string readme = readfile(QPST_SOURCE_DIR "/README.md");
    const std::string othernet = "AKA 21:1/100\nDOMAIN \"OtherNet\"\nROUTE \"21:*/*.*\" \"21:1/1.0\" 21:1/100\n";
    ASSERT_NE(readme.find("```\n" + othernet + "```\n"), std::string::npos) << "the README gives other lines";
    lines.insert(route, othernet);
    writefile(prefs, lines);
    base b;
    b.add(hdr().to("Zed Other @21:5/7").from("Sysop One").subject("othernet"), "Zed,\rthis is zone 21.\r");
    b.add(hdr().to("Bob Uplink @2:250/1").from("Sysop One").subject("fidonet"), "Bob,\rthis is zone 2.\r");
    b.write(node.mailbase);
    ASSERT_EQ(node.qpstcfg().status, 0);
    const ran q = runprog(qpstexe(), {"--aka", "21:1/100", node.address}, node.root);
    ASSERT_EQ(q.status, 0) << q.out << q.err;
    ran scan = node.scan();
    ASSERT_EQ(scan.status, 0) << scan.out << scan.err;
    SCOPED_TRACE("crashmail log:\n" + node.crashmaillog());
    const struct {
        const char* subject;
        std::string packet, intl, msgid;
        std::uint16_t origzone, orignet, orignode;
    } want[] = {
        {"othernet", "OtherNet.015/00010001.out", "INTL 21:5/7 21:1/100", "MSGID: 21:1/100@QPST-NET ", 21, 1, 100},
        {"fidonet", "outb.002/00fa0001.out", "INTL 2:250/1 3:4600/17", "MSGID: 3:4600/17@QPST-NET ", 3, 4600, 17},
    };
    // CrashMail keeps the other domain's outbound beside the first one,
    // named for the domain.
    packetmap sent = packets(node);
    outscan other;
    std::string error;
    ASSERT_TRUE(findpackets(node.root + "/OtherNet", 21, other, error)) << error;
    EXPECT_TRUE(other.others.empty());
    for (const outpacket& o : other.packets) {
        packet p;
        EXPECT_TRUE(readpacket(o.path, p, error)) << o.path << ": " << error;
        sent[fs::relative(o.path, node.root).string()] = {o, p};
    }
    EXPECT_EQ(count(sent), std::size(want));
    for (const auto& w : want) {
        SCOPED_TRACE(w.subject);
        ASSERT_TRUE(sent.contains(w.packet));
        const packet& p = sent.at(w.packet).second;
        EXPECT_EQ(p.header.origZone, w.origzone);
        EXPECT_EQ(p.header.origNet, w.orignet);
        EXPECT_EQ(p.header.origNode, w.orignode);
        ASSERT_EQ(p.messages.size(), 1u);
        const pktmsg& m = p.messages.front();
        EXPECT_EQ(m.subject, w.subject);
        EXPECT_EQ(m.origNet, w.orignet);
        EXPECT_EQ(m.origNode, w.orignode);
        const msgtext t = splittext(m.text);
        EXPECT_NE(std::find(t.heads.begin(), t.heads.end(), w.intl), t.heads.end()) << shown(m.text);
        EXPECT_TRUE(std::any_of(t.heads.begin(), t.heads.end(), [&](const std::string& h) {
            return h.starts_with(w.msgid);
        })) << shown(m.text);
    }
}

}  // namespace
}  // namespace qp::test
