// What the run after a kill between a file placed and its record marked
// says and does: it marks the record, writes nothing for it, and says so in
// the message's own lines; the closing line counts only the files it wrote
// itself.  A dry run says what it would mark and leaves everything as it
// is.  The mark is durable before the journal forgets the file, and goes
// only into the message as the board has it then.  A journal that is not a
// regular file is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "hudson/messagebase.h"
#include "ownfiles/journalfile.h"
#include "exporter/exportjournal.h"
#include "exporter/qpst.h"
#include "fixture/hudson.h"
#include "platform/os.h"
#include "tests/support/board.h"
#include "tests/support/packer.h"
#include "tests/support/fakes.h"
#include "tests/support/inprocess.h"
#include "tests/support/killdisk.h"
#include "tests/support/readerview.h"
#include "tests/support/watchdisk.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

// Everything a run could change: the base, the journal, and every outbox.
std::string everything(const board& b, const std::vector<std::string>& dirs) {
    std::string all = b.snapshot();
    for (const std::string& d : dirs)
        for (const std::string& name : listing(d)) all += d + "/" + name + ":" + readfile(d + "/" + name) + "\n";
    return all;
}

std::size_t placedin(const std::vector<std::string>& dirs) {
    std::size_t n = 0;
    for (const std::string& d : dirs)
        for (const std::string& name : listing(d)) n += name.ends_with(".msg");
    return n;
}

// `count` messages from Sysop: netmail, or posts of board 2.
base messages(bool echo, int count) {
    base bs;
    for (int i = 0; i < count; ++i) {
        hdr h = echo ? hdr().board(2).attr(0x60).to("All") : hdr().to("Desk @2:250/1");
        bs.add(h.from("Sysop").subject("msg " + std::to_string(i)), board::text("msg", static_cast<std::size_t>(i)));
    }
    return bs;
}

std::size_t hiddenin(const std::vector<std::string>& dirs) {
    std::size_t n = 0;
    for (const std::string& d : dirs)
        for (const std::string& name : listing(d)) n += name.starts_with(".qpst-");
    return n;
}

bool unmarked(const board& b, bool echo, std::size_t rec) {
    const boardfiles f = b.files();
    return echo ? (f.hdrs[rec].msgattr & attrunsentechomail) != 0 : !isdeleted(f.hdrs[rec]);
}

// Where the first kill that leaves it so finds a run: a file placed and its
// record unmarked, or the journal naming a file that has not been placed.
// Or, lastbeforeplacing: every file but the last placed and marked, the
// journal naming the last one, not yet placed.
enum class cut { afterplacing, beforeplacing, lastbeforeplacing };

// A board with the base bs and, for echomail, board 2's area in tide/, as
// the first kill that leaves it at `where` leaves it, with record `rec`
// unmarked; null where no kill did.  first, where given, is done to the
// board before the run (the board deleting a message).
std::unique_ptr<board> cutoffat(cut where, bool echo, const base& bs, std::size_t rec = 0,
                                const std::function<void(const board&)>& first = {}) {
    for (long at = 0; at < 1000; ++at) {
        auto b = std::make_unique<board>();
        const std::string area = b->dir / "tide";
        fs::create_directory(area);
        b->putboard(bs);
        if (first) first(*b);
        if (echo) writefile(b->dir / "qpst.areas", "origin Tidewell BBS\n2 " + area + "\n");
        killdisk disk(os::hostsystem().disk, at);
        inprocess run;
        run.run(qpst, b->dir.path(), {"3:4600/17"}, disk);
        if (!disk.killed()) return nullptr;
        const std::vector<std::string> dirs{b->net, area};
        if (!unmarked(*b, echo, rec)) continue;
        if (where == cut::afterplacing && placedin(dirs) == 1) return b;
        const std::size_t before = where == cut::lastbeforeplacing ? bs.recs.size() - 1 : 0;
        if (where != cut::afterplacing && placedin(dirs) == before && hiddenin(dirs) == 1 &&
            exists(b->mail + "/qpst.jnl")) {
            // A whole line, not one the kill cut short.
            const std::string journal = readfile(b->mail + "/qpst.jnl");
            std::size_t lines = 0;
            for (std::size_t pos = 0; (pos = journal.find("\nm ", pos)) != std::string::npos; ++pos) ++lines;
            if (lines == before + 1 && journal.ends_with("\n")) return b;
        }
    }
    return nullptr;
}

std::unique_ptr<board> cutoffafterplacing(bool echo, const base& bs, std::size_t rec = 0) {
    return cutoffat(cut::afterplacing, echo, bs, rec);
}

