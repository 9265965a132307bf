// A power cut at any moment of a run, beside the kill at every call: a
// small run of each program is recorded on the disk (every file made,
// written, cut, renamed, removed and synced), every state a power cut could
// leave is built from the record under POSIX's rule and under ext4's
// (tests/support/powercut.h says which and why), put into the board's
// directories, and the program is run again on it: every message goes out
// once (or comes in once), none is lost, nothing half-written is left where
// the tosser or the board looks, and the base's five files agree as a
// reader reads them.
//
// Each row is a program, a rule and a family of states, a test of its own
// so that a parallel run spreads them.  A failing state is named with the
// moment of the cut, which changes it kept and what was wrong after the
// run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "frame/exitstatus.h"
#include "hudson/lpstring.h"
#include "hudson/messagebase.h"
#include "ftn/netmsg.h"
#include "ownfiles/ownposts.h"
#include "exporter/qpst.h"
#include "fixture/hudson.h"
#include "fixture/storedmsg.h"
#include "importer/qpstin.h"
#include "tests/support/board.h"
#include "tests/support/inprocess.h"
#include "tests/support/powercut.h"
#include "tests/support/readerview.h"
#include "tests/support/recorddisk.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> args = {"3:4600/17"};

// Rows that fail until a mend lands elsewhere, each with the mend it waits
// for: skipped, and named so.  Empty once those mends are in.
const std::map<std::string, std::string> knownopen = {};

// The states themselves, on a file written and put in place by a rename,
// with and without the file's sync before the rename: without it, both
// rules leave the placed name with none of its data in some state; with
// it, none does; and at the directory's sync, before it is done, each
// rule leaves a state without the name.
TEST(PowerCut, AFilePlacedWithoutItsSyncIsFoundEmpty) {
    for (bool synced : {false, true})
        for (cutrule rule : {cutrule::posix, cutrule::ext4}) {
            SCOPED_TRACE(std::string(rulename(rule)) + (synced ? ", synced" : ", not synced"));
            tempdir t;
            fs::create_directory(t / "d");
            recorddisk disk(os::hostsystem().disk, t.path());
            os::failure why;
            auto f = disk.createnew(t / "d/a.tmp", why);
            ASSERT_TRUE(f && f->write("hello"));
            if (synced) {
                ASSERT_TRUE(f->sync());
            }
            ASSERT_TRUE(f->close());
            ASSERT_EQ(disk.placenew(t / "d/a.tmp", t / "d/a", why), os::Placed::done);
            // Named as the exporter names it, with a separator at its end.
            ASSERT_TRUE(disk.syncdir(t / "d/", why));
            EXPECT_EQ(disk.record().ops.back().said(), "sync directory d");
            bool empty = false, without = false;
            for (cutfamily family : {cutfamily::dropall, cutfamily::dropeach, cutfamily::keepeach, cutfamily::sample})
                for (const cutstate& state : cutstates(disk.record(), rule, family)) {
                    auto placed = state.files.find("d/a");
                    if (placed == state.files.end()) {
                        without = true;
                    } else {
                        empty = empty || placed->second.empty();
                        // A rename takes the old name with it.
                        EXPECT_FALSE(state.files.contains("d/a.tmp")) << state.what;
                    }
                }
            EXPECT_EQ(empty, !synced);
            EXPECT_TRUE(without);
        }
}

// The disk with every sync taken as done: the runs on the states a cut
// left are there to recover, not to be cut again, and a sync costs a run
// on a loaded machine more than the rest of its work.
class nosyncdisk final : public relaydisk {
  public:
    using relaydisk::relaydisk;
    std::unique_ptr<os::Stream> openread(const std::string& p, os::failure& why) override {
        return nosync(real_.openread(p, why));
    }
    std::unique_ptr<os::Stream> openupdate(const std::string& p, os::failure& why) override {
        return nosync(real_.openupdate(p, why));
    }
    std::unique_ptr<os::Stream> createnew(const std::string& p, os::failure& why) override {
        return nosync(real_.createnew(p, why));
    }
    std::unique_ptr<os::Stream> createheld(const std::string& p, bool& exists, os::failure& why) override {
        return nosync(real_.createheld(p, exists, why));
    }
    std::unique_ptr<os::Stream> openappend(const std::string& p, os::failure& why) override {
        return nosync(real_.openappend(p, why));
    }
    std::unique_ptr<os::Stream> openshared(const std::string& p, bool writable, os::failure& why) override {
        return nosync(real_.openshared(p, writable, why));
    }
    bool syncdir(const std::string&, os::failure&) override { return true; }

