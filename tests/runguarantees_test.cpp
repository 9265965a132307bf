// What every run of qpst and of qpstin promises the board, whatever meets
// it: a base another run holds is left alone; a stop request finishes the
// message in hand and ends the run; a request inside the section that
// joins a message's steps waits for the section's end; a write that cannot
// be made durable, or a file that cannot be closed, is a failure the run
// reports; a standard stream closed at the start takes no file's place;
// and a run killed at any moment, followed by one more run, leaves the five
// files of the base in agreement and every message carried once.  Each
// guarantee is one test, run over both programs; each fails when its
// guarantee is taken out of either program.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "ownfiles/baselock.h"
#include "frame/exitstatus.h"
#include "hudson/lpstring.h"
#include "hudson/messagebase.h"
#include "exporter/qpst.h"
#include "importer/qpstin.h"
#include "tests/support/board.h"
#include "tests/support/fakes.h"
#include "tests/support/inprocess.h"
#include "tests/support/killprog.h"
#include "tests/support/readerview.h"
#include "tests/support/runprog.h"
#include "tests/support/watchdisk.h"
#ifndef _WIN32
#include "tests/support/procs.h"
#endif

namespace qp::test {
namespace {

const std::vector<std::string> args = {"3:4600/17"};

// Where a board's messages stand after a run: those that were carried
// (written as netmail files by qpst, into the base by qpstin), those
// marked as done (exported, or Received), and what is wrong besides.
struct standing {
    std::vector<std::size_t> carried, marked;
    std::string faults;
};

std::vector<std::size_t> upto(std::size_t n) {
    std::vector<std::size_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = i;
    return v;
}

void giveexport(board& b, std::size_t n) { b.put(n); }

standing exportstanding(const board& b) {
    standing s;
    s.marked = b.marked();
    const netmailfiles files = netmailin(b.net);
    for (const std::string& name : files.notwhole) s.faults += name + " is not whole\n";
    for (std::size_t i = 0; i < b.count; ++i) {
        auto it = files.bysubject.find("msg " + std::to_string(i));
        if (it == files.bysubject.end()) continue;
        s.carried.push_back(i);
        if (it->second.size() > 1) s.faults += "msg " + std::to_string(i) + " went out more than once\n";
    }
    if (!b.onlymarkschanged()) s.faults += "the header file changed beyond its marks\n";
    return s;
}

void giveimport(board& b, std::size_t n) {
    base old;
    old.add(hdr().to("Old").from("Sysop"), "kept");
    b.putboard(old);
    b.putreplies(n);
}

standing importstanding(const board& b) {
    standing s;
    s.marked = b.received();
    const boardfiles f = b.files();
    s.faults += inconsistency(f) + readerfaults(f);
    for (std::size_t i = 0; i < b.replies; ++i) {
        storedfile m;
        m.body = board::text("reply", i);
        const std::string subject = "reply " + std::to_string(i);
        const auto times = std::count_if(f.hdrs.begin(), f.hdrs.end(), [&](const msghdrs& h) {
            return fieldtext(h.subject) == subject && f.text(h) == m.text();
        });
        if (times > 0) s.carried.push_back(i);
        if (times > 1) s.faults += subject + " is in the board more than once\n";
    }
    return s;
}

std::string exportstop(int n) {
    return "\nStopped on request: " + std::to_string(n) + (n == 1 ? " message" : " messages") +
           " went out, the rest goes on the next run\n";
}
std::string importstop(int n) {
    return "\nStopped on request: " + std::to_string(n) + (n == 1 ? " message" : " messages") +
           " came in, the rest comes on the next run\n";
}

struct program {
    const char* name;
    programbody body;
    std::string (*exe)();
    void (*givework)(board&, std::size_t);
    standing (*standingof)(const board&);
    std::string (*stopline)(int);
    // The netmail directory entries that stand for one message's file: the
    // temporary file qpst writes it into, the reply qpstin reads.
    bool (*messagefile)(const board&, const std::string& path);
    // Where a message's two steps meet, inside the section that joins
    // them: qpst's file placed (before its mark), qpstin's Received mark
    // written (after the base).
    bool (*joined)(const board&, diskcall, const std::string& path, bool after);
};

const program programs[] = {
    {"qpst", qpst, qpstexe, giveexport, exportstanding, exportstop,
     [](const board& b, const std::string& path) { return path.starts_with(b.net) && path.ends_with(".tmp"); },
     [](const board& b, diskcall c, const std::string& path, bool after) {
         return c == diskcall::place && after && path.starts_with(b.net);
     }},
    {"qpstin", qpstin, qpstinexe, giveimport, importstanding, importstop,
     [](const board& b, const std::string& path) { return path.starts_with(b.net) && path.ends_with(".msg"); },
     [](const board& b, diskcall c, const std::string& path, bool) {
         return c == diskcall::write && path.starts_with(b.net);
     }},
};

// The board after a run that should have done all its work: every message
// carried once and marked.
void alldone(const program& p, const board& b, std::size_t n) {
    const standing s = p.standingof(b);
    EXPECT_EQ(s.faults, "");
    EXPECT_EQ(s.carried, upto(n));
    EXPECT_EQ(s.marked, upto(n));
}

// What the netmail directory holds, name and bytes.
std::string netsnapshot(const board& b) {
    std::string all;
    for (const std::string& name : listing(b.net)) all += name + ":" + readfile(b.netpath(name)) + "\n";
    return all;
}

// Stop requests as the host takes them: the first is noted, for the run to
// see between messages; the next one ends the program at once, unless it
// comes inside a section that keeps requests waiting, where it waits for
// the section's end.
struct cutoff {};  // the program ended there
class hoststandin final : public os::Stops {
  public:
    bool requested() override { return requests > 0; }
    void defer() override { ++depth; }
    void allow() override {
        if (--depth == 0 && requests > 1) ended = true;
    }
    void request() {
        ++requests;
        if (requests > 1 && depth == 0) throw cutoff{};
    }
    int requests = 0;
    int depth = 0;
    bool ended = false;  // a request waited for the section's end, which ends the program
};

// Runs p in-process on a watched disk; a request that ends the program
// ends the run there, as the host would.  False when it was cut off.
bool runwatched(const program& p, const board& b, watchdisk& disk, hoststandin& stops, inprocess& run, int& status) {
    auto watch = disk.watch;
    disk.watch = [&, watch](diskcall c, const std::string& path, bool after) {
        if (stops.ended) throw cutoff{};
        if (watch) watch(c, path, after);
    };
    try {
        status = run.run(p.body, b.dir.path(), args, disk, stops);
        return true;
    } catch (const cutoff&) {
        return false;
    }
}

// A run that finds the base in use touches nothing: not the base, not the
// netmail directory, not even a temporary file there that looks left over.
// Once the other run has ended, the next one does the work.
TEST(RunGuarantee, BaseInUseIsLeftAlone) {
    for (const program& p : programs) {
        SCOPED_TRACE(p.name);
        board b;
        p.givework(b, 3);
        writefile(b.net + "/.qpst-0123456789abcdef.tmp", "being written by the run that holds the base");
        const std::string base = b.snapshot(), net = netsnapshot(b);
        baselock other = lockbase(os::hostsystem().disk, b.mail + "/");
        ASSERT_TRUE(other.held) << other.why.text;

        ran r = runprog(p.exe(), args, b.dir.path());
        EXPECT_EQ(r.status, exitfailed);
        EXPECT_TRUE(r.out.ends_with(std::string(5, '\a') + "\nThe message base " + b.mail +
                                    "/msghdr.bbs is in use by another run\n"
                                    "Nothing was done: what is waiting goes on the next run\n"))
            << r.out;
        EXPECT_EQ(b.snapshot(), base);
        EXPECT_EQ(netsnapshot(b), net);
        EXPECT_TRUE(exists(other.path));

        other.held.reset();
        r = runprog(p.exe(), args, b.dir.path());
        EXPECT_EQ(r.status, exitok) << r.out;
        alldone(p, b, 3);
    }
}

// A disk on which, the moment the run holds the lock, the test looks at the
// lock file and starts another run.
class lockwatch final : public relaydisk {
  public:
    using relaydisk::relaydisk;
    std::function<void(const std::string& path)> held;
    std::unique_ptr<os::Held> hold(const std::string& p, std::string_view content, bool& busy,
                                   os::failure& why) override {
        std::unique_ptr<os::Held> h = real_.hold(p, content, busy, why);
        if (h && held) held(p);
        return h;
    }
};

// The run that holds the base names itself in the lock file, over what a
// killed run left there, and a run refused meanwhile, of either program,
// names it: program, process and the time the run began.
TEST(RunGuarantee, BaseInUseNamesItsHolder) {
    for (const program& holder : programs)
        for (const program& refused : programs) {
            SCOPED_TRACE(std::string(holder.name) + " holds, " + refused.name + " is refused");
            board b;
            holder.givework(b, 1);
            writefile(b.mail + "/qpst.lck", "qpstin, process 1, started 2020-01-01 00:00:00 and more left by a kill\n");
            const std::string named = std::string(holder.name) + ", process " + std::to_string(os::processid()) +
                                      ", started 2026-12-22 14:05:30";  // the test clock's local time
            lockwatch disk(os::hostsystem().disk);
            std::string content;
            ran other;
            disk.held = [&](const std::string& path) {
                os::failure why;
                if (auto f = os::hostsystem().disk.openshared(path, false, why)) {
                    content.resize(256);
                    content.resize(f->read(content.data(), content.size()));
                }
                other = runprog(refused.exe(), args, b.dir.path());
            };
            inprocess run;
            EXPECT_EQ(run.run(holder.body, b.dir.path(), args, disk), exitok) << run.con.shown;
            EXPECT_EQ(content, named + "\n");
            EXPECT_EQ(other.status, exitfailed);
            EXPECT_TRUE(other.out.ends_with("\nThe message base " + b.mail + "/msghdr.bbs is in use by another run: " +
                                            named + "\nNothing was done: what is waiting goes on the next run\n"))
                << other.out;
            alldone(holder, b, 1);
        }
}

// A request while a message is read and written: that message is finished,
// carried and marked, then the run stops, says how many it did and ends
// with its own status; the next run does the rest.
TEST(RunGuarantee, StopRequestFinishesTheMessageInHand) {
    for (const program& p : programs)
        for (int during : {1, 3, 4}) {  // 4: the last one, after which a check comes all the same
            SCOPED_TRACE(std::string(p.name) + ", a request during message " + std::to_string(during));
            board b;
            p.givework(b, 4);
            watchdisk disk(os::hostsystem().disk);
            hoststandin stops;
            int opened = 0;
            disk.watch = [&](diskcall c, const std::string& path, bool after) {
                // The opens that take a file in: not qpstin's look at a
                // header before the run knows it has work.
                if (c == diskcall::open && after && disk.lastwritable && p.messagefile(b, path) && ++opened == during)
                    stops.request();
            };
            inprocess run;
            int status = -1;
            ASSERT_TRUE(runwatched(p, b, disk, stops, run, status));
            EXPECT_EQ(stops.requests, 1) << "no request came";
            EXPECT_EQ(status, exitstopped) << run.con.shown;
            EXPECT_NE(run.con.shown.find(p.stopline(during)), std::string::npos) << run.con.shown;
            const standing s = p.standingof(b);
            EXPECT_EQ(s.faults, "");
            EXPECT_EQ(s.carried, upto(static_cast<std::size_t>(during)));
            EXPECT_EQ(s.marked, upto(static_cast<std::size_t>(during)));
            EXPECT_EQ(mailnames(b.mail).size(), p.body == qpst ? 2u : 5u) << "the lock file not let go";

            inprocess again;
            EXPECT_EQ(again.run(p.body, b.dir.path(), args), exitok) << again.con.shown;
            alldone(p, b, 4);
        }
}

// A request, and another that would end the program at once, where a
// message's two steps meet: both wait for the section's end, so that the
// message is carried and marked, or neither.
TEST(RunGuarantee, StopRequestsWaitInsideTheSection) {
    for (const program& p : programs) {
        SCOPED_TRACE(p.name);
        board b;
        p.givework(b, 4);
        watchdisk disk(os::hostsystem().disk);
        hoststandin stops;
        int joins = 0, depth = -1;
        disk.watch = [&](diskcall c, const std::string& path, bool after) {
            if (!p.joined(b, c, path, after) || ++joins != 2) return;
            depth = stops.depth;
            stops.request();
            stops.request();
        };
        inprocess run;
        int status = -1;
        runwatched(p, b, disk, stops, run, status);
        ASSERT_EQ(stops.requests, 2) << "no request came";
        EXPECT_GT(depth, 0) << "the requests came outside any section";
        const standing s = p.standingof(b);
        EXPECT_EQ(s.faults, "");
        EXPECT_EQ(s.marked, s.carried);
        EXPECT_GE(s.marked.size(), 2u) << "the message in hand was not finished";

        inprocess again;
        EXPECT_EQ(again.run(p.body, b.dir.path(), args), exitok) << again.con.shown;
        alldone(p, b, 4);
    }
}

// Fails the n-th call of kind k (from 0) of a run of p, and only that one,
// and checks what the run made of it; false when the run made fewer such
// calls.  A failure is reported with the system's reason and fails the
// run, and the next run puts everything right.  Where the MSGID counter's
// reservation cannot be recorded, qpst fails as well, naming the counter,
// and waits for the clock at its end, which keeps the serials apart; where
// the serials it reserved and did not use cannot be given back at its end,
// the reservation stands, which is as safe, and nothing is said.
bool failnth(const program& p, failcall k, int n) {
    board b;
    p.givework(b, 3);
    failingdisk faults(os::hostsystem().disk);
    faults.failing = k;
    faults.after = n;
    faults.once = true;
    faults.updatescount = true;
    watchdisk disk(faults);
    const diskcall call = k == failcall::sync ? diskcall::sync : diskcall::close;
    int calls = 0, counterwrites = 0;
    std::string failed;
    bool counter = false, givenback = false;
    disk.watch = [&](diskcall c, const std::string& path, bool) {
        // The streams of openread count for no fault.
        if (c != call || disk.readonly.contains(path)) return;
        const bool ofcounter = path.find(".qpst.ser.") != std::string::npos;
        counterwrites += ofcounter;
        if (calls++ != n) return;
        failed = path;
        counter = ofcounter;
        givenback = counter && counterwrites > 1;
    };
    inprocess run;
    const int status = run.run(p.body, b.dir.path(), args, disk);
    if (!faults.tripped()) {
        EXPECT_EQ(status, exitok) << run.con.shown;
        return false;
    }
    SCOPED_TRACE("failed on " + failed);
    if (counter) {
        EXPECT_EQ(status, givenback ? exitok : exitfailed) << run.con.shown;
        EXPECT_EQ(run.con.shown.find("Could not record the MSGID serials in " + os::joinpath(b.dir.path(), "qpst.ser") +
                                     ": Input/output error\n") != std::string::npos,
                  !givenback)
            << run.con.shown;
    } else {
        EXPECT_NE(status, exitok) << run.con.shown;
        EXPECT_NE(run.con.shown.find(": Input/output error\n"), std::string::npos) << run.con.shown;
    }
    inprocess again;
    EXPECT_EQ(again.run(p.body, b.dir.path(), args), exitok) << again.con.shown;
    alldone(p, b, 3);
    return true;
}

// Every write of a run is made durable before the run ends, and a sync
// that fails is a failure the run reports, whichever sync it is.
TEST(RunGuarantee, FailedSyncIsReported) {
    for (const program& p : programs) {
        SCOPED_TRACE(p.name);
        {
            board b;
            p.givework(b, 3);
            watchdisk disk(os::hostsystem().disk);
            inprocess run;
            ASSERT_EQ(run.run(p.body, b.dir.path(), args, disk), exitok) << run.con.shown;
            for (const auto& [path, writes] : disk.unsynced)
                ADD_FAILURE() << path << " not synced after " << writes << " writes";
        }
        int n = 0;
        while (n < 100 && failnth(p, failcall::sync, n)) ++n;
        EXPECT_GT(n, 3) << "a run makes fewer writes durable than it has messages";
    }
}

// A file that cannot be closed may not hold what was written into it: a
// failure the run reports, whichever file it is.
TEST(RunGuarantee, FailedCloseIsReported) {
    for (const program& p : programs) {
        SCOPED_TRACE(p.name);
        int n = 0;
        while (n < 100 && failnth(p, failcall::close, n)) ++n;
        EXPECT_GT(n, 3) << "a run closes fewer files than it has messages";
    }
}

#ifndef _WIN32
// A run started with a standard stream closed does its work; no file it
// opens takes the stream's place and gets the screen written into it.
TEST(RunGuarantee, ClosedStandardStreamsTakeNoFilesPlace) {
    const std::vector<std::vector<int>> cases = {{0}, {1}, {2}, {0, 1, 2}};
    for (const program& p : programs)
        for (const std::vector<int>& closed : cases) {
            SCOPED_TRACE(std::string(p.name) + " without " + ::testing::PrintToString(closed));
            board b;
            p.givework(b, 5);
            const std::string config = readfile(b.dir / "qpst.cfg");
            child c({p.exe(), args[0]}, b.dir.path(), closed);
            ended e = c.wait();
            EXPECT_EQ(e.status, exitok) << e.out;
            alldone(p, b, 5);
            EXPECT_EQ(readfile(b.dir / "qpst.cfg"), config);
            if (std::find(closed.begin(), closed.end(), 1) == closed.end()) {
                EXPECT_NE(e.out.find(p.body == qpst ? "Found a message to Desk 4 @2:250/4 from Bob\n"
                                                    : "Imported a message to Sysop One from Bob Uplink\n"),
                          std::string::npos)
                    << e.out;
            }
            for (const std::string& name : listing(b.net)) EXPECT_TRUE(name.ends_with(".msg")) << name << " left";
        }
}
#endif

#ifndef _WIN32
// The header of a numbered message.
hdr numbered(hdr h, std::uint16_t num) {
    h.rec.msgnum.set(num);
    return h;
}

// How long one run of exe takes here over the board make gives, in
// microseconds.
long runtime(const std::string& exe, const std::function<void(const board&)>& make) {
    board b;
    make(b);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(runprog(exe, args, b.dir.path()).status, exitok);
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before).count());
}

