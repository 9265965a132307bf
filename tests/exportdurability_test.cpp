// What qpst makes durable, in which order, and what it leaves when a write
// or a read fails or the disk is full: a record is marked only once its
// netmail file is whole on the disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "fixture/hudson.h"
#include "hudson/lpstring.h"
#include "hudson/messagebase.h"
#include "hudson/outgoing.h"
#include "platform/os.h"
#include "exporter/exportmessage.h"
#include "tests/support/board.h"
#include "tests/support/exportrun.h"
#include "tests/support/fakes.h"
#include "tests/support/inprocess.h"
#include "tests/support/runprog.h"
#include "tests/support/tmpfs.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

// The real disk, noting in order what the run does with the files it
// writes: the netmail files, their names and the marks in the header file.
class journaldisk final : public relaydisk {
  public:
    explicit journaldisk(os::Disk& real) : relaydisk(real) {}
    std::vector<std::string> log;
    std::vector<std::string> created;  // names of the files created

    std::unique_ptr<os::Stream> openupdate(const std::string& p, os::failure& why) override {
        return wrap(real_.openupdate(p, why), "base");
    }
    std::unique_ptr<os::Stream> createnew(const std::string& p, os::failure& why) override {
        if (fs::path(p).filename() == "qpst.jnl") {
            log.push_back("journal create");
            return wrap(real_.createnew(p, why), "journal");
        }
        log.push_back("create");
        created.push_back(fs::path(p).filename().string());
        return wrap(real_.createnew(p, why), "netmail");
    }
    std::unique_ptr<os::Stream> createheld(const std::string& p, bool& exists, os::failure& why) override {
        std::string name = fs::path(p).filename().string();
        if (name.starts_with(".qpst.ser")) {  // the serial counter's new content
            log.push_back("counter create");
            return wrap(real_.createheld(p, exists, why), "counter");
        }
        log.push_back("create");
        created.push_back(name);
        return wrap(real_.createheld(p, exists, why), "netmail");
    }
    bool search(const std::string& d, std::string_view pat, std::vector<std::string>& names,
                os::failure& why) override {
        log.push_back("search");
        return real_.search(d, pat, names, why);
    }
    os::Placed placenew(const std::string& f, const std::string& t, os::failure& why) override {
        log.push_back("place " + fs::path(t).filename().string());
        return real_.placenew(f, t, why);
    }
    bool replace(const std::string& f, const std::string& t, os::failure& why) override {
        log.push_back("replace " + fs::path(t).filename().string());
        return real_.replace(f, t, why);
    }
    bool syncdir(const std::string& d, os::failure& why) override {
        log.push_back("syncdir");
        if (fs::path(d).lexically_normal().parent_path().filename() == "net" || fs::path(d).filename() == "net")
            log.push_back("netmail syncdir");
        if (fs::path(d).filename() == "mail" || fs::path(d).lexically_normal().parent_path().filename() == "mail")
            log.push_back("mail syncdir");
        return real_.syncdir(d, why);
    }

  private:
    class stream final : public relaystream {
      public:
        stream(std::unique_ptr<os::Stream> real, std::vector<std::string>& log, std::string what)
            : relaystream(std::move(real)), log_(log), what_(std::move(what)) {}
        bool write(const void* b, std::size_t n) override {
            log_.push_back(what_ + " write");
            return real_->write(b, n);
        }
        bool writeat(std::int64_t o, const void* b, std::size_t n) override {
            log_.push_back(what_ + " write");
            return real_->writeat(o, b, n);
        }
        bool sync() override {
            log_.push_back(what_ + " sync");
            return real_->sync();
        }
        bool close() override {
            log_.push_back(what_ + " close");
            return real_->close();
        }

      private:
        std::vector<std::string>& log_;
        std::string what_;
    };
    std::unique_ptr<os::Stream> wrap(std::unique_ptr<os::Stream> s, const char* what) {
        if (!s) return nullptr;
        return std::make_unique<stream>(std::move(s), log, what);
    }
};

