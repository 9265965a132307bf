// -n and -v of both programs, as built: a dry run lists what a run would
// write or take, with the names it would get, and leaves every byte and
// every name of the board as it was; -v says why each message or file that
// a run passes over is not taken.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>

#include "exporter/msgid.h"
#include "fixture/hudson.h"
#include "fixture/storedmsg.h"
#include "hudson/lpstring.h"
#include "hudson/messagebase.h"
#include "hudson/outgoing.h"
#include "importer/importjournal.h"
#include "ownfiles/baselock.h"
#include "platform/os.h"
#include "tests/support/readonlytree.h"
#include "tests/support/runprog.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

const std::string us = "3:4600/17";

struct program {
    const char* name;
    std::string exe;
};
const program programs[] = {{"qpst", qpstexe()}, {"qpstin", qpstinexe()}};

// Every file under dir, by its path: its bytes and when it was last changed.
// The lock that the test holds is only there (Windows lets no one else read
// a locked file).
using snapshot = std::map<std::string, std::pair<std::string, fs::file_time_type>>;
snapshot take(const std::string& dir) {
    snapshot s;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::string bytes = "(directory)";
        if (e.path().filename() == lockname)
            bytes = "(held)";
        else if (e.is_regular_file())
            bytes = readfile(e.path().string());
        s[e.path().string()] = {bytes, fs::last_write_time(e.path())};
    }
    return s;
}

// The lines of a text that match a pattern: what its first group caught.
std::vector<std::string> caught(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1]);
    return found;
}

// A board on which a run of either program has work of every kind to do:
// netmail to export and an echomail post, a reply to take in, temporary
// files that an interrupted export left in the netmail directory and the
// echo area (a run sweeps them), the journal of an interrupted import (a
// run that looks at every file removes it), a partial record at the end of
// msghdr.bbs (a run of qpstin cuts it off), the counter of MSGID serials as
// an earlier run left it (a run moves it on), and the log named by the
// environment not there yet (a run makes it).
struct busyboard {
    tempdir dir;
    std::string mail = dir / "mail", net = dir / "net", echo = dir / "echo";
    std::string log = dir / "run.log";

    // each: how many netmail messages, and as many posts, wait to go out.
    explicit busyboard(int each = 1) {
        for (const std::string& d : {mail, net, echo}) fs::create_directory(d);
        writeconfig(dir.path(), net + "/", mail + "/");
        writefile(dir / "qpst.areas", "origin Preview Board\n2 " + echo + "/\n");
        base b;
        for (int i = 0; i < each; ++i) {
            b.add(hdr().to("Ann Smith @2:250/1").from("Sysop").subject("routing").attr(attrlocal | attrunsentnetmail),
                  "Hello Ann\r");
            b.add(hdr().board(2).to("All").from("Sysop").subject("welcome").attr(attrlocal | attrunsentechomail),
                  "Welcome\r");
        }
        b.writeboard(mail);
        writefile(mail + "/msghdr.bbs", readfile(mail + "/msghdr.bbs") + "partial");
        writefile(net + "/5.msg", storedfile().bytes());
        writefile(net + "/.qpst-0000abcd.tmp", "left by a run that was killed");
        writefile(echo + "/.qpst-0000abce.tmp", "left by a run that was killed");
        writefile(dir / countername, earliercounter());
        // Left by an import killed while it took in a file that has gone since.
        importjournal journal(os::hostsystem().disk);
        os::failure why;
        EXPECT_TRUE(journal.open(mail + "/", true, why)) << why.text;
        EXPECT_TRUE(journal.begin({{net + "/4.msg", 0}}, why)) << why.text;
    }
    // qpst.ser as a run on another board leaves it.
    static std::string earliercounter() {
        tempdir other;
        const std::string omail = other / "mail", onet = other / "net";
        fs::create_directory(omail);
        fs::create_directory(onet);
        writeconfig(other.path(), onet + "/", omail + "/");
        base b;
        b.add(hdr().to("Ann @2:250/1").from("Sysop").attr(attrlocal), "Hello\r");
        b.writeboard(omail);
        const ran r = runprog(qpstexe(), {"-q", us}, other.path());
        EXPECT_EQ(r.status, 0) << r.out;
        return readfile(other / countername);
    }
    ran run(const program& p, std::vector<std::string> args) const {
        args.push_back(us);
        return runprog(p.exe, args, dir.path(), "", {"QPST_LOG=" + log});
    }
};