TEST(ExportJournal, RunAfterTheKillMarksWhatWasPlaced) {
    struct journalcase {
        const char* what;
        bool echo;
        std::string recovered, wouldbe;  // its lines after the "Found" line, real and dry
        std::string closing;
    };
    const journalcase cases[] = {
        {"netmail", false, "Written as 2.msg by a run that was cut off: marked as exported now\n",
         "Written as 2.msg by a run that was cut off: it would be marked as exported\n",
         "\nExported 2 messages: 3.msg to 4.msg\n"},
        {"echomail", true, "Written as <area>/2.msg by a run that was cut off: marked as sent now\n",
         "Written as <area>/2.msg by a run that was cut off: it would be marked as sent\n",
         "\nNo new netmail; exported 2 echomail messages\n"},
    };
    for (const journalcase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<board> cutoff = cutoffafterplacing(c.echo, messages(c.echo, 3));
        ASSERT_TRUE(cutoff) << "no kill left a file placed and its record unmarked";
        const board& b = *cutoff;
        const std::string area = b.dir / "tide";
        const std::vector<std::string> dirs{b.net, area};
        auto withpath = [&](std::string text) {
            const std::string placeholder = "<area>/2.msg";
            if (const auto cut = text.find(placeholder); cut != std::string::npos)
                text.replace(cut, placeholder.size(), os::joinpath(area, "2.msg"));
            return text;
        };

        // A line the kill cut short at the end: the dry run leaves it as it
        // is, and the run after it reads the lines before it.
        const std::string journal = b.mail + "/qpst.jnl";
        writefile(journal, readfile(journal) + "m n 187 2");
        const std::string before = everything(b, dirs) + readfile(journal);
        inprocess dry;
        ASSERT_EQ(dry.run(qpst, b.dir.path(), {"-n", "3:4600/17"}), exitok) << dry.con.shown;
        EXPECT_NE(dry.con.shown.find(" from Sysop\n" + withpath(c.wouldbe)), std::string::npos) << dry.con.shown;
        EXPECT_EQ(everything(b, dirs) + readfile(journal), before) << "the dry run wrote";

        inprocess again;
        ASSERT_EQ(again.run(qpst, b.dir.path(), {"3:4600/17"}), exitok) << again.con.shown;
        EXPECT_NE(again.con.shown.find(" from Sysop\n" + withpath(c.recovered)), std::string::npos) << again.con.shown;
        EXPECT_TRUE(again.con.shown.ends_with(c.closing)) << again.con.shown;
        EXPECT_EQ(placedin(dirs), 3u);
        EXPECT_FALSE(exists(b.mail + "/qpst.jnl"));
    }
}

