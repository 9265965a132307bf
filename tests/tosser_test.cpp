// End to end with a real tosser: a board configured with qpstcfg exports its
// netmail with qpst, and CrashMail II packs the *.msg files into the packets
// a mailer sends.  What the packets hold is what the other end gets, so the
// checks are made on them, message by message, not on exit statuses (the
// tosser ends with 0 even when it has lost mail).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fixture/hudson.h"
#include "tests/support/pktread.h"
#include "tests/support/runprog.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

// The tosser's full path (runprog takes no search path), or "" when it is
// not installed.
std::string crashmailexe() {
    if (const char* path = std::getenv("PATH")) {
        std::stringstream dirs(path);
        std::string dir;
        while (std::getline(dirs, dir, ':')) {
            if (dir.empty()) continue;
            std::error_code ec;
            fs::path exe = fs::path(dir) / "crashmail";
            if (fs::is_regular_file(exe, ec)) return exe.string();
        }
    }
    return exists("/usr/bin/crashmail") ? "/usr/bin/crashmail" : "";
}

// A destination and the place its packet takes in the outbound.
struct place {
    std::string packet;  // relative to the temp dir
    std::uint16_t zone, net, node, point;
};
const place uplink{"outb.002/00fa0001.hut", 2, 250, 1, 0};         // another zone
const place neighbour{"outb/11f80014.hut", 3, 4600, 20, 0};        // our own zone
const place uplinkpoint{"outb.002/00fa0001.pnt/00000004.hut", 2, 250, 1, 4};

// One netmail message of the board and what must arrive of it.
struct mail {
    std::string to, at, from, subject, text;
    const place* dest;
    bool undated = false;  // a record whose date and time fields are empty
    std::string recipient() const { return to + " @" + at; }
    std::string datetime() const { return undated ? "                :00" : "12-22-26   14:05:00"; }
};

// Five text blocks, the lines running on across each boundary, and CP437
// letters, which go through as they are.
std::string longtext() {
    std::string t = "Gr\x81\xe1" "e, Bob.\r";
    for (int i = 1; t.size() < 1100; ++i)
        t += "Line " + std::to_string(i) + " of the long report, which does not fit one block.\r";
    return t + "End of the report.\r";
}

const std::vector<mail> exportedmail = {
    {"Bob Uplink", "2:250/1", "Sysop One", "Routing for zone 2", "Hello Bob,\rthe new nodelist is in.\r", &uplink},
    {"Carol Local", "3:4600/20", "Sysop One", "Meeting on Friday", "Carol,\rsee you at eight.", &neighbour},
    {"Dan Point", "2:250/1.4", "Ann Other", "To a point", "Dan,\rthis one is for your point.\r", &uplinkpoint},
    // The tosser copies the date into its packet up to its zero: a short one
    // would shift every field after it, and the messages that follow.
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

// A packed message's text in its three parts: the control lines before
// the text, the text, and the control lines the tosser added after it.
struct parts {
    std::vector<std::string> heads;  // without SOH and CR
    std::string body;
    std::vector<std::string> tails;
};

parts split(std::string_view text) {
    parts p;
    while (text.starts_with('\x01') && text.find('\r') != std::string_view::npos) {
        std::size_t cr = text.find('\r');
        p.heads.emplace_back(text.substr(1, cr - 1));
        text.remove_prefix(cr + 1);
    }
    while (text.ends_with('\r')) {
        std::size_t prev = text.substr(0, text.size() - 1).rfind('\r');
        std::size_t begin = prev == std::string_view::npos ? 0 : prev + 1;
        if (text[begin] != '\x01') break;
        p.tails.insert(p.tails.begin(), std::string(text.substr(begin + 1, text.size() - begin - 2)));
        text = text.substr(0, begin);
    }
    p.body = text;
    return p;
}

bool hex8(std::string_view s) {
    return s.size() == 8 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// Bytes made readable for failure messages.
std::string shown(std::string_view s) {
    const char* digits = "0123456789abcdef";
    std::string out;
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '\r') out += "\\r";
        else if (c < 0x20 || c >= 0x7f) out += std::string("\\x") + digits[c >> 4] + digits[c & 15];
        else out += ch;
    }
    return out;
}

