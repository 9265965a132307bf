// Echomail import: which files of the echo areas' directories come into
// their boards, what the five files of the base then hold, how a run goes on
// past an area it cannot read, and the no-loop rule between qpst and qpstin.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ownfiles/baselock.h"
#include "frame/exitstatus.h"
#include "hudson/lpstring.h"
#include "hudson/messagebase.h"
#include "exporter/qpst.h"
#include "importer/qpstin.h"
#include "platform/os.h"
#include "fixture/hudson.h"
#include "importer/boardheader.h"
#include "fixture/storedmsg.h"
#include "tests/support/fakes.h"
#include "tests/support/readerview.h"
#include "tests/support/runprog.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

const std::string us = "3:4600/17";

// A board with two echo areas: board 2 in tide/, board 3 in "harbour chat/".
struct echoboard {
    tempdir t;
    std::string mail = t / "mail";
    std::string net = t / "net";
    std::string tide = t / "tide";
    std::string harbour = t / "harbour chat";

    explicit echoboard(const base& b = base()) {
        for (const std::string& d : {mail, net, tide, harbour}) fs::create_directory(d);
        writeconfig(t.path(), net + "/", mail + "/");
        areas("origin Tidewell BBS, on the harbour\n2 " + tide + "/\n3 " + harbour + "\n");
        b.writeboard(mail);
    }
    void areas(const std::string& text) const { writefile(t / "qpst.areas", text); }
    boardfiles files() const { return readboard(mail); }
    std::string snapshot() const {
        std::string all;
        for (const char* n : {"msghdr.bbs", "msgtxt.bbs", "msgidx.bbs", "msgtoidx.bbs", "msginfo.bbs"})
            all += std::string(n) + ":" + (exists(mail + "/" + n) ? readfile(mail + "/" + n) : "<none>") + "\n";
        return all;
    }
    // Every file under the board's directory but the lock, with its bytes.
    std::map<std::string, std::string> tree() const {
        std::map<std::string, std::string> all;
        for (const auto& e : fs::recursive_directory_iterator(t.path()))
            if (e.path().filename() != lockname)
                all[e.path().string()] = e.is_regular_file() ? readfile(e.path().string()) : "<dir>";
        return all;
    }
    ran run(const std::string& exe, const std::vector<std::string>& args = {us}) const {
        return runprog(exe, args, t.path(), "", {"TZ=UTC0"});
    }
};

// A post as CrashMail II tosses it into an area: Sent, without Local, from
// the far node, its text with the tear and origin lines, SEEN-BY and PATH.
storedfile tossed(const std::string& subject, const std::string& from = "Bob Uplink") {
    storedfile m;
    m.from = from;
    m.to = "All";
    m.subject = subject;
    m.attr = 0x0008;
    m.destnet = 0;
    m.destnode = 0;
    m.controllines = "\x01MSGID: 2:250/1 5eed0001\r\x01PID: Far 1.0\r";
    m.body =
        "The tide is high.\r--- Far 1.0\r * Origin: The Far Side (2:250/1)\rSEEN-BY: 250/1 4600/17\r\x01PATH: 250/1\r";
    return m;
}

// Runs the importer in-process in the board's directory.
struct inprocess {
    fakeconsole con;
    fakeclock clock;
    int run(const echoboard& b, os::Stops& stops = os::hoststops(), os::Disk& disk = os::hostsystem().disk) {
        fs::path old = fs::current_path();
        fs::current_path(b.t.path());
        os::System sys{disk, con, clock, os::noenvironment(), stops};
        int status = qpstin({us}, sys);
        fs::current_path(old);
        return status;
    }
    std::string after() const {
        const std::string line = " for message base 1\n";
        auto at = con.shown.find(line);
        return at == std::string::npos ? "<no address line>" + con.shown : con.shown.substr(at + line.size());
    }
};

std::vector<const msghdrs*> onboard(const boardfiles& f, int board) {
    std::vector<const msghdrs*> found;
    for (const msghdrs& h : f.hdrs)
        if (h.board == board) found.push_back(&h);
    return found;
}

