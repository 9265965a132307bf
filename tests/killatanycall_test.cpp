// Each program killed before each call it makes on the disk in turn, over a
// small run of netmail (board 1's own and a netmail board's kept the
// standard way) and one of echomail, then run once more: every
// message carried once (none lost, none twice), every one marked, nothing
// half-written left where the tosser or the board looks, and a base that a
// reader reads, with no link to a message that went out.  qpst's runs are also followed by a tosser that packs the
// files placed before the kill and takes them away: what it took goes out
// no second time.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "hudson/lpstring.h"
#include "hudson/messagebase.h"
#include "ftn/netmsg.h"
#include "hudson/outgoing.h"
#include "ownfiles/ownposts.h"
#include "exporter/boardflags.h"
#include "exporter/qpst.h"
#include "fixture/hudson.h"
#include "fixture/storedmsg.h"
#include "importer/qpstin.h"
#include "tests/support/board.h"
#include "tests/support/inprocess.h"
#include "tests/support/killdisk.h"
#include "tests/support/packer.h"
#include "tests/support/readerview.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> args = {"3:4600/17"};
constexpr std::size_t messages = 3;

// A board with two echo areas and a netmail board kept the standard way
// beside its netmail directory, and a place for what the tosser takes away.
struct site : board {
    std::string areas[2] = {dir / "tide", dir / "harbour chat"};
    std::string sent = dir / "sent";
    site() {
        for (const std::string& d : {areas[0], areas[1], sent}) fs::create_directory(d);
        writefile(dir / "qpst.areas", "origin Tidewell BBS\n2 " + areas[0] + "\n3 " + areas[1] + "\nnetmail 5\n");
    }
    std::vector<std::string> outboxes() const { return {net, areas[0], areas[1]}; }
};

std::string subject(std::size_t i) { return "msg " + std::to_string(i); }

// The netmail to send; the first answers a message that came in, whose
// link to it goes when it goes.
void boardnetmail(site& s) {
    base b;
    b.add(hdr().to("Sysop").from("Desk 0").subject("kept"), "kept");
    for (std::size_t i = 0; i < messages; ++i)
        b.add(hdr()
                  .to("Desk " + std::to_string(i) + " @2:250/" + std::to_string(i + 1))
                  .from("Sysop")
                  .subject(subject(i)),
              board::text("msg", i));
    b.recs[0].nextreply.set(b.recs[1].msgnum.get());
    b.recs[1].prevreply.set(b.recs[0].msgnum.get());
    s.putboard(b);
}

// Netmail on board 5 as the board writes it: the netmail bits, the
// destination in the header, a point by the TOPT line that opens its text.
void standardnetmail(site& s, std::uint8_t netattr) {
    base b;
    b.add(hdr().board(4).to("All").from("Sysop").subject("kept"), "kept");
    for (std::size_t i = 0; i < messages; ++i) {
        hdr h = hdr().board(5).attr(attrlocal | attrnetmail | attrunsentnetmail | attrprivate);
        h.to("Desk " + std::to_string(i)).from("Sysop").subject(subject(i));
        h.rec.destzone = 2;
        h.rec.destnet.set(250);
        h.rec.destnode.set(static_cast<std::uint16_t>(i + 1));
        h.rec.netattr = netattr;
        b.add(h, (i == 1 ? "\x01TOPT 7\r" : "") + board::text("msg", i));
    }
    s.putboard(b);
}
void standardkept(site& s) { standardnetmail(s, 0); }
void standardkilled(site& s) { standardnetmail(s, netkillsent); }

void boardposts(site& s) {
    base b;
    b.add(hdr().board(4).to("All").from("Sysop").subject("kept"), "kept");
    for (std::size_t i = 0; i < messages; ++i)
        b.add(hdr().board(static_cast<std::uint8_t>(2 + i % 2)).attr(0x60).to("All").from("Sysop").subject(subject(i)),
              board::text("msg", i));
    s.putboard(b);
}