  private:
    struct stream final : relaystream {
        using relaystream::relaystream;
        bool sync() override { return true; }
    };
    static std::unique_ptr<os::Stream> nosync(std::unique_ptr<os::Stream> s) {
        return s ? std::make_unique<stream>(std::move(s)) : nullptr;
    }
};

// The headers of a base in a line: number, board, attributes, subject.
std::string headers(const boardfiles& f) {
    std::string all;
    for (const msghdrs& h : f.hdrs)
        all += (all.empty() ? "" : ", ") + std::to_string(h.msgnum.get()) + "/" + std::to_string(h.board) + "/" +
               std::to_string(h.msgattr) + " \"" + fieldtext(h.subject) + "\"";
    return all;
}

std::string subject(int i) { return "msg " + std::to_string(i); }
// The texts: the first netmail's long enough that its file's writes cross
// sectors and pages, the others short.
std::string body(int i) {
    return "Text of msg " + std::to_string(i) + "\r" + std::string(i == 0 ? 5000 : 60, static_cast<char>('a' + i)) +
           "\rThe end\r";
}
const std::string echoorigin = " * Origin: Tidewell BBS (3:4600/17)\r";

// A board with an echo area beside its netmail directory.
struct site : board {
    std::string area = dir / "tide";
    site() {
        fs::create_directory(area);
        writefile(dir / "qpst.areas", "origin Tidewell BBS\n2 " + area + "\n");
    }
};

// qpst: two netmail messages and two echo posts to send, each kind a batch
// of two.
constexpr int exports = 4;
void toexportupto(site& s, int upto) {
    base b;
    b.add(hdr().board(4).to("All").from("Sysop").subject("kept"), "kept");
    b.add(hdr().to("Desk 0 @2:250/1").from("Sysop").subject(subject(0)), body(0));
    b.add(hdr().to("Desk 1 @2:250/2").from("Sysop").subject(subject(1)), body(1));
    for (int i = 2; i < upto; ++i)
        b.add(hdr()
                  .board(2)
                  .attr(attrunsentechomail | attrlocal)
                  .to("All")
                  .from("Sysop")
                  .subject(subject(i))
                  .date("12-22-26")
                  .time("14:05"),
              body(i));
    s.putboard(b);
}
void toexport(site& s) { toexportupto(s, exports); }

// What is wrong after the export: each message out once and whole, each
// record marked, the posts' MSGIDs kept for the replies to them, nothing
// left over, the base whole.
std::string exportfaults(const site& s) {
    std::string faults;
    std::map<std::string, int> times;
    std::vector<std::string> postids;
    for (const std::string& dir : {s.net, s.area})
        for (const std::string& name : listing(dir)) {
            const bool echo = dir == s.area;
            const std::string shown = (echo ? "tide/" : "net/") + name;
            if (!name.ends_with(".msg")) {
                faults += shown + " left; ";
                continue;
            }
            storedmsg m;
            if (!readstored(readfile(dir + "/" + name), m)) m.subject = "<none>";
            const auto tail = m.subject.size() > 4 ? m.subject.back() - '0' : 0;
            if (m.text.find(body(tail)) == std::string::npos || !m.text.ends_with(echo ? echoorigin : body(tail)))
                faults += shown + " is not whole; ";
            if (echo) postids.push_back(controlline(m.text, msgidkeyword).value_or(""));
            ++times[m.subject];
        }
    for (int i = 0; i < exports; ++i)
        if (times[subject(i)] != 1)
            faults += subject(i) + " went out " + std::to_string(times[subject(i)]) + " times; ";
    const boardfiles f = s.files();
    faults += inconsistency(f) + readerfaults(f);
    for (std::size_t n = 1; n < f.hdrs.size(); ++n) {
        const bool echo = f.hdrs[n].board == 2;
        const bool done = echo ? (f.hdrs[n].msgattr & attrunsentechomail) == 0 : f.hdrs[n].msgattr == exported;
        if (!done) faults += "record " + std::to_string(n) + " is not marked; ";
    }
    if (f.hdrs.size() != exports + 1)
        faults +=
            std::to_string(f.hdrs.size()) + " headers, not " + std::to_string(exports + 1) + ": " + headers(f) + "; ";
    if (exists(s.mail + "/qpst.jnl")) faults += "qpst.jnl left; ";
    bool damaged = false;
    const std::vector<ownpost> posts = readposts(exists(s.dir / postsname) ? readfile(s.dir / postsname) : "", damaged);
    for (const std::string& postid : postids)
        if (!postid.empty() &&
            std::count_if(posts.begin(), posts.end(), [&](const ownpost& p) { return p.msgid == postid; }) != 1)
            faults += "qpst.ids does not name the post's MSGID " + postid + " once; ";
    return faults;
}