// Which files of an area come in: every *.msg but 1.msg that was neither
// written here (Local) nor taken in before (Received).  Those that stay are
// left byte for byte; those that come in are marked Received.
TEST(EchoImport, WhichFilesComeIn) {
    struct filecase {
        const char* what;
        std::string name;
        std::uint16_t attr;
        bool taken;
    };
    const filecase cases[] = {
        {"tossed by the tosser: Sent, not Local", "2.msg", 0x0008, true},
        {"without any bit", "3.msg", 0x0000, true},
        {"Private, as some tossers keep it", "4.msg", 0x0009, true},
        {"a name in capitals", "5.MSG", 0x0008, true},
        {"Local: a post qpst wrote here", "6.msg", 0x0100, false},
        {"Local and Sent: a post of ours the tosser sent", "7.msg", 0x0108, false},
        {"Received: taken in before", "8.msg", 0x000C, false},
        {"1.msg, the tosser's highwater mark", "1.msg", 0x0008, false},
#ifndef _WIN32  // where 1.msg is the same file
        {"1.MSG in capitals", "1.MSG", 0x0008, false},
#endif
    };
    for (const bool inharbour : {false, true}) {
        SCOPED_TRACE(inharbour ? "board 3, a directory with a blank in its name" : "board 2");
        echoboard bd;
        const std::string& dir = inharbour ? bd.harbour : bd.tide;
        const int board = inharbour ? 3 : 2;
        std::map<std::string, std::string> before;
        for (const filecase& c : cases) {
            storedfile m = tossed(c.what);
            m.attr = c.attr;
            writefile(os::joinpath(dir, c.name), m.bytes());
            before[c.name] = readfile(os::joinpath(dir, c.name));
        }
        writefile(os::joinpath(dir, "notes.txt"), "not a message");
        inprocess p;
        ASSERT_EQ(p.run(bd), exitok) << p.con.shown;
        const boardfiles f = bd.files();
        EXPECT_EQ(inconsistency(f), "");
        EXPECT_EQ(readerfaults(f), "");
        int taken = 0;
        for (const filecase& c : cases) {
            SCOPED_TRACE(c.what);
            const std::string path = os::joinpath(dir, c.name);
            const auto times = std::count_if(f.hdrs.begin(), f.hdrs.end(),
                                             [&](const msghdrs& h) { return fieldtext(h.subject) == c.what; });
            EXPECT_EQ(times, c.taken ? 1 : 0);
            if (c.taken) {
                ++taken;
                EXPECT_EQ(attrof(readfile(path)), c.attr | 0x0004);
            } else {
                EXPECT_EQ(readfile(path), before[c.name]);
            }
        }
        EXPECT_EQ(onboard(f, board).size(), static_cast<std::size_t>(taken));
        EXPECT_EQ(f.info.totalmsgs.get(), taken);
        EXPECT_EQ(f.info.boardmsgs[board - 1].get(), taken);
        EXPECT_NE(
            p.after().find("\nImported a message in board " + std::to_string(board) + " to All from Bob Uplink\n"),
            std::string::npos)
            << p.after();
        EXPECT_TRUE(p.after().ends_with("\nNo new netmail; imported " + std::to_string(taken) + " echomail messages\n"))
            << p.after();

        // A second run takes nothing and leaves everything as it was.
        const std::string base = bd.snapshot();
        inprocess again;
        EXPECT_EQ(again.run(bd), exitok) << again.con.shown;
        EXPECT_EQ(again.after(), "\nNo new netmail; no new echomail\n");
        EXPECT_EQ(bd.snapshot(), base);
    }
}