// The run after the kill, with nothing else to do: the mark it writes is
// synced before the journal's line goes, or a crash could lose both and
// the message would go out twice.  A mark that cannot be written leaves the
// line for the run after it.  Where the board deletes the message before
// the mark, the mark is not written at all: the deleted record stays as the
// board left it, counted once.
TEST(ExportJournal, MarkOfAPlacedFileDurableAndOnlyIntoTheMessageAsItIs) {
    // The board at its first lock: deletes the message, then lets the run
    // have the lock.
    struct boarddeletes final : relaydisk {
        boarddeletes(os::Disk& real, const board& b) : relaydisk(real), b_(b) {}
        std::unique_ptr<os::Stream> openupdate(const std::string& p, os::failure& why) override {
            auto s = real_.openupdate(p, why);
            if (!s || !p.ends_with("msginfo.bbs")) return s;
            return std::make_unique<infostream>(std::move(s), *this);
        }
        bool deleted = false;

      private:
        struct infostream final : relaystream {
            infostream(std::unique_ptr<os::Stream> real, boarddeletes& d) : relaystream(std::move(real)), d_(d) {}
            Lock lockbytes(std::int64_t o, std::int64_t n) override {
                if (d_.deleted) return relaystream::lockbytes(o, n);
                d_.deleted = true;
                std::string h = d_.b_.hdrfile();
                h[msgattroffset] = static_cast<char>(h[msgattroffset] | attrdeleted);
                writefile(d_.b_.hdrpath(), h);
                deleteonboard(d_.b_.mail, 0);
                return Lock::busy;
            }
            using os::Stream::write;
            boarddeletes& d_;
        };
        const board& b_;
    };
    enum class then { marked, deletedonboard, markfails };
    for (const bool echo : {false, true}) {
        for (const then c : {then::marked, then::deletedonboard, then::markfails}) {
            SCOPED_TRACE(std::string(echo ? "echomail" : "netmail") + (c == then::deletedonboard
                                                                           ? ", deleted on the board"
                                                                       : c == then::markfails ? ", mark fails"
                                                                                              : ""));
            const std::unique_ptr<board> cutoff = cutoffafterplacing(echo, messages(echo, 1));
            ASSERT_TRUE(cutoff) << "no kill left a file placed and its record unmarked";
            const board& b = *cutoff;
            const std::uint8_t before = b.files().hdrs[0].msgattr;
            const int marked = echo ? before & ~attrunsentechomail : exported;
            const std::string placed = echo ? os::joinpath(b.dir / "tide", "2.msg") : "2.msg";
            const std::string recovered = "Written as " + placed + " by a run that was cut off: marked as " +
                                          (echo ? "sent" : "exported") + " now\n";
            watchdisk watch(os::hostsystem().disk);
            std::vector<std::string> calls;  // the header file's writes and syncs, the journal's removal
            watch.watch = [&](diskcall call, const std::string& path, bool after) {
                if (after) return;
                if (path.ends_with("msghdr.bbs") && (call == diskcall::write || call == diskcall::sync))
                    calls.push_back(call == diskcall::write ? "write" : "sync");
                if (path.ends_with("qpst.jnl") && call == diskcall::remove) calls.push_back("journal gone");
            };
            boarddeletes deleting(watch, b);
            failingdisk failing(watch);
            failing.failing = failcall::write;
            failing.only = b.hdrpath();
            failing.updatescount = true;
            os::Disk& disk = c == then::deletedonboard ? static_cast<os::Disk&>(deleting)
                             : c == then::markfails    ? static_cast<os::Disk&>(failing)
                                                       : watch;
            inprocess again;
            EXPECT_EQ(again.run(qpst, b.dir.path(), {"3:4600/17"}, disk), c == then::markfails ? exitfailed : exitok)
                << again.con.shown;
            const boardfiles f = b.files();
            EXPECT_EQ(readerfaults(f), "");
            std::string order;
            for (const std::string& call : calls) order += call + "; ";
            switch (c) {
            case then::deletedonboard:
                EXPECT_FALSE(exists(b.mail + "/qpst.jnl"));
                EXPECT_EQ(f.hdrs[0].msgattr, before | attrdeleted);
                EXPECT_EQ(std::count(calls.begin(), calls.end(), "write"), 0) << order;
                break;
            case then::marked: {
                EXPECT_FALSE(exists(b.mail + "/qpst.jnl"));
                EXPECT_EQ(f.hdrs[0].msgattr, marked);
                // The last write of the header file, then its sync, then
                // the journal's line goes.
                const auto lastwrite = std::find(calls.rbegin(), calls.rend(), "write").base();
                const auto sync = std::find(lastwrite, calls.end(), "sync");
                EXPECT_NE(lastwrite, calls.begin()) << order;
                EXPECT_LT(sync, std::find(lastwrite, calls.end(), "journal gone")) << order;
                break;
            }
            case then::markfails: {
                EXPECT_TRUE(failing.tripped()) << "no write of msghdr.bbs";
                EXPECT_EQ(f.hdrs[0].msgattr, before);
                inprocess last;
                EXPECT_EQ(last.run(qpst, b.dir.path(), {"3:4600/17"}), exitok) << last.con.shown;
                EXPECT_NE(last.con.shown.find(recovered), std::string::npos) << last.con.shown;
                EXPECT_EQ(b.files().hdrs[0].msgattr, marked);
                EXPECT_FALSE(exists(b.mail + "/qpst.jnl"));
                break;
            }
            }
            EXPECT_EQ(placedin({b.net, b.dir / "tide"}), 1u) << "sent twice";
        }
    }
}