void tossednetmail(site& s) {
    base b;
    b.add(hdr().board(4).to("All").from("Sysop").subject("kept"), "kept");
    s.putboard(b);
    s.putreplies(messages, "msg");
}

std::string tossedname(std::size_t i) { return std::to_string(i + 2) + ".msg"; }

void tossedposts(site& s) {
    base b;
    b.add(hdr().board(4).to("All").from("Sysop").subject("kept"), "kept");
    s.putboard(b);
    for (std::size_t i = 0; i < messages; ++i) {
        storedfile m;
        m.to = "All";
        m.subject = subject(i);
        m.attr = 0x0008;
        m.controllines = "\x01MSGID: 2:250/1 " + std::to_string(10000000 + i) + "\r";
        m.body = board::text("msg", i) + " * Origin: Far (2:250/1)\r\x01PATH: 250/1\r";
        writefile(s.areas[i % 2] + "/" + tossedname(i), m.bytes());
    }
}

// The tosser packs every *.msg placed so far and takes it away.
void tosserpacks(const site& s) {
    int n = 0;
    for (const std::string& dir : s.outboxes())
        for (const std::string& name : listing(dir))
            if (name.ends_with(".msg")) fs::rename(dir + "/" + name, s.sent + "/" + std::to_string(n++) + "-" + name);
}

// What is wrong after the exports: each message out once, whole, in its
// place or with the tosser; each record marked; nothing half-written or
// left over.
std::string exportfaultsof(const site& s, bool echo, bool standard) {
    std::string faults;
    std::map<std::string, int> times;
    const std::vector<std::string> dirs =
        echo ? std::vector<std::string>{s.areas[0], s.areas[1], s.sent} : std::vector<std::string>{s.net, s.sent};
    for (const std::string& dir : dirs)
        for (const std::string& name : listing(dir)) {
            storedmsg m;
            if (!name.ends_with(".msg")) continue;
            // A whole file ends with the end of its text: netmail with the
            // board's text, echomail with its origin line.
            if (!readstored(readfile(dir + "/" + name), m) ||
                !m.text.ends_with(echo ? " * Origin: Tidewell BBS (3:4600/17)\r" : "The end\r"))
                faults += dir + "/" + name + " is not whole\n";
            ++times[m.subject];
        }
    for (std::size_t i = 0; i < messages; ++i)
        if (times[subject(i)] != 1)
            faults += subject(i) + " went out " + std::to_string(times[subject(i)]) + " times\n";
    for (const std::string& dir : s.outboxes())
        for (const std::string& name : listing(dir))
            if (!name.ends_with(".msg")) faults += dir + "/" + name + " left\n";
    const boardfiles f = s.files();
    faults += readerfaults(f) + deadlinks(f);
    for (std::size_t n = 0; n < f.hdrs.size(); ++n) {
        const msghdrs& h = f.hdrs[n];
        if (fieldtext(h.subject) == "kept") continue;
        // Standard netmail: Sent, and deleted where it asks to be killed once sent.
        const bool done = echo       ? (h.msgattr & attrunsentechomail) == 0
                          : standard ? (h.msgattr & attrunsentnetmail) == 0 && (h.netattr & netsent) &&
                                           isdeleted(h) == ((h.netattr & netkillsent) != 0)
                                     : h.msgattr == exported;
        if (!done) faults += "record " + std::to_string(n) + " is not marked\n";
    }
    if (exists(s.mail + "/qpst.jnl")) faults += "qpst.jnl left\n";
    return faults;
}
std::string exportfaults(const site& s, bool echo) { return exportfaultsof(s, echo, false); }
std::string standardfaults(const site& s, bool) { return exportfaultsof(s, false, true); }