// qpstin: a netmail reply to a message that came in before and an echo
// post, one batch of both kinds; and, for a batch of two of each, another
// netmail message and another post.
storedfile thereply() {
    storedfile m;
    m.subject = "Re: Routing";
    m.controllines = "\x01INTL 3:4600/17 2:250/1\r\x01MSGID: 2:250/1 00000011\r\x01REPLY: 2:250/1 00000001\r";
    m.body = "Thanks, it works.\r" + std::string(5000, 'r') + "\r";
    return m;
}
storedfile thenote() {
    storedfile m;
    m.subject = "Node list";
    m.controllines = "\x01INTL 3:4600/17 2:250/1\r\x01MSGID: 2:250/1 00000013\r";
    m.body = "The new list is out.\r";
    return m;
}
storedfile thepost() {
    storedfile m;
    m.to = "All";
    m.subject = "Tides";
    m.attr = 0x0008;
    m.destnet = 0;
    m.destnode = 0;
    m.controllines = "\x01MSGID: 2:250/1 00000012\r";
    m.body = "High tide at six.\r--- Far 1.0\r * Origin: The Far Side (2:250/1)\r\x01PATH: 250/1\r";
    return m;
}

storedfile thesecondpost() {
    storedfile m = thepost();
    m.subject = "Ebb";
    m.controllines = "\x01MSGID: 2:250/1 00000014\r";
    m.body = "Low tide at noon.\r--- Far 1.0\r * Origin: The Far Side (2:250/1)\r\x01PATH: 250/1\r";
    return m;
}

// The board the replies come into, with the reply and the post.
void toimport(site& s) {
    base b;
    b.add(hdr().board(4).to("All").from("Sysop").subject("kept"), "kept");         // 1
    b.add(hdr().attr(0x04).to("Sysop One").from("Bob Uplink").subject("Routing"),  // 2
          "\x01MSGID: 2:250/1 00000001\rRouting is fixed.\r");
    s.putboard(b);
    s.putnetmail("2.msg", thereply());
    writefile(s.area + "/2.msg", thepost().bytes());
}
void tofourimport(site& s) {
    toimport(s);
    s.putnetmail("3.msg", thenote());
    writefile(s.area + "/3.msg", thesecondpost().bytes());
}

struct incoming {
    std::string name;  // below the site's directory
    storedfile sent;
    int board;
};

