// The network flags a board's user sets on netmail, as the real qpst puts
// them into the attribute word of the netmail file, routed or, with
// --hold, held for pickup (tests/tosser_test.cpp has CrashMail II pack each
// flavour as such, tests/road_test.cpp route it).  A file attach never goes
// out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/exitstatus.h"
#include "ftn/netmsg.h"
#include "fixture/hudson.h"
#include "fixture/storedmsg.h"
#include "tests/support/board.h"
#include "tests/support/runprog.h"

namespace qp::test {
namespace {

struct flagcase {
    const char* what;
    std::uint8_t netattr;  // the header's network flags
    std::uint16_t word;    // the netmail file's attribute word
    std::uint16_t held;    // the same with --hold
};

// Without --hold the plain flavour is normal, for the tosser to route; with
// it, Hold for pickup.  Crash is crash either way.
const flagcase flagcases[] = {
    {"no flags: Private, Local", 0x00, 0x0101, 0x0301},
    {"kill when sent", 0x01, 0x0181, 0x0381},
    {"sent: not a request, nothing of it goes out", 0x02, 0x0101, 0x0301},
    {"file attached: never", 0x04, 0x0101, 0x0301},
    {"crash, never hold", 0x08, 0x0103, 0x0103},
    {"receipt requested", 0x10, 0x1101, 0x1301},
    {"audit requested", 0x20, 0x4101, 0x4301},
    {"crash, kill when sent and file attached", 0x0D, 0x0183, 0x0183},
    {"every flag", 0xFF, 0x5183, 0x5183},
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

const std::string droppedline =
    "It goes out without its file attach: a file of this system is never sent for the board\n";

std::size_t droppedattaches(const std::string& out) {
    std::size_t says = 0;
    for (std::size_t at = out.find(droppedline); at != std::string::npos; at = out.find(droppedline, at + 1)) ++says;
    return says;
}

TEST(NetFlags, AttributeWordOfTheBoardsFlags) {
    for (const bool hold : {false, true}) {
        SCOPED_TRACE(hold ? "--hold" : "routed");
        board bd;
        bd.put(flagged());
        std::vector<std::string> args = {"-v", "3:4600/17"};
        if (hold) args.insert(args.begin(), "--hold");
        ran r = bd.qpst(args);
        ASSERT_EQ(r.status, exitok) << r.out << r.err;
        const netmailfiles files = netmailin(bd.net);
        for (const flagcase& c : flagcases) {
            SCOPED_TRACE(c.what);
            const auto found = files.bysubject.find(c.what);
            ASSERT_NE(found, files.bysubject.end()) << r.out;
            ASSERT_EQ(found->second.size(), 1u);
            const std::string bytes = bd.netfile(found->second.front());
            EXPECT_EQ(attrof(bytes), hold ? c.held : c.word);
            // The subject is the message's, not a file to send.
            storedmsg m;
            ASSERT_TRUE(readstored(bytes, m));
            EXPECT_EQ(m.subject, c.what);
        }
        EXPECT_EQ(droppedattaches(r.out), 3u) << r.out;
    }
}

// qpstin takes --hold and does nothing with it, so that the packaged
// service gives both programs one set of options; a program that has no
// such option refuses it.
TEST(NetFlags, HoldIsQpstsOptionAndQpstinLetsItBe) {
    board bd;
    bd.put(flagged());
    const ran in = bd.qpstin({"--hold", "3:4600/17"});
    EXPECT_EQ(in.status, exitok) << in.out << in.err;
    EXPECT_NE(in.out.find("\nNo new netmail\n"), std::string::npos) << in.out;
    const ran help = bd.qpstin({"--help"});
    EXPECT_NE(help.out.find("--hold      qpst's option, taken here and without effect"), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("[--hold]"), std::string::npos) << "qpstin's usage line offers --hold: " << help.out;
    const ran cfg = runprog(qpstcfgexe(), {"--hold"}, bd.dir.path());
    EXPECT_EQ(cfg.status, exitusage) << cfg.out;
    EXPECT_NE(cfg.out.find("unknown option --hold"), std::string::npos) << cfg.out;
}

// -v says which messages lose their file attach, and only those, on a dry
// run as on the run; without -v nothing is said.
TEST(NetFlags, VerboseSaysTheFileAttachIsDropped) {
    const std::vector<std::string> runs[] = {{"-v", "3:4600/17"}, {"-n", "-v", "3:4600/17"}, {"3:4600/17"}};
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(args.front());
        board bd;
        bd.put(flagged());
        ran r = bd.qpst(args);
        ASSERT_EQ(r.status, exitok) << r.out << r.err;
        EXPECT_EQ(droppedattaches(r.out), args.size() > 1 ? 3u : 0u) << r.out;
        if (args.size() > 1) {
            EXPECT_NE(r.out.find(foundline("Bob Uplink @2:250/1", "Sysop One") + droppedline), std::string::npos)
                << r.out;
        }
    }
}

}  // namespace
}  // namespace qp::test