// A record is marked only once its netmail file's data and name are on the
// disk, the journal names the file (whose hidden name is on the disk by
// then) before it gets its name, and the marks are on the disk before the
// run ends.  The messages go as one batch: each file synced, the directory
// once for all the hidden names, the journal once for all the lines, the
// directory once more for all the numbers, then the marks.  The directory
// is searched once however many messages go out.  The MSGID serials are on
// record in the counter before the first file is written.
TEST(ExportDurability, DurableBeforeMarked) {
    board bd;
    base b;
    for (int i = 0; i < 3; ++i) b.add(hdr().to("Mail Desk @2:250/1").from("Bob").subject("s"), "text");
    b.write(bd.mail);
    journaldisk disk(os::hostsystem().disk);
    inprocess p;
    ASSERT_EQ(runqpst(p, bd, disk), 0) << p.con.shown;
    ASSERT_EQ(bd.hdrfile(), markedexported(b.hdrfile(), {0, 1, 2}));

    const std::vector<std::string>& log = disk.log;
    std::string all;
    for (const std::string& e : log) all += e + "; ";
    SCOPED_TRACE(all);
    auto find = [&](const std::string& e, std::size_t from) {
        return static_cast<std::size_t>(std::find(log.begin() + static_cast<std::ptrdiff_t>(from), log.end(), e) -
                                        log.begin());
    };
    auto last = [&](const std::string& e) {
        const auto at = std::find(log.rbegin(), log.rend(), e);
        return at == log.rend() ? log.size() : static_cast<std::size_t>(log.rend() - at - 1);
    };
    // Once for the numbering, and once for the serials of earlier runs,
    // as there is no counter yet.
    EXPECT_EQ(std::count(log.begin(), log.end(), "search"), 2);
    // Written under a name that neither a mailer nor the numbering lists.
    EXPECT_EQ(disk.created.size(), 3u);
    for (const std::string& name : disk.created) {
        EXPECT_EQ(name.front(), '.') << name;
        EXPECT_FALSE(name.ends_with(".msg") || name.ends_with(".MSG")) << name;
    }
    std::size_t counter = find("counter create", 0), counterplaced = find("replace qpst.ser", counter);
    EXPECT_LT(find("counter sync", counter), counterplaced);
    EXPECT_LT(find("syncdir", counterplaced), find("create", 0));
    // One reservation for three serials; at the end of the run the counter
    // comes back to the last serial used.
    const std::size_t giveback = find("counter create", counter + 1);
    EXPECT_GT(giveback, find("base close", 0));
    EXPECT_EQ(find("counter create", giveback + 1), log.size());
    // The journal's own name is durable before the first file is placed.
    EXPECT_LT(find("mail syncdir", find("journal create", 0)), find("place 2.msg", 0));
    // Each file written, then all three synced, before the directory's
    // first sync.
    const std::size_t hidden = find("netmail syncdir", 0);
    EXPECT_EQ(std::count(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(std::min(hidden, log.size())),
                         "netmail sync"),
              3);
    EXPECT_LT(last("create"), find("netmail sync", 0));
    // The journal names all three, once durable, only after the hidden
    // names are durable (their absence then proves the renames), and
    // before the first rename.
    const std::size_t intent = find("journal sync", hidden);
    EXPECT_LT(hidden, find("journal write", 0));
    EXPECT_EQ(std::count(log.begin(), log.end(), "journal sync"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "netmail syncdir"), 2);
    const std::size_t numbers = find("netmail syncdir", hidden + 1);
    const std::size_t firstmark = find("base write", 0);
    for (int n = 2; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const std::size_t place = find("place " + std::to_string(n) + ".msg", 0);
        ASSERT_LT(place, log.size());
        EXPECT_LT(intent, place);
        EXPECT_LT(place, numbers);
    }
    // The numbers durable before any mark; three marks, then the one sync
    // of the header file.
    EXPECT_LT(numbers, firstmark);
    ASSERT_LT(firstmark, log.size());
    EXPECT_EQ(std::count(log.begin(), log.end(), "base write"), 3);
    const std::size_t basesync = find("base sync", last("base write"));
    EXPECT_LT(basesync, find("base close", basesync));
    EXPECT_LT(find("base close", basesync), log.size());
}

// Each directory sync takes the clock forward, as a slow disk does.
class slowdisk final : public relaydisk {
  public:
    slowdisk(os::Disk& real, fakeclock& clock, std::uint64_t each) : relaydisk(real), clock_(clock), each_(each) {}
    bool syncdir(const std::string& d, os::failure& why) override {
        clock_.now += each_;
        return real_.syncdir(d, why);
    }

  private:
    fakeclock& clock_;
    std::uint64_t each_;
};