struct killtrial {
    const char* program;
    std::string (*exe)();
    int kills;   // in each trial: a kill, and one in each run that repairs what the one before left
    int trials;  // at least, so that 120 kills land
    std::function<void(const board&)> make;
    std::vector<const char*> aims;
    // Which of the aims a kill hit; txtbefore: the size of msgtxt.bbs as made.
    std::function<landing(const board&, std::size_t txtbefore)> landed;
    // The board after one more run.
    std::function<void(const board&)> check;
};

// qpst's: many records an earlier version marked, so that the delete has
// work.  Its kills must land while headers are marked and their index
// records not yet deleted, and inside the delete (msgtoidx.bbs written,
// msgidx.bbs not yet).
constexpr int netmails = 20, spoiled = 4000;
void makeexport(const board& bd) {
    base b;
    std::uint16_t num = 1;
    b.add(numbered(hdr().board(2).to("All").from("Sysop").subject("Welcome"), num++), "echo");
    for (int i = 0; i < netmails; ++i)
        b.add(numbered(hdr()
                           .to("Desk " + std::to_string(i) + " @2:250/" + std::to_string(i))
                           .from("Sysop")
                           .subject("msg " + std::to_string(i)),
                       num++),
              board::text("msg", static_cast<std::size_t>(i)));
    b.add(numbered(hdr().to("Sysop").from("A Caller").subject("Local"), num++), "local");
    b.add(numbered(hdr().attr(attrdeleted).to("Gone @1:2/3").from("Sysop").subject("deleted"), num++), "gone");
    for (int i = 0; i < spoiled; ++i)
        b.addraw(numbered(hdr().to("Old @1:2/3").from("Sysop").subject("sent").blocks(0, 1),
                          static_cast<std::uint16_t>(netmails + 4 + i)));
    b.writeboard(bd.mail);
    // Marked in their headers alone, still indexed and counted.
    std::string h = bd.hdrfile();
    for (int i = 0; i < spoiled; ++i)
        h[static_cast<std::size_t>(netmails + 3 + i) * sizeof(msghdrs) + msgattroffset] = static_cast<char>(exported);
    writefile(bd.hdrpath(), h);
}

