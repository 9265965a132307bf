// The message base as a reader finds it after runs of both programs: an
// export deletes as the board deletes, a base spoiled by a run that marked
// headers alone is put right.  Kills at any moment followed by one more
// run: RunGuaranteeKilled.KillTrials.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "hudson/lpstring.h"
#include "hudson/messagebase.h"
#include "fixture/hudson.h"
#include "fixture/storedmsg.h"
#include "exporter/qpst.h"
#include "importer/qpstin.h"
#include "tests/support/board.h"
#include "tests/support/fakes.h"
#include "tests/support/inprocess.h"
#include "tests/support/killprog.h"
#include "tests/support/readerview.h"
#include "tests/support/runprog.h"
#include "tests/support/watchdisk.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

const std::string us = "3:4600/17";

// The header of a numbered message.
hdr numbered(hdr h, std::uint16_t num) {
    h.rec.msgnum.set(num);
    return h;
}

hdr netmailto(int i) {
    return hdr()
        .to("Desk " + std::to_string(i) + " @2:250/" + std::to_string(i))
        .from("Sysop")
        .subject("msg " + std::to_string(i));
}

// The board's own base: netmail to export, echomail, local mail and netmail
// deleted by the board, numbered 1 up.
base boardsown(int netmails) {
    base b;
    std::uint16_t num = 1;
    b.add(numbered(hdr().board(2).to("All").from("Sysop").subject("Welcome"), num++), "echo");
    for (int i = 0; i < netmails; ++i)
        b.add(numbered(netmailto(i), num++), board::text("msg", static_cast<std::size_t>(i)));
    b.add(numbered(hdr().to("Sysop").from("A Caller").subject("Local"), num++), "local");
    b.add(numbered(hdr().attr(attrdeleted).to("Gone @1:2/3").from("Sysop").subject("deleted"), num++), "gone");
    return b;
}

// Writes the base as an earlier exporter left it: the given records marked
// in their headers alone, still indexed and counted.
void spoil(const std::string& mail, const std::vector<std::size_t>& recs) {
    std::string h = readfile(mail + "/msghdr.bbs");
    for (std::size_t r : recs) h[r * sizeof(msghdrs) + msgattroffset] = static_cast<char>(exported);
    writefile(mail + "/msghdr.bbs", h);
}

// Writes the three files beside the headers into mail as a board keeps
// them for the base b, whatever the headers there say.
void indexas(const std::string& mail, const base& b) {
    board scratch;
    b.writeboard(scratch.mail);
    for (const char* n : {"/msgidx.bbs", "/msgtoidx.bbs", "/msginfo.bbs"})
        writefile(mail + n, readfile(scratch.mail + n));
}

// The reader's view itself: each way a base can refuse a reader is found.
TEST(ReaderView, FindsWhatAReaderRefuses) {
    struct spoiling {
        const char* what;
        std::function<void(const std::string&)> spoil;
    };
    auto patch = [](const std::string& path, std::size_t at, std::string_view bytes) {
        std::string f = readfile(path);
        f.replace(at, bytes.size(), bytes);
        writefile(path, f);
    };
    const spoiling cases[] = {
        {"a header deleted alone", [](const std::string& m) { spoil(m, {1}); }},
        {"one message too many counted", [&](const std::string& m) { patch(m + "/msginfo.bbs", 4, "\x05"); }},
        {"a live header deleted in the index and the counts",
         [&](const std::string& m) {
             patch(m + "/msgidx.bbs", 3 * 3, std::string("\xff\xff", 2));
             patch(m + "/msginfo.bbs", 4, "\x03");
             patch(m + "/msginfo.bbs", 6, "\x02");
         }},
        {"a board's count on another board",
         [&](const std::string& m) { patch(m + "/msginfo.bbs", 6, std::string("\x02\x00\x01", 3)); }},
        {"an index record naming another message", [&](const std::string& m) { patch(m + "/msgidx.bbs", 3, "\x09"); }},
        {"a deleted header's recipient still indexed",
         [&](const std::string& m) {
             std::string to(36, '\0');
             to[0] = 4;
             to.replace(1, 4, "Gone");
             patch(m + "/msgtoidx.bbs", 4 * 36, to);
         }},
        {"the lowest number wrong", [&](const std::string& m) { patch(m + "/msginfo.bbs", 0, "\x02"); }},
        {"the highest number below a header's", [&](const std::string& m) { patch(m + "/msginfo.bbs", 2, "\x03"); }},
        {"an index record missing", [](const std::string& m) { fs::resize_file(m + "/msgidx.bbs", 4 * 3); }},
        {"msginfo.bbs missing", [](const std::string& m) { fs::remove(m + "/msginfo.bbs"); }},
    };
    board good;
    boardsown(2).writeboard(good.mail);
    EXPECT_EQ(readerfaults(good.mail), "");
    for (const spoiling& c : cases) {
        SCOPED_TRACE(c.what);
        board p;
        boardsown(2).writeboard(p.mail);
        c.spoil(p.mail);
        EXPECT_NE(readerfaults(p.mail), "");
    }
}