// What is wrong after the imports: each message in its board once with its
// text, each file marked Received, and the base whole.
std::string importfaults(const site& s, bool echo) {
    std::string faults;
    const boardfiles f = s.files();
    faults += inconsistency(f) + readerfaults(f);
    for (std::size_t i = 0; i < messages; ++i) {
        const std::string file = echo ? s.areas[i % 2] + "/" + tossedname(i) : s.netpath(board::replyname(i));
        storedmsg m;
        readstored(readfile(file), m);
        const auto times = std::count_if(f.hdrs.begin(), f.hdrs.end(), [&](const msghdrs& h) {
            return fieldtext(h.subject) == subject(i) && f.text(h) == m.text && !isdeleted(h);
        });
        if (times != 1) faults += subject(i) + " is in the board " + std::to_string(times) + " times\n";
        if ((attrof(readfile(file)) & nmreceived) == 0) faults += file + " is not marked Received\n";
    }
    if (f.hdrs.size() != messages + 1) faults += std::to_string(f.hdrs.size()) + " headers\n";
    if (exists(s.mail + "/qpstin.jnl")) faults += "qpstin.jnl left\n";
    return faults;
}

// With a nodelist that lacks 2:250/2: message 1 (to that node, or to a
// point of it) goes back to its writer in one notice on board 1 and is
// marked; the others go out once.
void withnodelist(site& s) {
    writefile(s.dir / "nodelist.txt", "Zone,2,Europe,Somewhere,ZC,-Unpublished-,300,CM\r\n"
                                      "Host,250,Tidewell,Somewhere,NC,-Unpublished-,300,CM\r\n"
                                      ",1,One,Somewhere,Sysop,-Unpublished-,300,CM\r\n"
                                      ",3,Three,Somewhere,Sysop,-Unpublished-,300,CM\r\n");
    writefile(s.dir / "qpst.areas", readfile(s.dir / "qpst.areas") + "nodelist nodelist.txt\n");
}
void returnednetmail(site& s) {
    boardnetmail(s);
    withnodelist(s);
}
void returnedstandard(site& s) {
    standardkept(s);
    withnodelist(s);
}
std::string returnedfaults(const site& s, bool) {
    std::string faults;
    std::map<std::string, int> times;
    for (const std::string& dir : {s.net, s.sent})
        for (const std::string& name : listing(dir)) {
            storedmsg m;
            if (!name.ends_with(".msg")) continue;
            if (!readstored(readfile(dir + "/" + name), m) || !m.text.ends_with("The end\r"))
                faults += dir + "/" + name + " is not whole\n";
            ++times[m.subject];
        }
    for (std::size_t i = 0; i < messages; ++i)
        if (times[subject(i)] != (i == 1 ? 0 : 1))
            faults += subject(i) + " went out " + std::to_string(times[subject(i)]) + " times\n";
    for (const std::string& name : listing(s.net))
        if (!name.ends_with(".msg")) faults += s.net + "/" + name + " left\n";
    const boardfiles f = s.files();
    faults += inconsistency(f) + readerfaults(f) + deadlinks(f);
    int notices = 0;
    for (std::size_t n = 0; n < f.hdrs.size(); ++n) {
        const msghdrs& h = f.hdrs[n];
        if (fieldtext(h.subject) == "kept") continue;
        if (fieldtext(h.subject) == "Not sent: " + subject(1)) {
            ++notices;
            if (h.board != 1 || fieldtext(h.whoto) != "Sysop" || isdeleted(h) ||
                f.text(h).find("2:250/2 is not in the nodelist nodelist.txt") == std::string::npos)
                faults += "record " + std::to_string(n) + " is no whole notice\n";
            continue;
        }
        const bool done =
            h.board == 5 ? (h.msgattr & attrunsentnetmail) == 0 && (h.netattr & netsent) : h.msgattr == exported;
        if (!done) faults += "record " + std::to_string(n) + " is not marked\n";
    }
    if (notices != 1) faults += std::to_string(notices) + " notices\n";
    if (exists(s.mail + "/qpst.jnl")) faults += "qpst.jnl left\n";
    return faults;
}

struct killcase {
    const char* what;
    const char* name;  // the case's name in the test's, one word
    programbody body;
    void (*give)(site&);
    bool echo;
    bool tosser;  // the tosser packs what was placed before the next run
    std::string (*faults)(const site&, bool echo);
};