// Each message is deleted in the section of its mark; the records an
// earlier version marked alone are deleted by the agreement at the end.
landing exportlanded(const board& bd, std::size_t) {
    const boardfiles f = bd.files();
    bool sentdeleted = false, spoilleft = false, halfdeleted = false;
    std::size_t placed = 0, marked = 0;
    for (const std::string& name : listing(bd.net)) placed += name.ends_with(".msg");
    for (std::size_t n = 1; n <= netmails; ++n) marked += f.hdrs[n].msgattr == exported;
    for (std::size_t n = 0; n < f.hdrs.size(); ++n) {
        if (!isdeleted(f.hdrs[n])) continue;
        const bool indexed = f.idx[n].msgnum.get() != deletedidx;
        if (indexed && fieldtext(f.toidx[n].whoto) == deletedto) halfdeleted = true;
        if (n >= 1 && n <= netmails && !indexed) sentdeleted = true;
        if (n >= netmails + 3 && indexed) spoilleft = true;
    }
    return {sentdeleted && spoilleft && !halfdeleted, halfdeleted, placed > marked};
}

void exportchecked(const board& bd) {
    const boardfiles f = bd.files();
    ASSERT_EQ(readerfaults(f), "");
    // Each netmail went out once, also where a kill came between placing
    // its file and marking its header.
    const netmailfiles files = netmailin(bd.net);
    EXPECT_TRUE(files.notwhole.empty());
    EXPECT_EQ(files.bysubject.size(), static_cast<std::size_t>(netmails));
    for (const auto& [subject, names] : files.bysubject) EXPECT_EQ(names.size(), 1u) << subject << " went out twice";
    for (const std::string& name : listing(bd.net)) EXPECT_TRUE(name.ends_with(".msg")) << name << " left";
    EXPECT_FALSE(exists(bd.mail + "/qpst.jnl"));
    EXPECT_EQ(f.info.totalmsgs.get(), 2);
}