// An area given up in a run leaves the journal's lines of its posts as
// they are: a post that a run cut off had placed, and that the run after it
// did not reach because an earlier post of the area failed, is marked by a
// later run and never sent twice.
TEST(ExportJournal, AreaGivenUpKeepsTheLinesOfItsPosts) {
    // The first post is not waiting yet when the kill comes; the second is
    // placed and left unmarked.
    base bs;
    bs.add(hdr().board(2).attr(attrlocal).to("All").from("Sysop").subject("later"), "Written later.\r");
    bs.add(hdr().board(2).attr(0x60).to("All").from("Sysop").subject("placed"), "Placed by the run cut off.\r");
    const std::unique_ptr<board> cutoff = cutoffafterplacing(true, bs, 1);
    ASSERT_TRUE(cutoff) << "no kill left a file placed and its record unmarked";
    const board& b = *cutoff;
    const std::string area = b.dir / "tide";
    // The board's user sends the first post meanwhile; its file cannot be
    // made, and the area is given up before the second.
    std::string h = b.hdrfile();
    h[msgattroffset] = static_cast<char>(h[msgattroffset] | attrunsentechomail);
    writefile(b.hdrpath(), h);
    failingdisk failing(os::hostsystem().disk);
    failing.failing = failcall::create;
    failing.only = area;
    inprocess again;
    EXPECT_EQ(again.run(qpst, b.dir.path(), {"3:4600/17"}, failing), exitfailed) << again.con.shown;
    ASSERT_TRUE(failing.tripped()) << again.con.shown;
    EXPECT_EQ(again.con.shown.find("from Sysop\nWritten as"), std::string::npos) << again.con.shown;

    inprocess last;
    EXPECT_EQ(last.run(qpst, b.dir.path(), {"3:4600/17"}), exitok) << last.con.shown;
    const std::string recovered =
        "Written as " + os::joinpath(area, "2.msg") + " by a run that was cut off: marked as sent now\n";
    EXPECT_NE(last.con.shown.find(recovered), std::string::npos) << last.con.shown;
    EXPECT_EQ(listing(area), (std::vector<std::string>{"2.msg", "3.msg"}));
    EXPECT_EQ(b.files().hdrs[1].msgattr & attrunsentechomail, 0);
}

// A directory whose entries cannot be looked at, as for a user without
// the right to search it.
struct unlisteddisk final : relaydisk {
    unlisteddisk(os::Disk& real, std::string dir) : relaydisk(real), dir_(std::move(dir)) {}
    Kind kind(const std::string& p) override { return inside(p) ? Kind::unknown : real_.kind(p); }
    bool search(const std::string& d, std::string_view pat, std::vector<std::string>& found,
                os::failure& why) override {
        if (!d.starts_with(dir_)) return real_.search(d, pat, found, why);
        why = os::failureof(os::fault::refused);
        return false;
    }
    std::vector<std::string> names(const std::string& d, std::string_view pre) override {
        return d.starts_with(dir_) ? std::vector<std::string>{} : real_.names(d, pre);
    }

  private:
    bool inside(const std::string& p) const { return p.starts_with(dir_) && p.size() > dir_.size() + 1; }
    std::string dir_;
};

// A run killed before or after its rename, then the directory it placed
// into away for one run (moved, another made in its place, or one that
// cannot be listed): that run cannot tell whether the message went out, so
// it marks nothing, writes nothing, keeps the journal as it is, and fails
// with what to do.  Once the directory is back the message goes out, or is
// marked, once.
enum class away { moved, madeanew, unlisted };
struct awaycase {
    bool echo;
    cut where;
    away how;
    std::string name() const {
        return std::string(echo ? "echomail" : "netmail") +
               (where == cut::beforeplacing ? "_beforetherename" : "_aftertherename") +
               (how == away::moved      ? "_moved"
                : how == away::madeanew ? "_madeanew"
                                        : "_notlisted");
    }
};
void PrintTo(const awaycase& c, std::ostream* os) { *os << c.name(); }
std::vector<awaycase> awaycases() {
    std::vector<awaycase> all;
    for (const bool echo : {false, true})
        for (const cut where : {cut::beforeplacing, cut::afterplacing})
            for (const away how : {away::moved, away::madeanew, away::unlisted}) all.push_back({echo, where, how});
    return all;
}
// Each case its own test, so that they run side by side.
class ExportJournalAway : public ::testing::TestWithParam<awaycase> {};