TEST(Preview, DryRunLeavesEveryByteAndNameAsItWas) {
    for (const program& p : programs)
        for (const std::vector<std::string>& opts :
             {std::vector<std::string>{"-n"}, {"--dry-run", "-v"}, {"-q", "-n"}}) {
            SCOPED_TRACE(std::string(p.name) + " " + opts.front());
            busyboard bd;
            // A dry run takes no lock: one that another run holds keeps it from nothing.
            baselock other = lockbase(os::hostsystem().disk, bd.mail + "/");
            ASSERT_TRUE(other.held) << other.why.text;
            const snapshot before = take(bd.dir.path());
            const ran r = bd.run(p, opts);
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_EQ(r.out.find("in use"), std::string::npos) << r.out;
            const snapshot after = take(bd.dir.path());
            EXPECT_EQ(before.size(), after.size());
            for (const auto& [path, was] : before) {
                const auto now = after.find(path);
                if (now == after.end()) {
                    ADD_FAILURE() << path << " is gone";
                    continue;
                }
                EXPECT_TRUE(now->second.first == was.first) << path << " was changed";
                EXPECT_TRUE(now->second.second == was.second) << path << " was written to";
            }
            for (const auto& [path, now] : after) EXPECT_TRUE(before.count(path)) << path << " was made";
        }
}

// A dry run only reads: on a board that refuses every write (a read-only
// mount, or a user who may only read), with an interrupted import's journal
// there, it says just what it says where it could write.
TEST(Preview, DryRunWorksOnAReadOnlyBoard) {
    for (const program& p : programs) {
        SCOPED_TRACE(p.name);
        busyboard bd;
        const ran writable = bd.run(p, {"-n"});
        ASSERT_EQ(writable.status, 0) << writable.out;
        ASSERT_NE(writable.out.find("Would "), std::string::npos) << writable.out;
        const snapshot before = take(bd.dir.path());
        readonlytree frozen(bd.dir.path());
        if (!frozen.readonly()) GTEST_SKIP() << "cannot make the board read-only: " << frozen.why();
        ASSERT_FALSE(std::ofstream(bd.mail + "/msghdr.bbs", std::ios::binary | std::ios::in | std::ios::out))
            << "the board is writable still";
        const ran readonly = bd.run(p, {"-n"});
        EXPECT_EQ(readonly.status, 0) << readonly.out;
        EXPECT_EQ(readonly.out, writable.out);
        EXPECT_TRUE(take(bd.dir.path()) == before);
    }
}