// What a post becomes on its board: the fields of its header, none of the
// netmail, private, local or unsent bits, the sender's address from its
// origin line, and its text as it arrived, SEEN-BY and PATH included; it
// comes after what the base held, netmail in the same run into board 1.
TEST(EchoImport, ThePostOnTheBoard) {
    base b;
    b.add(hdr().board(2).attr(0x40).to("All").from("Sysop One").subject("Welcome"), "kept\r");
    b.add(hdr().to("Sysop One").from("Old Friend").subject("old netmail"), "old\r");
    echoboard bd(b);
    storedfile post = tossed("Tide tables");
    post.datetime = "07 Jan 27  09:30:15";
    post.orignet = 999;                         // the header's net is not what the origin line says
    post.body += std::string(600, 'x') + "\r";  // three text blocks
    writefile(bd.tide + "/2.msg", post.bytes());
    storedfile pointpost = tossed("From a point");
    pointpost.body =
        "Hi.\r * Origin: Not this one (1:1/1)\r--- \r * Origin: Point Place (2:250/1.7)\r\x01PATH: 250/1\r";
    writefile(bd.harbour + "/2.msg", pointpost.bytes());
    storedfile noorigin = tossed("No origin line");
    noorigin.body = "Plain.\r";
    writefile(bd.harbour + "/3.msg", noorigin.bytes());
    storedfile net;
    writefile(bd.net + "/2.msg", net.bytes());

    inprocess p;
    ASSERT_EQ(p.run(bd), exitok) << p.con.shown;
    EXPECT_EQ(p.after(), "\nImported a message to Sysop One from Bob Uplink\n"
                         "\nImported a message in board 2 to All from Bob Uplink\n"
                         "\nImported a message in board 3 to All from Bob Uplink\n"
                         "\nImported a message in board 3 to All from Bob Uplink\n"
                         "\nImported 1 message into board 1; imported 3 echomail messages\n");
    const boardfiles f = bd.files();
    EXPECT_EQ(inconsistency(f), "");
    EXPECT_EQ(readerfaults(f), "");
    ASSERT_EQ(f.hdrs.size(), 6u);
    EXPECT_EQ(f.hdrs[2].board, 1);  // the netmail first, as it has always come
    const msghdrs& h = f.hdrs[3];
    EXPECT_EQ(h.board, 2);
    EXPECT_EQ(h.msgnum.get(), 4);
    EXPECT_EQ(h.msgattr, 0);
    EXPECT_EQ(fieldtext(h.whoto), "All");
    EXPECT_EQ(fieldtext(h.whofrom), "Bob Uplink");
    EXPECT_EQ(fieldtext(h.subject), "Tide tables");
    EXPECT_EQ(fieldtext(h.postdate), "01-07-27");
    EXPECT_EQ(fieldtext(h.posttime), "09:30");
    EXPECT_EQ(h.origzone, 2);
    EXPECT_EQ(h.originet.get(), 250);
    EXPECT_EQ(h.originode.get(), 1);
    EXPECT_EQ(h.destzone, 0);
    EXPECT_EQ(h.destnet.get(), 0);
    EXPECT_EQ(h.destnode.get(), 0);
    EXPECT_EQ(h.numblocks.get(), 3);
    EXPECT_EQ(f.text(h), post.text());
    // The last origin line counts, a point after its node aside.
    EXPECT_EQ(f.hdrs[4].origzone, 2);
    EXPECT_EQ(f.hdrs[4].originet.get(), 250);
    EXPECT_EQ(f.hdrs[4].originode.get(), 1);
    EXPECT_EQ(f.text(f.hdrs[4]), pointpost.text());
    // Without an origin line, the header's net and node in our zone.
    EXPECT_EQ(f.hdrs[5].origzone, 3);
    EXPECT_EQ(f.hdrs[5].originet.get(), 250);
    EXPECT_EQ(f.hdrs[5].originode.get(), 1);
    for (std::size_t n = 3; n < 6; ++n) EXPECT_EQ(f.hdrs[n].msgattr, 0) << n;
    EXPECT_EQ(f.info.boardmsgs[1].get(), 2);
    EXPECT_EQ(f.info.boardmsgs[2].get(), 2);
    EXPECT_EQ(f.info.boardmsgs[0].get(), 2);
}