// What is wrong after the import of these: each message in its board once
// with its text, the reply linked to what it answers, each file marked
// Received, the base whole.
std::string importfaultsof(const site& s, const std::vector<incoming>& files) {
    std::string faults;
    const boardfiles f = s.files();
    faults += inconsistency(f) + readerfaults(f);
    std::uint16_t reply = 0;
    for (const auto& [name, sent, board] : files) {
        const std::string file = s.dir / name;
        storedmsg m;
        readstored(sent.bytes(), m);
        int times = 0;
        for (const msghdrs& h : f.hdrs)
            if (!isdeleted(h) && h.board == board && fieldtext(h.subject) == m.subject && f.text(h) == m.text) {
                ++times;
                if (sent.subject == thereply().subject) reply = h.msgnum.get();
            }
        if (times != 1) faults += "\"" + m.subject + "\" is in the board " + std::to_string(times) + " times; ";
        if (!exists(file) || (attrof(readfile(file)) & nmreceived) == 0) faults += name + " is not marked Received; ";
    }
    if (reply != 0 && replythread(f, 2) != std::vector<std::uint16_t>{2, reply})
        faults += "the reply is not linked to message 2; ";
    const std::size_t want = 2 + files.size();
    if (f.hdrs.size() != want)
        faults += std::to_string(f.hdrs.size()) + " headers, not " + std::to_string(want) + ": " + headers(f) + "; ";
    if (exists(s.mail + "/qpstin.jnl")) faults += "qpstin.jnl left; ";
    return faults;
}
std::string importfaults(const site& s) {
    return importfaultsof(s, {{"net/2.msg", thereply(), 1}, {"tide/2.msg", thepost(), 2}});
}
std::string fourimportfaults(const site& s) {
    return importfaultsof(s, {{"net/2.msg", thereply(), 1},
                              {"net/3.msg", thenote(), 1},
                              {"tide/2.msg", thepost(), 2},
                              {"tide/3.msg", thesecondpost(), 2}});
}

// qpst beside a nodelist that lacks 2:250/2: msg 1 goes back to its
// writer in one notice on board 1, and the rest (one post) goes out.
constexpr int returnexports = 3;
void toreturn(site& s) {
    toexportupto(s, returnexports);
    writefile(s.dir / "nodelist.txt", "Zone,2,Europe,Somewhere,ZC,-Unpublished-,300,CM\r\n"
                                      "Host,250,Tidewell,Somewhere,NC,-Unpublished-,300,CM\r\n"
                                      ",1,One,Somewhere,Sysop,-Unpublished-,300,CM\r\n");
    writefile(s.dir / "qpst.areas", readfile(s.dir / "qpst.areas") + "nodelist nodelist.txt\n");
}

std::string returnfaults(const site& s) {
    std::string faults;
    std::map<std::string, int> times;
    for (const std::string& dir : {s.net, s.area})
        for (const std::string& name : listing(dir)) {
            const bool echo = dir == s.area;
            storedmsg m;
            if (!name.ends_with(".msg") || !readstored(readfile(dir + "/" + name), m)) {
                faults += name + " left; ";
                continue;
            }
            const auto tail = m.subject.size() > 4 ? m.subject.back() - '0' : 0;
            if (!m.text.ends_with(echo ? echoorigin : body(tail))) faults += name + " is not whole; ";
            ++times[m.subject];
        }
    for (int i = 0; i < returnexports; ++i)
        if (times[subject(i)] != (i == 1 ? 0 : 1))
            faults += subject(i) + " went out " + std::to_string(times[subject(i)]) + " times; ";
    const boardfiles f = s.files();
    faults += inconsistency(f) + readerfaults(f);
    int notices = 0;
    for (std::size_t n = 1; n < f.hdrs.size(); ++n) {
        const msghdrs& h = f.hdrs[n];
        if (fieldtext(h.subject) == "Not sent: " + subject(1)) {
            if (h.board != 1 || fieldtext(h.whoto) != "Sysop" || isdeleted(h) ||
                f.text(h).find("2:250/2 is not in the nodelist") == std::string::npos)
                faults += "record " + std::to_string(n) + " is no whole notice; ";
            ++notices;
            continue;
        }
        const bool done = h.board == 2 ? (h.msgattr & attrunsentechomail) == 0 : h.msgattr == exported;
        if (!done) faults += "record " + std::to_string(n) + " is not marked; ";
    }
    if (notices != 1) faults += std::to_string(notices) + " notices; ";
    if (f.hdrs.size() != returnexports + 2)
        faults += std::to_string(f.hdrs.size()) + " headers, not " + std::to_string(returnexports + 2) + ": " +
                  headers(f) + "; ";
    if (exists(s.mail + "/qpst.jnl")) faults += "qpst.jnl left; ";
    return faults;
}