// A board with qpst beside it and a CrashMail II set up for the same node,
// all in one temp dir.
struct site {
    tempdir dir;
    std::string net = dir / "netmail";
    std::string mailbase = dir / "mail";
    std::string prefs = dir / "crashmail.prefs";
    std::string cm;

    explicit site(std::string crashmail) : cm(std::move(crashmail)) {
        for (const char* d : {"netmail", "mail", "inb", "outb", "tmp", "pkt", "bad"}) fs::create_directory(dir / d);
        const std::string t = dir.path();
        writefile(prefs, "SYSOP \"Test Sysop\"\n"
                         "LOGFILE \"" + t + "/crashmail.log\"\n"
                         "LOGLEVEL 3\n"
                         "DUPEFILE \"" + t + "/dupes\" 200\n"
                         "DUPEMODE KILL\n"
                         "DEFAULTZONE 3\n"
                         "INBOUND \"" + t + "/inb\"\n"
                         "OUTBOUND \"" + t + "/outb\"\n"
                         "TEMPDIR \"" + t + "/tmp\"\n"
                         "CREATEPKTDIR \"" + t + "/tmp\"\n"
                         "PACKETDIR \"" + t + "/pkt\"\n"
                         "STATSFILE \"" + t + "/stats\"\n"
                         "AKA 3:4600/17\n"
                         "DOMAIN \"FidoNet\"\n"
                         "NODE 2:250/1.0 \"\" \"\"\n"
                         "ROUTE \"*:*/*.*\" \"*:*/*.*\" 3:4600/17\n"
                         "NETMAIL \"NETMAIL\" 3:4600/17 MSG \"" + net + "\"\n"
                         "AREA \"BAD\" 3:4600/17 MSG \"" + t + "/bad\"\n");
    }

    ran qpst() const { return runprog(qpstexe(), {"3:4600/17"}, dir.path()); }
    ran scan() const { return runprog(cm, {"SETTINGS", prefs, "SCAN"}, dir.path()); }
    std::string log() const { return exists(dir / "crashmail.log") ? readfile(dir / "crashmail.log") : "(no log)"; }

    std::vector<std::string> netmailfiles() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(net)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Every packet in the outbound, read, by its path under the temp dir.
    std::map<std::string, std::pair<outpacket, packet>> packets() const {
        std::map<std::string, std::pair<outpacket, packet>> all;
        outscan found;
        std::string error;
        EXPECT_TRUE(findpackets(dir / "outb", 3, found, error)) << error;
        EXPECT_TRUE(found.others.empty()) << "the outbound holds files that are not plain packets, e.g. "
                                          << (found.others.empty() ? "" : found.others.front());
        for (const outpacket& o : found.packets) {
            packet p;
            EXPECT_TRUE(readpacket(o.path, p, error)) << o.path << ": " << error;
            all[fs::relative(o.path, dir.path()).string()] = {o, p};
        }
        return all;
    }
};

std::size_t count(const std::map<std::string, std::pair<outpacket, packet>>& packets) {
    std::size_t n = 0;
    for (const auto& [path, pkt] : packets) n += pkt.second.messages.size();
    return n;
}