// qpstin's: replies of many blocks.  Its kills must land inside the writes
// of the base (texts without their headers, or headers not yet counted)
// and between the base and the marks.
constexpr int replies = 12;
storedfile killreply(int i) {
    storedfile m;
    m.subject = "Message " + std::to_string(i);
    m.body = std::string(static_cast<std::size_t>(200 + 300 * i), static_cast<char>('a' + i));
    return m;
}

void makeimport(const board& bd) {
    base b;
    b.add(numbered(hdr().to("Old").from("Sysop"), 1), "kept");
    b.writeboard(bd.mail);
    for (int i = 0; i < replies; ++i) bd.putnetmail(std::to_string(i + 2) + ".msg", killreply(i));
}

landing importlanded(const board& bd, std::size_t txtbefore) {
    const boardfiles f = bd.files();
    const bool textsalone = f.txt.size() > txtbefore && f.hdrs.size() == 1;
    const bool uncounted = f.hdrs.size() > 1 && f.info.totalmsgs.get() < f.hdrs.size();
    int unmarked = 0;
    for (int i = 0; i < replies; ++i) unmarked += attrof(bd.netfile(std::to_string(i + 2) + ".msg")) == 0x0209;
    const bool counted = f.hdrs.size() > 1 && f.info.totalmsgs.get() == f.hdrs.size();
    return {textsalone || uncounted, counted && static_cast<std::size_t>(unmarked) > replies - (f.hdrs.size() - 1)};
}