TEST_P(ExportJournalAway, DirectoryAwayProvesNothing) {
    const bool echo = GetParam().echo;
    const cut where = GetParam().where;
    const away how = GetParam().how;
    const std::unique_ptr<board> cutoff = cutoffat(where, echo, messages(echo, 1));
    ASSERT_TRUE(cutoff) << "no kill left the run there";
    const board& b = *cutoff;
    const std::string dir = echo ? std::string(b.dir / "tide") : b.net;
    const std::string aside = b.dir / "aside";
    const std::string journal = readfile(b.mail + "/qpst.jnl");
    const std::string base = b.snapshot();
    if (how != away::unlisted) fs::rename(dir, aside);
    if (how == away::madeanew) fs::create_directory(dir);

    unlisteddisk unlisted(os::hostsystem().disk, dir);
    inprocess held;
    EXPECT_EQ(held.run(qpst, b.dir.path(), {"3:4600/17"}, unlisted), exitfailed) << held.con.shown;
    EXPECT_NE(held.con.shown.find("whether they went out cannot be told:\n"), std::string::npos) << held.con.shown;
    const char* why = how == away::moved      ? " is missing\n"
                      : how == away::madeanew ? " is another directory"
                                              : " cannot be listed: ";
    EXPECT_NE(held.con.shown.find(why), std::string::npos) << held.con.shown;
    EXPECT_NE(held.con.shown.find("then run qpst again"), std::string::npos) << held.con.shown;
    EXPECT_EQ(readfile(b.mail + "/qpst.jnl"), journal);
    EXPECT_EQ(b.snapshot(), base) << "marked";
    if (how == away::madeanew) {
        EXPECT_EQ(listing(dir).size(), 0u);
    }

    if (how == away::madeanew) fs::remove(dir);
    if (how != away::unlisted) fs::rename(aside, dir);
    inprocess back;
    EXPECT_EQ(back.run(qpst, b.dir.path(), {"3:4600/17"}), exitok) << back.con.shown;
    EXPECT_EQ(placedin({dir}), 1u) << "lost or sent twice";
    EXPECT_EQ(hiddenin({dir}), 0u);
    EXPECT_FALSE(unmarked(b, echo, 0));
    EXPECT_FALSE(exists(b.mail + "/qpst.jnl"));
    EXPECT_EQ(readerfaults(b.files()), "");
}

INSTANTIATE_TEST_SUITE_P(Directories, ExportJournalAway, ::testing::ValuesIn(awaycases()),
                         [](const ::testing::TestParamInfo<awaycase>& p) { return p.param.name(); });

// The journal as an earlier version wrote it, from this version's journal
// of one line for rec: "p KIND RECORD CHECK TEMP NAME".
std::string formerjournal(const std::string& journal, const msghdrs& rec) {
    const std::size_t at = journal.find("\nm ");
    if (at == std::string::npos) return journal;
    std::string rest = journal.substr(at + 1, journal.find('\n', at + 1) - at - 1);
    rest = rest.substr(0, rest.rfind(' '));
    std::istringstream fields(rest);
    std::string tag, kind, record, skip;
    fields >> tag >> kind >> record >> skip >> skip >> skip >> skip >> skip;
    std::string paths;
    std::getline(fields, paths);
    const std::string line = "p " + kind + " " + record + " " + std::to_string(formercheck(rec)) + paths;
    return "qpst journal\n" + line + " " + std::to_string(journalcheck(line)) + "\n";
}

// The board's packer between the kill and the next run: the message a run
// cut off placed has moved forward (a deleted message in front of it went),
// and has been renumbered or kept its number (or the board counted a read
// of it first).  The next run finds it where it is now and marks it; it is
// not written again, and no other message is marked in its place.
enum class packed { numberskept, renumbered, read };
struct packcase {
    bool echo;
    packed then;
    std::string name() const {
        return std::string(echo ? "echomail" : "netmail") + (then == packed::renumbered    ? "_renumbered"
                                                             : then == packed::numberskept ? "_numberskept"
                                                                                           : "_readbyauser");
    }
};
void PrintTo(const packcase& c, std::ostream* os) { *os << c.name(); }
std::vector<packcase> packcases() {
    std::vector<packcase> all;
    for (const bool echo : {false, true})
        for (const packed then : {packed::numberskept, packed::renumbered, packed::read}) all.push_back({echo, then});
    return all;
}
class ExportJournalPacked : public ::testing::TestWithParam<packcase> {};

TEST_P(ExportJournalPacked, FoundWhereThePackerMovedIt) {
    const bool echo = GetParam().echo;
    const packed c = GetParam().then;
    const bool renumber = c == packed::renumbered;
    // Record 0 the board deletes before the run; record 1 is placed
    // and left unmarked; record 2 waits.
    base bs = messages(echo, 3);
    const std::unique_ptr<board> cutoff =
        cutoffat(cut::afterplacing, echo, bs, 1, [](const board& b) { deleteonboard(b.mail, 0); });
    ASSERT_TRUE(cutoff) << "no kill left a file placed and its record unmarked";
    const board& b = *cutoff;
    const std::string dir = echo ? std::string(b.dir / "tide") : b.net;
    // The other message of the batch, written and not placed, waits under
    // its hidden name: the next run sweeps it and writes it anew.
    ASSERT_EQ(placedin({dir}), 1u);
    ASSERT_EQ(listing(dir).back(), "2.msg");
    if (c == packed::read) {
        // The board counts a read of the message, where it stands.
        std::string h = b.hdrfile();
        h[sizeof(msghdrs) + 6] = 1;
        writefile(b.hdrpath(), h);
        packboard(b.mail, packing::numberskept);
    } else {
        packboard(b.mail, renumber ? packing::renumbered : packing::numberskept);
    }
    ASSERT_EQ(b.files().hdrs.size(), 2u);
    ASSERT_EQ(b.files().hdrs[0].msgnum.get(), renumber ? 1 : 2);

    inprocess again;
    EXPECT_EQ(again.run(qpst, b.dir.path(), {"3:4600/17"}), exitok) << again.con.shown;
    EXPECT_NE(again.con.shown.find("by a run that was cut off: marked as"), std::string::npos) << again.con.shown;
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"2.msg", "3.msg"}));
    EXPECT_NE(readfile(dir + "/2.msg").find("msg 1"), std::string::npos);
    EXPECT_NE(readfile(dir + "/3.msg").find("msg 2"), std::string::npos) << "another message marked instead";
    EXPECT_FALSE(unmarked(b, echo, 0));
    EXPECT_FALSE(unmarked(b, echo, 1));
    EXPECT_FALSE(exists(b.mail + "/qpst.jnl"));
    EXPECT_EQ(readerfaults(b.files()), "");
}