// What a dry run lists is what the run that follows writes or takes, under
// the same names: the netmail and echomail files, each its own number, the
// board's numbers.
TEST(Preview, DryRunNamesWhatTheRunThenDoes) {
    const struct {
        const program& p;
        std::string would;  // a dry run's line for each, its name caught
        int each;           // netmail messages and posts to go out
    } cases[] = {
        {programs[0], "Would be written as (\\S+)\n", 2},
        {programs[1], "Would import \\S+ as message (\\d+) ", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.p.name);
        busyboard bd(c.each);
        const ran dry = bd.run(c.p, {"-n"});
        ASSERT_EQ(dry.status, 0) << dry.out;
        const std::vector<std::string> would = caught(dry.out, c.would);
        EXPECT_FALSE(would.empty()) << dry.out;
        const ran real = bd.run(c.p, {});
        ASSERT_EQ(real.status, 0) << real.out;
        if (c.p.name == std::string("qpst")) {
            // The netmail files above the one in the directory, and the echo area's first.
            ASSERT_EQ(would.size(), 4u) << dry.out;
            EXPECT_EQ(would[0], "6.msg");
            EXPECT_EQ(would[1], "7.msg");
            EXPECT_EQ(would[2], os::joinpath(bd.echo + "/", "2.msg"));
            EXPECT_EQ(would[3], os::joinpath(bd.echo + "/", "3.msg"));
            EXPECT_EQ(would, caught(real.out, "\nWritten as (\\S+)\n")) << real.out;
            EXPECT_NE(dry.out.find("Would export 2 netmail messages: 6.msg to 7.msg; would export 2 echomail messages"),
                      std::string::npos)
                << dry.out;
        } else {
            const boardfiles b = readboard(bd.mail);
            ASSERT_EQ(b.hdrs.size(), 3u);
            EXPECT_EQ(would, std::vector<std::string>{std::to_string(b.hdrs.back().msgnum.get())}) << dry.out;
            EXPECT_NE(dry.out.find("Would import 1 message into board 1"), std::string::npos) << dry.out;
        }
    }
}

// The line -v adds for a message or file passed over, and whether a run
// without -v says it too (a failure or a wait is said either way).
TEST(Preview, VerboseSaysWhyEachIsNotTaken) {
    using namespace std::chrono_literals;
    struct reason {
        const char* what;
        std::function<void(base&)> record;        // for qpst
        std::function<void(storedfile&)> stored;  // for qpstin
        std::string line;
        bool always = false;
        std::string name = "5.msg";  // of the stored file
    };
    const auto netmail = [](std::string to, std::uint8_t attr, std::uint8_t board = 1) {
        return [=](base& b) { b.add(hdr().board(board).to(to).from("Bob").subject("s").attr(attr), "text\r"); };
    };
    const std::uint8_t ours = attrlocal | attrunsentnetmail;
    const reason reasons[] = {
        {"not board 1", netmail("Ann @2:250/1", ours, 3), nullptr,
         "Not taken: message 1 in board 3 to Ann @2:250/1 from Bob: not board 1\n"},
        {"no address after @", netmail("Sysop", ours), nullptr,
         "Not taken: message 1 in board 1 to Sysop from Bob: no address after \"@\"\n"},
        {"a name after @", netmail("Ann @home", ours), nullptr,
         "Not taken: message 1 in board 1 to Ann @home from Bob: no address after \"@\"\n"},
        {"deleted", netmail("Ann @2:250/1", ours | attrdeleted), nullptr,
         "Not taken: message 1 in board 1 to Ann @2:250/1 from Bob: deleted or already exported\n"},
        {"exported", netmail("Ann @2:250/1", exported), nullptr,
         "Not taken: message 1 in board 1 to Ann @2:250/1 from Bob: deleted or already exported\n"},
        {"came in", netmail("Ann @2:250/1", attrnetmail), nullptr,
         "Not taken: message 1 in board 1 to Ann @2:250/1 from Bob: came in from the network (netmail without "
         "Local)\n"},
        {"address out of range", netmail("Ann @2:250/99999", ours), nullptr,
         "Not sent: the message to Ann @2:250/99999 from Bob\nThe text after \"@\" is no address", true},
        {"Local", nullptr, [](storedfile& m) { m.attr = 0x0101; }, "5.msg: written on this system (Local)\n"},
        {"Received", nullptr, [](storedfile& m) { m.attr = 0x020D; }, "5.msg: taken in before (Received)\n"},
        {"another node", nullptr, [](storedfile& m) { m.controllines = "\x01INTL 3:4600/18 2:250/1\r"; },
         "5.msg: addressed to another node\n"},
        {"another node, no end yet", nullptr,
         [](storedfile& m) {
             m.controllines = "\x01INTL 3:4600/18 2:250/1\r";
             m.zero = false;
         },
         "5.msg: addressed to another node\n"},
        {"no end yet", nullptr, [](storedfile& m) { m.zero = false; },
         "5.msg for a later run: it has no end yet and was changed in the last two minutes\n", true},
        {"too short", nullptr, nullptr, "7.msg is not a netmail file: it is shorter than 190 bytes\n", true, "7.msg"},
        {"too big", nullptr, [](storedfile& m) { m.body = std::string(65536u * 255u, 'x'); },
         "5.msg is too big for the message base", true},
    };
    for (const reason& c : reasons)
        for (const bool verbose : {true, false})
            for (const bool dry : {true, false}) {
                SCOPED_TRACE(std::string(c.what) + (verbose ? " -v" : "") + (dry ? " -n" : ""));
                busyboard bd;  // its base and netmail directory are replaced
                base b;
                if (c.record) c.record(b);
                b.writeboard(bd.mail);
                fs::remove(bd.net + "/5.msg");
                if (c.stored) {
                    storedfile m;
                    c.stored(m);
                    writefile(bd.net + "/" + c.name, m.bytes());
                } else if (!c.record) {
                    writefile(bd.net + "/" + c.name, "short");
                }
                std::vector<std::string> opts;
                if (verbose) opts.push_back("-v");
                if (dry) opts.push_back("-n");
                const ran r = bd.run(c.record ? programs[0] : programs[1], opts);
                EXPECT_EQ(r.out.find(c.line) != std::string::npos, verbose || c.always) << r.out;
            }
}