const killcase cases[] = {
    {"qpst netmail", "qpst_netmail", qpst, boardnetmail, false, false, exportfaults},
    {"qpst netmail, the tosser packs in between", "qpst_netmail_tosserpacks", qpst, boardnetmail, false, true,
     exportfaults},
    {"qpst standard netmail, kept as sent", "qpst_standardkept", qpst, standardkept, false, false, standardfaults},
    {"qpst standard netmail, kept as sent, the tosser packs in between", "qpst_standardkept_tosserpacks", qpst,
     standardkept, false, true, standardfaults},
    {"qpst standard netmail, killed once sent", "qpst_standardkilled", qpst, standardkilled, false, false,
     standardfaults},
    {"qpst netmail, one letter to a node the nodelist lacks", "qpst_returned", qpst, returnednetmail, false, false,
     returnedfaults},
    {"qpst standard netmail, one letter to a point of a node the nodelist lacks", "qpst_returnedstandard", qpst,
     returnedstandard, false, false, returnedfaults},
    {"qpst echomail", "qpst_echomail", qpst, boardposts, true, false, exportfaults},
    {"qpst echomail, the tosser packs in between", "qpst_echomail_tosserpacks", qpst, boardposts, true, true,
     exportfaults},
    {"qpstin netmail", "qpstin_netmail", qpstin, tossednetmail, false, false, importfaults},
    {"qpstin echomail", "qpstin_echomail", qpstin, tossedposts, true, false, importfaults},
};

// The exports' cases without the tosser.
std::vector<const killcase*> exportcases() {
    std::vector<const killcase*> some;
    for (const killcase& c : cases)
        if (c.body == qpst && !c.tosser) some.push_back(&c);
    return some;
}
std::vector<const killcase*> allcases() {
    std::vector<const killcase*> all;
    for (const killcase& c : cases) all.push_back(&c);
    return all;
}
void PrintTo(const killcase* c, std::ostream* os) { *os << c->what; }
std::string casename(const ::testing::TestParamInfo<const killcase*>& p) { return p.param->name; }

// Runs the case's program on a new site killed before each of its calls in
// turn, and hands each site to after; how many calls a whole run made.
long killedateach(const killcase& c, const std::function<void(site&)>& after) {
    long at = 0;
    for (;; ++at) {
        SCOPED_TRACE("killed before call " + std::to_string(at));
        site s;
        c.give(s);
        killdisk disk(os::hostsystem().disk, at);
        inprocess first;
        first.run(c.body, s.dir.path(), args, disk);
        if (!disk.killed()) break;
        after(s);
        if (::testing::Test::HasFatalFailure()) break;
    }
    return at;
}

// Each case its own test, so that the cases run side by side.
class KillAtAnyCall : public ::testing::TestWithParam<const killcase*> {};

TEST_P(KillAtAnyCall, NothingLostNothingTwice) {
    const killcase& c = *GetParam();
    const long calls = killedateach(c, [&](site& s) {
        if (c.tosser) tosserpacks(s);
        inprocess again;
        ASSERT_EQ(again.run(c.body, s.dir.path(), args), exitok) << again.con.shown;
        const std::string faults = c.faults(s, c.echo);
        ASSERT_EQ(faults, "") << again.con.shown;
    });
    // A whole run passes through many calls: the kills fell all over it.
    EXPECT_GT(calls, 30);
}

// Boards of their own can share the tosser's directories.  An export killed
// before each of its calls, then a run of qpst for another board on the
// same netmail directory and echo areas, with nothing of its own to send,
// then the run again: what the killed run left there is its own to finish,
// and nothing of it is lost (the other run's sweep of left-overs took the
// killed run's hidden files, which its journal then took for files placed).
class ExportKilledAtAnyCall : public ::testing::TestWithParam<const killcase*> {};