// The sender's address of a post is the whole text inside the last origin
// line's parentheses, read as every address is: anything else leaves the
// header's.
TEST(EchoImport, OriginLineAddress) {
    const struct {
        const char* text;
        const char* address;  // nullptr: none read
    } cases[] = {
        {" * Origin: Far (2:250/1)\r", "2:250/1"},
        {" * Origin: Far (2:250/1.7)\r", "2:250/1.7"},
        {" * Origin: Far (21:40000/65535)\r", "21:40000/65535"},
        {" * Origin: (1:1/1) Far (2:250/1)\r", "2:250/1"},
        {" * Origin: Far (2:250/1)\r * Origin: Near (3:4600/20)\r", "3:4600/20"},
        {" * Origin: Far (2:250/1x)\r", nullptr},
        {" * Origin: Far ( 2:250/1)\r", nullptr},
        {" * Origin: Far (2:70000/1)\r", nullptr},
        {" * Origin: Far 2:250/1\r", nullptr},
        {"Text * Origin: Far (2:250/1)\r", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        netaddr from{9, 9, 9, 9};
        const bool read = originaddress(c.text, from);
        EXPECT_EQ(read, c.address != nullptr);
        if (c.address)
            EXPECT_EQ(addresstext(from), c.address);
        else
            EXPECT_EQ(from.zone, 9);
    }
}

// A post whose file could not be marked is found in its board by the
// journal and only marked by the next run; the same post in another area's
// board is another message.
TEST(EchoImport, UnmarkedPostIsRecognisedNotAddedTwice) {
    echoboard bd;
    const storedfile post = tossed("Tide tables");
    writefile(bd.tide + "/2.msg", post.bytes());
    failingdisk refusing(os::hostsystem().disk);
    refusing.failing = failcall::write;
    refusing.only = bd.tide;
    refusing.updatescount = true;
    inprocess first;
    ASSERT_EQ(first.run(bd, os::hoststops(), refusing), exitfailed) << first.con.shown;
    ASSERT_EQ(attrof(readfile(bd.tide + "/2.msg")), 0x0008) << "the mark did not go in";
    // The same post in the other area.
    writefile(bd.harbour + "/2.msg", post.bytes());

    inprocess next;
    ASSERT_EQ(next.run(bd), exitok) << next.con.shown;
    EXPECT_EQ(next.after(), "\nAlready in the board: the message in board 2 to All from Bob Uplink\n"
                            "\nImported a message in board 3 to All from Bob Uplink\n"
                            "\nNo new netmail; imported 1 echomail message\n");
    const boardfiles f = bd.files();
    EXPECT_EQ(readerfaults(f), "");
    EXPECT_EQ(onboard(f, 2).size(), 1u);
    EXPECT_EQ(onboard(f, 3).size(), 1u);
    EXPECT_EQ(attrof(readfile(bd.tide + "/2.msg")), 0x000C);
}

// An area whose directory is missing, or is a file, is reported with its
// path and what to do; the run goes on with the netmail and the other area,
// and ends with status 1.
TEST(EchoImport, AreaThatCannotBeReadIsReportedTheRestComesIn) {
    struct badcase {
        const char* what;
        std::function<void(const std::string&)> spoil;
        std::string reason;
    };
    const badcase cases[] = {
        {"missing", [](const std::string& d) { fs::remove_all(d); },
         "it does not exist\nMake the directory (mkdir), or mend the line of board 2 in qpst.areas\n"},
        {"a file",
         [](const std::string& d) {
             fs::remove_all(d);
             writefile(d, "");
         },
         "it is not a directory\nMend the line of board 2 in qpst.areas\n"},
    };
    for (const badcase& c : cases) {
        SCOPED_TRACE(c.what);
        echoboard bd;
        c.spoil(bd.tide);
        writefile(bd.harbour + "/2.msg", tossed("harbour post").bytes());
        writefile(bd.net + "/2.msg", storedfile().bytes());
        inprocess p;
        EXPECT_EQ(p.run(bd), exitfailed);
        EXPECT_NE(p.con.shown.find("\nCannot read the echomail directory " + bd.tide + "/ of board 2: " + c.reason +
                                   "The messages of board 2 come in on the next run\n"),
                  std::string::npos)
            << p.con.shown;
        EXPECT_TRUE(p.con.shown.ends_with("\nImported 1 message into board 1; imported 1 echomail message\n"))
            << p.con.shown;
        const boardfiles f = bd.files();
        EXPECT_EQ(readerfaults(f), "");
        EXPECT_EQ(onboard(f, 3).size(), 1u);
        EXPECT_EQ(onboard(f, 1).size(), 1u);
    }
}

// A file that cannot be read, a mark that cannot be written, a base that
// cannot be written: each said with the path and the reason, status 1, and
// the next run brings the area's post in once.
TEST(EchoImport, FailuresNameThePathAndTheReason) {
    struct failcase {
        const char* what;
        failcall failing;
        bool inmail;             // the fault is in the mail directory, else in the area's
        std::string said;        // after the path
        bool inboard;            // the post is in the board after the failed run
        bool nonetmail = false;  // the netmail directory is gone: its remedy is no post's
    };
    const failcase cases[] = {
        {"the post cannot be read", failcall::read, false, ": Input/output error\n", false},
        {"its mark cannot be written", failcall::write, false,
         " as received: Input/output error\nThe message is in the board; the next run marks it without adding it "
         "again\n",
         true},
        {"its mark cannot be written, and the netmail directory is gone", failcall::write, false,
         " as received: Input/output error\nThe message is in the board; the next run marks it without adding it "
         "again\n",
         true, true},
        {"the base cannot be written", failcall::write, true,
         ": Input/output error\nThe message base is as it was before the message in board 2 to All from Bob Uplink\n",
         false},
    };
    for (const failcase& c : cases) {
        SCOPED_TRACE(c.what);
        echoboard bd;
        const std::string post = os::joinpath(bd.tide + "/", "2.msg");
        writefile(post, tossed("Tide tables").bytes());
        const std::string base = bd.snapshot();
        if (c.nonetmail) fs::remove(bd.net);
        failingdisk disk(os::hostsystem().disk);
        disk.failing = c.failing;
        disk.only = c.inmail ? bd.mail + "/msg" : bd.tide;  // the base's own files, or the area's
        disk.updatescount = true;
        inprocess p;
        EXPECT_EQ(p.run(bd, os::hoststops(), disk), exitfailed);
        const std::string path = c.failing == failcall::read ? "\nCould not read " + post
                                 : c.inmail                  ? "\nCould not write " + bd.mail + "/msgtxt.bbs"
                                                             : "\nCould not mark " + post;
        EXPECT_NE(p.con.shown.find(path + c.said), std::string::npos) << p.con.shown;
        EXPECT_EQ(onboard(bd.files(), 2).size(), c.inboard ? 1u : 0u);
        if (!c.inboard) {
            EXPECT_EQ(bd.snapshot(), base);
        }
        EXPECT_EQ(attrof(readfile(post)), 0x0008);

        if (c.nonetmail) fs::create_directory(bd.net);
        inprocess next;
        EXPECT_EQ(next.run(bd), exitok) << next.con.shown;
        const boardfiles f = bd.files();
        EXPECT_EQ(readerfaults(f), "");
        EXPECT_EQ(onboard(f, 2).size(), 1u);
        EXPECT_EQ(attrof(readfile(post)), 0x000C);
    }
}

// A stop request between two files: what came in is in the board and
// marked, the rest comes on the next run, once.
TEST(EchoImport, StopRequestLeavesTheRestForTheNextRun) {
    // A request that comes at the given check of the run's loop, from 1.
    struct stopat final : os::Stops {
        int at, asked = 0;
        explicit stopat(int n) : at(n) {}
        bool requested() override { return ++asked >= at; }
        void defer() override {}
        void allow() override {}
    };
    for (const int at : {1, 2, 3}) {
        SCOPED_TRACE("stopped at check " + std::to_string(at));
        echoboard bd;
        writefile(bd.net + "/2.msg", storedfile().bytes());
        writefile(bd.tide + "/2.msg", tossed("first").bytes());
        writefile(bd.tide + "/3.msg", tossed("second").bytes());
        stopat stops(at);
        inprocess p;
        EXPECT_EQ(p.run(bd, stops), exitstopped) << p.con.shown;
        const int came = at - 1;
        EXPECT_NE(
            p.con.shown.find("\nStopped on request: " + std::to_string(came) + (came == 1 ? " message" : " messages") +
                             " came in, the rest comes on the next run\n"),
            std::string::npos)
            << p.con.shown;
        EXPECT_EQ(bd.files().hdrs.size(), static_cast<std::size_t>(came));
        inprocess rest;
        EXPECT_EQ(rest.run(bd), exitok) << rest.con.shown;
        const boardfiles f = bd.files();
        EXPECT_EQ(readerfaults(f), "");
        EXPECT_EQ(onboard(f, 1).size(), 1u);
        EXPECT_EQ(onboard(f, 2).size(), 2u);
        for (const char* n : {"/2.msg", "/3.msg"}) EXPECT_EQ(attrof(readfile(bd.tide + n)), 0x000C) << n;
    }
}

// The real programs: a base another run holds is left alone with its areas
// by qpst and qpstin alike; -q shows no box, address line or bells, and
// --log names each post that came in and its board.
TEST(EchoImport, QuietLogAndLock) {
    base b;
    b.add(hdr().board(3).attr(0x60).to("All").from("Sysop One").subject("Our post"), "From the board.\r");
    echoboard bd(b);
    writefile(bd.tide + "/2.msg", tossed("Tide tables").bytes());
    {
        baselock held = lockbase(os::hostsystem().disk, bd.mail + "/");
        ASSERT_TRUE(held.held);
        for (const std::string& exe : {qpstexe(), qpstinexe()}) {
            SCOPED_TRACE(exe);
            const std::map<std::string, std::string> before = bd.tree();
            ran r = bd.run(exe);
            EXPECT_EQ(r.status, exitfailed) << r.out;
            EXPECT_NE(r.out.find("in use"), std::string::npos) << r.out;
            EXPECT_EQ(bd.tree(), before);
        }
    }
    const std::string log = bd.t / "qpst.log";
    ran r = bd.run(qpstinexe(), {"-q", "--log", log, us});
    EXPECT_EQ(r.status, exitok) << r.out;
    EXPECT_EQ(r.out.find_first_of("\a\x1b"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Taking in netmail"), std::string::npos) << r.out;
    EXPECT_NE(readfile(log).find("imported " + os::joinpath(bd.tide + "/", "2.msg") +
                                 " as message 2 in board 2 to All from Bob Uplink\n"),
              std::string::npos)
        << readfile(log);
    EXPECT_EQ(onboard(bd.files(), 2).size(), 1u);
}

#ifdef _WIN32
// Windows paths in qpst.areas: backslashes, with or without the last one.
TEST(EchoImport, WindowsPathsOfTheAreas) {
    echoboard bd;
    auto windows = [](std::string p) {
        std::replace(p.begin(), p.end(), '/', '\\');
        return p;
    };
    bd.areas("origin Tidewell BBS\n2 " + windows(bd.tide) + "\\\n3 " + windows(bd.harbour) + "\n");
    writefile(bd.tide + "/2.msg", tossed("one").bytes());
    writefile(bd.harbour + "/2.msg", tossed("two").bytes());
    inprocess p;
    ASSERT_EQ(p.run(bd), exitok) << p.con.shown;
    const boardfiles f = bd.files();
    EXPECT_EQ(onboard(f, 2).size(), 1u);
    EXPECT_EQ(onboard(f, 3).size(), 1u);
    EXPECT_EQ(attrof(readfile(bd.harbour + "/2.msg")), 0x000C);
}
#endif

// No loops: what qpst writes into an area carries Local, so qpstin leaves
// it; what qpstin adds carries no unsent bit, so qpst never sends it.  Runs
// of both programs, turn about, carry each message once.
TEST(NoLoops, NeitherProgramTakesBackWhatTheOtherWrote) {
    base b;
    b.add(hdr().board(2).attr(0x60).to("All").from("Sysop One").subject("Our post"), "From the board.\r");
    echoboard bd(b);
    writefile(bd.tide + "/2.msg", tossed("Their post").bytes());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ran out = bd.run(qpstexe());
        ASSERT_EQ(out.status, 0) << out.out;
        ran in = bd.run(qpstinexe());
        ASSERT_EQ(in.status, 0) << in.out;
    }
    // The board's post went out once; the far post came in once.
    std::vector<std::string> names = listing(bd.tide);
    EXPECT_EQ(names, (std::vector<std::string>{"2.msg", "3.msg"}));
    EXPECT_EQ(attrof(readfile(bd.tide + "/3.msg")), 0x0100);
    const boardfiles f = bd.files();
    EXPECT_EQ(readerfaults(f), "");
    ASSERT_EQ(f.hdrs.size(), 2u);
    EXPECT_EQ(fieldtext(f.hdrs[0].subject), "Our post");
    EXPECT_EQ(f.hdrs[0].msgattr, 0x40);
    EXPECT_EQ(fieldtext(f.hdrs[1].subject), "Their post");
    EXPECT_EQ(f.hdrs[1].msgattr & attrunsentechomail, 0);
}

}  // namespace
}  // namespace qp::test