TEST(Tosser, CrashMailCarriesEveryExportedMessageOnceToItsDestination) {
    const std::string cm = crashmailexe();
    if (cm.empty()) GTEST_SKIP() << "crashmail is not installed (apt-get install crashmail): the netmail is not tossed";

    site s(cm);
    board().write(s.mailbase);

    ran cfg = runprog(qpstcfgexe(), {}, s.dir.path(), s.net + "/\n" + s.mailbase + "/\n");
    ASSERT_EQ(cfg.status, 0) << cfg.out << cfg.err;
    ASSERT_TRUE(exists(s.dir / "qpst.cfg"));

    ran q = s.qpst();
    ASSERT_EQ(q.status, 0) << q.out << q.err;
    EXPECT_EQ(s.netmailfiles().size(), exportedmail.size()) << q.out;
    ran scan = s.scan();
    ASSERT_EQ(scan.status, 0) << scan.out << scan.err;

    const auto packets = s.packets();
    SCOPED_TRACE("crashmail log:\n" + s.log());

    // Each packet is where its address says, and holds Hold mail.
    std::vector<std::string> expectedpaths, paths;
    for (const mail& m : exportedmail) expectedpaths.push_back(m.dest->packet);
    std::sort(expectedpaths.begin(), expectedpaths.end());
    expectedpaths.erase(std::unique(expectedpaths.begin(), expectedpaths.end()), expectedpaths.end());
    for (const auto& [path, pkt] : packets) {
        paths.push_back(path);
        EXPECT_EQ(pkt.first.flavour, 'h') << path;
    }
    EXPECT_EQ(paths, expectedpaths);

    // Every message is found by its subject, in the one packet meant for it.
    std::vector<std::string> serials;
    for (const mail& m : exportedmail) {
        SCOPED_TRACE("the message \"" + m.subject + "\" to " + m.recipient());
        int copies = 0;
        for (const auto& [path, pkt] : packets) {
            for (const pktmsg& pm : pkt.second.messages) {
                if (pm.subject != m.subject) continue;
                ++copies;
                EXPECT_EQ(path, m.dest->packet);
                EXPECT_EQ(pkt.first.zone, m.dest->zone);
                EXPECT_EQ(pkt.first.point, m.dest->point);
                EXPECT_EQ(pkt.second.header.destPoint, m.dest->point);
                EXPECT_EQ(pm.datetime, m.datetime());
                EXPECT_EQ(pm.to, m.to);
                EXPECT_EQ(pm.from, m.from);
                EXPECT_EQ(pm.origNet, 4600);
                EXPECT_EQ(pm.origNode, 17);
                EXPECT_EQ(pm.destNet, m.dest->net);
                EXPECT_EQ(pm.destNode, m.dest->node);

                parts p = split(pm.text);
                std::vector<std::string> heads = p.heads;
                std::vector<std::string> expectedheads = {"INTL " + m.at + " 3:4600/17",
                                                          "MSGID: 3:4600/17@QPST-NET XXXXXXXX"};
                if (m.dest->point) expectedheads.push_back("TOPT " + std::to_string(m.dest->point));
                for (std::string& h : heads) {
                    if (!h.starts_with("MSGID: 3:4600/17@QPST-NET ")) continue;
                    std::string serial = h.substr(h.rfind(' ') + 1);
                    EXPECT_TRUE(hex8(serial)) << shown(h);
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
    EXPECT_EQ(count(packets), exportedmail.size());
    for (const auto& [path, pkt] : packets)
        for (const pktmsg& pm : pkt.second.messages)
            EXPECT_EQ((pm.subject + pm.text).find(notforexport), std::string::npos) << path << ": " << pm.subject;

    // A second run of both: qpst writes nothing, the tosser sends nothing.
    const std::vector<std::string> before = s.netmailfiles();
    ran q2 = s.qpst();
    ASSERT_EQ(q2.status, 0) << q2.out << q2.err;
    EXPECT_EQ(s.netmailfiles(), before) << q2.out;
    ran scan2 = s.scan();
    ASSERT_EQ(scan2.status, 0) << scan2.out << scan2.err;
    const auto again = s.packets();
    ASSERT_EQ(again.size(), packets.size());
    for (const auto& [path, pkt] : packets) {
        ASSERT_TRUE(again.contains(path)) << path;
        EXPECT_EQ(again.at(path).second.messages.size(), pkt.second.messages.size()) << path;
    }
}

}  // namespace
}  // namespace qp::test
