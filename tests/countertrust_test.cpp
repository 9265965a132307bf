// A MSGID counter that cannot be trusted after a big run: the next run says
// so on the screen and in the log, and starts above every serial of the
// earlier run that it can still find in the netmail directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "hudson/messagebase.h"
#include "exporter/msgid.h"
#include "exporter/qpst.h"
#include "fixture/hudson.h"
#include "tests/support/fakes.h"
#include "tests/support/inprocess.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

// The serials of our MSGID lines (from either address) of every *.msg in dir.
std::vector<std::uint32_t> serialsin(const std::string& dir) {
    static const std::regex form("\x01MSGID: (3:4600/17|21:1/100)@QPST-NET ([0-9a-f]{8})\r");
    std::vector<std::uint32_t> found;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string bytes = readfile(e.path().string());
        std::smatch m;
        if (std::regex_search(bytes, m, form))
            found.push_back(static_cast<std::uint32_t>(std::stoul(m[2], nullptr, 16)));
    }
    return found;
}

struct damagecase {
    const char* what;
    const char* name;  // the case's name in the test's, one word
    std::function<void(const std::string&)> spoil;
    std::string said;  // the first line about it
};
void PrintTo(const damagecase& c, std::ostream* os) { *os << c.what; }
const damagecase damages[] = {
    {"garbage", "garbage", [](const std::string& p) { writefile(p, "\x13\x37garbage\n"); },
     "The MSGID counter qpst.ser is damaged"},
    {"empty", "empty", [](const std::string& p) { writefile(p, ""); }, "The MSGID counter qpst.ser is damaged"},
    {"-1", "minusone", [](const std::string& p) { writefile(p, "-1\n"); }, "The MSGID counter qpst.ser is damaged"},
    {"ten million digits", "tenmilliondigits",
     [](const std::string& p) { writefile(p, std::string(10000000, '9') + "\n"); },
     "The MSGID counter qpst.ser is damaged"},
    {"a directory", "adirectory",
     [](const std::string& p) {
         fs::remove(p);
         fs::create_directory(p);
     },
     "Cannot use the MSGID counter qpst.ser: "},
    {"missing", "missing", [](const std::string& p) { fs::remove(p); },
     "The MSGID counter qpst.ser is missing, though earlier runs used it"},
};

// Each damage its own test, so that they run side by side.
class CounterTrust : public ::testing::TestWithParam<damagecase> {};

TEST_P(CounterTrust, DamagedCounterAfterABigRun) {
    const damagecase& c = GetParam();
    tempdir t;
    const std::string mail = t / "mail", net = t / "net", log = t / "qpst.log";
    fs::create_directory(mail);
    fs::create_directory(net);
    writeconfig(t.path(), net + "/", mail + "/");
    base b;
    for (int i = 0; i < 300; ++i) b.add(hdr().to("Mail Desk @2:250/1").from("Bob").subject("s"), "text");
    b.write(mail);
    fakeclock clock;  // stands still: the counter runs 300 serials ahead of it
    fakeenvironment env;
    env.vars["QPST_LOG"] = log;
    auto run = [&](fakeconsole& con) {
        indir in(t.path());
        os::System sys{os::hostsystem().disk, con, clock, env};
        return qpst({"3:4600/17"}, sys);
    };
    fakeconsole first;
    ASSERT_EQ(run(first), 0) << first.shown.substr(0, 500);
    const std::vector<std::uint32_t> before = serialsin(net);
    ASSERT_EQ(before.size(), 300u);
    EXPECT_EQ(first.shown.find("MSGID counter"), std::string::npos) << "a first run has no counter yet";

    c.spoil(t / "qpst.ser");
    base more;
    more.add(hdr().to("Mail Desk @2:250/1").from("Bob").subject("s"), "later");
    more.write(mail);
    fakeconsole second;
    // A directory cannot be replaced by the counter: the run fails, as
    // every run where the counter cannot be written does.
    ASSERT_EQ(run(second), std::string(c.what) == "a directory" ? 1 : 0) << second.shown;
    EXPECT_NE(second.shown.find("\n" + c.said), std::string::npos) << second.shown;
    EXPECT_NE(
        second.shown.find("\nThe serials start above the clock and above every serial of ours in the netmail files\n"),
        std::string::npos)
        << second.shown;
    EXPECT_NE(readfile(log).find(c.said), std::string::npos) << readfile(log);
    std::vector<std::uint32_t> after = serialsin(net);
    ASSERT_EQ(after.size(), 301u);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(std::adjacent_find(after.begin(), after.end()), after.end()) << "a serial used twice";
    EXPECT_GT(after.back(), *std::max_element(before.begin(), before.end()));
}