struct program {
    const char* name;
    programbody body;
    void (*give)(site&);
    std::string (*faults)(const site&);
};
const program qpstrun{"qpst", qpst, toexport, exportfaults};
const program qpstinrun{"qpstin", qpstin, toimport, importfaults};
const program qpstinfourrun{"qpstinfour", qpstin, tofourimport, fourimportfaults};
const program qpstbackrun{"qpstback", qpst, toreturn, returnfaults};

struct row {
    const program* prog;
    cutrule rule;
    cutfamily family;
    std::string name() const {
        return std::string(prog->name) + "_" + (family == cutfamily::prefix ? "any" : rulename(rule)) + "_" +
               familyname(family);
    }
};

std::vector<row> rows() {
    std::vector<row> all;
    for (const program* p : {&qpstrun, &qpstinrun, &qpstinfourrun, &qpstbackrun}) {
        all.push_back({p, cutrule::posix, cutfamily::prefix});
        for (cutrule rule : {cutrule::posix, cutrule::ext4})
            for (cutfamily family : {cutfamily::dropall, cutfamily::dropeach, cutfamily::keepeach, cutfamily::sample,
                                     cutfamily::torn512, cutfamily::torn4096})
                if (rule == cutrule::posix || family != cutfamily::torn512) all.push_back({p, rule, family});
    }
    return all;
}

void PrintTo(const row& r, std::ostream* os) { *os << r.name(); }

class PowerCut : public ::testing::TestWithParam<row> {};

TEST_P(PowerCut, EveryStateRecovers) {
    const row& r = GetParam();
    if (auto open = knownopen.find(r.name()); open != knownopen.end()) GTEST_SKIP() << "waits for " << open->second;
    site s;
    r.prog->give(s);
    // The run the states are built from.
    nosyncdisk quick(os::hostsystem().disk);
    recording record;
    {
        recorddisk disk(quick, s.dir.path());
        inprocess first;
        ASSERT_EQ(first.run(r.prog->body, s.dir.path(), args, disk), exitok) << first.con.shown;
        ASSERT_EQ(r.prog->faults(s), "") << first.con.shown;
        record = disk.record();
    }
    const std::vector<cutstate> states = cutstates(record, r.rule, r.family, 31, 40);
    ASSERT_FALSE(states.empty());
    std::size_t wrong = 0;
    std::map<std::string, std::size_t> bykind;
    for (const cutstate& state : states) {
        materialise(record, state, s.dir.path());
        inprocess again;
        const int status = again.run(r.prog->body, s.dir.path(), args, quick);
        std::string faults = status == exitok ? "" : "the run ended with status " + std::to_string(status) + "; ";
        faults += r.prog->faults(s);
        if (faults.empty()) continue;
        ++wrong;
        ++bykind[faults];
        // The first few in full, with what the run said; the rest by what
        // was wrong, counted below.
        if (wrong <= 5)
            ADD_FAILURE() << r.name() << ": the state " << state.what << "\nwas left wrong: " << faults
                          << "\nThe run said:\n"
                          << again.con.shown;
        else if (wrong <= 40)
            ADD_FAILURE() << r.name() << ": the state " << state.what << "\nwas left wrong: " << faults;
    }
    std::string summary;
    for (const auto& [faults, n] : bykind) summary += "  " + std::to_string(n) + " x " + faults + "\n";
    // The changes of the recorded run, which the states name by number.
    std::string changes;
    for (std::size_t i = 0; i < record.ops.size(); ++i)
        changes += "  #" + std::to_string(i) + " " + record.ops[i].said() + "\n";
    EXPECT_EQ(wrong, 0u) << r.name() << ": " << wrong << " of " << states.size() << " states left wrong:\n"
                         << summary << "The recorded run's changes:\n"
                         << changes;
    RecordProperty("states", static_cast<int>(states.size()));
}

INSTANTIATE_TEST_SUITE_P(States, PowerCut, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<row>& p) { return p.param.name(); });

}  // namespace
}  // namespace qp::test
