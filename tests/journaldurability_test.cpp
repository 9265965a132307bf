// The import journal as the disk keeps it: what it names is durable, its
// name included, before the first byte of the text it speaks for is written;
// and it goes on naming a file left from an earlier run for as long as a
// run could not look at every directory that file may be in.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frame/exitstatus.h"
#include "importer/importjournal.h"
#include "importer/qpstin.h"
#include "fixture/hudson.h"
#include "fixture/storedmsg.h"
#include "tests/support/board.h"
#include "tests/support/fakes.h"
#include "tests/support/inprocess.h"
#include "tests/support/watchdisk.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> args = {"3:4600/17"};

// A directory as the disk's calls name it, without the separator at its end.
std::string bare(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

// One call the run made, on the path it named.
struct call {
    diskcall kind;
    std::string path;
};

// The journal's name and what it names are durable before the first write
// to msgtxt.bbs: a new journal's directory entry synced after it is made,
// and the journal's last write before the text synced.
TEST(JournalDurability, DurableBeforeTheText) {
    struct startcase {
        const char* what;
        bool left;  // a journal left by an earlier run is there
    };
    const startcase cases[] = {{"no journal yet", false}, {"a journal left by an earlier run", true}};
    for (const startcase& c : cases) {
        SCOPED_TRACE(c.what);
        board bd;
        base().writeboard(bd.mail);
        bd.putreplies(2);
        const std::string journal = bd.mail + "/" + journalname;
        if (c.left) {
            // An earlier run's journal, ended before it was finished, naming
            // a file that has gone since.
            importjournal earlier(os::hostsystem().disk);
            os::failure why;
            ASSERT_TRUE(earlier.open(bd.mail + "/", true, why)) << why.text;
            ASSERT_TRUE(earlier.begin({{bd.netpath("9.msg"), 0}}, why)) << why.text;
            ASSERT_TRUE(exists(journal));
        }
        watchdisk disk(os::hostsystem().disk);
        std::vector<call> calls;
        disk.watch = [&](diskcall k, const std::string& path, bool after) {
            if (!after) calls.push_back({k, path});
        };
        inprocess p;
        ASSERT_EQ(p.run(qpstin, bd.dir.path(), args, disk), exitok) << p.con.shown;
        ASSERT_EQ(bd.received().size(), 2u) << p.con.shown;

        auto first = [&](diskcall k, const std::string& path, std::size_t from = 0) {
            for (std::size_t i = from; i < calls.size(); ++i)
                if (calls[i].kind == k && calls[i].path == path) return i;
            return calls.size();
        };
        const std::size_t text = first(diskcall::write, bd.txtpath());
        ASSERT_LT(text, calls.size()) << "msgtxt.bbs was not written";
        const std::size_t opened = first(diskcall::open, journal);
        ASSERT_LT(opened, text) << "the journal was not opened before the text";
        std::size_t lastwrite = calls.size();
        for (std::size_t i = opened; i < text; ++i)
            if (calls[i].kind == diskcall::write && calls[i].path == journal) lastwrite = i;
        ASSERT_LT(lastwrite, text) << "the journal was not written before the text";
        EXPECT_LT(first(diskcall::sync, journal, lastwrite), text) << "the journal was not synced before the text";
        if (!c.left) {
            EXPECT_LT(first(diskcall::syncdir, bare(bd.mail), opened), text)
                << "the new journal's name was not made durable before the text";
        }
    }
}

// A file that a run took in and could not mark stays named in the journal.
// A run that cannot list the directory it is in keeps it named; the run
// after it, which can, finds the message in the board already and does not
// add it again.
TEST(JournalDurability, KeptWhileADirectoryCannotBeListed) {
    struct dircase {
        const char* what;
        bool echo;     // the file is a post in the echo area, else netmail
        bool missing;  // its directory is not there at all, else it cannot be listed
    };
    const dircase cases[] = {
        {"netmail, the netmail directory unlisted", false, false},
        {"a post, its area unlisted", true, false},
        {"a post, its area missing", true, true},
    };
    for (const dircase& c : cases) {
        SCOPED_TRACE(c.what);
        board bd;
        base().writeboard(bd.mail);
        const std::string area = bd.dir / "tide";
        fs::create_directory(area);
        writefile(bd.dir / "qpst.areas", "origin Tidewell BBS\n2 " + area + "/\n");
        storedfile m;
        if (c.echo) {
            m.to = "All";
            m.attr = 0x0008;
            m.controllines = "\x01MSGID: 2:250/1 5eed0001\r";
            m.body = "The tide is high.\r * Origin: The Far Side (2:250/1)\r";
        }
        const std::string file = (c.echo ? area : bd.net) + "/2.msg";
        writefile(file, m.bytes());
        const std::string journal = bd.mail + "/" + journalname;

        // The message goes in; its file's mark does not.
        failingdisk nomark(os::hostsystem().disk);
        nomark.failing = failcall::write;
        nomark.only = file;
        nomark.updatescount = true;
        inprocess first;
        ASSERT_EQ(first.run(qpstin, bd.dir.path(), args, nomark), exitfailed) << first.con.shown;
        ASSERT_EQ(readboard(bd.mail).hdrs.size(), 1u);
        ASSERT_TRUE(exists(journal)) << first.con.shown;
        const std::string named = readfile(journal);
        ASSERT_NE(named.find(file), std::string::npos) << named;

        const std::string dir = c.echo ? area : bd.net;
        const std::string away = bd.dir / "away";
        struct unlistable final : relaydisk {
            using relaydisk::relaydisk;
            std::string dir;
            bool search(const std::string& d, std::string_view pat, std::vector<std::string>& found,
                        os::failure& why) override {
                if (!dir.empty() && bare(d) == dir) {
                    why = os::failureof(os::fault::refused);
                    return false;
                }
                return real_.search(d, pat, found, why);
            }
        } disk(os::hostsystem().disk);
        if (c.missing)
            fs::rename(dir, away);
        else
            disk.dir = dir;
        inprocess second;
        EXPECT_EQ(second.run(qpstin, bd.dir.path(), args, disk), exitfailed) << second.con.shown;
        EXPECT_NE(second.con.shown.find(c.echo ? "\nCannot read the echomail directory " + area
                                               : "\nCannot read the netmail directory " + bd.net),
                  std::string::npos)
            << second.con.shown;
        ASSERT_TRUE(exists(journal)) << "the journal went while a directory could not be listed";
        EXPECT_EQ(readfile(journal), named);
        if (c.missing) fs::rename(away, dir);

        inprocess third;
        EXPECT_EQ(third.run(qpstin, bd.dir.path(), args), exitok) << third.con.shown;
        EXPECT_NE(third.con.shown.find("Already in the board"), std::string::npos) << third.con.shown;
        EXPECT_EQ(readboard(bd.mail).hdrs.size(), 1u);
        EXPECT_FALSE(exists(journal));
    }
}

// A batch whose marks went in but for one: the journal still names that
// one file, with its record and the check of its message, and the next run finds its message
// in the board already rather than adding it again.
TEST(JournalDurability, ShorterJournalNamesWhatItMust) {
    board bd;
    base().writeboard(bd.mail);
    bd.putreplies(3);
    const std::string journal = bd.mail + "/" + journalname;
    failingdisk nomark(os::hostsystem().disk);
    nomark.failing = failcall::write;
    nomark.only = bd.netpath(board::replyname(1));
    nomark.updatescount = true;
    inprocess first;
    ASSERT_EQ(first.run(qpstin, bd.dir.path(), args, nomark), exitfailed) << first.con.shown;
    ASSERT_EQ(bd.received(), (std::vector<std::size_t>{0, 2}));
    ASSERT_EQ(readboard(bd.mail).hdrs.size(), 3u);
    {
        // Read as the next run reads it, and let go before that run.
        importjournal left(os::hostsystem().disk);
        os::failure why;
        ASSERT_TRUE(left.open(bd.mail + "/", false, why)) << why.text;
        const std::optional<journalentry> named = left.left(bd.netpath(board::replyname(1)));
        ASSERT_TRUE(named) << readfile(journal);
        EXPECT_EQ(named->record, 1u) << readfile(journal);
        EXPECT_TRUE(named->check) << readfile(journal);
        EXPECT_EQ(left.left(bd.netpath(board::replyname(0))), std::nullopt);
    }

    inprocess next;
    EXPECT_EQ(next.run(qpstin, bd.dir.path(), args), exitok) << next.con.shown;
    EXPECT_NE(next.con.shown.find("Already in the board"), std::string::npos) << next.con.shown;
    EXPECT_EQ(readboard(bd.mail).hdrs.size(), 3u);
    EXPECT_EQ(bd.received(), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_FALSE(exists(journal));
}

}  // namespace
}  // namespace qp::test
