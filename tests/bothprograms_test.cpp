// What the exporter and the importer both promise a sysop, tried on each of
// them as built: the reason a command line is wrong, silence under -q when
// there is nothing to do, and failure texts that say what to do.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/fixture/hudson.h"
#include "tests/fixture/storedmsg.h"
#include "tests/support/runprog.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

struct program {
    const char* name;
    std::string exe;
};
const program programs[] = {{"qpst", qpstexe()}, {"qpstin", qpstinexe()}};

// A board that both programs work on: qpst.cfg in its directory, the five
// files of an empty message base in mail/, the netmail directory net/.
struct board {
    tempdir dir;
    std::string mail = dir / "mail";
    std::string net = dir / "net";

    board() {
        fs::create_directory(mail);
        fs::create_directory(net);
        writeconfig(dir.path(), net + "/", mail + "/");
        base().writeboard(mail);
    }
    ran run(const program& p, const std::vector<std::string>& args) const { return runprog(p.exe, args, dir.path()); }
};

TEST(BothPrograms, UsageSaysWhatIsWrong) {
    const std::string usage = std::string(8, '\a') + "\nYou must specify a valid network ID  EX: 3:4600/17\n";
    const struct {
        std::vector<std::string> args;
        std::string reason;
    } cases[] = {
        {{}, "No address was given\n"},
        {{"3:4600/17", "2:250/1"}, "More than one address was given: 3:4600/17 2:250/1\n"},
        {{"3:4600/70000"},
         "The address \"3:4600/70000\" is out of range: the zone runs from 1 to 9999, net, node and point from 0 to "
         "32767\n"},
        {{"3:4600"}, "The address \"3:4600\" is not of the form ZONE:NET/NODE or ZONE:NET/NODE.POINT\n"},
    };
    for (const program& p : programs)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(p.name) + " " + c.reason);
            board b;
            ran r = b.run(p, c.args);
            EXPECT_EQ(r.status, 2);
            EXPECT_TRUE(r.out.ends_with(usage + c.reason)) << r.out;
        }
}

// For cron: a quiet run with nothing to do says nothing at all, not even a
// line end; one that did work, or failed, still says so.
TEST(BothPrograms, QuietRunWithNothingToDoIsSilent) {
    for (const program& p : programs) {
        SCOPED_TRACE(p.name);
        board b;
        for (const char* quiet : {"-q", "--quiet"}) {
            ran r = b.run(p, {quiet, "3:4600/17"});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "");
        }
        // Without -q the same run says there was nothing.
        ran loud = b.run(p, {"3:4600/17"});
        EXPECT_TRUE(loud.out.ends_with("\nNo new netmail\n")) << loud.out;

        // A failure is never silent.
        fs::remove(b.dir / "qpst.cfg");
        ran failed = b.run(p, {"-q", "3:4600/17"});
        EXPECT_EQ(failed.status, 1);
        EXPECT_NE(failed.out.find("There is no qpst.cfg"), std::string::npos) << failed.out;
    }
}

// Work done under -q is reported.
TEST(BothPrograms, QuietRunThatDidWorkSaysSo) {
    board b;
    base m;
    m.add(hdr().to("Ann @2:250/1").from("Bob"), "one");
    m.writeboard(b.mail);
    ran r = b.run(programs[0], {"-q", "3:4600/17"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\nFound a message to Ann @2:250/1 from Bob\nWritten as 2.msg\n\nExported 1 message: 2.msg\n");

    writefile(b.net + "/5.msg", storedfile().bytes());
    r = b.run(programs[1], {"-q", "3:4600/17"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\nImported a message to Sysop One from Bob Uplink\n\nImported 1 message into board 1\n");
}

}  // namespace
}  // namespace qp::test
