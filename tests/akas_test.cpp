// A board in two networks: its main address and the others given with
// --aka.  Netmail goes out from the address of the destination's zone,
// echomail from the main one or from the aka its area names in qpst.areas,
// and qpstin takes in mail to any of them.  Everything here runs the real
// programs.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ftn/netmsg.h"
#include "hudson/records.h"
#include "fixture/hudson.h"
#include "fixture/storedmsg.h"
#include "tests/support/runprog.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

const std::string mainaddress = "2:250/17";
// A point in zone 21, a second node in zone 21 (never chosen: the first of
// a zone is), a node in zone 92.
const std::vector<std::string> akaargs = {"--aka", "21:1/100.3", "--aka=21:2/2", "--aka", "92:1/1"};
constexpr std::uint8_t posted = 0x60;  // Local and unsent echomail

struct twonetboard {
    tempdir t;
    std::string mail = t / "mail";
    std::string net = t / "net";
    std::string fido = t / "fido echo";
    std::string other = t / "other echo";

    twonetboard() {
        for (const std::string& d : {mail, net, fido, other}) fs::create_directory(d);
        writeconfig(t.path(), net + "/", mail + "/");
    }
    void areas(const std::string& text) const { writefile(t / "qpst.areas", text); }
    ran run(const std::string& exe, std::vector<std::string> args = {}) const {
        if (args.empty()) {
            args = akaargs;
            args.push_back(mainaddress);
        }
        return runprog(exe, args, t.path(), "", {"TZ=UTC0"});
    }
};

// The control line key of a written *.msg, or "<none>".
std::string control(const std::string& bytes, std::string_view key) {
    storedmsg m;
    if (!readstored(bytes, m)) return "<not a message>";
    return controlline(m.text, key).value_or("<none>");
}

TEST(Akas, NetmailGoesOutFromTheAddressOfItsZone) {
    struct sent {
        const char* to;
        const char* intl;
        const char* fmpt;  // "<none>" where the sender is a node
        const char* topt;
        const char* msgid;  // its address, before the tag
        int orignet, orignode, destnet, destnode;
    };
    const sent cases[] = {
        {"Ann @2:250/1", "2:250/1 2:250/17", "<none>", "<none>", "2:250/17", 250, 17, 250, 1},
        {"Bob @21:3/4.5", "21:3/4 21:1/100", "3", "5", "21:1/100.3", 1, 100, 3, 4},
        {"Cy @92:7/8", "92:7/8 92:1/1", "<none>", "<none>", "92:1/1", 1, 1, 7, 8},
        {"Di @1:2/3", "1:2/3 2:250/17", "<none>", "<none>", "2:250/17", 250, 17, 2, 3},  // no address in zone 1
    };
    twonetboard bd;
    base b;
    for (const sent& c : cases) b.add(hdr().to(c.to).from("Sysop").subject("s"), "text\r");
    b.writeboard(bd.mail);
    const ran r = bd.run(qpstexe());
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(listing(bd.net).size(), std::size(cases)) << r.out;
    int name = 2;
    for (const sent& c : cases) {
        SCOPED_TRACE(c.to);
        const std::string bytes = readfile(bd.net + "/" + std::to_string(name++) + ".msg");
        storedmsg m;
        ASSERT_TRUE(readstored(bytes, m));
        EXPECT_EQ(control(bytes, intlkeyword), c.intl);
        EXPECT_EQ(control(bytes, fmptkeyword), c.fmpt);
        EXPECT_EQ(control(bytes, toptkeyword), c.topt);
        EXPECT_TRUE(control(bytes, msgidkeyword).starts_with(std::string(c.msgid) + "@QPST-NET "))
            << control(bytes, msgidkeyword);
        EXPECT_EQ(m.header.originet.get(), c.orignet);
        EXPECT_EQ(m.header.originode.get(), c.orignode);
        EXPECT_EQ(m.header.destnet.get(), c.destnet);
        EXPECT_EQ(m.header.destnode.get(), c.destnode);
    }
}

// An aka in the main address's zone is never chosen over the main address
// for that zone's netmail, wherever it stands among the akas.
TEST(Akas, TheMainAddressGoesFirstInItsZone) {
    const std::vector<std::string> akalists[] = {
        {"--aka", "2:5020/9"},
        {"--aka", "21:1/100", "--aka", "2:5020/9"},
    };
    for (std::vector<std::string> args : akalists) {
        SCOPED_TRACE(args.back());
        twonetboard bd;
        base b;
        b.add(hdr().to("Ann @2:250/1").from("Sysop").subject("s"), "text\r");
        b.writeboard(bd.mail);
        args.push_back(mainaddress);
        const ran r = bd.run(qpstexe(), args);
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string bytes = readfile(bd.net + "/2.msg");
        storedmsg m;
        ASSERT_TRUE(readstored(bytes, m));
        EXPECT_EQ(control(bytes, intlkeyword), "2:250/1 2:250/17");
        EXPECT_TRUE(control(bytes, msgidkeyword).starts_with("2:250/17@QPST-NET ")) << control(bytes, msgidkeyword);
        EXPECT_EQ(m.header.originet.get(), 250);
        EXPECT_EQ(m.header.originode.get(), 17);
    }
}

