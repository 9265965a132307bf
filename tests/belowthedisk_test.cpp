// What the platform layer itself does with the system's calls, seen below
// os::Disk, where no test disk reaches: the programs as built run with a
// library preloaded (tests/preload/syscalltrace.cpp) that traces the calls
// and fails or disturbs some of them.  Every file a run writes is fsynced
// after its last write and every name it gives a file is made durable; a
// close that fails is a failure the run reports; the standard streams are
// filled before any file is opened; a lock file whose name is taken from
// under the lock is not held.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "frame/exitstatus.h"
#include "hudson/messagebase.h"
#include "hudson/records.h"
#include "ownfiles/baselock.h"
#include "fixture/hudson.h"
#include "fixture/storedmsg.h"
#include "tests/support/board.h"
#include "tests/support/procs.h"
#include "tests/support/runprog.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

#ifdef QPST_PRELOAD
#define NEEDSTRACE()
#else
#define NEEDSTRACE() GTEST_SKIP() << "the trace library is built on Linux only"
#define QPST_PRELOAD ""
#define HOLDPROBE_EXE ""
#endif

// One call of the trace: its kind and its paths (or a path and a descriptor).
struct traced {
    std::string kind, path, other;
};

std::vector<traced> readtrace(const std::string& file) {
    std::vector<traced> calls;
    if (!exists(file)) return calls;
    std::istringstream in(readfile(file));
    for (std::string line; std::getline(in, line);) {
        traced t;
        std::istringstream fields(line);
        std::getline(fields, t.kind, '\t');
        std::getline(fields, t.path, '\t');
        std::getline(fields, t.other, '\t');
        calls.push_back(t);
    }
    return calls;
}

std::string dirname(const std::string& path) { return fs::path(path).parent_path().string(); }

// What a traced run left undurable: a file written and not fsynced after
// (under the name the file has by then), a name given by a rename or a
// link whose directory was not fsynced after it, a file made that is still
// there at the end and whose directory was not fsynced after it was made.
std::string undurable(const std::vector<traced>& calls) {
    std::set<std::string> dirty;                 // files written since their last fsync
    std::map<std::string, std::string> unnamed;  // names not yet durable: name, its directory
    for (const traced& t : calls) {
        if (t.kind == "write") dirty.insert(t.path);
        if (t.kind == "fsync") {
            dirty.erase(t.path);
            for (auto it = unnamed.begin(); it != unnamed.end();) it = it->second == t.path ? unnamed.erase(it) : ++it;
        }
        if (t.kind == "made") unnamed[t.path] = dirname(t.path);
        if (t.kind == "place") {
            if (dirty.erase(t.path)) dirty.insert(t.other);
            unnamed.erase(t.path);
            unnamed[t.other] = dirname(t.other);
        }
        if (t.kind == "remove") {
            dirty.erase(t.path);
            unnamed.erase(t.path);
        }
    }
    // The lock file is the one file whose content and name need not survive
    // a power cut: the lock says who holds the base, and a run makes the
    // file again where it is gone.
    const auto lockfile = [](const std::string& path) { return fs::path(path).filename() == lockname; };
    std::string wrong;
    for (const std::string& path : dirty)
        if (!lockfile(path)) wrong += path + " not fsynced after its last write\n";
    for (const auto& [name, dir] : unnamed)
        if (exists(name) && !lockfile(name)) wrong += name + ": its directory not fsynced after the name was given\n";
    return wrong;
}