INSTANTIATE_TEST_SUITE_P(Damages, CounterTrust, ::testing::ValuesIn(damages),
                         [](const ::testing::TestParamInfo<damagecase>& p) { return std::string(p.param.name); });

// The serials that the echo areas hold count as well, also those of posts
// that went out from an area's aka: after 300 posts and a damaged counter,
// the next run's netmail starts above all of them.
struct areacase {
    const char* what;
    const char* name;
    std::string akaline;
    std::vector<std::string> args;
};
void PrintTo(const areacase& c, std::ostream* os) { *os << c.what; }
const areacase areacases[] = {
    {"posts from the main address", "mainaddress", "", {"3:4600/17"}},
    {"posts from an area's aka", "areaaka", "aka 2 21:1/100\n", {"--aka", "21:1/100", "3:4600/17"}},
};
class CounterTrustInAreas : public ::testing::TestWithParam<areacase> {};

TEST_P(CounterTrustInAreas, EchoAreasHoldSerialsToo) {
    const areacase& c = GetParam();
    tempdir t;
    const std::string mail = t / "mail", net = t / "net", echo = t / "echo";
    for (const std::string& d : {mail, net, echo}) fs::create_directory(d);
    writeconfig(t.path(), net + "/", mail + "/");
    writefile(t / "qpst.areas", "origin A test board\n2 " + echo + "/\n" + c.akaline);
    base b;
    for (int i = 0; i < 300; ++i)
        b.add(hdr().board(2).attr(attrlocal | attrunsentechomail).to("All").from("Bob").subject("s"), "post");
    b.write(mail);
    fakeclock clock;  // stands still: the counter runs 300 serials ahead of it
    auto run = [&](fakeconsole& con) {
        struct indir {
            fs::path old = fs::current_path();
            explicit indir(const std::string& dir) { fs::current_path(dir); }
            ~indir() { fs::current_path(old); }
        } in(t.path());
        os::System sys{os::hostsystem().disk, con, clock};
        return qpst(c.args, sys);
    };
    fakeconsole first;
    ASSERT_EQ(run(first), 0) << first.shown.substr(0, 500);
    const std::vector<std::uint32_t> posted = serialsin(echo);
    ASSERT_EQ(posted.size(), 300u);

    writefile(t / "qpst.ser", "garbage\n");
    base more;
    more.add(hdr().to("Mail Desk @2:250/1").from("Bob").subject("s"), "later");
    more.write(mail);
    fakeconsole second;
    ASSERT_EQ(run(second), 0) << second.shown;
    EXPECT_NE(second.shown.find("\nThe MSGID counter qpst.ser is damaged"), std::string::npos) << second.shown;
    const std::vector<std::uint32_t> sent = serialsin(net);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_GT(sent.front(), *std::max_element(posted.begin(), posted.end())) << "a serial of the echo area used again";
}

INSTANTIATE_TEST_SUITE_P(Areas, CounterTrustInAreas, ::testing::ValuesIn(areacases),
                         [](const ::testing::TestParamInfo<areacase>& p) { return std::string(p.param.name); });

// At the end of a run the counter gives back what it reserved beyond the
// last serial used, and the run does not wait for the clock, however far
// its serials lead it: the counter on record keeps the next run above them.
TEST(CounterTrust, CounterKeptWithoutWaiting) {
    struct leadcase {
        const char* what;
        int messages;
    };
    const leadcase cases[] = {
        {"a small run", 3},
        {"200 serials: 5 s ahead of the clock", 200},
        {"400 serials: 10 s ahead", 400},
    };
    for (const leadcase& c : cases) {
        SCOPED_TRACE(c.what);
        tempdir t;
        fakeclock clock;
        serials ids(os::hostsystem().disk, clock, t / "qpst.ser");
        std::uint32_t last = 0;
        for (int i = 0; i < c.messages; ++i) last = ids.next();
        ids.settle();
        EXPECT_EQ(clock.paused, 0u);
        std::uint64_t recorded = 0;
        ASSERT_TRUE(readcounter(readfile(t / "qpst.ser"), recorded));
        EXPECT_EQ(recorded & 0xFFFFFFFFu, last);
    }
}

}  // namespace
}  // namespace qp::test