TEST(Akas, EchomailGoesOutFromTheAkaItsAreaNames) {
    twonetboard bd;
    bd.areas("origin Tidewell\n2 " + bd.fido + "\n3 " + bd.other + "\naka 3 21:1/100.3\n");
    base b;
    b.add(hdr().board(2).attr(posted).to("All").from("Ann").subject("fido"), "in FidoNet\r");
    b.add(hdr().board(3).attr(posted).to("All").from("Ann").subject("other"), "in zone 21\r");
    b.writeboard(bd.mail);
    const ran r = bd.run(qpstexe());
    ASSERT_EQ(r.status, 0) << r.out;
    const struct { std::string dir, address; } areas[] = {{bd.fido, "2:250/17"}, {bd.other, "21:1/100.3"}};
    for (const auto& a : areas) {
        SCOPED_TRACE(a.dir);
        ASSERT_EQ(listing(a.dir), std::vector<std::string>{"2.msg"});
        const std::string bytes = readfile(a.dir + "/2.msg");
        EXPECT_TRUE(control(bytes, msgidkeyword).starts_with(a.address + "@QPST-NET ")) << control(bytes, msgidkeyword);
        EXPECT_NE(bytes.find(" * Origin: Tidewell (" + a.address + ")\r"), std::string::npos);
    }
}

// qpstin takes in netmail to each address of the board, by INTL and TOPT or
// by the header in that address's zone, and nothing to another node.
TEST(Akas, ImportTakesMailToEachAddress) {
    struct incoming {
        const char* to;  // the recipient name, which tells the messages apart
        std::string controllines;
        std::uint16_t destnet, destnode;
        bool taken;
        int destzone;  // of the board's copy
    };
    const incoming cases[] = {
        {"main", "\x01INTL 2:250/17 2:250/1\r", 250, 17, true, 2},
        {"aka point", "\x01INTL 21:1/100 21:3/4\r\x01TOPT 3\r", 1, 100, true, 21},
        {"aka's boss node", "\x01INTL 21:1/100 21:3/4\r", 1, 100, false, 0},
        {"second aka of a zone", "\x01INTL 21:2/2 21:3/4\r", 2, 2, true, 21},
        {"aka by the header alone", "", 1, 1, true, 92},
        {"another node of zone 21", "\x01INTL 21:1/101 21:3/4\r", 1, 101, false, 0},
        {"another node of zone 92", "\x01INTL 92:1/2 92:7/8\r", 1, 2, false, 0},
    };
    twonetboard bd;
    base().writeboard(bd.mail);
    int name = 2;
    for (const incoming& c : cases) {
        storedfile m;
        m.to = c.to;
        m.controllines = c.controllines;
        m.destnet = c.destnet;
        m.destnode = c.destnode;
        writefile(bd.net + "/" + std::to_string(name++) + ".msg", m.bytes());
    }
    const ran r = bd.run(qpstinexe());
    ASSERT_EQ(r.status, 0) << r.out;
    const boardfiles f = readboard(bd.mail);
    name = 2;
    for (const incoming& c : cases) {
        SCOPED_TRACE(c.to);
        const std::string path = bd.net + "/" + std::to_string(name++) + ".msg";
        EXPECT_EQ((attrof(readfile(path)) & 0x0004) != 0, c.taken);
        std::optional<msghdrs> copy;
        for (const msghdrs& h : f.hdrs)
            if (std::string(reinterpret_cast<const char*>(h.whoto + 1), h.whoto[0]) == c.to) copy = h;
        EXPECT_EQ(copy.has_value(), c.taken);
        if (copy) {
            EXPECT_EQ(copy->destzone, c.destzone);
            EXPECT_EQ(copy->destnet.get(), c.destnet);
            EXPECT_EQ(copy->destnode.get(), c.destnode);
        }
    }
}

// A post that comes into an area is from the address its origin line
// gives; without one, from the header's net and node in the zone of the
// address the area goes out from: the aka's where it names one.
TEST(Akas, ImportedPostWithoutOriginIsFromItsAreasZone) {
    struct incoming {
        const char* subject;
        bool aka;  // into the area of the aka, else the main address's
        std::string body;
        int zone, net, node;  // of the sender, on the board's copy
    };
    const std::string origin = "Hi.\r--- Far 1.0\r * Origin: Far (92:7/8)\r";
    const incoming cases[] = {
        {"aka area, no origin", true, "Hi.\r", 21, 5, 7},
        {"main area, no origin", false, "Hi.\r", 2, 5, 7},
        {"aka area, origin line", true, origin, 92, 7, 8},
        {"main area, origin line", false, origin, 92, 7, 8},
    };
    twonetboard bd;
    bd.areas("origin Tidewell\n2 " + bd.fido + "\n3 " + bd.other + "\naka 3 21:1/100.3\n");
    base().writeboard(bd.mail);
    int name = 2;
    for (const incoming& c : cases) {
        storedfile m;
        m.to = "All";
        m.subject = c.subject;
        m.attr = 0x0008;
        m.orignet = 5;
        m.orignode = 7;
        m.destnet = 0;
        m.destnode = 0;
        m.controllines = "";
        m.body = c.body;
        writefile((c.aka ? bd.other : bd.fido) + "/" + std::to_string(name++) + ".msg", m.bytes());
    }
    const ran r = bd.run(qpstinexe());
    ASSERT_EQ(r.status, 0) << r.out;
    const boardfiles f = readboard(bd.mail);
    for (const incoming& c : cases) {
        SCOPED_TRACE(c.subject);
        std::optional<msghdrs> copy;
        for (const msghdrs& h : f.hdrs)
            if (std::string(reinterpret_cast<const char*>(h.subject + 1), h.subject[0]) == c.subject) copy = h;
        ASSERT_TRUE(copy.has_value()) << r.out;
        EXPECT_EQ(copy->board, c.aka ? 3 : 2);
        EXPECT_EQ(copy->origzone, c.zone);
        EXPECT_EQ(copy->originet.get(), c.net);
        EXPECT_EQ(copy->originode.get(), c.node);
    }
}