// The environment of a traced run.
std::vector<std::string> traceenv(const std::string& trace, const std::vector<std::string>& more = {}) {
    std::vector<std::string> env = {std::string("LD_PRELOAD=") + QPST_PRELOAD, "QPST_TRACE=" + trace};
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

// A board with something for each program: a base of msghdr.bbs and
// msgtxt.bbs alone (the importer makes the other three) with netmail and an
// echomail post to go out, replies in the netmail directory and a post in
// the echo area to come in.
struct busyboard : board {
    std::string area = dir / "tide";
    base messages;  // the base as put
    busyboard() {
        fs::create_directory(area);
        writefile(dir / "qpst.areas", "origin Tidewell BBS\n2 " + area + "/\n");
        messages.add(hdr().to("Ann @2:250/1").from("Bob").subject("first"), "one\r");
        messages.add(hdr().to("Carl @2:250/2").from("Dora").subject("second"), "two\r");
        messages.add(hdr().board(2).attr(0x60).to("All").from("Emil").subject("a post"), "three\r");
        put(messages);
        putreplies(2);
        storedfile post;
        post.to = "All";
        post.attr = 0x0008;
        post.controllines = "\x01MSGID: 2:250/1 5eed0001\r";
        post.body = "The tide is high.\r * Origin: The Far Side (2:250/1)\r";
        writefile(area + "/2.msg", post.bytes());
    }
    // What qpstcfg is told: the same directories as qpst.cfg holds, in
    // other words.
    std::string answers() const { return "net/\nmail/\n"; }
};

// The programs as a sysop runs them on the board: what each one's run is.
struct program {
    const char* name;
    std::string (*exe)();
    bool asks;  // reads the two directories from standard input
};
const program programs[] = {{"qpstcfg", qpstcfgexe, true}, {"qpst", qpstexe, false}, {"qpstin", qpstinexe, false}};

// What qpst says of the first netmail file, 4.msg beside the replies, when
// it cannot be made whole; what qpstin says of msgtxt.bbs.
std::string netmailfailed(const busyboard& b) {
    return "\nCould not write netmail file " + b.net + "/4.msg: Input/output error\n";
}
std::string basefailed(const busyboard& b) { return "\nCould not write " + b.txtpath() + ": Input/output error\n"; }

ran runtraced(const program& p, const busyboard& b, const std::vector<std::string>& env) {
    const std::vector<std::string> args = p.asks ? std::vector<std::string>{} : std::vector<std::string>{"3:4600/17"};
    return runprog(p.exe(), args, b.dir.path(), p.asks ? b.answers() : "", env);
}

// Each program fsyncs every file it writes after its last write, and the
// directory of every name it gives or makes; so also where a rename cannot
// refuse to replace a file (renameat2 refused: older systems, some network
// file systems), and the link and unlink that stand in for it leave no
// name behind.
TEST(BelowTheDisk, EveryWriteAndEveryNameMadeDurable) {
    NEEDSTRACE();
    for (const bool norenameat2 : {false, true}) {
        SCOPED_TRACE(norenameat2 ? "renameat2 refused" : "renameat2");
        busyboard b;
        for (const program& p : programs) {
            SCOPED_TRACE(p.name);
            const std::string trace = b.dir / (std::string(p.name) + ".trace");
            std::vector<std::string> more;
            if (norenameat2) more.push_back("QPST_TRACE_NORENAMEAT2=1");
            ran r = runtraced(p, b, traceenv(trace, more));
            ASSERT_EQ(r.status, exitok) << r.out << r.err;
            const std::vector<traced> calls = readtrace(trace);
            ASSERT_TRUE(std::any_of(calls.begin(), calls.end(), [](const traced& t) { return t.kind == "fsync"; }))
                << "nothing traced";
            EXPECT_EQ(undurable(calls), "");
            // The rules above see the writes in place and the names made.
            auto traces = [&](const char* kind, const std::string& path) {
                return std::any_of(calls.begin(), calls.end(),
                                   [&](const traced& t) { return t.kind == kind && t.path == path; });
            };
            if (p.exe == qpstexe) {
                EXPECT_TRUE(traces("write", b.hdrpath())) << "the marks were not traced";
            }
            if (p.exe == qpstinexe) {
                EXPECT_TRUE(traces("made", b.mail + "/msgidx.bbs")) << "the index files were not made";
            }
        }
        // Each did its work, and left no name but its files'.
        EXPECT_EQ(listing(b.area), (std::vector<std::string>{"2.msg", "3.msg"}));
        EXPECT_EQ(listing(b.net), (std::vector<std::string>{"2.msg", "3.msg", "4.msg", "5.msg"}));
        EXPECT_EQ(b.received().size(), 2u);
        EXPECT_EQ(b.files().hdrs.size(), 6u);
        for (const std::string& name : listing(b.dir.path())) EXPECT_FALSE(name.starts_with(".qpst")) << name;
    }
}

// A close or an fsync that reports an error may have lost what was
// written: the run says so, with the file and the reason, and fails; what a
// mailer or the board would take is not left half written, and a new
// qpst.cfg does not take the old one's place.
TEST(BelowTheDisk, FailedCloseOrSyncIsReported) {
    NEEDSTRACE();
    struct failcase {
        const char* call;  // close or fsync
        const char* program;
        std::string (*path)(const busyboard&);  // what fails: a file, a directory, or a prefix and '*'
        std::string (*says)(const busyboard&);
        bool fivefiles = false;  // the base has all five files before the run
    };
    const failcase cases[] = {
        {"close", "qpstcfg", [](const busyboard& b) { return std::string(b.dir / ".qpst.cfg.*"); },
         [](const busyboard&) { return std::string("qpst.cfg could not be written: Input/output error"); }},
        {"fsync", "qpstcfg", [](const busyboard& b) { return std::string(b.dir / ".qpst.cfg.*"); },
         [](const busyboard&) { return std::string("qpst.cfg could not be written: Input/output error"); }},
        {"fsync", "qpstcfg", [](const busyboard& b) { return b.dir.path(); },
         [](const busyboard&) {
             return std::string("qpst.cfg has been written but may not be safe on the disk: Input/output error");
         }},
        {"close", "qpst", [](const busyboard& b) { return b.net + "/*"; }, netmailfailed},
        {"fsync", "qpst", [](const busyboard& b) { return b.net + "/*"; }, netmailfailed},
        {"fsync", "qpst", [](const busyboard& b) { return b.net; }, netmailfailed},
        {"fsync", "qpst", [](const busyboard& b) { return b.hdrpath(); },
         [](const busyboard& b) {
             return "\nCould not write the exported marks to " + b.hdrpath() + ": Input/output error\n";
         }},
        {"close", "qpstin", [](const busyboard& b) { return b.txtpath(); }, basefailed},
        {"fsync", "qpstin", [](const busyboard& b) { return b.txtpath(); }, basefailed},
        {"fsync", "qpstin", [](const busyboard& b) { return b.mail + "/qpstin.jnl"; },
         [](const busyboard& b) { return "\nCould not write " + b.mail + "/qpstin.jnl: Input/output error\n"; }},
        // The names of the index files it makes; of a new journal, in a
        // base that has them (below).
        {"fsync", "qpstin", [](const busyboard& b) { return b.mail; },
         [](const busyboard& b) { return "\nCould not make " + b.mail + "/msgidx.bbs: Input/output error\n"; }},
        {"fsync", "qpstin", [](const busyboard& b) { return b.mail; },
         [](const busyboard& b) { return "\nCould not write " + b.mail + "/qpstin.jnl: Input/output error\n"; }, true},
    };
    for (const failcase& c : cases) {
        const program& p = *std::find_if(std::begin(programs), std::end(programs),
                                         [&](const program& each) { return std::string(each.name) == c.program; });
        busyboard b;
        if (c.fivefiles) b.putboard(b.messages);
        SCOPED_TRACE(std::string(c.program) + ", " + c.call + " of " + c.path(b) + (c.fivefiles ? ", five files" : ""));
        const std::string config = readfile(b.dir / "qpst.cfg");
        const bool placed =
            std::string(c.program) == "qpstcfg" && c.path(b) == b.dir.path();  // the sync after the rename
        const std::string variable = std::string(c.call) == "close" ? "QPST_TRACE_FAILCLOSE=" : "QPST_TRACE_FAILFSYNC=";
        ran r = runtraced(p, b, traceenv(b.dir / "trace", {variable + c.path(b)}));
        EXPECT_EQ(r.status, exitfailed) << r.out;
        EXPECT_NE(r.out.find(c.says(b)), std::string::npos) << r.out;
        // Every file of the base is there, or is being made: no other mail
        // path is what helps.
        EXPECT_EQ(r.out.find("which holds no"), std::string::npos) << r.out;
        if (!placed) {
            EXPECT_EQ(readfile(b.dir / "qpst.cfg"), config);
        }
        if (p.exe == qpstexe && c.path(b).starts_with(b.net)) {
            EXPECT_EQ(listing(b.net), (std::vector<std::string>{"2.msg", "3.msg"})) << "the replies only";
        }
    }
}

// Started with the standard streams closed, a program fills all three
// before it opens any file, so that no file it opens takes their place.
TEST(BelowTheDisk, StandardStreamsFilledBeforeAnyFileIsOpened) {
    NEEDSTRACE();
    const std::vector<std::vector<int>> cases = {{0, 1, 2}, {2}, {1, 2}};
    for (const program& p : programs)
        for (const std::vector<int>& closed : cases) {
            SCOPED_TRACE(std::string(p.name) + " without " + ::testing::PrintToString(closed));
            busyboard b;
            const std::string trace = b.dir / "trace";
            const std::vector<std::string> args =
                p.asks ? std::vector<std::string>{p.exe()} : std::vector<std::string>{p.exe(), "3:4600/17"};
            child c(args, b.dir.path(), closed, p.asks ? b.answers() : "", traceenv(trace));
            const ended e = c.wait();
            const std::vector<traced> calls = readtrace(trace);
            std::size_t files = 0;
            for (const traced& t : calls) {
                if ((t.kind != "open" && t.kind != "made") || t.path == "/dev/null") continue;
                ++files;
                EXPECT_GE(std::stoi(t.other), 3) << t.path << " opened as a standard stream";
            }
            EXPECT_GT(files, 0u) << "nothing traced";
            if (!p.asks || std::find(closed.begin(), closed.end(), 0) == closed.end()) {
                EXPECT_EQ(e.status, exitok) << e.out;
            }
        }
}

// A lock file removed, or replaced by another file, between the open and
// the lock (by the run that held it and let it go, or by anyone) is not
// held: the lock taken is on the file that has the name, so that a second
// hold of the name, as another run would take it, is refused as busy.
TEST(BelowTheDisk, HoldNoticesTheNameTakenFromUnderIt) {
    NEEDSTRACE();
    for (const char* meanwhile : {"", "unlink", "replace"}) {
        SCOPED_TRACE(*meanwhile ? meanwhile : "nothing meanwhile");
        tempdir t;
        const std::string lock = t / "qpst.lck";
        std::vector<std::string> env = traceenv(t / "trace");
        if (*meanwhile) env.push_back(std::string("QPST_TRACE_ATLOCK=") + meanwhile + ":" + lock);
        ran r = runprog(HOLDPROBE_EXE, {lock}, t.path(), "", env);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "first: held\nnamed\nsecond: busy\n");
        const std::vector<traced> calls = readtrace(t / "trace");
        EXPECT_EQ(std::any_of(calls.begin(), calls.end(), [](const traced& c) { return c.kind == "disturbed"; }),
                  *meanwhile != '\0')
            << "the name was not taken between an open and its lock";
    }
}