// The agreement of the index files with the headers, on its own: each
// disagreement is mended from the headers, and a base that agrees is not
// written at all.
TEST(MessageBase, IndexFilesBroughtToAgreeWithTheHeaders) {
    auto patch = [](const std::string& path, std::size_t at, std::string_view bytes) {
        std::string f = readfile(path);
        f.replace(at, bytes.size(), bytes);
        writefile(path, f);
    };
    struct agreecase {
        const char* what;
        std::function<void(const std::string&)> spoil;
        std::uint16_t total;  // messages counted afterwards
    };
    // boardsown(2): echomail 1, netmail 2 and 3, local 4, deleted 5.
    const agreecase cases[] = {
        {"agreeing already", [](const std::string&) {}, 4},
        {"a header deleted alone", [](const std::string& m) { spoil(m, {1}); }, 3},
        {"an index record naming another message", [&](const std::string& m) { patch(m + "/msgidx.bbs", 3, "\x09"); },
         4},
        // The header is what counts: its index records are made anew.
        {"an index record deleted, its header not",
         [&](const std::string& m) { patch(m + "/msgidx.bbs", 6, std::string("\xff\xff", 2)); }, 4},
        {"a deleted header's index records naming another message",
         [&](const std::string& m) {
             patch(m + "/msgidx.bbs", 4 * 3, std::string("\x02\x00\x01", 3));
             patch(m + "/msgtoidx.bbs", 4 * 36,
                   std::string("\x04"
                               "Desk",
                               5));
         },
         4},
        {"index records missing", [](const std::string& m) { fs::resize_file(m + "/msgtoidx.bbs", 36); }, 4},
        // A power cut kept the delete's msgidx.bbs record and lost its
        // msgtoidx.bbs one, written before it.
        {"a deleted header's recipient indexed, its msgidx.bbs record deleted",
         [&](const std::string& m) {
             patch(m + "/msgtoidx.bbs", 4 * 36,
                   std::string("\x04"
                               "Gone",
                               5));
         },
         4},
        // An append whose records a power cut left as zeros, or cut.
        {"a live header's index records empty",
         [&](const std::string& m) {
             patch(m + "/msgidx.bbs", 2 * 3, std::string(3, '\0'));
             patch(m + "/msgtoidx.bbs", 2 * 36, std::string(36, '\0'));
         },
         4},
        {"a live header's recipient record empty, its msgidx.bbs record whole",
         [&](const std::string& m) { patch(m + "/msgtoidx.bbs", 2 * 36, std::string(36, '\0')); }, 4},
        {"a live header's recipient record cut inside its name",
         [&](const std::string& m) { patch(m + "/msgtoidx.bbs", 3 * 36 + 3, std::string(33, '\0')); }, 4},
        {"a live header's recipient record reading * Deleted *",
         [&](const std::string& m) { patch(m + "/msgtoidx.bbs", 3 * 36, std::string("\x0b* Deleted *", 12)); }, 4},
        {"index records beyond the last header",
         [](const std::string& m) {
             writefile(m + "/msgidx.bbs", readfile(m + "/msgidx.bbs") + std::string(6, '\x01'));
         },
         4},
        {"counts and lowest number wrong",
         [&](const std::string& m) {
             patch(m + "/msginfo.bbs", 0, std::string(2, '\x07'));
             patch(m + "/msginfo.bbs", 4, std::string(4, '\x07'));
         },
         4},
    };
    for (const agreecase& c : cases) {
        SCOPED_TRACE(c.what);
        board p;
        boardsown(2).writeboard(p.mail);
        c.spoil(p.mail);
        const std::string before =
            readfile(p.mail + "/msgidx.bbs") + readfile(p.mail + "/msgtoidx.bbs") + readfile(p.mail + "/msginfo.bbs");
        std::vector<headerfacts> facts;
        for (const msghdrs& h : readboard(p.mail).hdrs) facts.push_back(factsof(h));
        os::Disk& disk = os::hostsystem().disk;
        indexfiles index(disk);
        basefile hdr;
        baseerror error;
        ASSERT_TRUE(openbasefile(disk, p.mail, hdrname, opening::read, hdr, error)) << error.why.text;
        ASSERT_TRUE(index.open(p.mail + "/", false, error)) << error.why.text;
        ASSERT_TRUE(index.present());
        ASSERT_TRUE(index.agree(*hdr.s, hdr.path, facts, error)) << error.path << ": " << error.why.text;
        ASSERT_TRUE(index.close(error));
        const boardfiles f = readboard(p.mail);
        EXPECT_EQ(readerfaults(f), "");
        EXPECT_EQ(f.info.totalmsgs.get(), c.total);
        EXPECT_EQ(f.info.highmsg.get(), 5);
        ASSERT_EQ(f.toidx.size(), f.hdrs.size());
        for (std::size_t n = 0; n < f.hdrs.size(); ++n)
            EXPECT_EQ(fieldtext(f.toidx[n].whoto), fieldtext(toindexof(f.hdrs[n]).whoto)) << "record " << n;
        if (std::string(c.what) == "agreeing already") {
            EXPECT_EQ(readfile(p.mail + "/msgidx.bbs") + readfile(p.mail + "/msgtoidx.bbs") +
                          readfile(p.mail + "/msginfo.bbs"),
                      before);
        }
    }
}