INSTANTIATE_TEST_SUITE_P(Packs, ExportJournalPacked, ::testing::ValuesIn(packcases()),
                         [](const ::testing::TestParamInfo<packcase>& p) { return p.param.name(); });

// A line as an earlier version wrote it (its place and a check of its
// header) is still believed of the record at its place.
TEST(ExportJournal, LineOfAnEarlierVersionBelieved) {
    for (const bool echo : {false, true}) {
        SCOPED_TRACE(std::string(echo ? "echomail" : "netmail") + ", a line of an earlier version");
        const std::unique_ptr<board> cutoff = cutoffafterplacing(echo, messages(echo, 1));
        ASSERT_TRUE(cutoff);
        const board& b = *cutoff;
        writefile(b.mail + "/qpst.jnl", formerjournal(readfile(b.mail + "/qpst.jnl"), b.files().hdrs[0]));
        inprocess again;
        EXPECT_EQ(again.run(qpst, b.dir.path(), {"3:4600/17"}), exitok) << again.con.shown;
        EXPECT_NE(again.con.shown.find("by a run that was cut off: marked as"), std::string::npos) << again.con.shown;
        EXPECT_EQ(placedin({b.net, b.dir / "tide"}), 1u);
        EXPECT_FALSE(exists(b.mail + "/qpst.jnl"));
    }
    // An earlier version's line names its record by its place alone: after
    // a pack moved another message there, that one is not taken for it.
    for (const bool echo : {false, true}) {
        SCOPED_TRACE(std::string(echo ? "echomail" : "netmail") + ", a line of an earlier version, then a pack");
        const std::unique_ptr<board> cutoff =
            cutoffat(cut::afterplacing, echo, messages(echo, 3), 1, [](const board& b) { deleteonboard(b.mail, 0); });
        ASSERT_TRUE(cutoff);
        const board& b = *cutoff;
        const std::string dir = echo ? std::string(b.dir / "tide") : b.net;
        writefile(b.mail + "/qpst.jnl", formerjournal(readfile(b.mail + "/qpst.jnl"), b.files().hdrs[1]));
        packboard(b.mail, packing::renumbered);
        inprocess again;
        EXPECT_EQ(again.run(qpst, b.dir.path(), {"3:4600/17"}), exitok) << again.con.shown;
        bool sent = false;
        for (const std::string& name : listing(dir))
            sent |= readfile(dir + "/" + name).find("msg 2") != std::string::npos;
        EXPECT_TRUE(sent) << "another message marked in its place: " << again.con.shown;
        EXPECT_FALSE(unmarked(b, echo, 1));
    }
}