// The hidden files qpst writes before they take their names are held, so
// that another run's sweep of what killed runs left leaves them alone: one
// whose name a sweep took between its making and its hold is given up for
// another name; and a sweep leaves a name that another file was renamed to
// meanwhile.
TEST(BelowTheDisk, TemporaryFilesNoticeTheNameTakenFromUnderThem) {
    NEEDSTRACE();
    const program& p = programs[1];
    for (const bool swept : {true, false}) {
        SCOPED_TRACE(swept ? "a new file's name taken before it is held" : "a leftover's name given to another file");
        busyboard b;
        const std::string leftover = b.net + "/.qpst-0123456789abcdef.tmp";
        if (!swept) writefile(leftover, "left by a killed run");
        const std::string trace = b.dir / "trace";
        const std::string meanwhile = swept ? "unlink:" + b.net + "/.qpst-*" : "replace:" + leftover;
        ran r = runtraced(p, b, traceenv(trace, {"QPST_TRACE_ATLOCK=" + meanwhile}));
        EXPECT_EQ(r.status, exitok) << r.out;
        const std::vector<traced> calls = readtrace(trace);
        EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const traced& c) { return c.kind == "disturbed"; }))
            << "the name was not taken between an open and its lock";
        std::vector<std::string> names = {"2.msg", "3.msg", "4.msg", "5.msg"};
        if (!swept) names.insert(names.begin(), ".qpst-0123456789abcdef.tmp");
        EXPECT_EQ(listing(b.net), names);
        const std::string headers = b.hdrfile();
        for (const std::size_t rec : {std::size_t{0}, std::size_t{1}})
            EXPECT_EQ(static_cast<std::uint8_t>(headers[rec * sizeof(msghdrs) + msgattroffset]), exported) << rec;
    }
}

}  // namespace
}  // namespace qp::test