// A live message with no recipient at all has an empty msgtoidx.bbs
// record as the board writes it: the repair leaves such a base unwritten.
TEST(MessageBase, EmptyRecipientOfALiveMessageIsNoRecordToMend) {
    board p;
    base b;
    b.add(hdr().board(2).to("").from("Sysop").subject("To no one"), "text");
    b.writeboard(p.mail);
    const std::string before = readfile(p.mail + "/msgidx.bbs") + readfile(p.mail + "/msgtoidx.bbs");
    watchdisk disk(os::hostsystem().disk);
    int writes = 0;
    disk.watch = [&](diskcall k, const std::string& path, bool after) {
        if (!after && k == diskcall::write && (path.ends_with("idx.bbs"))) ++writes;
    };
    std::vector<headerfacts> facts;
    for (const msghdrs& h : readboard(p.mail).hdrs) facts.push_back(factsof(h));
    indexfiles index(disk);
    basefile hdr;
    baseerror error;
    ASSERT_TRUE(openbasefile(disk, p.mail, hdrname, opening::read, hdr, error)) << error.why.text;
    ASSERT_TRUE(index.open(p.mail + "/", false, error)) << error.why.text;
    ASSERT_TRUE(index.agree(*hdr.s, hdr.path, facts, error)) << error.why.text;
    ASSERT_TRUE(index.close(error));
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(readfile(p.mail + "/msgidx.bbs") + readfile(p.mail + "/msgtoidx.bbs"), before);
}