TEST_P(ExportKilledAtAnyCall, AnotherBoardOnTheSameDirectoriesRunsBetween) {
    const killcase& c = *GetParam();
    const long calls = killedateach(c, [&](site& s) {
        tempdir other;
        const std::string mail = other / "mail";
        fs::create_directory(mail);
        writeconfig(other.path(), s.net + "/", mail + "/");
        writefile(other / "qpst.areas", readfile(s.dir / "qpst.areas"));
        base b;
        b.add(hdr().board(4).to("All").from("Sysop").subject("kept"), "kept");
        b.writeboard(mail);
        inprocess neighbour;
        ASSERT_EQ(neighbour.run(qpst, other.path(), args), exitok) << neighbour.con.shown;
        inprocess again;
        ASSERT_EQ(again.run(c.body, s.dir.path(), args), exitok) << again.con.shown;
        const std::string faults = c.faults(s, c.echo);
        ASSERT_EQ(faults, "") << again.con.shown;
    });
    EXPECT_GT(calls, 30);
}

// The board deletes and packs between a killed import and the next run:
// the board's packer drops the deleted message in front of what the killed
// run took in, numbers kept or renumbered, and the run after the pack
// finds each message where it went: each comes in once.
void tossednetmailafteradeleted(site& s) {
    base b;
    b.add(hdr().board(4).attr(attrdeleted).to("All").from("Sysop").subject("gone"), "gone");
    b.add(hdr().board(4).to("All").from("Sysop").subject("kept"), "kept");
    s.putboard(b);
    s.putreplies(messages, "msg");
}
void tossedpostsafteradeleted(site& s) {
    tossedposts(s);
    base b;
    b.add(hdr().board(4).attr(attrdeleted).to("All").from("Sysop").subject("gone"), "gone");
    b.add(hdr().board(4).to("All").from("Sysop").subject("kept"), "kept");
    s.putboard(b);
}

const killcase packedimports[] = {
    {"qpstin netmail", "qpstin_netmail", qpstin, tossednetmailafteradeleted, false, false, importfaults},
    {"qpstin echomail", "qpstin_echomail", qpstin, tossedpostsafteradeleted, true, false, importfaults},
};
struct importpack {
    const killcase* c;
    packing how;
    std::string name() const {
        return std::string(c->name) + (how == packing::renumbered ? "_renumbered" : "_numberskept");
    }
};
void PrintTo(const importpack& r, std::ostream* os) { *os << r.name(); }
std::vector<importpack> importpacks() {
    std::vector<importpack> all;
    for (const killcase& c : packedimports)
        for (const packing how : {packing::numberskept, packing::renumbered}) all.push_back({&c, how});
    return all;
}
class ImportKilledAtAnyCall : public ::testing::TestWithParam<importpack> {};

TEST_P(ImportKilledAtAnyCall, TheBoardPacksBeforeTheNext) {
    const killcase* c = GetParam().c;
    const packing how = GetParam().how;
    const long calls = killedateach(*c, [&](site& s) {
        packboard(s.mail, how);
        inprocess again;
        ASSERT_EQ(again.run(c->body, s.dir.path(), args), exitok) << again.con.shown;
        const std::string faults = c->faults(s, c->echo);
        ASSERT_EQ(faults, "") << again.con.shown;
    });
    EXPECT_GT(calls, 30);
}

INSTANTIATE_TEST_SUITE_P(Packs, ImportKilledAtAnyCall, ::testing::ValuesIn(importpacks()),
                         [](const ::testing::TestParamInfo<importpack>& p) { return p.param.name(); });

// An export killed before each of its calls, then, before the next run,
// the board's packer (numbers kept, or renumbered after a delete in front
// of the messages), or the netmail directory or an echo area away for one
// run: every message goes out once.  The run while a directory is away
// fails whenever a message of that directory still waited, whether it had
// a file to write there or one that a run cut off may have placed.
enum class then { packed, renumbered, away };
struct exportthen {
    const killcase* c;
    then t;
    std::string name() const {
        return std::string(c->name) + (t == then::packed ? "_packed" : t == then::renumbered ? "_renumbered" : "_away");
    }
};
void PrintTo(const exportthen& r, std::ostream* os) { *os << r.name(); }
std::vector<exportthen> exportthens() {
    std::vector<exportthen> all;
    for (const killcase* c : exportcases())
        for (const then t : {then::packed, then::renumbered, then::away}) all.push_back({c, t});
    return all;
}
class ExportKilledAtAnyCallThen : public ::testing::TestWithParam<exportthen> {};

