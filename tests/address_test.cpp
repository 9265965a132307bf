#include <gtest/gtest.h>

#include "common/address.h"

namespace qp {
namespace {

struct addrcase {
    const char* text;
    int zone, net, node;
};

// The address scan never fails; these are the numbers it must give,
// including its cuts after 4 and 5 characters and the 16-bit storage.
const addrcase scans[] = {
    {"3:4600/17", 3, 4600, 17},     {"1:2/3.4", 1, 2, 3},         {"1:2/3   ", 1, 2, 3},
    {"1: 2/ 3", 1, 2, 3},           {"12345:1/2", 1234, 0, 2},    {"1:123456/7", 1, 12345, 0},
    {"1:2/123456", 1, 2, 12345},    {"1/2", 1, 0, 0},             {"200/30", 200, 0, 0},
    {"1:2", 1, 2, 0},               {"1:2/", 1, 2, 0},            {":1/2", 0, 1, 2},
    {"1:40000/99999", 1, -25536, -31073}, {"1:65536/1", 1, 0, 1}, {"-1:2/3", -1, 2, 3},
    {"+2:3/4", 2, 3, 4},            {"1:-/3", 1, 0, 3},           {"", 0, 0, 0},
};

TEST(Address, OriginScanTable) {
    for (const addrcase& c : scans) {
        netaddr a = parseorigin(c.text);
        EXPECT_EQ(a.zone, c.zone) << c.text;
        EXPECT_EQ(a.net, c.net) << c.text;
        EXPECT_EQ(a.node, c.node) << c.text;
    }
}

TEST(Address, DestinationScanStepsOverTheAt) {
    for (const addrcase& c : scans) {
        netaddr a = parsedestination(std::string("@") + c.text);
        EXPECT_EQ(a.zone, c.zone) << c.text;
        EXPECT_EQ(a.net, c.net) << c.text;
        EXPECT_EQ(a.node, c.node) << c.text;
    }
    netaddr home = parsedestination("@3:4/5 (home)");
    EXPECT_EQ(home.zone, 3);
    EXPECT_EQ(home.net, 4);
    EXPECT_EQ(home.node, 5);
}

TEST(Address, OriginCheck) {
    const std::pair<const char*, bool> cases[] = {
        {"3:4600/17", true},   {"1:2/3.4", true},     {"9999:32767/32767", true}, {"1:0/0", true},
        {"0003:0001/0002", true},  // leading zeros within the scan's cuts read the same
        {"0:1/2", false},      {"10000:1/2", false},  {"1:32768/1", false},       {"1:1/32768", false},
        {"00003:1/2", false},  // longer than the scan's zone cut: it would read 0
        {"1:2/3.", false},     {"1:2/3.32768", false}, {"1:2/3.4.5", false},      {"1:2", false},
        {"1:2/", false},       {":1/2", false},       {"-1:2/3", false},          {"+1:2/3", false},
        {" 1:2/3", false},     {"1:2/3 ", false},     {"1: 2/3", false},          {"3:4600/17@fidonet", false},
        {"", false},           {"a:b/c", false},      {"1:2/3x", false},
    };
    for (const auto& [text, ok] : cases) EXPECT_EQ(validorigin(text), ok) << '"' << text << '"';
}

TEST(Address, PointNumber) {
    const std::pair<const char*, int> cases[] = {
        {"2:250/1.4", 4},  {"2:250/1.4 (home)", 4}, {"2:250/1", 0},    {"2:250/1.0", 0},
        {"2:250/1 .4", 0}, {"2:250/1.", 0},        {"1:2/3.32767", 32767}, {"1:2/3.99999", 0},
        {"1:2/3.65535", 65535}, {"1:2/3.65536", 0}, {"1:2/3.123456", 0}, {"1.2", 0}, {"", 0},
    };
    for (const auto& [text, point] : cases) EXPECT_EQ(pointof(text), point) << '"' << text << '"';
}

// Addresses whose parts lie in 0 to 65535, digits only: anything else is
// no address, and says why, rather than reaching some other node.
TEST(Address, ParseInRange) {
    struct parsecase {
        const char* text;
        bool ok;
        fulladdress want;
        std::size_t used;
        std::string why;
    };
    const parsecase cases[] = {
        {"3:4600/17", true, {3, 4600, 17, 0}, 9, ""},
        {"1:2/3.4", true, {1, 2, 3, 4}, 7, ""},
        {"0:0/0", true, {0, 0, 0, 0}, 5, ""},
        {"65535:65535/65535.65535", true, {65535, 65535, 65535, 65535}, 23, ""},
        {"2:250/1 (hub)", true, {2, 250, 1, 0}, 7, ""},
        {"00001:2/3", true, {1, 2, 3, 0}, 9, ""},
        {"1:65536/70000", false, {}, 0, "its net 65536 passes 65535"},
        {"99999:1/1", false, {}, 0, "its zone 99999 passes 65535"},
        {"1:2/3.99999", false, {}, 0, "its point 99999 passes 65535"},
        {"1:2/99999999999999999999", false, {}, 0, "its node 99999999999999999999 passes 65535"},
        {"1:-2/-3", false, {}, 0, "its net has a sign"},
        {"+1:2/3", false, {}, 0, "its zone has a sign"},
        {"1:2/3.-4", false, {}, 0, "its point has a sign"},
        {"1:2", false, {}, 0, "no \"/\" after its net"},
        {"1/2", false, {}, 0, "no \":\" after its zone"},
        {"1: 2/3", false, {}, 0, "it has no net number"},
        {"", false, {}, 0, "it has no zone number"},
    };
    for (const parsecase& c : cases) {
        SCOPED_TRACE(c.text);
        fulladdress a{9, 9, 9, 9};
        std::size_t used = 99;
        std::string why;
        EXPECT_EQ(parseaddress(c.text, a, used, why), c.ok);
        EXPECT_EQ(why, c.why);
        if (c.ok) {
            EXPECT_EQ(used, c.used);
            EXPECT_EQ(a.zone, c.want.zone);
            EXPECT_EQ(a.net, c.want.net);
            EXPECT_EQ(a.node, c.want.node);
            EXPECT_EQ(a.point, c.want.point);
        } else {
            EXPECT_EQ(a.zone, 9) << "changed though no address";
        }
    }
    const std::pair<const char*, int> numbers[] = {
        {"0", 0}, {"65535", 65535}, {"65536", -1}, {"4294967296", -1}, {"-1", -1}, {"+5", -1}, {"5x", -1}, {"", -1},
    };
    for (const auto& [text, want] : numbers) {
        std::uint16_t n = 7;
        EXPECT_EQ(parsenumber(text, n) ? int{n} : -1, want) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace qp