// A table of bases, each exported, then a reply imported into it: after
// every run a reader reads every board.
TEST(MessageBase, ExportAndImportLeaveABaseAReaderReads) {
    struct basecase {
        const char* what;
        std::function<void(const board&)> make;
        std::size_t exports;  // netmail files the export writes
        bool fivefiles;       // the base has all five files before the export
    };
    const basecase cases[] = {
        {"all five files", [](const board& p) { boardsown(3).writeboard(p.mail); }, 3, true},
        {"only msghdr.bbs and msgtxt.bbs", [](const board& p) { boardsown(3).write(p.mail); }, 3, false},
        {"spoiled by an earlier version",
         [](const board& p) {
             boardsown(4).writeboard(p.mail);
             spoil(p.mail, {1, 3});  // two of the four sent before
         },
         2, true},
        {"a board left empty by the export",
         [](const board& p) {
             base b;
             for (int i = 0; i < 3; ++i) b.add(numbered(netmailto(i), static_cast<std::uint16_t>(i + 7)), "text");
             b.writeboard(p.mail);
         },
         3, true},
    };
    for (const basecase& c : cases) {
        SCOPED_TRACE(c.what);
        board p;
        c.make(p);
        const boardfiles before = readboard(p.mail);
        ran r = p.qpst();
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(netmailin(p.net).bysubject.size(), c.exports);
        const boardfiles after = readboard(p.mail);
        ASSERT_EQ(after.hdrs.size(), before.hdrs.size());
        if (!c.fivefiles) {
            // Left as it was but for the marks: no file made.
            EXPECT_EQ(mailnames(p.mail), (std::vector<std::string>{"msghdr.bbs", "msgtxt.bbs"}));
        } else {
            EXPECT_EQ(readerfaults(after), "");
            for (std::size_t n = 0; n < after.hdrs.size(); ++n) {
                if (!isdeleted(after.hdrs[n])) {
                    EXPECT_EQ(std::memcmp(&after.idx[n], &before.idx[n], sizeof(msgidx)), 0) << n;
                    continue;
                }
                EXPECT_EQ(after.idx[n].msgnum.get(), deletedidx) << n;
                EXPECT_EQ(after.idx[n].board, before.idx[n].board) << n;
                EXPECT_EQ(fieldtext(after.toidx[n].whoto), deletedto) << n;
            }
            // The highest number stays for the users' read pointers.
            EXPECT_EQ(after.info.highmsg.get(), before.info.highmsg.get());
        }
        if (std::string(c.what) == "a board left empty by the export") {
            EXPECT_EQ(after.info.totalmsgs.get(), 0);
            EXPECT_EQ(after.info.boardmsgs[0].get(), 0);
            EXPECT_EQ(after.info.lowmsg.get(), 0);
            EXPECT_EQ(after.info.highmsg.get(), 9);
        }
        // A second export finds nothing and changes nothing.
        const std::string hdrs = readfile(p.mail + "/msghdr.bbs");
        ASSERT_EQ(p.qpst().status, 0);
        EXPECT_EQ(netmailin(p.net).bysubject.size(), c.exports);
        EXPECT_EQ(readfile(p.mail + "/msghdr.bbs"), hdrs);

        // A reply into the exported base.
        writefile(p.net + "/100.msg", storedfile().bytes());
        ran in = p.qpstin();
        ASSERT_EQ(in.status, 0) << in.out;
        const boardfiles imported = readboard(p.mail);
        EXPECT_EQ(readerfaults(imported), "");
        EXPECT_EQ(imported.hdrs.size(), before.hdrs.size() + 1);
        EXPECT_GT(imported.hdrs.back().msgnum.get(), before.info.highmsg.get());
    }
}