void importchecked(const board& bd) {
    const boardfiles f = bd.files();
    ASSERT_EQ(inconsistency(f), "");
    ASSERT_EQ(readerfaults(f), "");
    ASSERT_EQ(f.hdrs.size(), static_cast<std::size_t>(replies) + 1);
    for (int i = 0; i < replies; ++i) {
        const storedfile m = killreply(i);
        EXPECT_EQ(
            std::count_if(f.hdrs.begin(), f.hdrs.end(),
                          [&](const msghdrs& h) { return fieldtext(h.subject) == m.subject && f.text(h) == m.text(); }),
            1)
            << m.subject;
        EXPECT_EQ(attrof(bd.netfile(std::to_string(i + 2) + ".msg")), 0x020D);
    }
}

// Each program killed at random moments, 120 times, then run once more:
// every message carried once, and a reader reads the base.  Each trial's
// kills fall anywhere in a whole run or just after its end; a moment aimed
// at that none of them hit (a window of microseconds, where the disk's
// syncs cost nothing) is then sought by holding the run still step by
// step, and every one must be hit.
const killtrial killtrialcases[] = {
    {"qpst",
     qpstexe,
     2,
     60,
     makeexport,
     {"between a message's delete and the repair of the rest", "inside a delete", "between a file placed and its mark"},
     exportlanded,
     exportchecked},
    {"qpstin",
     qpstinexe,
     2,
     60,
     makeimport,
     {"inside the writes of the base", "between the base and the marks"},
     importlanded,
     importchecked},
};
void PrintTo(const killtrial& k, std::ostream* os) { *os << k.program; }
// Each program's trials their own test, so that they run side by side.
class RunGuaranteeKilled : public ::testing::TestWithParam<killtrial> {};

TEST_P(RunGuaranteeKilled, KillTrials) {
    const killtrial& k = GetParam();
    killtrials(
        runtime(k.exe(), k.make), k.aims,
        [&](const killer& killat) {
            board b;
            k.make(b);
            const std::size_t txtbefore = b.txtfile().size();
            for (int kill = 0; kill < k.kills; ++kill)
                killat(k.exe(), args, b.dir.path(), [&] { return k.landed(b, txtbefore); });
            ran r = runprog(k.exe(), args, b.dir.path());
            ASSERT_EQ(r.status, exitok) << r.out;
            k.check(b);
        },
        k.trials);
}

INSTANTIATE_TEST_SUITE_P(Programs, RunGuaranteeKilled, ::testing::ValuesIn(killtrialcases),
                         [](const ::testing::TestParamInfo<killtrial>& p) { return std::string(p.param.program); });
#endif

}  // namespace
}  // namespace qp::test