// A double post (the same board, date, time, names, subject and text), one
// copy placed by a run cut off, then the packer: the next run cannot tell
// which copy went out, so it marks neither and sends neither, and says so
// with -v and in the log.  Once the board has deleted one copy and packed,
// the other is found and marked: one copy went out, once.
TEST(ExportJournal, TwoAlikeAfterAPackAreHeld) {
    for (const bool echo : {false, true}) {
        SCOPED_TRACE(echo ? "echomail" : "netmail");
        base bs;
        const hdr h = echo ? hdr().board(2).attr(0x60).to("All") : hdr().to("Desk @2:250/1");
        bs.add(hdr(h).from("Sysop").subject("gone"), "Deleted before the run.\r");
        bs.add(hdr(h).from("Sysop").subject("twice"), "Posted twice.\r");
        bs.add(hdr(h).from("Sysop").subject("twice"), "Posted twice.\r");
        const std::unique_ptr<board> cutoff =
            cutoffat(cut::afterplacing, echo, bs, 1, [](const board& b) { deleteonboard(b.mail, 0); });
        ASSERT_TRUE(cutoff) << "no kill left a file placed and its record unmarked";
        const board& b = *cutoff;
        const std::string dir = echo ? std::string(b.dir / "tide") : b.net;
        ASSERT_TRUE(unmarked(b, echo, 2));
        packboard(b.mail, packing::renumbered);
        const std::string log = b.dir / "qpst.log";

        inprocess held;
        EXPECT_EQ(held.run(qpst, b.dir.path(), {"-v", "--log", log, "3:4600/17"}), exitok) << held.con.shown;
        EXPECT_NE(held.con.shown.find("Not sent: it cannot be told from another message alike"), std::string::npos)
            << held.con.shown;
        EXPECT_NE(readfile(log).find("it cannot be told from another alike"), std::string::npos) << readfile(log);
        EXPECT_EQ(placedin({dir}), 1u) << "sent twice";
        EXPECT_TRUE(unmarked(b, echo, 0));
        EXPECT_TRUE(unmarked(b, echo, 1));
        EXPECT_TRUE(exists(b.mail + "/qpst.jnl"));

        deleteonboard(b.mail, 1);
        packboard(b.mail, packing::renumbered);
        inprocess told;
        ASSERT_EQ(b.files().hdrs.size(), 1u);
        EXPECT_EQ(told.run(qpst, b.dir.path(), {"3:4600/17"}), exitok) << told.con.shown;
        EXPECT_NE(told.con.shown.find("by a run that was cut off: marked as"), std::string::npos) << told.con.shown;
        EXPECT_EQ(placedin({dir}), 1u) << "sent twice";
        EXPECT_FALSE(unmarked(b, echo, 0));
        EXPECT_FALSE(exists(b.mail + "/qpst.jnl"));
    }
    // Alike in every header field, not in their text: told apart by it.
    for (const bool echo : {false, true}) {
        SCOPED_TRACE(std::string(echo ? "echomail" : "netmail") + ", the texts differ");
        base bs;
        const hdr h = echo ? hdr().board(2).attr(0x60).to("All") : hdr().to("Desk @2:250/1");
        bs.add(hdr(h).from("Sysop").subject("gone"), "Deleted before the run.\r");
        bs.add(hdr(h).from("Sysop").subject("same"), "The first.\r");
        bs.add(hdr(h).from("Sysop").subject("same"), "The second.\r");
        const std::unique_ptr<board> cutoff =
            cutoffat(cut::afterplacing, echo, bs, 1, [](const board& b) { deleteonboard(b.mail, 0); });
        ASSERT_TRUE(cutoff) << "no kill left a file placed and its record unmarked";
        const board& b = *cutoff;
        const std::string dir = echo ? std::string(b.dir / "tide") : b.net;
        packboard(b.mail, packing::renumbered);
        inprocess again;
        EXPECT_EQ(again.run(qpst, b.dir.path(), {"3:4600/17"}), exitok) << again.con.shown;
        ASSERT_EQ(listing(dir), (std::vector<std::string>{"2.msg", "3.msg"})) << again.con.shown;
        EXPECT_NE(readfile(dir + "/2.msg").find("The first."), std::string::npos);
        EXPECT_NE(readfile(dir + "/3.msg").find("The second."), std::string::npos);
        EXPECT_FALSE(unmarked(b, echo, 0));
        EXPECT_FALSE(unmarked(b, echo, 1));
        EXPECT_FALSE(exists(b.mail + "/qpst.jnl"));
    }
}

// Until the marks are durable every file placed stays named: a power cut
// that loses the marks of a run killed before its last file's rename
// leaves the journal naming the others, which are marked then and not sent
// again.
TEST(ExportJournal, EveryFileNamedUntilTheMarksAreDurable) {
    for (const bool echo : {false, true}) {
        SCOPED_TRACE(echo ? "echomail" : "netmail");
        const base bs = messages(echo, 3);
        const std::unique_ptr<board> cutoff = cutoffat(cut::lastbeforeplacing, echo, bs, 2);
        ASSERT_TRUE(cutoff) << "no kill left the run there";
        const board& b = *cutoff;
        const std::string dir = echo ? std::string(b.dir / "tide") : b.net;
        b.putboard(bs);  // the marks, never synced, lost
        inprocess again;
        EXPECT_EQ(again.run(qpst, b.dir.path(), {"3:4600/17"}), exitok) << again.con.shown;
        EXPECT_NE(again.con.shown.find("by a run that was cut off: marked as"), std::string::npos) << again.con.shown;
        EXPECT_EQ(listing(dir), (std::vector<std::string>{"2.msg", "3.msg", "4.msg"})) << again.con.shown;
        for (std::size_t rec = 0; rec < 3; ++rec) EXPECT_FALSE(unmarked(b, echo, rec)) << rec;
    }
}