// More messages than a batch holds go in more batches, each with its own
// syncs of the directory and the journal, and every one is marked.  On a
// disk so slow that placing a batch keeps a stop request waiting too
// long, the next batch is half as long.
TEST(ExportDurability, BatchesOfAtMostTheirSize) {
    struct sizecase {
        const char* what;
        std::uint64_t syncdir;  // milliseconds each directory sync takes
        std::size_t messages;
        int batches;
    };
    const sizecase cases[] = {
        {"a fast disk", 0, batchfiles + 2, 2},
        {"a slow disk", 400, batchfiles + batchfiles / 2 + 2, 3},
    };
    for (const sizecase& c : cases) {
        SCOPED_TRACE(c.what);
        board bd;
        base b;
        for (std::size_t i = 0; i < c.messages; ++i)
            b.add(hdr().to("Mail Desk @2:250/1").from("Bob").subject("s"), "text");
        b.write(bd.mail);
        journaldisk disk(os::hostsystem().disk);
        inprocess p;
        slowdisk slow(disk, p.clock, c.syncdir);
        ASSERT_EQ(runqpst(p, bd, slow), 0) << p.con.shown;
        const std::string marked = bd.hdrfile();
        ASSERT_EQ(marked.size(), c.messages * sizeof(msghdrs));
        for (std::size_t i = 0; i < c.messages; ++i)
            EXPECT_EQ(static_cast<std::uint8_t>(marked[i * sizeof(msghdrs) + msgattroffset]), exported) << i;
        EXPECT_EQ(bd.netnames().size(), c.messages);
        const std::vector<std::string>& log = disk.log;
        EXPECT_EQ(std::count(log.begin(), log.end(), "journal sync"), c.batches);
        EXPECT_EQ(std::count(log.begin(), log.end(), "netmail syncdir"), 2 * c.batches);
        EXPECT_EQ(std::count(log.begin(), log.end(), "netmail sync"), static_cast<std::ptrdiff_t>(c.messages));
    }
}

// A netmail file that cannot be written whole: reported, nothing of it left,
// its record and the rest unmarked; the messages before it stay exported.
TEST(ExportDurability, WriteFailures) {
    struct breakcase {
        failcall kind;
        int after;
        int failing;  // which message fails, from 0
    };
    // Each message takes three writes: header, control lines, one text block;
    // the three go as one batch, with two syncs of the directory: the hidden
    // names, then the numbers.  A file of the batch that fails keeps the
    // ones after it back.
    const breakcase cases[] = {
        {failcall::write, 0, 0}, {failcall::write, 3, 1},   {failcall::write, 5, 1},
        {failcall::sync, 0, 0},  {failcall::sync, 1, 1},    {failcall::close, 1, 1},
        {failcall::place, 1, 1}, {failcall::syncdir, 0, 0}, {failcall::syncdir, 1, 0},
    };
    for (const breakcase& c : cases) {
        SCOPED_TRACE("fault " + std::to_string(static_cast<int>(c.kind)) + " after " + std::to_string(c.after));
        board bd;
        base b;
        b.add(hdr().to("Ann @2:250/1").from("Bob").subject("s"), "one");
        b.add(hdr().to("Carl @2:250/2").from("Dora").subject("s"), "two");
        b.add(hdr().to("Emil @2:250/3").from("Fay").subject("s"), "three");
        b.write(bd.mail);
        failingdisk disk(os::hostsystem().disk);
        disk.failing = c.kind;
        disk.after = c.after;
        disk.only = bd.net;  // the netmail files, not the serial counter
        inprocess p;
        EXPECT_EQ(runqpst(p, bd, disk), 1);

        const std::string lines[] = {foundline("Ann @2:250/1", "Bob"), foundline("Carl @2:250/2", "Dora")};
        std::string expect;
        for (int i = 0; i <= c.failing; ++i) expect += lines[i];
        if (c.failing == 1) expect.insert(lines[0].size(), writtenline(2));
        expect += failurebells + "\nCould not write netmail file " + bd.net + "/" + std::to_string(c.failing + 2) +
                  ".msg: Input/output error\n";
        // What went out before the failure, where anything did.
        if (c.failing == 1) expect += "\nExported 1 message: 2.msg\n";
        EXPECT_EQ(afterorigin(p.con.shown), expect);
        std::vector<std::string> left;
        if (c.failing == 1) left.push_back("2.msg");
        EXPECT_EQ(bd.netnames(), left);
        if (c.failing == 1) {
            EXPECT_EQ(split(bd.netfile("2.msg")).text, "one");
        }
        EXPECT_EQ(bd.hdrfile(), c.failing == 1 ? markedexported(b.hdrfile(), {0}) : b.hdrfile());
    }
}

