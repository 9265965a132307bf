// The network flags a board's user sets on netmail, as the real qpst puts
// them into the attribute word of the netmail file, and as CrashMail II then
// packs the message: crash mail into the crash flavour, the rest on hold.
// A file attach never goes out.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/exitstatus.h"
#include "common/netmsg.h"
#include "fixture/hudson.h"
#include "fixture/storedmsg.h"
#include "tests/support/board.h"
#include "tests/support/ftnnode.h"
#include "tests/support/pktread.h"
#include "tests/support/runprog.h"

namespace qp::test {
namespace {

struct flagcase {
    const char* what;
    std::uint8_t netattr;  // the header's network flags
    std::uint16_t word;    // the netmail file's attribute word
};

const flagcase flagcases[] = {
    {"no flags: Private, Local, Hold", 0x00, 0x0301},
    {"kill when sent", 0x01, 0x0381},
    {"sent: not a request, nothing of it goes out", 0x02, 0x0301},
    {"file attached: never", 0x04, 0x0301},
    {"crash instead of hold", 0x08, 0x0103},
    {"receipt requested", 0x10, 0x1301},
    {"audit requested", 0x20, 0x4301},
    {"crash, kill when sent and file attached", 0x0D, 0x0183},
    {"every flag", 0xFF, 0x5183},
};

// A base of one netmail message per case, the case's name its subject.
base flagged() {
    base b;
    for (const flagcase& c : flagcases) {
        b.add(hdr().to("Bob Uplink @2:250/1").from("Sysop One").subject(c.what).date("12-22-26").time("14:05"),
              "C:\\AUTOEXEC.BAT\r");
        b.recs.back().netattr = c.netattr;
    }
    return b;
}

TEST(NetFlags, AttributeWordOfTheBoardsFlags) {
    board bd;
    bd.put(flagged());
    ran r = bd.qpst({"-v", "3:4600/17"});
    ASSERT_EQ(r.status, exitok) << r.out << r.err;
    const netmailfiles files = netmailin(bd.net);
    for (const flagcase& c : flagcases) {
        SCOPED_TRACE(c.what);
        const auto found = files.bysubject.find(c.what);
        ASSERT_NE(found, files.bysubject.end()) << r.out;
        ASSERT_EQ(found->second.size(), 1u);
        const std::string bytes = bd.netfile(found->second.front());
        EXPECT_EQ(attrof(bytes), c.word);
        // The subject is the message's, not a file to send.
        storedmsg m;
        ASSERT_TRUE(readstored(bytes, m));
        EXPECT_EQ(m.subject, c.what);
    }
    // -v says which messages lose their file attach, and only those.
    const std::string dropped = "It goes out without its file attach: a file of this system is never sent for the board\n";
    std::size_t says = 0;
    for (std::size_t at = r.out.find(dropped); at != std::string::npos; at = r.out.find(dropped, at + 1)) ++says;
    EXPECT_EQ(says, 3u) << r.out;
    EXPECT_NE(r.out.find(foundline("Bob Uplink @2:250/1", "Sysop One") + dropped), std::string::npos) << r.out;
    board again;
    again.put(flagged());
    ran quiet = again.qpst();
    EXPECT_EQ(quiet.out.find("file attach"), std::string::npos) << quiet.out;
}

// What CrashMail II makes of them: the crash message in the crash
// outbound flavour, the others held for pickup.
TEST(NetFlags, CrashMailPacksCrashMailAsCrash) {
    const std::string cm = crashmailexe();
    if (cm.empty()) GTEST_SKIP() << "crashmail is not installed (apt-get install crashmail): the netmail is not packed";
    tempdir dir;
    ftnnode node(dir.path(), "3:4600/17", 3);
    node.setupcrashmail(cm, {"2:250/1", "3:4600/20"});
    base b;
    b.add(hdr().to("Bob Uplink @2:250/1").from("Sysop One").subject("crash"), "urgent\r");
    b.recs.back().netattr = 0x08;
    b.add(hdr().to("Carol Local @3:4600/20").from("Sysop One").subject("hold"), "later\r");
    b.write(node.mailbase);
    ASSERT_EQ(node.qpstcfg().status, 0);
    ran q = node.qpst();
    ASSERT_EQ(q.status, 0) << q.out << q.err;
    ran scan = node.scan();
    ASSERT_EQ(scan.status, 0) << scan.out << scan.err;
    SCOPED_TRACE("crashmail log:\n" + node.crashmaillog());

    outscan found;
    std::string error;
    ASSERT_TRUE(findpackets(node.outbound, 3, found, error)) << error;
    std::map<std::string, char> flavours;  // by subject
    for (const outpacket& o : found.packets) {
        packet p;
        ASSERT_TRUE(readpacket(o.path, p, error)) << o.path << ": " << error;
        for (const pktmsg& m : p.messages) flavours[m.subject] = o.flavour;
    }
    EXPECT_EQ(flavours, (std::map<std::string, char>{{"crash", 'c'}, {"hold", 'h'}}));
}

}  // namespace
}  // namespace qp::test