// The reasons -v gives for the records a scan passes over are those of the
// selection itself: a record gets a reason exactly when it is not taken.
TEST(Preview, EveryRecordPassedOverHasItsReason) {
    const struct {
        hdr h;
        std::string reason;
    } cases[] = {
        {hdr().to("Ann @2:250/1").attr(attrlocal), ""},
        {hdr().to("Ann @2:250/1"), ""},
        {hdr().to("Ann @2:250/1").attr(attrnetmail | attrlocal), ""},
        {hdr().board(2).to("Ann @2:250/1"), "not board 1"},
        {hdr().board(0).to("Ann @2:250/1"), "not board 1"},
        {hdr().to("Ann @2:250/1").attr(attrdeleted), "deleted or already exported"},
        {hdr().to("Ann @2:250/1").attr(exported), "deleted or already exported"},
        {hdr().to("Ann @2:250/1").attr(attrnetmail), "came in from the network (netmail without Local)"},
        {hdr().to("Ann"), "no address after \"@\""},
        {hdr().to("Ann @"), "no address after \"@\""},
        {hdr().to("Ann @ 2:250/1"), "no address after \"@\""},
        {hdr().to("Ann @2:250/1", 5), "no address after \"@\""},  // the count ends the text before the address
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fieldtext(c.h.rec.whoto) + " board " + std::to_string(c.h.rec.board));
        std::string whoto;
        std::size_t atsign = 0;
        EXPECT_EQ(whynotnetmailtoexport(c.h.rec), c.reason);
        EXPECT_EQ(isnetmailtoexport(c.h.rec, whoto, atsign), c.reason.empty());
    }
}

TEST(Preview, HelpAndUsageNameTheOptions) {
    for (const program& p : programs) {
        SCOPED_TRACE(p.name);
        const ran help = runprog(p.exe, {"--help"}, fs::current_path().string());
        EXPECT_EQ(help.status, 0);
        for (const char* line : {"  -n, --dry-run   do everything but write", "  -v, --verbose   also say"})
            EXPECT_NE(help.out.find(line), std::string::npos) << help.out;
        const std::string resend = std::string(p.name) == "qpst" ? " [--hold] [--resend BOARD:NUMBER]" : "";
        EXPECT_TRUE(help.out.starts_with("Usage: " + std::string(p.name) +
                                         " [-q] [-n] [-v] [--log FILE] [--aka ADDRESS]..." + resend + " ZONE:NET/NODE"))
            << help.out;
    }
}

}  // namespace
}  // namespace qp::test
