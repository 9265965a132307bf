// The front of a netmail file: the 190-byte header and the INTL and MSGID
// lines, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/netmsg.h"
#include "exporter/netmail.h"

namespace qp {
namespace {

std::string headerbytes(const msgparts& m) {
    data nmdat = nmheader(m);
    return std::string(reinterpret_cast<const char*>(&nmdat), sizeof nmdat);
}

msgparts sample() {
    msgparts m;
    m.origin = "Bob Jones";
    m.dest = "Mail Desk";
    m.subj = "Link request";
    m.destad = "2:250/1";
    m.originad = "3:4600/17";
    m.dnt = 250;
    m.dnd = 1;
    m.ont = 4600;
    m.ond = 17;
    m.postdate = "12-31-26";
    m.posttime = "23:59";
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
    m.dnt = -2;     // the numbers are signed 16-bit, little-endian
    m.dnd = 0x1234;
    m.ont = 32767;
    m.ond = -32768;
    std::string h = headerbytes(m);
    ASSERT_EQ(h.size(), 190u);
    EXPECT_EQ(h.substr(0, 36), field("Bob Jones", 36));
    EXPECT_EQ(h.substr(36, 36), field("Mail Desk", 36));
    EXPECT_EQ(h.substr(72, 72), field("Link request", 72));
    EXPECT_EQ(h.substr(144, 22), field("12-31-26   23:59:00", 22));  // zero at 163, then 164 and 165
    EXPECT_EQ(h.substr(166, 2), std::string("\x34\x12", 2));             // destNode
    EXPECT_EQ(h.substr(168, 2), std::string("\x00\x80", 2));             // origNode
    EXPECT_EQ(h.substr(170, 2), std::string(2, '\0'));                   // cost
    EXPECT_EQ(h.substr(172, 2), std::string("\xff\x7f", 2));             // origNet
    EXPECT_EQ(h.substr(174, 2), std::string("\xfe\xff", 2));             // destNet
    EXPECT_EQ(h.substr(176, 10), std::string(10, '\0'));                 // fill, replyTo
    EXPECT_EQ(h[186], '\x01');  // Private
    EXPECT_EQ(h[187], '\x03');  // Hold for pickup, Local
    EXPECT_EQ(h.substr(188, 2), std::string(2, '\0'));                   // nextReply
}

TEST(NetmailHeader, TextsAtTheEdgesOfTheirFields) {
    struct textcase {
        const char* what;
        std::string subj, date, time;
        std::size_t offset;
        std::string expected;  // bytes from offset
    };
    const std::string s72(72, 'S'), s71(71, 's');
    const textcase cases[] = {
        {"a 72-character subject fills its field; the date follows", s72, "12-31-26", "23:59", 72,
         s72 + "12-31-26"},
        {"a 71-character subject ends with its zero at 143", s71, "12-31-26", "23:59", 72, s71 + '\0' + "12"},
        {"a 19-character date text: zero at 163, zeros at 164 and 165", "x", "12-31-26", "23:59", 144,
         std::string("12-31-26   23:59:00") + std::string(3, '\0') + '\x01'},
        {"empty date and time: filled up with blanks", "x", "", "", 144,
         std::string(16, ' ') + ":00" + std::string(3, '\0') + '\x01'},
        {"date only", "x", "01-02-03", "", 144, std::string("01-02-03        :00") + std::string(3, '\0')},
        {"short date and time", "x", "1-2-03", "9:15", 144, std::string("1-2-03     9:15 :00") + std::string(3, '\0')},
    };
    for (const textcase& c : cases) {
        SCOPED_TRACE(c.what);
        msgparts m = sample();
        m.subj = c.subj;
        m.postdate = c.date;
        m.posttime = c.time;
        m.dnd = 1;
        std::string h = headerbytes(m);
        EXPECT_EQ(h.substr(c.offset, c.expected.size()), c.expected);
    }
}

TEST(NetmailHeader, LongestNamesKeepTheirZero) {
    msgparts m = sample();
    m.origin = std::string(35, 'o');  // the capacity of whofrom
    m.dest = std::string(33, 'd');
    std::string h = headerbytes(m);
    EXPECT_EQ(h.substr(0, 36), std::string(35, 'o') + '\0');
    EXPECT_EQ(h.substr(36, 36), std::string(33, 'd') + std::string(3, '\0'));
}

TEST(NetmailHeader, DateText) {
    EXPECT_EQ(datetext("12-31-26", "23:59"), "12-31-26   23:59:00");
    EXPECT_EQ(datetext("", ""), "                :00");
    EXPECT_EQ(datetext("1-2-03", "9:15"), "1-2-03     9:15 :00");
}

TEST(ControlLines, IntlThenMsgidWithItsOwnLineEnd) {
    EXPECT_EQ(kludges(sample()), "\x01INTL 2:250/1 3:4600/17\r\x01MSGID: 3:4600/17@QPST-NET 5f3a9c12\r");
}

// The INTL line ends the destination text before its first control
// character; what stands after the node otherwise goes in unchanged.  No
// control line comes from the message base.
TEST(ControlLines, DestinationTextInTheIntlLine) {
    struct destcase {
        std::string destad, written;
        std::string between;  // what stands between the INTL and the MSGID line
    };
    const destcase cases[] = {
        {"2:250/1", "2:250/1", ""},
        {"2:250/1.5", "2:250/1.5", "\x01TOPT 5\r"},
        {"2:250/1  ", "2:250/1  ", ""},
        {"2:250/1 (home)", "2:250/1 (home)", ""},
        {"2:250/1\r\x01MSGID: 9:9/9 forged", "2:250/1", ""},
        {"2:250/1\x01" "FLAGS DIR", "2:250/1", ""},
        {"2:250/1\n", "2:250/1", ""},
        {"2:250/1\x1f" "x", "2:250/1", ""},
        {std::string("2:250/1\0x", 9), "2:250/1", ""},
        {"2:250/1 J\x81rgen", "2:250/1 J\x81rgen", ""},  // board characters above 127 stay
        {"\r2:250/1", "", ""},
    };
    for (const destcase& c : cases) {
        msgparts m = sample();
        m.destad = c.destad;
        EXPECT_EQ(kludges(m), "\x01INTL " + c.written + " 3:4600/17\r" + c.between +
                                  "\x01MSGID: 3:4600/17@QPST-NET 5f3a9c12\r")
            << '"' << c.destad << '"';
    }
}

TEST(ControlLines, SerialIsEightLowerCaseHexDigits) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "00000000"}, {0x2a, "0000002a"}, {0xABCDEF01u, "abcdef01"}, {0xFFFFFFFFu, "ffffffff"},
    };
    for (const auto& [serial, text] : cases) EXPECT_EQ(hex8(serial), text);
}

}  // namespace
}  // namespace qp