// A read error in the message base is no end of file: a message whose text
// could not be read whole does not go out, and a scan that an error ended
// is no success.  The header file is read a chunk at a time; the records of
// the chunk before the error go out and are marked in their own bytes.
TEST(ExportDurability, ReadErrors) {
    const std::size_t perchunk = hdrscan::chunk / sizeof(msghdrs);  // whole records in the first chunk
    struct readcase {
        const char* what;
        bool textfile;                      // the failing read is one of msgtxt.bbs, else of msghdr.bbs
        int after;                          // reads of that file that succeed
        std::vector<std::size_t> netmail;   // records to export; the rest is echomail
        std::vector<std::size_t> exported;  // of those, the ones that go out
        std::size_t textsize = 300;
    };
    const readcase cases[] = {
        {"the text of the second message (one read a text)", true, 1, {0, 1}, {0}},
        // Its first piece already in the hidden file when the second fails.
        {"the second piece of a long text", true, 1, {0}, {}, 600 * 255},
        {"the header file's second chunk", false, 1, {0, perchunk - 1, perchunk, perchunk + 1}, {0, perchunk - 1}},
    };
    for (const readcase& c : cases) {
        SCOPED_TRACE(c.what);
        board bd;
        base b;
        for (std::size_t i = 0; i <= c.netmail.back(); ++i) {
            bool net = std::find(c.netmail.begin(), c.netmail.end(), i) != c.netmail.end();
            b.add(hdr().to(nth(static_cast<int>(i), "To") + " @2:250/1").from("Bob").subject("s").board(net ? 1 : 2),
                  std::string(c.textsize, 't'));
        }
        b.write(bd.mail);
        failingdisk disk(os::hostsystem().disk);
        disk.failing = failcall::read;
        disk.after = c.after;
        disk.only = c.textfile ? bd.txtpath() : bd.hdrpath();
        inprocess p;
        EXPECT_EQ(runqpst(p, bd, disk), 1);
        std::string expect;
        std::size_t number = 2;
        for (std::size_t i : c.exported)
            expect += foundline(nth(static_cast<int>(i), "To") + " @2:250/1", "Bob") + writtenline(number++);
        if (c.textfile) expect += foundline(nth(static_cast<int>(c.exported.size()), "To") + " @2:250/1", "Bob");
        expect += failurebells + "\nCould not read " + disk.only + ": Input/output error\n";
        if (c.exported.size() == 1) expect += "\nExported 1 message: 2.msg\n";
        if (c.exported.size() == 2) expect += "\nExported 2 messages: 2.msg to 3.msg\n";
        EXPECT_EQ(afterorigin(p.con.shown), expect);
        std::vector<std::string> files;
        for (std::size_t n = 0; n < c.exported.size(); ++n) files.push_back(std::to_string(n + 2) + ".msg");
        std::sort(files.begin(), files.end());
        EXPECT_EQ(bd.netnames(), files);
        std::string want = b.hdrfile();
        for (std::size_t r : c.exported) want[r * sizeof(msghdrs) + msgattroffset] = static_cast<char>(exported);
        EXPECT_EQ(bd.hdrfile(), want);
    }
}

#ifndef _WIN32
TEST(ExportDurability, DiskFull) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs as the netmail directory needs root";
    board bd;
    tmpfsmount fs64k(bd.net);
    if (!fs64k.mounted()) GTEST_SKIP() << "cannot mount a tmpfs on " << bd.net << ": " << fs64k.why();
    base b;
    b.add(hdr().to("Ann @2:250/1").from("Bob").subject("fits"), "short");
    b.add(hdr().to("Carl @2:250/2").from("Dora").subject("too long"), std::string(400 * 255, 'L'));  // 100 KB
    b.add(hdr().to("Emil @2:250/3").from("Fay").subject("not reached"), "short");
    b.write(bd.mail);
    ran r = bd.qpst({origin}, {"TZ=UTC0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(afterorigin(r.out), foundline("Ann @2:250/1", "Bob") + writtenline(2) +
                                      foundline("Carl @2:250/2", "Dora") + failurebells +
                                      "\nCould not write netmail file " + bd.net + "/3.msg: No space left on device\n" +
                                      "Free space on the file system that holds " + bd.net + " (df -h " + bd.net +
                                      " shows how much is left)\n" + "\nExported 1 message: 2.msg\n");
    EXPECT_EQ(bd.netnames(), std::vector<std::string>{"2.msg"});
    EXPECT_EQ(bd.hdrfile(), markedexported(b.hdrfile(), {0}));
}
#endif

}  // namespace
}  // namespace qp::test