TEST_P(ExportKilledAtAnyCallThen, TheBoardPacksOrADirectoryIsAway) {
    const killcase* c = GetParam().c;
    const then t = GetParam().t;
    const long calls = killedateach(*c, [&](site& s) {
        if (t == then::away) {
            const std::string dir = c->echo ? s.areas[0] : s.net;
            const std::string aside = s.dir / "aside";
            bool waited = false;
            for (const msghdrs& h : s.files().hdrs)
                waited |= c->echo ? h.board == 2 && (h.msgattr & attrunsentechomail) != 0
                                  : isnetmailtoexport(h) || (h.board == 5 && isstandardnetmailtoexport(h));
            fs::rename(dir, aside);
            inprocess away;
            const int status = away.run(c->body, s.dir.path(), args);
            fs::rename(aside, dir);
            ASSERT_EQ(status, waited ? exitfailed : exitok) << away.con.shown;
        } else {
            if (t == then::renumbered) deleteonboard(s.mail, 0);
            packboard(s.mail, t == then::renumbered ? packing::renumbered : packing::numberskept);
        }
        inprocess again;
        ASSERT_EQ(again.run(c->body, s.dir.path(), args), exitok) << again.con.shown;
        const std::string faults = c->faults(s, c->echo);
        ASSERT_EQ(faults, "") << again.con.shown;
    });
    EXPECT_GT(calls, 30);
}

INSTANTIATE_TEST_SUITE_P(Changes, ExportKilledAtAnyCallThen, ::testing::ValuesIn(exportthens()),
                         [](const ::testing::TestParamInfo<exportthen>& p) { return p.param.name(); });

// The run that finishes what a kill left, killed in its turn before each of
// its calls (while it reads the journal, puts it right, marks what was
// placed), then run once more: still nothing lost, nothing twice.
TEST_P(KillAtAnyCall, TheRunAfterAKillKilledToo) {
    const killcase& c = *GetParam();
    const std::string journal = c.body == qpst ? "/qpst.jnl" : "/qpstin.jnl";
    // The first kill that leaves a journal, and for qpst one that names
    // a file placed and the next one not placed yet (a line the run
    // after it drops).
    auto leftajournal = [&](const site& s) {
        if (!exists(s.mail + journal)) return false;
        if (c.body != qpst) return true;
        bool placed = false, temp = false;
        for (const std::string& name : listing(c.echo ? s.areas[0] : s.net)) {
            placed = placed || name.ends_with(".msg");
            temp = temp || name.ends_with(".tmp");
        }
        for (const std::string& name : listing(c.echo ? s.areas[1] : s.net)) temp = temp || name.ends_with(".tmp");
        return placed && temp;
    };
    long first = 0;
    for (;; ++first) {
        site s;
        c.give(s);
        killdisk disk(os::hostsystem().disk, first);
        inprocess run;
        run.run(c.body, s.dir.path(), args, disk);
        ASSERT_TRUE(disk.killed()) << "no kill left a journal";
        if (leftajournal(s)) break;
    }
    long at = 0;
    for (;; ++at) {
        SCOPED_TRACE("killed before call " + std::to_string(first) + ", then before call " + std::to_string(at));
        site s;
        c.give(s);
        killdisk disk(os::hostsystem().disk, first);
        inprocess run;
        run.run(c.body, s.dir.path(), args, disk);
        ASSERT_TRUE(disk.killed());
        if (c.tosser) tosserpacks(s);
        killdisk again(os::hostsystem().disk, at);
        inprocess second;
        second.run(c.body, s.dir.path(), args, again);
        if (!again.killed()) break;
        inprocess last;
        ASSERT_EQ(last.run(c.body, s.dir.path(), args), exitok) << last.con.shown;
        const std::string faults = c.faults(s, c.echo);
        ASSERT_EQ(faults, "") << last.con.shown;
    }
    EXPECT_GT(at, 10);
}

