// The front of a netmail file: the 190-byte header and the control lines,
// byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ftn/netmsg.h"
#include "exporter/outbox.h"

namespace qp {
namespace {

std::string headerbytes(const msgparts& m) {
    msgheader header = netmailheader(m);
    return std::string(reinterpret_cast<const char*>(&header), sizeof header);
}

msgparts sample() {
    msgparts m;
    m.from = "Bob Jones";
    m.to = "Mail Desk";
    m.subject = "Link request";
    m.tonode = {2, 250, 1, 0};
    m.fromnode = {3, 4600, 17, 0};
    m.written = {2026, 12, 31, 23, 59, 0};
    m.utcoffset = 60;
    m.serial = 0x5f3a9c12;
    return m;
}

// A text field: the text, then zeros to the end of the field.
std::string field(const std::string& text, std::size_t size) {
    std::string f = text;
    f.resize(size, '\0');
    return f;
}

TEST(NetmailHeader, Layout) {
    msgparts m = sample();
    m.tonode.net = 65534;  // the numbers are 16-bit words, little-endian
    m.tonode.node = 0x1234;
    m.fromnode.net = 32767;
    m.fromnode.node = 32768;
    std::string h = headerbytes(m);
    ASSERT_EQ(h.size(), 190u);
    EXPECT_EQ(h.substr(0, 36), field("Bob Jones", 36));
    EXPECT_EQ(h.substr(36, 36), field("Mail Desk", 36));
    EXPECT_EQ(h.substr(72, 72), field("Link request", 72));
    EXPECT_EQ(h.substr(144, 22), field("31 Dec 26  23:59:00", 22));  // zero at 163, then 164 and 165
    EXPECT_EQ(h.substr(166, 2), std::string("\x34\x12", 2));         // destNode
    EXPECT_EQ(h.substr(168, 2), std::string("\x00\x80", 2));         // origNode
    EXPECT_EQ(h.substr(170, 2), std::string(2, '\0'));               // cost
    EXPECT_EQ(h.substr(172, 2), std::string("\xff\x7f", 2));         // origNet
    EXPECT_EQ(h.substr(174, 2), std::string("\xfe\xff", 2));         // destNet
    EXPECT_EQ(h.substr(176, 10), std::string(10, '\0'));             // fill, replyTo
    EXPECT_EQ(h[186], '\x01');                                       // Private
    EXPECT_EQ(h[187], '\x01');                                       // Local, of normal flavour
    EXPECT_EQ(h.substr(188, 2), std::string(2, '\0'));               // nextReply
}

TEST(NetmailHeader, TextsAtTheEdgesOfTheirFields) {
    struct textcase {
        const char* what;
        std::string subj;
        os::civiltime written;
        std::size_t offset;
        std::string expected;  // bytes from offset
    };
    const std::string s72(72, 'S'), s71(71, 's');
    const os::civiltime lastminute{2026, 12, 31, 23, 59, 0};
    const textcase cases[] = {
        {"a 72-character subject fills its field; the date follows", s72, lastminute, 72, s72 + "31 Dec 26"},
        {"a 71-character subject ends with its zero at 143", s71, lastminute, 72, s71 + '\0' + "31"},
        {"the date text: zero at 163, zeros at 164 and 165", "x", lastminute, 144,
         std::string("31 Dec 26  23:59:00") + std::string(3, '\0') + '\x01'},
        {"single-digit fields get their leading zeros",
         "x",
         {2003, 1, 2, 9, 5, 7},
         144,
         std::string("02 Jan 03  09:05:07") + std::string(3, '\0')},
    };
    for (const textcase& c : cases) {
        SCOPED_TRACE(c.what);
        msgparts m = sample();
        m.subject = c.subj;
        m.written = c.written;
        m.tonode.node = 1;
        std::string h = headerbytes(m);
        EXPECT_EQ(h.substr(c.offset, c.expected.size()), c.expected);
    }
}

TEST(NetmailHeader, LongestNamesKeepTheirZero) {
    msgparts m = sample();
    m.from = std::string(35, 'o');  // the capacity of whofrom
    m.to = std::string(33, 'd');
    std::string h = headerbytes(m);
    EXPECT_EQ(h.substr(0, 36), std::string(35, 'o') + '\0');
    EXPECT_EQ(h.substr(36, 36), std::string(33, 'd') + std::string(3, '\0'));
}

// What follows MSGID in every file: the program, its character set and the
// offset of its zone.
std::string closinglines(const std::string& tzutc) {
    return "\x01PID: Quillpost 2.01\r\x01"
           "CHRS: CP437 2\r\x01TZUTC: " +
           tzutc + "\r";
}

TEST(ControlLines, IntlFirstThenMsgidAndTheLinesAfterIt) {
    EXPECT_EQ(controllines(sample()),
              "\x01INTL 2:250/1 3:4600/17\r\x01MSGID: 3:4600/17@QPST-NET 5f3a9c12\r" + closinglines("0100"));
}

TEST(ControlLines, TzutcEastWestAndAtUtc) {
    const std::pair<int, const char*> cases[] = {
        {60, "0100"}, {120, "0200"}, {-300, "-0500"}, {-240, "-0400"}, {0, "0000"}, {330, "0530"}, {-210, "-0330"},
    };
    for (const auto& [offset, text] : cases) {
        msgparts m = sample();
        m.utcoffset = offset;
        std::string lines = controllines(m);
        EXPECT_TRUE(lines.ends_with(closinglines(text))) << offset << ": " << lines;
    }
}

// INTL carries both addresses as plain zone:net/node; points go in FMPT
// and TOPT; MSGID names the address the message is sent from, its point
// included.  (What the recipient field may hold after its address is the
// parser's: tests/address_test.cpp.)
TEST(ControlLines, IntlCarriesPlainAddresses) {
    struct intlcase {
        const char* what;
        netaddr tonode, fromnode;
        std::string intl;    // the INTL line's value
        std::string points;  // FMPT and TOPT lines
        std::string msgid;   // the MSGID line's address
    };
    const intlcase cases[] = {
        {"plain addresses", {2, 250, 1}, {3, 4600, 17}, "2:250/1 3:4600/17", "", "3:4600/17"},
        {"a point", {2, 250, 1, 5}, {3, 4600, 17}, "2:250/1 3:4600/17", "\x01TOPT 5\r", "3:4600/17"},
        {"an origin point",
         {2, 250, 1},
         {3, 4600, 17, 2},
         "2:250/1 3:4600/17",
         "\x01"
         "FMPT 2\r",
         "3:4600/17.2"},
        {"points at both ends",
         {1, 2, 3, 4},
         {3, 4600, 17, 2},
         "1:2/3 3:4600/17",
         "\x01"
         "FMPT 2\r\x01TOPT 4\r",
         "3:4600/17.2"},
        {"parts past 32767",
         {65535, 40000, 65535, 65535},
         {21, 32768, 1},
         "65535:40000/65535 21:32768/1",
         "\x01TOPT 65535\r",
         "21:32768/1"},
    };
    for (const intlcase& c : cases) {
        SCOPED_TRACE(c.what);
        msgparts m = sample();
        m.tonode = c.tonode;
        m.fromnode = c.fromnode;
        EXPECT_EQ(controllines(m), "\x01INTL " + c.intl + "\r" + c.points + "\x01MSGID: " + c.msgid +
                                       "@QPST-NET 5f3a9c12\r" + closinglines("0100"));
    }
}

TEST(ControlLines, SerialIsEightLowerCaseHexDigits) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "00000000"},
        {0x2a, "0000002a"},
        {0xABCDEF01u, "abcdef01"},
        {0xFFFFFFFFu, "ffffffff"},
    };
    for (const auto& [serial, text] : cases) EXPECT_EQ(serialhex(serial), text);
}

}  // namespace
}  // namespace qp
