// Addresses out of range, or written with a sign, route nothing: qpst
// leaves such a message unmarked and says so, qpstin does not take a file
// whose destination is none, and an origin out of range is never stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "exporter/qpst.h"
#include "importer/qpstin.h"
#include "fixture/hudson.h"
#include "fixture/storedmsg.h"
#include "tests/support/board.h"
#include "tests/support/fakes.h"
#include "tests/support/inprocess.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

// A board's directories and the in-process runner in one object; the tests make a new one for each
// run they set up, so no files carry over.
struct rangeboard : board, inprocess {
    // Hides the inherited run and fixes the address to 3:4600/17. A test that needs another
    // address calls run on a plain inprocess instead.
    int run(programbody program) { return inprocess::run(program, dir.path(), {"3:4600/17"}); }
};

TEST(AddressRange, ExportLeavesMessagesWithoutAnAddress) {
    const std::pair<const char*, const char*> refused[] = {
        {"A @1:65536/70000", "its net 65536 passes 65535"},
        {"B @99999:1/1", "its zone 99999 passes 65535"},
        {"C @1:2/3.99999", "its point 99999 passes 65535"},
        {"D @1:-2/-3", "its net has a sign"},
    };
    rangeboard bd;
    base b;
    // The refused messages go in first, so they are headers 0 to 3 of the base, and Good and Far
    // are 4 and 5.
    for (const auto& [to, why] : refused) b.add(hdr().to(to).from("Bob").subject("s"), "bad");
    b.add(hdr().to("Good @2:250/1").from("Bob").subject("s"), "good");
    b.add(hdr().to("Far @65535:65535/65535.65535").from("Bob").subject("s"), "far");
    b.writeboard(bd.mail);
    // The status is 1 although two messages go out, because others were left behind.
    EXPECT_EQ(bd.run(qpst), 1);
    for (const auto& [to, why] : refused) {
        EXPECT_NE(bd.con.shown.find(std::string("\nNot sent: the message to ") + to +
                                    " from Bob\nThe text after \"@\" is no address: " + why +
                                    "\nIt stays in the base as it is\n"),
                  std::string::npos)
            << bd.con.shown;
    }
    // Refused messages use up no file number: Good becomes 2.msg and Far 3.msg.
    EXPECT_EQ(listing(bd.net), (std::vector<std::string>{"2.msg", "3.msg"}));
    const std::string good = readfile(bd.net + "/2.msg"), far = readfile(bd.net + "/3.msg");
    EXPECT_NE(good.find("\x01INTL 2:250/1 3:4600/17\r"), std::string::npos);
    EXPECT_NE(far.find("\x01INTL 65535:65535/65535 3:4600/17\r"), std::string::npos);
    // INTL holds no point, so the point 65535 has to show in a TOPT line.
    EXPECT_NE(far.find("\x01TOPT 65535\r"), std::string::npos);
    const boardfiles f = readboard(bd.mail);
    ASSERT_EQ(f.hdrs.size(), 6u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(f.hdrs[i].msgattr, 0) << i;
    EXPECT_EQ(f.hdrs[4].msgattr, exported);
    EXPECT_EQ(f.hdrs[5].msgattr, exported);
}

TEST(AddressRange, ImportTakesNoFileWithoutADestination) {
    struct importcase {
        const char* what;
        std::string controllines;
        bool taken;
    };
    // This INTL names the very address of the run, so in the rows built on it the TOPT line alone
    // decides.
    const std::string intl = "\x01INTL 3:4600/17 2:250/1\r";
    // Several numbers would pass if cut to fewer bits: 4294967296 in 32 bits and 65536 in 16 bits
    // both become point 0, the node itself, and zone 65539 becomes 3, our own.
    const importcase cases[] = {
        {"a point beyond 32 bits", intl + "\x01TOPT 4294967296\r", false},
        {"a point beyond 65535", intl + "\x01TOPT 65536\r", false},
        {"a point with a sign", intl + "\x01TOPT +0\r", false},
        {"a point of minus zero", intl + "\x01TOPT -0\r", false},
        {"point 0 written out", intl + "\x01TOPT 0\r", true},
        {"a destination zone beyond 65535", "\x01INTL 65539:4600/17 2:250/1\r", false},
        {"a destination net with a sign", "\x01INTL 3:-4600/17 2:250/1\r", false},
    };
    for (const importcase& c : cases) {
        SCOPED_TRACE(c.what);
        rangeboard bd;
        // The base starts empty, so the header count below is the number of files taken in.
        base().writeboard(bd.mail);
        storedfile m;
        m.controllines = c.controllines;
        writefile(bd.net + "/2.msg", m.bytes());
        EXPECT_EQ(bd.run(qpstin), 0) << bd.con.shown;
        EXPECT_EQ(readboard(bd.mail).hdrs.size(), c.taken ? 1u : 0u);
        // A file taken in gains the bit 0x0004; one left alone must keep its attributes exactly.
        EXPECT_EQ(attrof(readfile(bd.net + "/2.msg")), c.taken ? m.attr | 0x0004 : m.attr);
    }
}

// An origin that is no address leaves the header's net and node, in our zone.
TEST(AddressRange, OriginOutOfRangeIsNotStored) {
    // Each origin has one bad part. In 2:250/1.70000 zone, net and node are good, yet none of them
    // is kept: the origin is refused as a whole.
    for (const char* origin : {"2:70000/1", "2:250/-1", "99999:250/1", "2:250/1.70000"}) {
        SCOPED_TRACE(origin);
        rangeboard bd;
        base().writeboard(bd.mail);
        storedfile m;
        m.controllines = std::string("\x01INTL 3:4600/17 ") + origin + "\r";
        // 251/2 differs from the 250/1 in the origins, so the checks can tell which of the two was
        // stored.
        m.orignet = 251;
        m.orignode = 2;
        writefile(bd.net + "/2.msg", m.bytes());
        EXPECT_EQ(bd.run(qpstin), 0) << bd.con.shown;
        const boardfiles f = readboard(bd.mail);
        ASSERT_EQ(f.hdrs.size(), 1u);
        EXPECT_EQ(f.hdrs[0].originet.get(), 251);
        EXPECT_EQ(f.hdrs[0].originode.get(), 2);
        EXPECT_EQ(f.hdrs[0].origzone, 3);
    }
}

// One range for every address, typed or found: parts past 32767 are
// addresses like any other, in the origin argument, in the recipient field,
// in the netmail header and in INTL, both ways.
TEST(AddressRange, PartsPast32767GoOutAndComeIn) {
    rangeboard bd;
    base b;
    b.add(hdr().to("Far @40001:40002/40003.40004").from("Bob").subject("s"), "far");
    b.writeboard(bd.mail);
    EXPECT_EQ(inprocess().run(qpst, bd.dir.path(), {"40000:50000/60000.65535"}), 0);
    const std::string out = readfile(bd.net + "/2.msg");
    // substr throws when it starts past the end, so a short file has to stop the test here.
    ASSERT_GE(out.size(), 190u);
    // The words are stored low byte first: 40003 is 0x9c43, hence 43 9c. Read as a signed word it
    // would be -25533.
    EXPECT_EQ(out.substr(166, 4), std::string("\x43\x9c\x60\xea", 4));  // destNode 40003, origNode 60000
    EXPECT_EQ(out.substr(172, 4), std::string("\x50\xc3\x42\x9c", 4));  // origNet 50000, destNet 40002
    // FMPT stands in a literal of its own because F is a hex digit and would be read as part of
    // the escape before it. The MSGID line is matched only up to the tag, which is followed by
    // more.
    for (const char* line : {"\x01INTL 40001:40002/40003 40000:50000/60000\r",
                             "\x01"
                             "FMPT 65535\r",
                             "\x01TOPT 40004\r", "\x01MSGID: 40000:50000/60000.65535@QPST-NET "})
        EXPECT_NE(out.find(line), std::string::npos) << line;

    rangeboard in;
    base().writeboard(in.mail);
    storedfile m;
    // The header words and the INTL and TOPT lines all agree with the address given to this run,
    // point included.
    m.destnet = 50000;
    m.destnode = 60000;
    m.controllines = "\x01INTL 40000:50000/60000 40001:40002/40003\r\x01TOPT 65535\r";
    writefile(in.net + "/2.msg", m.bytes());
    EXPECT_EQ(inprocess().run(qpstin, in.dir.path(), {"40000:50000/60000.65535"}), 0);
    const boardfiles f = readboard(in.mail);
    ASSERT_EQ(f.hdrs.size(), 1u);
    EXPECT_EQ(f.hdrs[0].destnet.get(), 50000);
    // The sender is the second address of the INTL line, 40001:40002/40003.
    EXPECT_EQ(f.hdrs[0].originet.get(), 40002);
    EXPECT_EQ(f.hdrs[0].originode.get(), 40003);
}

}  // namespace
}  // namespace qp::test