struct program {
    const char* name;
    std::string exe;
    const char* line;  // the end of the address line
};
const program programs[] = {
    {"qpst", qpstexe(), " as the origin for message base 1\n"},
    {"qpstin", qpstinexe(), " for message base 1\n"},
};

// On the screen under the address line, and in the log's line of the run.
TEST(Akas, BothProgramsNameTheAkasBesideTheAddress) {
    for (const program& p : programs) {
        SCOPED_TRACE(p.name);
        twonetboard bd;
        base().writeboard(bd.mail);
        std::vector<std::string> args = akaargs;
        for (const char* more : {"--log", "run.log", "2:250/17"}) args.push_back(more);
        const ran r = bd.run(p.exe, args);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find(std::string("2:250/17") + p.line + "Also known as 21:1/100.3, 21:2/2 and 92:1/1\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(readfile(bd.t / "run.log")
                      .find("] nothing to do: run started with address 2:250/17, also known as 21:1/100.3, 21:2/2 "
                            "and 92:1/1; message base "),
                  std::string::npos)
            << readfile(bd.t / "run.log");
    }
}

TEST(Akas, WrongAkasAreUsageErrors) {
    const struct {
        std::vector<std::string> args;
        std::string said;  // the line before the usage line
    } cases[] = {
        {{"--aka", "21:1", "2:250/17"}, "option --aka 21:1: no \"/\" after its net"},
        {{"--aka=21:70000/1", "2:250/17"}, "option --aka 21:70000/1: its net 70000 passes 65535"},
        {{"--aka", "21:1/1x", "2:250/17"}, "option --aka 21:1/1x: \"x\" follows it"},
        {{"2:250/17", "--aka"}, "option --aka needs an address"},
        {{"--aka=", "2:250/17"}, "option --aka needs an address"},
        {{"--aka", "2:250/17", "2:250/17"}, "option --aka 2:250/17 is the board's main address already"},
        {{"--aka", "21:1/1", "--aka", "21:1/1.0", "2:250/17"}, "option --aka 21:1/1.0 is given twice"},
    };
    for (const program& p : programs)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(p.name) + " " + c.said);
            twonetboard bd;
            base().writeboard(bd.mail);
            const std::string before = readfile(bd.mail + "/msghdr.bbs");
            const ran r = bd.run(p.exe, c.args);
            EXPECT_EQ(r.status, 2);
            EXPECT_TRUE(r.out.starts_with(std::string(p.name) + ": " + c.said + "\nUsage: " + p.name)) << r.out;
            EXPECT_EQ(readfile(bd.mail + "/msghdr.bbs"), before);
        }
    // Two positionals stay what they were, AKAs or not.
    for (const program& p : programs) {
        twonetboard bd;
        const ran r = bd.run(p.exe, {"--aka", "21:1/100", "2:250/17", "21:1/100"});
        EXPECT_EQ(r.status, 2) << p.name;
        EXPECT_TRUE(r.out.ends_with("More than one address was given: 2:250/17 21:1/100\n")) << r.out;
    }
}

// An aka line naming an address the run was not given is refused at its
// line by both programs, before anything is touched.
TEST(Akas, AreaAkaMustBeOneOfTheBoardsAddresses) {
    for (const program& p : programs) {
        SCOPED_TRACE(p.name);
        twonetboard bd;
        bd.areas("origin Tidewell\n2 " + bd.fido + "\naka 2 21:1/100\n");
        base b;
        b.add(hdr().board(2).attr(posted).to("All").from("Ann").subject("s"), "x\r");
        b.writeboard(bd.mail);
        const std::string before = readfile(bd.mail + "/msghdr.bbs");
        const ran r = bd.run(p.exe, {"--aka", "92:1/1", "2:250/17"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("qpst.areas, line 3: the aka 21:1/100 is none of the board's addresses (2:250/17 or "
                             "92:1/1): give it with --aka, or mend the line\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(readfile(bd.mail + "/msghdr.bbs"), before);
        EXPECT_TRUE(listing(bd.fido).empty());
    }
}

}  // namespace
}  // namespace qp::test
