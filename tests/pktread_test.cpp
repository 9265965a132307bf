/*
 * Checks the packet reader from both ends: packets built byte by byte here must parse back to the
 * same fields, and damaged ones must be refused with a telling reason. Small builders turn header
 * and message structs into bytes, and the good packet they make feeds the round trip, the cuts at
 * each length and the file tests. One packet is spelled out as literal bytes, so the reader is not
 * judged by these builders alone. The last tests put files into a temporary directory tree, to
 * check reading by path and the search that turns outbound file names into addresses.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixture/hudson.h"
#include "tests/support/pktread.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Packet words are stored low byte first: 4600 is 0x11F8 and becomes the bytes F8 11. The braces
// list two characters, so a zero byte is kept as part of the string.
std::string w16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// A type 2+ packet header as CrashMail II writes one (product 0xfe,
// version 1.7, capability word 1 and its swapped copy), dated 22 Dec 2026
// 13:12:27.
std::string header(const pktheader& h) {
    std::string b;
    // Only the addresses and the password come from h; date, time and versions are fixed here,
    // whatever h holds. The month counts from 0, so 11 is December. The tenth word, at offset 18,
    // is the packet type 2.
    for (std::uint16_t v :
         {h.origNode, h.destNode, std::uint16_t{2026}, std::uint16_t{11}, std::uint16_t{22}, std::uint16_t{13},
          std::uint16_t{12}, std::uint16_t{27}, std::uint16_t{0}, std::uint16_t{2}, h.origNet, h.destNet})
        b += w16(v);
    b += "\xfe\x01"s;
    std::string pw = h.password;
    // The password field is exactly 8 bytes: a shorter one is padded with zeros and a longer one
    // would be cut, so the fields after it keep their offsets.
    pw.resize(8, '\0');
    b += pw;
    b += w16(h.origZone) + w16(h.destZone) + w16(0);  // zones, auxNet
    // The s suffix matters wherever a literal starts with a zero byte; without it the string would
    // end there and be empty.
    b += "\x00\x01"s + "\x00\x07"s + w16(1);          // swapped copy, product high, minor version, capability
    b += w16(h.origZone) + w16(h.destZone) + w16(h.origPoint) + w16(h.destPoint);
    // These four bytes bring the header to 58, the size the error texts in the malformed cases
    // count against.
    b += std::string(4, '\0');
    return b;
}

// Nothing is checked for length here except the date, so the same function also builds messages
// whose names or subject are too long.
std::string packed(const pktmsg& m) {
    std::string b = w16(2);
    for (std::uint16_t v : {m.origNode, m.destNode, m.origNet, m.destNet, m.attribute, m.cost}) b += w16(v);
    std::string date = m.datetime;
    // A date of 19 characters gets its closing zero from this padding. One of 20 or more would be
    // left without any.
    date.resize(20, '\0');
    // Adding the character '\0' appends one zero byte, where adding the literal "\0" would append
    // nothing. An empty field is thus a lone zero.
    return b + date + m.to + '\0' + m.from + '\0' + m.subject + '\0' + m.text + '\0';
}

const std::string terminator = "\0\0"s;

// Origin and destination differ in zone, net and node, so a reader that swaps the two is caught.
// The origin point is left unset, and the round trip expects 0 for it.
pktheader someheader() {
    pktheader h;
    h.origNode = 17;
    h.destNode = 1;
    h.origNet = 4600;
    h.destNet = 250;
    h.password = "SECRET";
    h.origZone = 3;
    h.destZone = 2;
    h.destPoint = 4;
    return h;
}

pktmsg first() {
    pktmsg m;
    m.origNode = 17;
    m.destNode = 1;
    m.origNet = 4600;
    m.destNet = 250;
    m.attribute = 0x0201;
    m.cost = 0;
    m.datetime = "12-22-26   14:05:00";
    m.to = std::string(35, 'T');  // the longest a name may be
    m.from = "Sysop";
    // 71 characters and the closing zero fill the 72 bytes allowed; the malformed cases use 72
    // characters to go one over.
    m.subject = std::string(71, 's');
    // The literal is split before the "e" because a hex escape takes in every hex digit that
    // follows it: "\xe1e" would be read as one escape.
    m.text = "\x01INTL 2:250/1.4 3:4600/17\r\x01MSGID: 3:4600/17@QPST-NET 0000a1b2\rGr\x81\xe1"
             "e\rBye\r";
    return m;
}

// The opposite extreme to the first message: empty strings, and a date in the other layout, which
// must come back as text unchanged.
pktmsg second() {
    pktmsg m;
    m.origNode = 0xFFFF;  // every bit of the 16-bit fields, and their byte order
    m.destNode = 0x1234;
    m.origNet = 0x8001;
    m.destNet = 7;
    m.attribute = 0x0003;
    m.cost = 0xABCD;
    m.datetime = "01 Jan 99  00:00:00";
    m.to = "All";
    m.from = "";
    m.subject = "";
    m.text = "";
    return m;
}

std::string goodpacket() { return header(someheader()) + packed(first()) + packed(second()) + terminator; }

void expectsame(const pktmsg& got, const pktmsg& want) {
    EXPECT_EQ(got.origNode, want.origNode);
    EXPECT_EQ(got.destNode, want.destNode);
    EXPECT_EQ(got.origNet, want.origNet);
    EXPECT_EQ(got.destNet, want.destNet);
    EXPECT_EQ(got.attribute, want.attribute);
    EXPECT_EQ(got.cost, want.cost);
    EXPECT_EQ(got.datetime, want.datetime);
    EXPECT_EQ(got.to, want.to);
    EXPECT_EQ(got.from, want.from);
    EXPECT_EQ(got.subject, want.subject);
    EXPECT_EQ(got.text, want.text);
}

TEST(PktRead, TwoMessagesComeBackFieldForField) {
    packet p;
    std::string error;
    ASSERT_TRUE(parsepacket(goodpacket(), p, error)) << error;
    const pktheader& h = p.header;
    EXPECT_EQ(h.origNode, 17);
    EXPECT_EQ(h.destNode, 1);
    EXPECT_EQ(h.origNet, 4600);
    EXPECT_EQ(h.destNet, 250);
    EXPECT_EQ(h.year, 2026);
    EXPECT_EQ(h.month, 11);
    EXPECT_EQ(h.day, 22);
    EXPECT_EQ(h.hour, 13);
    EXPECT_EQ(h.minute, 12);
    EXPECT_EQ(h.second, 27);
    EXPECT_EQ(h.version, 2);
    EXPECT_EQ(h.password, "SECRET");
    EXPECT_TRUE(h.twoplus);
    EXPECT_EQ(h.origZone, 3);
    EXPECT_EQ(h.destZone, 2);
    EXPECT_EQ(h.origPoint, 0);
    EXPECT_EQ(h.destPoint, 4);
    ASSERT_EQ(p.messages.size(), 2u);
    expectsame(p.messages[0], first());
    expectsame(p.messages[1], second());
}

TEST(PktRead, PacketAsCrashMailWroteIt) {
    // Hold netmail from 3:4600/17 to 3:4600/20, byte for byte as CrashMail II
    // 1.7 wrote it into outb/11f80014.hut from one of our *.msg files.
    const std::string bytes =
        "\x11\x00\x14\x00\xea\x07\x0b\x00\x16\x00\x0d\x00\x0c\x00\x1b\x00\x00\x00\x02\x00\xf8\x11\xf8\x11"
        "\xfe\x01\x00\x00\x00\x00\x00\x00\x00\x00\x03\x00\x03\x00\x00\x00\x00\x01\x00\x07\x01\x00\x03\x00"
        "\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x02\x00\x11\x00\x14\x00\xf8\x11\xf8\x11\x01\x02\x00\x00"
        "12-22-26   14:05:00\0"
        "Dest 3\0"
        "Sysop\0"
        "Subject 3\0"
        "\x01INTL 3:4600/20 3:4600/17\r"
        "\x01MSGID: 3:4600/17@QPST-NET 00001003\r"
        "Hello 3\rLine two\r"
        "\x01Via 3:4600/17 @20261222.131227 CrashMail II/Linux 1.7\r\0"
        "\0\0"s;
    // Guards the literal against a slip in typing: 58 bytes of header, 192 of message and the 2 of
    // the closing word. The suffix on the last piece covers all the joined pieces, so the zeros
    // inside count.
    ASSERT_EQ(bytes.size(), 252u);
    packet p;
    std::string error;
    ASSERT_TRUE(parsepacket(bytes, p, error)) << error;
    EXPECT_TRUE(p.header.twoplus);
    EXPECT_EQ(p.header.origZone, 3);
    EXPECT_EQ(p.header.destZone, 3);
    EXPECT_EQ(p.header.destNode, 20);
    EXPECT_EQ(p.header.password, "");
    ASSERT_EQ(p.messages.size(), 1u);
    const pktmsg& m = p.messages[0];
    EXPECT_EQ(m.origNet, 4600);
    EXPECT_EQ(m.origNode, 17);
    EXPECT_EQ(m.destNet, 4600);
    EXPECT_EQ(m.destNode, 20);
    EXPECT_EQ(m.attribute, 0x0201);  // Private and Hold; Local stays behind
    EXPECT_EQ(m.datetime, "12-22-26   14:05:00");
    EXPECT_EQ(m.to, "Dest 3");
    EXPECT_EQ(m.from, "Sysop");
    EXPECT_EQ(m.subject, "Subject 3");
    // rfind from position 0 tests only how the text begins, so the lines after "Hello 3" are not
    // compared.
    EXPECT_EQ(m.text.rfind("\x01INTL 3:4600/20 3:4600/17\r\x01MSGID: 3:4600/17@QPST-NET 00001003\rHello 3\r", 0), 0u);
}

TEST(PktRead, MalformedPacketsAreRefusedWithTheReason) {
    const std::string head = header(someheader());
    const std::string one = packed(first());
    pktmsg longto = first();
    longto.to = std::string(36, 'T');
    pktmsg longfrom = first();
    longfrom.from = std::string(40, 'F');
    pktmsg longsubject = first();
    longsubject.subject = std::string(72, 's');
    // Twenty nines fill the date field to its last byte, leaving no room for a zero. It is built
    // by hand because packed() would cut the date but never show this on purpose.
    const std::string nodate = w16(2) + std::string(12, '\0') + std::string(20, '9') + "To\0From\0Subj\0Text\0"s;

    struct badcase {
        const char* what;
        std::string bytes;
        std::string reason;  // part of the error
    };
    // Each case breaks one thing in an otherwise good packet. Replacing the word at offset 18
    // changes the packet type, and one.substr(2) drops a message's own type word so another can
    // stand in. Offsets in the reasons count from the start of the packet, so the first message is
    // at 58 and the second at 58 plus the size of the first.
    const badcase cases[] = {
        {"nothing at all", "", "header cut short: 0 of 58"},
        {"header one byte short", head.substr(0, 57), "header cut short: 57 of 58"},
        {"packet type 1", head.substr(0, 18) + w16(1) + head.substr(20) + terminator, "packet type is 1"},
        {"header alone", head, "without its terminating zero word"},
        {"half a terminator", head + "\0"s, "without its terminating zero word"},
        {"two messages, no end", head + one + one, "(after message 2)"},
        {"half a terminator after a message", head + one + "\0"s, "(after message 1)"},
        {"message type 1", head + one + w16(1) + one.substr(2) + terminator, "message 2 (at offset"},
        {"message type 1 reason", head + w16(1) + one.substr(2) + terminator, "starts with 1, not 2"},
        {"message header cut", head + one.substr(0, 9), "message 1 (at offset 58): its header is cut short (9 of 14"},
        {"date cut", head + one.substr(0, 14 + 19), "date is cut short (19 of 20"},
        {"date without zero", head + nodate + terminator, "date has no terminating zero"},
        {"to-name of 36", head + packed(longto) + terminator, "to-name has no terminating zero within 36"},
        {"from-name of 40", head + packed(longfrom) + terminator, "from-name has no terminating zero within 36"},
        {"subject of 72", head + packed(longsubject) + terminator, "subject has no terminating zero within 72"},
        {"to-name cut", head + one.substr(0, 14 + 20 + 10), "to-name runs to the end"},
        {"text cut", head + one + one.substr(0, one.size() - 1),
         "message 2 (at offset " + std::to_string(58 + one.size()) + "): its text runs to the end"},
        {"bytes after the end", head + one + terminator + "X"s, "1 bytes after the terminating zero word at offset"},
        {"a second packet after the end", head + one + terminator + head + one + terminator, "bytes after the"},
    };
    for (const badcase& c : cases) {
        packet p;
        std::string error;
        EXPECT_FALSE(parsepacket(c.bytes, p, error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

TEST(PktRead, EveryCutOfAGoodPacketIsRefused) {
    // However a packet is cut short, the reader says so rather than reading
    // on (the sanitizer build watches the "rather than reading on").
    const std::string whole = goodpacket();
    // The full length is left out, since that packet is good. A cut just after a message is
    // refused too, because the closing zero word is then absent.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        std::string cut(whole, 0, n);
        // Gives back spare capacity, so that a read past the cut tends to leave the allocation,
        // where a sanitizer can notice it.
        cut.shrink_to_fit();
        packet p;
        std::string error;
        EXPECT_FALSE(parsepacket(cut, p, error)) << "cut at " << n;
        EXPECT_FALSE(error.empty()) << "cut at " << n;
    }
}

// A directory of the test's own, removed with everything in it.
struct scratch {
    // Must stay declared before dir, whose initializer reads it; members are initialized in the
    // order they are declared.
    tempdir own;
    fs::path dir = own.path();

    // The path of rel as a directory search spells it, in the system's own separators.
    std::string path(const std::string& rel) const { return (dir / fs::path(rel).make_preferred()).string(); }

    std::string put(const std::string& rel, const std::string& bytes = "") const {
        fs::path p = dir / rel;
        fs::create_directories(p.parent_path());
        // Binary mode keeps the bytes as given on each system. The stream is a temporary that
        // closes at the end of this statement, so the file is complete before its path is
        // returned.
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
};

TEST(PktRead, ReadsAFileAndNamesItInErrors) {
    scratch s;
    packet p;
    std::string error;
    ASSERT_TRUE(readpacket(s.put("good.pkt", goodpacket()), p, error)) << error;
    EXPECT_EQ(p.messages.size(), 2u);

    // 100 bytes are the header, the 34 bytes of message 1 up to its names, and 8 characters of its
    // to-name, so the error must name message 1 after the path.
    std::string cut = s.put("cut.hut", goodpacket().substr(0, 100));
    EXPECT_FALSE(readpacket(cut, p, error));
    EXPECT_EQ(error.rfind(cut + ": message 1", 0), 0u) << error;

    EXPECT_FALSE(readpacket((s.dir / "none.pkt").string(), p, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

TEST(PktRead, FindsPacketsWhereABinkleyOutboundKeepsThem) {
    scratch s;
    s.put("outb/11f80014.hut");                   // 3:4600/20, the default zone
    s.put("outb/11F80015.cut");                   // upper-case hex, crash
    s.put("outb.002/00fa0001.hut");               // 2:250/1
    s.put("outb.002/00fa0001.out");               // and a normal one beside it
    s.put("outb.002/00fa0001.pnt/00000004.hut");  // 2:250/1.4
    s.put("outb.01f/0001000a.dut");               // 31:1/10, direct
    s.put("outb.002/00fa0001.flo", "^/var/spool/ftn/pkt/6b2a777c.su0\n");
    s.put("outb/11f80014.bsy");
    s.put("outb/notes.txt");
    s.put("outb/11f80014.xut");  // no such flavour
    s.put("outb.002/00fa0001.pnt/00000004.hlo");
    s.put("inb/00fa0001.hut");           // not the outbound
    s.put("outbound.002/00fa0001.hut");  // nor this
    s.put("outb.zz9/00fa0001.hut");      // nor this

    outscan found;
    std::string error;
    // The 3 is the zone for the directory without an extension. An extension gives the zone in
    // hex: 01f is 31.
    ASSERT_TRUE(findpackets((s.dir / "outb").string(), 3, found, error)) << error;

    struct want {
        const char* rel;
        std::uint16_t zone, net, node, point;
        char flavour;
    };
    // In a file name the first four hex digits are the net and the last four the node: 11f80014 is
    // 4600/20. Below a .pnt directory, whose name gives net and node, the file name gives the
    // point. The rows stand in byte order of their paths, '.' before '/' and 'F' before 'f',
    // because results are compared by position.
    const want packets[] = {
        {"outb.002/00fa0001.hut", 2, 250, 1, 0, 'h'},
        {"outb.002/00fa0001.out", 2, 250, 1, 0, 'o'},
        {"outb.002/00fa0001.pnt/00000004.hut", 2, 250, 1, 4, 'h'},
        {"outb.01f/0001000a.dut", 31, 1, 10, 0, 'd'},
        {"outb/11F80015.cut", 3, 4600, 21, 0, 'c'},
        {"outb/11f80014.hut", 3, 4600, 20, 0, 'h'},
    };
    // Stops the test on a wrong count, so the loop cannot index past the end of what was found.
    ASSERT_EQ(found.packets.size(), std::size(packets));
    for (std::size_t i = 0; i < std::size(packets); ++i) {
        const outpacket& got = found.packets[i];
        const want& w = packets[i];
        EXPECT_EQ(got.path, s.path(w.rel));
        EXPECT_EQ(got.zone, w.zone) << w.rel;
        EXPECT_EQ(got.net, w.net) << w.rel;
        EXPECT_EQ(got.node, w.node) << w.rel;
        EXPECT_EQ(got.point, w.point) << w.rel;
        EXPECT_EQ(got.flavour, w.flavour) << w.rel;
    }
    // Files inside the outbound that are not packets are reported here, not dropped. Those in inb,
    // outbound.002 and outb.zz9 must appear in neither list.
    const std::vector<std::string> others = {
        s.path("outb.002/00fa0001.flo"), s.path("outb.002/00fa0001.pnt/00000004.hlo"),
        s.path("outb/11f80014.bsy"),     s.path("outb/11f80014.xut"),
        s.path("outb/notes.txt"),
    };
    EXPECT_EQ(found.others, others);

    // Before the tosser has made it, the outbound holds nothing.
    ASSERT_TRUE(findpackets((s.dir / "nothing" / "outb").string(), 3, found, error)) << error;
    // found still held the results of the first search, so this also checks that a search clears
    // what it is given.
    EXPECT_TRUE(found.packets.empty());
    EXPECT_TRUE(found.others.empty());
}

}  // namespace
}  // namespace qp::test