// An echomail export killed before each of its calls and run again, then a
// far node answers each post: every answer is linked to the post it
// answers, whichever call the kill came before (between a post's mark and
// its line in qpst.ids too), and qpst.ids holds one line for each post.
TEST(KillAtAnyCall, AFarAnswerFindsEveryPost) {
    // The echomail export's case without the tosser.
    const killcase& c = *std::find_if(std::begin(cases), std::end(cases),
                                      [](const killcase& k) { return k.echo && k.body == qpst && !k.tosser; });
    const long calls = killedateach(c, [&](site& s) {
        inprocess again;
        ASSERT_EQ(again.run(qpst, s.dir.path(), args), exitok) << again.con.shown;
        ASSERT_EQ(exportfaults(s, true), "") << again.con.shown;
        // A line for each post, and none twice.
        bool damaged = false;
        const std::vector<ownpost> lines = readposts(readfile(s.dir / postsname), damaged);
        EXPECT_EQ(lines.size(), messages) << readfile(s.dir / postsname);
        for (std::size_t i = 0; i < messages; ++i) {
            const std::string& area = s.areas[i % 2];
            std::string id;
            for (const std::string& name : listing(area))
                if (storedmsg m;
                    name.ends_with(".msg") && readstored(readfile(area + "/" + name), m) && m.subject == subject(i))
                    id = controlline(m.text, msgidkeyword).value_or("");
            ASSERT_NE(id, "") << subject(i) << " has no MSGID";
            storedfile answer;
            answer.to = "Sysop";
            answer.subject = "Re: " + subject(i);
            answer.attr = 0x0008;
            answer.controllines = "\x01MSGID: 2:250/1 " + std::to_string(20000000 + i) + "\r\x01REPLY: " + id + "\r";
            answer.body = "Seen.\r * Origin: Far (2:250/1)\r\x01PATH: 250/1\r";
            writefile(area + "/" + std::to_string(50 + i) + ".msg", answer.bytes());
        }
        inprocess in;
        ASSERT_EQ(in.run(qpstin, s.dir.path(), args), exitok) << in.con.shown;
        const boardfiles f = s.files();
        ASSERT_EQ(readerfaults(f), "");
        for (std::size_t i = 0; i < messages; ++i) {
            const auto answer = std::find_if(f.hdrs.begin(), f.hdrs.end(), [&](const msghdrs& h) {
                return fieldtext(h.subject) == "Re: " + subject(i);
            });
            ASSERT_NE(answer, f.hdrs.end()) << subject(i) << " got no answer in";
            EXPECT_EQ(answer->prevreply.get(), f.hdrs[i + 1].msgnum.get()) << "the answer to " << subject(i);
            EXPECT_EQ(f.hdrs[i + 1].nextreply.get(), answer->msgnum.get()) << subject(i);
        }
    });
    EXPECT_GT(calls, 30);
}

// An export killed before each of its calls, then the next run on the
// board's cron line is qpstin with nothing to take in: the base reads
// whole after it, as after any kill and one more run.
TEST_P(ExportKilledAtAnyCall, ThenAnIdleImport) {
    const killcase& c = *GetParam();
    const long calls = killedateach(c, [](site& s) {
        inprocess import;
        ASSERT_EQ(import.run(qpstin, s.dir.path(), args), exitok) << import.con.shown;
        const boardfiles f = s.files();
        ASSERT_EQ(inconsistency(f) + readerfaults(f), "") << import.con.shown;
    });
    EXPECT_GT(calls, 30);
}

INSTANTIATE_TEST_SUITE_P(Runs, KillAtAnyCall, ::testing::ValuesIn(allcases()), casename);
INSTANTIATE_TEST_SUITE_P(Exports, ExportKilledAtAnyCall, ::testing::ValuesIn(exportcases()), casename);

}  // namespace
}  // namespace qp::test