// A write, cut or sync of the delete that fails, in any of the three files
// it changes: reported, status 1, the headers marked; the next run
// finishes the delete and sends nothing again.  Each fault is aimed at the
// first call of its kind on its file, however the delete orders its calls.
TEST(MessageBase, FailedDeleteFinishedByTheNextRun) {
    // From the first call of its kind on the file on, every one fails: the
    // deletes made as each message is marked, and the agreement's at the end.
    struct breakcase {
        failcall kind;
        const char* file;
    };
    const breakcase cases[] = {{failcall::write, "msgtoidx.bbs"}, {failcall::write, "msgidx.bbs"},
                               {failcall::write, "msginfo.bbs"},  {failcall::sync, "msgtoidx.bbs"},
                               {failcall::sync, "msgidx.bbs"},    {failcall::sync, "msginfo.bbs"}};
    for (const breakcase& c : cases) {
        const char* kind = c.kind == failcall::write ? "write " : c.kind == failcall::sync ? "sync " : "truncate ";
        SCOPED_TRACE(kind + std::string(c.file));
        board p;
        boardsown(2).writeboard(p.mail);
        failingdisk disk(os::hostsystem().disk);
        disk.updatescount = true;
        disk.only = p.mail + "/" + c.file;
        disk.failing = c.kind;
        fakeconsole con;
        fakeclock clock;
        os::System sys{disk, con, clock};
        const int status = [&] {
            indir in(p.dir.path());
            return qpst({us}, sys);
        }();
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(disk.tripped()) << "no such call on " << c.file;
        EXPECT_NE(con.shown.find("Could not write " + p.mail + "/" + c.file +
                                 ": Input/output error\nThe messages are "
                                 "marked as exported; the next run takes them out of the board's counts\n"),
                  std::string::npos)
            << con.shown;
        const boardfiles f = readboard(p.mail);
        EXPECT_TRUE(isdeleted(f.hdrs[1]) && isdeleted(f.hdrs[2]));

        ran r = p.qpst();
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(readerfaults(p.mail), "");
        EXPECT_EQ(netmailin(p.net).bysubject.size(), 2u);
        EXPECT_EQ(listing(p.net).size(), 2u);
    }
}

// A base an earlier version spoiled is put right by the first run of
// qpst, with nothing to do otherwise, and by the first run of qpstin that
// finds a file waiting (the sizes of the files show nothing wrong).
TEST(MessageBase, SpoiledBaseRepairedByEitherProgram) {
    for (const bool importer : {false, true}) {
        SCOPED_TRACE(importer ? "qpstin" : "qpst");
        board p;
        base b = boardsown(3);
        for (msghdrs& h : b.recs)
            if (fieldtext(h.subject).starts_with("msg ")) h.msgattr = exported;
        b.writeboard(p.mail);
        // Its index and counts as the board wrote them before the marks.
        indexas(p.mail, boardsown(3));
        ASSERT_NE(readerfaults(p.mail), "");
        if (importer) p.putforanother();
        ran r = importer ? p.qpstin() : p.qpst();
        ASSERT_EQ(r.status, 0) << r.out;
        const boardfiles f = readboard(p.mail);
        EXPECT_EQ(readerfaults(f), "");
        EXPECT_EQ(f.info.totalmsgs.get(), 2);  // the echomail and the local mail
        EXPECT_EQ(f.info.highmsg.get(), 6);
        EXPECT_EQ(listing(p.net), importer ? std::vector<std::string>{"2.msg"} : std::vector<std::string>{});
    }
}

// A live header whose index records say it is deleted (a tool undeleted
// it in its header alone) is the board's: either program indexes and
// counts it (qpstin on a run that finds a file waiting), so that a reader
// finds it and no other message goes missing.
TEST(MessageBase, LiveHeaderIsIndexedAndCountedWhateverItsIndexSays) {
    for (const bool importer : {false, true}) {
        SCOPED_TRACE(importer ? "qpstin" : "qpst");
        board p;
        base b = boardsown(2);  // echomail 1, netmail 2 and 3, local 4, deleted 5
        b.writeboard(p.mail);
        b.recs[3].msgattr = attrdeleted;
        indexas(p.mail, b);
        ASSERT_NE(readerfaults(p.mail), "");
        if (importer) p.putforanother();
        ran r = importer ? p.qpstin() : p.qpst();
        ASSERT_EQ(r.status, 0) << r.out;
        const boardfiles f = readboard(p.mail);
        EXPECT_EQ(readerfaults(f), "");
        EXPECT_EQ(f.idx[3].msgnum.get(), 4);
        EXPECT_EQ(fieldtext(f.toidx[3].whoto), "Sysop");
        EXPECT_EQ(f.info.totalmsgs.get(), importer ? 4 : 2);  // the export takes the two netmails out
    }
}