// A journal is believed only where it reads whole: a line whose seal does
// not match it names nothing (here it would name another message, which
// would then never go out), and a journal that cannot be read fails the run
// before anything is marked, written or swept, and is left as it is.
TEST(ExportJournal, BelievedOnlyWhereItReadsWhole) {
    for (const bool echo : {false, true}) {
        SCOPED_TRACE(std::string(echo ? "echomail" : "netmail") + ", a seal that does not match");
        const std::unique_ptr<board> cutoff = cutoffafterplacing(echo, messages(echo, 2));
        ASSERT_TRUE(cutoff) << "no kill left a file placed and its record unmarked";
        const board& b = *cutoff;
        const std::string dir = echo ? std::string(b.dir / "tide") : b.net;
        // The line's checks made those of the second message, its seal kept.
        const std::string journal = readfile(b.mail + "/qpst.jnl");
        const std::size_t at = journal.find("\nm ");
        ASSERT_NE(at, std::string::npos) << journal;
        std::vector<std::string> fields;
        std::istringstream words(journal.substr(at + 1));
        for (std::string w; fields.size() < 6 && words >> w;) fields.push_back(w);
        ASSERT_EQ(fields.size(), 6u);
        const boardfiles f = b.files();
        std::string forged = "qpst journal\n" + fields[0] + " " + fields[1] + " " + fields[2] + " " + fields[3] + " " +
                             std::to_string(headercheck(f.hdrs[1])) + " " +
                             std::to_string(textcheck(f.text(f.hdrs[1])));
        std::size_t skip = at + 1;
        for (int n = 0; n < 6; ++n) skip = journal.find(' ', skip) + 1;
        forged += " " + journal.substr(skip);
        writefile(b.mail + "/qpst.jnl", forged);
        inprocess again;
        EXPECT_EQ(again.run(qpst, b.dir.path(), {"3:4600/17"}), exitok) << again.con.shown;
        bool sent = false;
        for (const std::string& name : listing(dir))
            sent |= readfile(dir + "/" + name).find("msg 1") != std::string::npos;
        EXPECT_TRUE(sent) << "marked and never sent: " << again.con.shown;
    }
    for (const bool echo : {false, true}) {
        SCOPED_TRACE(std::string(echo ? "echomail" : "netmail") + ", a read that fails");
        const std::unique_ptr<board> cutoff = cutoffafterplacing(echo, messages(echo, 1));
        ASSERT_TRUE(cutoff) << "no kill left a file placed and its record unmarked";
        const board& b = *cutoff;
        const std::string dir = echo ? std::string(b.dir / "tide") : b.net;
        const std::string journal = readfile(b.mail + "/qpst.jnl");
        const std::string before = everything(b, {dir});
        failingdisk failing(os::hostsystem().disk);
        failing.failing = failcall::read;
        failing.only = b.mail + "/qpst.jnl";
        inprocess again;
        EXPECT_EQ(again.run(qpst, b.dir.path(), {"3:4600/17"}, failing), exitfailed) << again.con.shown;
        EXPECT_TRUE(failing.tripped());
        EXPECT_NE(again.con.shown.find("Could not open " + b.mail + "/qpst.jnl: Input/output error"), std::string::npos)
            << again.con.shown;
        EXPECT_EQ(readfile(b.mail + "/qpst.jnl"), journal);
        EXPECT_EQ(everything(b, {dir}), before);
    }
}

#ifndef _WIN32
// A journal that is a FIFO is not ours: the run neither waits on it nor
// writes anything, and says what it found.
TEST(ExportJournal, JournalThatIsNoFileIsRefused) {
    board b;
    b.put(2);
    const std::string journal = b.mail + "/qpst.jnl";
    ASSERT_EQ(::mkfifo(journal.c_str(), 0666), 0);
    ran r = b.qpst();
    EXPECT_EQ(r.status, exitfailed);
    EXPECT_NE(r.out.find("Could not open " + journal + ": it is a FIFO, not a regular file\n"), std::string::npos)
        << r.out;
    EXPECT_TRUE(b.marked().empty());
    EXPECT_EQ(listing(b.net).size(), 0u);
}
#endif

}  // namespace
}  // namespace qp::test
