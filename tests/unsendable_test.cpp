// A message of board 1 meant as netmail that cannot go out as it is (an "@"
// that no address follows, blanks between the "@" and the address, an
// address that cannot be read) is said once, with what to do, and passed
// over quietly while it stays as it is; mended, it goes out.  qpstdump
// shows why it cannot go out.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "hudson/lpstring.h"
#include "exporter/unsendable.h"
#include "fixture/hudson.h"
#include "tests/support/board.h"
#include "tests/support/fakes.h"
#include "tests/support/runprog.h"
#include "viewer/qpstdump.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

std::string said(const std::string& to, const std::string& why) {
    return "\nNot sent: the message to " + to + " from Bob\n" + why +
           "\nIt stays in the base as it is\nMend its recipient on the board (Name @zone:net/node) and it goes out; "
           "until then no run says it again\n";
}

std::string dumped(const board& b) {
    fakeconsole con;
    fakeclock clock;
    os::System sys{os::hostsystem().disk, con, clock};
    qpstdump({"--base", b.mail}, sys);
    return con.shown;
}

TEST(Unsendable, SaidOnceThenQuietUntilMended) {
    const struct {
        const char* to;
        std::string why;
    } cases[] = {
        {"Bob @", "No address follows the \"@\""},
        {"Bob @  ", "No address follows the \"@\""},
        {"Bob @ 2:250/1", "Blanks stand between the \"@\" and the address"},
        {"Bob @2:250", "The text after \"@\" is no address: no \"/\" after its net"},
        {"Bob @1:65536/1", "The text after \"@\" is no address: its net 65536 passes 65535"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        board b;
        base m;
        m.add(hdr().to(c.to).from("Bob").subject("lost?"), "text\r");
        m.add(hdr().to("Ann @2:250/1").from("Bob").subject("fine"), "text\r");
        b.put(m);
        const std::string before = b.hdrfile();

        ran first = b.qpst({"-q", "3:4600/17"});
        EXPECT_EQ(first.status, 1) << first.out;
        EXPECT_NE(first.out.find(said(c.to, c.why)), std::string::npos) << first.out;
        EXPECT_EQ(b.netnames(), std::vector<std::string>{"2.msg"});
        EXPECT_EQ(b.hdrfile().substr(0, sizeof(msghdrs)), before.substr(0, sizeof(msghdrs))) << "left as it is";
        EXPECT_TRUE(fs::exists(b.dir / unsendablename));
        EXPECT_NE(dumped(b).find("cannot go out: "), std::string::npos) << dumped(b);

        // Quiet now, with -q and without; -v says why it is passed over.
        ran second = b.qpst({"-q", "3:4600/17"});
        EXPECT_EQ(second.status, 0) << second.out;
        EXPECT_EQ(second.out, "");
        ran verbose = b.qpst({"-v", "3:4600/17"});
        EXPECT_EQ(verbose.status, 0) << verbose.out;
        EXPECT_NE(verbose.out.find("\nNot taken: the message to " + std::string(c.to) +
                                   " from Bob: it cannot go out, as said before: "),
                  std::string::npos)
            << verbose.out;

        // Mended on the board, it goes out, once, and the record forgets it.
        base mended;
        mended.add(hdr().to("Bob @2:250/7").from("Bob").subject("lost?"), "text\r");
        mended.add(hdr().to("Ann @2:250/1").from("Bob").subject("fine").attr(exported), "text\r");
        b.put(mended);
        ran third = b.qpst({"-q", "3:4600/17"});
        EXPECT_EQ(third.status, 0) << third.out;
        EXPECT_EQ(b.netnames(), (std::vector<std::string>{"2.msg", "3.msg"}));
        EXPECT_FALSE(fs::exists(b.dir / unsendablename)) << "it names nothing any more";
    }
}

// A message that changes is another: said again.  Local mail with an "@"
// that no digit follows ("Bob @home") is no netmail at all, and is never
// said.
TEST(Unsendable, AChangedMessageIsSaidAgainAndLocalMailNever) {
    board b;
    base m;
    m.add(hdr().to("Bob @ 2:250/1").from("Bob").subject("first"), "text\r");
    m.add(hdr().to("Bob @home").from("Bob").subject("local"), "text\r");
    b.put(m);
    ran first = b.qpst({"-q", "3:4600/17"});
    EXPECT_EQ(first.status, 1) << first.out;
    EXPECT_EQ(first.out.find("Bob @home"), std::string::npos) << first.out;
    base changed;
    changed.add(hdr().to("Bob @ 2:250/1").from("Bob").subject("second try"), "text\r");
    changed.add(hdr().to("Bob @home").from("Bob").subject("local"), "text\r");
    b.put(changed);
    ran again = b.qpst({"-q", "3:4600/17"});
    EXPECT_EQ(again.status, 1) << again.out;
    EXPECT_NE(again.out.find(said("Bob @ 2:250/1", "Blanks stand between the \"@\" and the address")),
              std::string::npos)
        << again.out;
}

// A record that is there but cannot be read is never written over: every
// such message is said again, and the record stays as it was.
TEST(Unsendable, ARecordThatCannotBeReadIsKept) {
    board b;
    base m;
    m.add(hdr().to("Bob @").from("Bob").subject("lost?"), "text\r");
    b.put(m);
    fs::create_directory(b.dir / unsendablename);  // no file to read
    for (int run = 0; run < 2; ++run) {
        ran r = b.qpst({"-q", "3:4600/17"});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("\nCannot read the record of the messages said once "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(said("Bob @", "No address follows the \"@\"")), std::string::npos) << r.out;
        EXPECT_TRUE(fs::is_directory(b.dir / unsendablename));
    }
}

TEST(Unsendable, RecordLines) {
    const std::set<std::uint64_t> checks = {0, 1, 0xfedcba9876543210ULL};
    EXPECT_EQ(unsendabletext(checks), "0000000000000000\n0000000000000001\nfedcba9876543210\n");
    EXPECT_EQ(readunsendable(unsendabletext(checks)), checks);
    EXPECT_EQ(readunsendable("0000000000000001\nnot a line\n00000000000000zz\nFEDCBA9876543210\n12\n0000000000000002"),
              std::set<std::uint64_t>{1});
}

}  // namespace
}  // namespace qp::test