// A base that lacks some of the three files beside the headers gets them,
// made from the headers, from either program: then a reader reads it.  One
// that lacks all three stays a base of two files for the export
// (ExportAndImportLeaveABaseAReaderReads).
TEST(MessageBase, MissingIndexFilesAreMadeByEitherProgram) {
    const std::vector<std::vector<const char*>> missing = {{"msgtoidx.bbs"},
                                                           {"msgidx.bbs"},
                                                           {"msginfo.bbs"},
                                                           {"msgidx.bbs", "msgtoidx.bbs"},
                                                           {"msgidx.bbs", "msginfo.bbs"}};
    for (const bool importer : {false, true})
        for (const auto& gone : missing) {
            SCOPED_TRACE(std::string(importer ? "qpstin" : "qpst") + " without " + gone.front() +
                         (gone.size() > 1 ? std::string(" and ") + gone.back() : ""));
            board p;
            boardsown(2).writeboard(p.mail);
            for (const char* n : gone) fs::remove(p.mail + "/" + n);
            ran r = importer ? p.qpstin() : p.qpst();
            ASSERT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(mailnames(p.mail), (std::vector<std::string>{"msghdr.bbs", "msgidx.bbs", "msginfo.bbs",
                                                                   "msgtoidx.bbs", "msgtxt.bbs"}));
            const boardfiles f = readboard(p.mail);
            EXPECT_EQ(readerfaults(f), "");
            EXPECT_EQ(f.info.totalmsgs.get(), importer ? 4 : 2);
            EXPECT_EQ(netmailin(p.net).bysubject.size(), importer ? 0u : 2u);
        }
}

// qpstin, or qpst, run in-process in the board's directory over disk: its
// status.
int runover(const board& p, os::Disk& disk, fakeconsole& con, bool importer) {
    fakeclock clock;
    os::System sys{disk, con, clock};
    indir in(p.dir.path());
    return importer ? qpstin({us}, sys) : qpst({us}, sys);
}

// A missing index file that cannot be made, from either program: the
// failure said is that of the making (its create, its close, the sync of
// its name), never that the file is missing.
TEST(MessageBase, IndexFileThatCannotBeMadeSaysWhy) {
    struct makecase {
        const char* what;
        failcall kind;
    };
    const makecase cases[] = {
        {"create", failcall::create}, {"close", failcall::close}, {"sync of its name", failcall::syncdir}};
    for (const bool importer : {false, true})
        for (const makecase& c : cases) {
            SCOPED_TRACE(std::string(importer ? "qpstin: " : "qpst: ") + c.what);
            board p;
            boardsown(2).writeboard(p.mail);
            const std::string made = p.mail + "/msgidx.bbs";
            fs::remove(made);
            failingdisk disk(os::hostsystem().disk);
            disk.only = c.kind == failcall::syncdir ? p.mail : made;
            disk.failing = c.kind;
            fakeconsole con;
            EXPECT_EQ(runover(p, disk, con, importer), 1);
            EXPECT_TRUE(disk.tripped());
            EXPECT_NE(con.shown.find("\nCould not make " + made + ": " + disk.reason.text + "\n"), std::string::npos)
                << con.shown;
            // The file is missing because its making failed: another mail
            // path is no remedy.
            EXPECT_EQ(con.shown.find("holds no"), std::string::npos) << con.shown;
        }
}

// The sample board, made and set up as the README says: a reader opens it
// before and after qpst.
TEST(MessageBase, SampleBoardIsWholeBeforeAndAfterTheExport) {
    tempdir t;
    const std::string dir = t / "board";
    ASSERT_EQ(runprog(MKSAMPLE_EXE, {dir}, t.path()).status, 0);
    EXPECT_EQ(listing(dir + "/mail"),
              (std::vector<std::string>{"msghdr.bbs", "msgidx.bbs", "msginfo.bbs", "msgtoidx.bbs", "msgtxt.bbs"}));
    EXPECT_EQ(readerfaults(dir + "/mail"), "");
    ASSERT_EQ(runprog(qpstcfgexe(), {}, dir, "netmail/\nmail/\n").status, 0);
    ran r = runprog(qpstexe(), {us}, dir);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(netmailin(dir + "/netmail").bysubject.size(), 2u);
    const boardfiles f = readboard(dir + "/mail");
    EXPECT_EQ(readerfaults(f), "");
    EXPECT_EQ(f.info.totalmsgs.get(), 2);  // the echomail and the local mail
}

}  // namespace
}  // namespace qp::test
