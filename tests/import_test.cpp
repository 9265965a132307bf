// Whole importer runs: which netmail files come into board 1, what the
// five files of the base then hold, and what is left when a run fails, the
// disk fills up or the run is killed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/mount.h>
#include <unistd.h>
#endif

#include "hudson/lpstring.h"
#include "importer/qpstin.h"
#include "frame/exitstatus.h"
#include "fixture/hudson.h"
#include "fixture/storedmsg.h"
#include "tests/support/board.h"
#include "tests/support/fakes.h"
#include "tests/support/inprocess.h"
#include "tests/support/killprog.h"
#include "tests/support/readerview.h"
#include "tests/support/runprog.h"
#include "tests/support/tmpfs.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

const std::string us = "3:4600/17";
const std::string failurebells(5, '\a');

// Runs the importer in-process in the board's directory.
int runqpstin(inprocess& p, const board& bd, const std::string& address = us) {
    return p.run(qpstin, bd.dir.path(), {address});
}
int runqpstin(inprocess& p, const board& bd, os::Disk& disk, const std::string& address = us) {
    return p.run(qpstin, bd.dir.path(), {address}, disk);
}

std::string imported(const std::string& to, const std::string& from) {
    return "\nImported a message to " + to + " from " + from + "\n";
}

std::string lp(const std::uint8_t* field, std::size_t size) { return fieldtext(field, size - 1); }
#define LP(f) lp(f, sizeof f)

// Which files come in: those addressed to us (or to our point) that were
// not written here and not taken in before; everything else stays as it
// was, byte for byte.
TEST(Import, WhichFilesAreTaken) {
    struct takecase {
        const char* what;
        std::string address;  // ours
        std::string name;
        std::function<void(storedfile&)> change;
        bool taken;
    };
    const takecase cases[] = {
        {"to us, with INTL", us, "2.msg", [](storedfile&) {}, true},
        {"to us, without INTL: the header's net and node in our zone", us, "2.msg",
         [](storedfile& m) { m.controllines = "\x01MSGID: 3:4600/20 0000abcd\r"; }, true},
        {"to another node of our net, without INTL", us, "2.msg",
         [](storedfile& m) {
             m.controllines = "";
             m.destnode = 20;
         },
         false},
        {"to another node: INTL names it, whatever the header says", us, "2.msg",
         [](storedfile& m) { m.controllines = "\x01INTL 2:250/1 3:4600/17\r"; }, false},
        {"to our net and node in another zone", us, "2.msg",
         [](storedfile& m) { m.controllines = "\x01INTL 2:4600/17 2:250/1\r"; }, false},
        {"to a point of ours while we are the node", us, "2.msg",
         [](storedfile& m) { m.controllines += "\x01TOPT 5\r"; }, false},
        {"to our point", us + ".5", "2.msg", [](storedfile& m) { m.controllines += "\x01TOPT 5\r"; }, true},
        {"to another point of our node", us + ".5", "2.msg", [](storedfile& m) { m.controllines += "\x01TOPT 6\r"; },
         false},
        {"to our boss node while we are its point", us + ".5", "2.msg", [](storedfile&) {}, false},
        {"to a point of ours named in INTL alone", us, "2.msg",
         [](storedfile& m) { m.controllines = "\x01INTL 3:4600/17.5 2:250/1\r"; }, false},
        {"to our point named in INTL alone", us + ".5", "2.msg",
         [](storedfile& m) { m.controllines = "\x01INTL 3:4600/17.5 2:250/1\r"; }, true},
        {"Local: written here", us, "2.msg", [](storedfile& m) { m.attr = 0x0101; }, false},
        {"Local and Sent: exported here and sent", us, "2.msg", [](storedfile& m) { m.attr = 0x0109; }, false},
        {"Received: taken in before", us, "2.msg", [](storedfile& m) { m.attr = 0x020D; }, false},
        {"1.msg, the tosser's highwater mark", us, "1.msg", [](storedfile&) {}, false},
        {"a higher number", us, "4711.msg", [](storedfile&) {}, true},
        {"a name in capitals", us, "12.MSG", [](storedfile&) {}, true},
        {"an INTL line that names no address", us, "2.msg",
         [](storedfile& m) { m.controllines = "\x01INTL somewhere 2:250/1\r"; }, false},
        {"our address in INTL with text run into it", us, "2.msg",
         [](storedfile& m) { m.controllines = "\x01INTL 3:4600/17x 2:250/1\r"; }, false},
        {"our point in INTL with text run into it", us + ".5", "2.msg",
         [](storedfile& m) { m.controllines = "\x01INTL 3:4600/17.5x 2:250/1\r"; }, false},
    };
    for (const takecase& c : cases) {
        SCOPED_TRACE(c.what);
        board bd{base()};
        bd.ranas(c.address);
        storedfile m;
        c.change(m);
        bd.putnetmail(c.name, m);
        const std::string before = bd.netfile(c.name);
        inprocess p;
        EXPECT_EQ(runqpstin(p, bd, c.address), 0) << p.con.shown;
        const boardfiles f = bd.files();
        EXPECT_EQ(inconsistency(f), "");
        if (c.taken) {
            ASSERT_EQ(f.hdrs.size(), 1u);
            EXPECT_EQ(f.text(f.hdrs[0]), m.text());
            EXPECT_EQ(attrof(bd.netfile(c.name)), m.attr | 0x0004);
            EXPECT_EQ(p.after(), imported("Sysop One", "Bob Uplink") + "\nImported 1 message into board 1\n");
        } else {
            EXPECT_TRUE(f.hdrs.empty());
            EXPECT_EQ(bd.netfile(c.name), before);
            EXPECT_EQ(p.after(), "\nNo new netmail\n");
        }
    }
}

// A message comes in as the board keeps netmail, after what the base held,
// with every record file and msginfo.bbs agreeing; a second run takes
// nothing.
TEST(Import, MessagesAppendedAfterTheBoardsOwn) {
    base b;
    for (int i = 1; i <= 3; ++i) {
        hdr h = hdr().board(static_cast<std::uint8_t>(i == 2 ? 5 : 1)).to("User " + std::to_string(i)).from("Sysop");
        h.rec.msgnum.set(static_cast<std::uint16_t>(i + 10));
        b.add(h, "board text " + std::to_string(i));
    }
    board bd(b);
    storedfile reply;
    storedfile other;
    other.from = "Carol Far";
    other.to = "Ann User";
    other.subject = "Public";
    other.attr = 0x0208;  // not Private
    other.datetime = "01 Feb 27  09:30:00";
    other.controllines = "\x01INTL 3:4600/17 1:123/45\r";
    other.orignet = 123;
    other.orignode = 45;
    bd.putnetmail("2.msg", reply);
    bd.putnetmail("10.msg", other);  // after 2.msg by number, before it by name
    inprocess p;
    ASSERT_EQ(runqpstin(p, bd), 0) << p.con.shown;
    EXPECT_EQ(p.after(), imported("Sysop One", "Bob Uplink") + imported("Ann User", "Carol Far") +
                             "\nImported 2 messages into board 1\n");

    const boardfiles f = bd.files();
    EXPECT_EQ(inconsistency(f), "");
    ASSERT_EQ(f.hdrs.size(), 5u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(test::bytes(f.hdrs[i]), test::bytes(b.recs[i]));
    EXPECT_EQ(f.info.highmsg.get(), 15);
    EXPECT_EQ(f.info.lowmsg.get(), 11);
    EXPECT_EQ(f.info.totalmsgs.get(), 5);
    EXPECT_EQ(f.info.boardmsgs[0].get(), 4);
    EXPECT_EQ(f.info.boardmsgs[4].get(), 1);

    struct want {
        const storedfile& m;
        std::uint16_t num;
        std::uint8_t msgattr;
        const char* postdate;
        const char* posttime;
        std::uint8_t origzone;
        std::int16_t orignet, orignode;
    };
    const want wants[] = {{reply, 14, 0x0C, "12-22-26", "14:05", 2, 250, 1},
                          {other, 15, 0x04, "02-01-27", "09:30", 1, 123, 45}};
    for (std::size_t i = 0; i < 2; ++i) {
        const msghdrs& h = f.hdrs[3 + i];
        const want& w = wants[i];
        SCOPED_TRACE(w.num);
        EXPECT_EQ(h.msgnum.get(), w.num);
        EXPECT_EQ(h.board, 1);
        EXPECT_EQ(h.msgattr, w.msgattr);
        EXPECT_EQ(h.netattr, 0);
        EXPECT_EQ(h.prevreply.get() | h.nextreply.get() | h.timesread.get() | h.cost.get(), 0);
        EXPECT_EQ(LP(h.whoto), w.m.to);
        EXPECT_EQ(LP(h.whofrom), w.m.from);
        EXPECT_EQ(LP(h.subject), w.m.subject);
        EXPECT_EQ(LP(h.postdate), w.postdate);
        EXPECT_EQ(LP(h.posttime), w.posttime);
        EXPECT_EQ(h.destzone, 3);
        EXPECT_EQ(h.destnet.get(), 4600);
        EXPECT_EQ(h.destnode.get(), 17);
        EXPECT_EQ(h.origzone, w.origzone);
        EXPECT_EQ(h.originet.get(), w.orignet);
        EXPECT_EQ(h.originode.get(), w.orignode);
        // Control lines and every byte of the text as they arrived.
        EXPECT_EQ(f.text(h), w.m.text());
    }

    inprocess again;
    const std::string after = bd.snapshot();
    EXPECT_EQ(runqpstin(again, bd), 0);
    EXPECT_EQ(again.after(), "\nNo new netmail\n");
    EXPECT_EQ(bd.snapshot(), after);
}

// The *.msg header's fields are as wide as the board's or one wider: a name
// that fills its 36 bytes without a zero keeps 35 characters, a subject of
// 72 characters (as qpst itself writes one) comes whole.

// msginfo.bbs is counted as a reader counts: a highest number above every
// header (the packer dropped the newest messages; the users' read pointers
// still hold their numbers) is never lowered nor given out again, and a
// message the exporter marked as sent leaves the index and the counts.
TEST(Import, TheBoardsOwnNumbersStand) {
    base b;
    for (int i = 1; i <= 3; ++i) {
        hdr h = hdr().to("User " + std::to_string(i)).from("Sysop");
        h.rec.msgnum.set(static_cast<std::uint16_t>(i + 10));
        b.add(h, "board text " + std::to_string(i));
    }
    board bd(b);
    // What qpst leaves: the header of message 12 marked, its index and the
    // counts as they were.
    {
        std::string hdrs = readfile(bd.mail + "/msghdr.bbs");
        hdrs[sizeof(msghdrs) + msgattroffset] = static_cast<char>(exported);
        writefile(bd.mail + "/msghdr.bbs", hdrs);
    }
    boardfiles before = bd.files();
    ASSERT_EQ(before.info.totalmsgs.get(), 3);
    msginfo info = before.info;
    info.highmsg.set(40);
    writefile(bd.mail + "/msginfo.bbs", std::string(reinterpret_cast<const char*>(&info), sizeof info));

    bd.putnetmail("2.msg", storedfile());
    inprocess p;
    ASSERT_EQ(runqpstin(p, bd), 0) << p.con.shown;
    const boardfiles f = bd.files();
    EXPECT_EQ(inconsistency(f), "");
    ASSERT_EQ(f.hdrs.size(), 4u);
    EXPECT_EQ(f.hdrs[3].msgnum.get(), 41);
    EXPECT_EQ(f.info.highmsg.get(), 41);
    EXPECT_EQ(f.info.lowmsg.get(), 11);
    EXPECT_EQ(f.info.totalmsgs.get(), 3);
    EXPECT_EQ(f.info.boardmsgs[0].get(), 3);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(test::bytes(f.hdrs[i]), test::bytes(before.hdrs[i]));
    EXPECT_EQ(f.idx[1].msgnum.get(), deletedidx);
    EXPECT_EQ(f.idx[1].board, 1);
    EXPECT_EQ(fieldtext(f.toidx[1].whoto), deletedto);
}
TEST(Import, FieldsCutToTheBoardsFields) {
    board bd{base()};
    storedfile m;
    m.to = std::string(36, 'T');
    m.from = "Annabel Other of the Sysop Team Two!";  // 36 characters
    m.subject = std::string(71, 's') + "!";
    bd.putnetmail("2.msg", m);
    inprocess p;
    ASSERT_EQ(runqpstin(p, bd), 0) << p.con.shown;
    const boardfiles f = bd.files();
    ASSERT_EQ(f.hdrs.size(), 1u);
    EXPECT_EQ(LP(f.hdrs[0].whoto), std::string(35, 'T'));
    EXPECT_EQ(LP(f.hdrs[0].whofrom), "Annabel Other of the Sysop Team Two");
    EXPECT_EQ(LP(f.hdrs[0].subject), m.subject);
    EXPECT_EQ(lp(f.toidx[0].whoto, sizeof f.toidx[0].whoto), std::string(35, 'T'));
    EXPECT_EQ(inconsistency(f), "");
}

// A reply for an address this board's runs have used (qpst.adr) waits for a
// run with that address: a run with another one (a typo, 3:4600/71 for
// 3:4600/17) says so once, with the way to take it, and then leaves it
// quiet; the run with the address takes it.  Mail for an address never used
// here is passed over as for another node, without a word.
TEST(Import, MailForAnAddressUsedBeforeIsSaidOnce) {
    board bd{base()};
    ASSERT_EQ(bd.qpstin({"-q", us}).status, 0);  // 3:4600/17 on record
    bd.putnetmail("2.msg", storedfile());        // to 3:4600/17
    storedfile stranger;
    stranger.destnode = 99;
    stranger.controllines = "\x01INTL 3:4600/99 2:250/1\r";
    bd.putnetmail("3.msg", stranger);
    const std::string waits = "\n" + bd.netpath("2.msg") +
                              " waits for 3:4600/17, an address this board's runs have used before: run qpstin with "
                              "3:4600/17 (or give it with --aka 3:4600/17) to take it in\n"
                              "It is left as it is, and not named again until it changes\n";
    ran typo = bd.qpstin({"-q", "3:4600/71"});
    EXPECT_EQ(typo.status, 1) << typo.out;
    EXPECT_NE(typo.out.find(waits), std::string::npos) << typo.out;
    EXPECT_EQ(typo.out.find(bd.netpath("3.msg")), std::string::npos) << typo.out;
    ran again = bd.qpstin({"-q", "3:4600/71"});
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(bd.files().hdrs.size(), 0u);
    ran right = bd.qpstin({"-q", us});
    EXPECT_EQ(right.status, 0) << right.out;
    EXPECT_EQ(bd.files().hdrs.size(), 1u);
}

// The sender, recipient and subject reach callers' terminals: a control
// byte in one (an ESC that starts a colour or a screen clear, a BEL, a line
// end) is made "?", and -v names the file; the text, the board's business,
// keeps its bytes.
TEST(Import, ControlBytesOfTheHeaderFieldsReplaced) {
    const struct {
        const char* what;
        std::string from, to, subject;
        std::string boardfrom, boardto, boardsubject;
    } cases[] = {
        {"an ESC sequence in the subject", "Annabel", "Sysop", "esc\x1b[31mred", "Annabel", "Sysop", "esc?[31mred"},
        {"a BEL, a tab and a DEL in the names", "Ann\abel", "Sy\tsop\x7f", "plain", "Ann?bel", "Sy?sop?", "plain"},
        {"line ends and a clear screen", "A\rB", "C\nD", "\x1b[2J\x1b[Hhi", "A?B", "C?D", "?[2J?[Hhi"},
        {"nothing to replace", "J\x81rgen", "Sysop",
         "Gr\x81\xE1"
         "e",
         "J\x81rgen", "Sysop",
         "Gr\x81\xE1"
         "e"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool verbose : {false, true}) {
            board bd{base()};
            storedfile m;
            m.from = c.from;
            m.to = c.to;
            m.subject = c.subject;
            m.body = "Text \x1b[1mkept\x1b[0m as it came\r";
            bd.putnetmail("2.msg", m);
            ran r = verbose ? bd.qpstin({"-v", us}) : bd.qpstin({us});
            ASSERT_EQ(r.status, exitok) << r.out << r.err;
            const bool replaced = c.subject != c.boardsubject || c.from != c.boardfrom || c.to != c.boardto;
            EXPECT_EQ(r.out.find("\nControl characters made \"?\": " + bd.netpath("2.msg") +
                                 ": in its sender, recipient or subject\n") != std::string::npos,
                      verbose && replaced)
                << r.out;
            const boardfiles f = bd.files();
            ASSERT_EQ(f.hdrs.size(), 1u);
            EXPECT_EQ(LP(f.hdrs[0].whofrom), c.boardfrom);
            EXPECT_EQ(LP(f.hdrs[0].whoto), c.boardto);
            EXPECT_EQ(LP(f.hdrs[0].subject), c.boardsubject);
            EXPECT_EQ(lp(f.toidx[0].whoto, sizeof f.toidx[0].whoto), c.boardto);
            EXPECT_NE(f.text(f.hdrs[0]).find(m.body), std::string::npos) << "the text as it came";
            EXPECT_EQ(inconsistency(f), "");
        }
    }
}

// The board's date and time come from the message's date in either form;
// a date that cannot be read gets the time it came in, as tossers do.
TEST(Import, DatesOfBothFormsAndUnreadable) {
    struct datecase {
        const char* datetime;
        const char* postdate;
        const char* posttime;
    };
    const datecase cases[] = {
        {"22 Dec 26  14:05:00", "12-22-26", "14:05"},
        {"Wed 13 Jan 86 02:34", "01-13-86", "02:34"},
        {"13.01.1986 02:34", "03-04-27", "05:06"},
        {"", "03-04-27", "05:06"},
    };
    for (const datecase& c : cases) {
        SCOPED_TRACE(c.datetime);
        board bd{base()};
        storedfile m;
        m.datetime = c.datetime;
        bd.putnetmail("2.msg", m);
        inprocess p;
        p.clock.local = {2027, 3, 4, 5, 6, 7};
        ASSERT_EQ(runqpstin(p, bd), 0) << p.con.shown;
        const boardfiles f = bd.files();
        ASSERT_EQ(f.hdrs.size(), 1u);
        EXPECT_EQ(LP(f.hdrs[0].postdate), c.postdate);
        EXPECT_EQ(LP(f.hdrs[0].posttime), c.posttime);
    }
}

// A long text runs over many blocks of 255 characters, each block's count
// its length; the last block holds the rest.
TEST(Import, TextOfManyBlocks) {
    board bd{base()};
    storedfile m;
    m.body.clear();
    for (int i = 0; m.body.size() < 40 * 255; ++i) m.body += "Line " + std::to_string(i) + " of the long report.\r";
    bd.putnetmail("2.msg", m);
    inprocess p;
    ASSERT_EQ(runqpstin(p, bd), 0) << p.con.shown;
    const boardfiles f = bd.files();
    ASSERT_EQ(f.hdrs.size(), 1u);
    const std::string text = m.text();
    const std::size_t blocks = (text.size() + 254) / 255;
    EXPECT_EQ(f.hdrs[0].numblocks.get(), blocks);
    EXPECT_EQ(f.txt.size(), blocks * 256);
    for (std::size_t b = 0; b < blocks; ++b) {
        SCOPED_TRACE(b);
        const std::size_t want = std::min<std::size_t>(255, text.size() - b * 255);
        EXPECT_EQ(static_cast<unsigned char>(f.txt[b * 256]), want);
        EXPECT_EQ(f.txt.substr(b * 256 + 1, want), text.substr(b * 255, want));
        EXPECT_EQ(f.txt.substr(b * 256 + 1 + want, 255 - want), std::string(255 - want, '\0'));
    }
    EXPECT_EQ(f.text(f.hdrs[0]), text);
}

// A file that is no netmail is named and left alone; the rest still comes
// in and the run ends with status 1.
TEST(Import, ShortFileReportedAndLeftAlone) {
    board bd{base()};
    writefile(bd.netpath("2.msg"), std::string(189, 'x'));
    bd.putnetmail("3.msg", storedfile());
    inprocess p;
    EXPECT_EQ(runqpstin(p, bd), 1);
    EXPECT_EQ(p.after(), "\n" + bd.netpath("2.msg") + " is not a netmail file: it is shorter than 190 bytes\n" +
                             "It is left as it is, and not named again until it changes\n" +
                             imported("Sysop One", "Bob Uplink") + "\nImported 1 message into board 1\n");
    EXPECT_EQ(bd.netfile("2.msg"), std::string(189, 'x'));
    EXPECT_EQ(bd.files().hdrs.size(), 1u);
}

// A base with no number or no text block left ends the run before anything
// is written, naming the board's packer.
TEST(Import, FullBaseTakesNothing) {
    struct fullcase {
        const char* what;
        std::function<void(const board&)> fill;
    };
    const fullcase cases[] = {
        {"message number 65534, the last, used",
         [](const board& bd) {
             base b;
             hdr h = hdr().to("Last").from("Sysop");
             h.rec.msgnum.set(65534);
             b.add(h, "x");
             b.writeboard(bd.mail);
         }},
        {"text blocks up to 65535 used",
         [](const board& bd) {
             fs::resize_file(bd.mail + "/msgtxt.bbs", 65536ull * 256 - 256 + 1);  // the last block begun
         }},
    };
    for (const fullcase& c : cases) {
        SCOPED_TRACE(c.what);
        board bd{base()};
        c.fill(bd);
        inprocess repairs;  // a partial last block is filled up first
        ASSERT_EQ(runqpstin(repairs, bd), 0) << repairs.con.shown;
        bd.putnetmail("2.msg", storedfile());
        const std::string before = bd.snapshot(), file = bd.netfile("2.msg");
        inprocess p;
        EXPECT_EQ(runqpstin(p, bd), 1);
        EXPECT_TRUE(p.after().starts_with("\n" + bd.netpath("2.msg") + " is too big for the message base: "))
            << p.after();
        EXPECT_TRUE(
            p.after().ends_with("\nIt is left as it is; run the board's message base packer, then run qpstin again\n"))
            << p.after();
        EXPECT_EQ(bd.snapshot(), before);
        EXPECT_EQ(bd.netfile("2.msg"), file);
    }
}

// A write or sync that fails, at any step of a message, leaves the base as
// it was and the netmail file unmarked; the next run takes it in.
TEST(Import, FailedWriteLeavesTheBaseAsItWas) {
    struct breakcase {
        failcall kind;
        int after;
    };
    // Per message: text, header, msgidx, msgtoidx, msginfo, then the mark.
    std::vector<breakcase> cases;
    for (int n = 0; n < 5; ++n) cases.push_back({failcall::write, n});
    for (int n = 0; n < 5; ++n) cases.push_back({failcall::sync, n});
    base b;
    b.add(hdr().to("Old").from("Sysop").subject("before"), "kept");
    for (const breakcase& c : cases) {
        SCOPED_TRACE(std::string(c.kind == failcall::write ? "write " : "sync ") + std::to_string(c.after));
        board bd(b);
        bd.putnetmail("2.msg", storedfile());
        const std::string before = bd.snapshot(), file = bd.netfile("2.msg");
        failingdisk disk(os::hostsystem().disk);
        disk.updatescount = true;
        disk.only = bd.mail + "/msg";  // the base's own files
        disk.failing = c.kind;
        disk.after = c.after;
        inprocess p;
        EXPECT_EQ(runqpstin(p, bd, disk), 1);
        EXPECT_NE(p.after().find("Input/output error\nThe message base is as it was before the message to "
                                 "Sysop One from Bob Uplink\n"),
                  std::string::npos)
            << p.after();
        EXPECT_EQ(bd.snapshot(), before);
        EXPECT_EQ(bd.netfile("2.msg"), file);

        inprocess next;
        EXPECT_EQ(runqpstin(next, bd), 0);
        EXPECT_EQ(bd.files().hdrs.size(), 2u);
        EXPECT_EQ(inconsistency(bd.files()), "");
    }
}

// The mark cannot be written: the message is in the board and the next run,
// on another day, marks the file without adding the message again, whether
// its date was read or it got the time it came in.
TEST(Import, UnmarkedMessageIsRecognisedNotAddedTwice) {
    const struct {
        const char* date;
        std::string body;  // as the file has it
    } cases[] = {
        {"22 Dec 26  14:05:00", storedfile().body},
        {"garbled", storedfile().body},
        // Compared as the board holds it, with its line ends made CR.
        {"22 Dec 26  14:05:00", "Hello Sysop,\nthe routing is fixed.\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.date) + ", " + c.body);
        board bd{base()};
        storedfile m;
        m.datetime = c.date;
        m.body = c.body;
        bd.putnetmail("2.msg", m);
        failingdisk disk(os::hostsystem().disk);
        disk.updatescount = true;
        disk.failing = failcall::write;
        disk.after = 6;  // the journal, the text, the three records, msginfo.bbs: then the mark
        inprocess p;
        EXPECT_EQ(runqpstin(p, bd, disk), 1);
        EXPECT_NE(p.after().find("Could not mark " + bd.netpath("2.msg") + " as received: Input/output error\n"),
                  std::string::npos)
            << p.after();
        EXPECT_EQ(attrof(bd.netfile("2.msg")), 0x0209);
        const std::string after = bd.snapshot();

        inprocess next;
        next.clock.local = {2030, 1, 1, 0, 0, 0};
        EXPECT_EQ(runqpstin(next, bd), 0);
        EXPECT_EQ(next.after(), "\nAlready in the board: the message to Sysop One from Bob Uplink\n\nNo new netmail\n");
        EXPECT_EQ(bd.snapshot(), after);
        EXPECT_EQ(attrof(bd.netfile("2.msg")), 0x020D);
    }
}

// What counts as the same message: recipient, sender, subject, a readable
// date and the whole text; any difference is a message of its own.
TEST(Import, OnlyTheSameMessageIsRecognised) {
    struct samecase {
        const char* what;
        std::function<void(storedfile&)> change;
        bool same;
    };
    const samecase cases[] = {
        {"the same file again", [](storedfile&) {}, false},  // not the one an interrupted run was taking in
        {"another text", [](storedfile& m) { m.body += "P.S.\r"; }, false},
        {"another MSGID",
         [](storedfile& m) { m.controllines = "\x01INTL 3:4600/17 2:250/1\r\x01MSGID: 2:250/1 6a3f0c22\r"; }, false},
        {"another date", [](storedfile& m) { m.datetime = "23 Dec 26  14:05:00"; }, false},
        {"another subject", [](storedfile& m) { m.subject = "Re: Routing"; }, false},
        {"another sender", [](storedfile& m) { m.from = "Bob Downlink"; }, false},
    };
    for (const samecase& c : cases) {
        SCOPED_TRACE(c.what);
        board bd{base()};
        bd.putnetmail("2.msg", storedfile());
        inprocess first;
        ASSERT_EQ(runqpstin(first, bd), 0);
        storedfile m;
        c.change(m);
        bd.putnetmail("3.msg", m);
        inprocess p;
        EXPECT_EQ(runqpstin(p, bd), 0);
        EXPECT_EQ(bd.files().hdrs.size(), c.same ? 1u : 2u);
        EXPECT_EQ(attrof(bd.netfile("3.msg")), 0x020D);
    }
}

// Whatever an interrupted run left, the next run makes the base consistent
// again, keeping every header that was whole.  Where the sizes of the files
// show nothing wrong, the journal that the interrupted run left (torn here,
// naming nothing) has the run look.
TEST(Import, TornBaseRepaired) {
    base b;
    hdr first = hdr().to("Ann").from("Sysop").subject("one"),
        second = hdr().board(2).to("Bob").from("Sysop").subject("two");
    first.rec.msgnum.set(1);
    second.rec.msgnum.set(2);
    b.add(first, "first text");
    b.add(second, std::string(300, 't'));
    hdr third = hdr().to("Carl").from("Sysop").subject("three");
    third.rec.msgnum.set(3);
    struct tearcase {
        const char* what;
        std::function<void(const board&)> tear;
        bool sizesshow = true;  // false: every file of the size the headers want
    };
    auto append = [](const std::string& path, std::string_view bytes) {
        writefile(path, readfile(path) + std::string(bytes));
    };
    const tearcase cases[] = {
        {"a partial header",
         [&](const board& bd) { append(bd.mail + "/msghdr.bbs", test::bytes(third.rec).substr(0, 100)); }},
        {"a header without its index records",
         [&](const board& bd) {
             append(bd.mail + "/msgtxt.bbs", block("third"));
             hdr withtext = third;
             withtext.blocks(3, 1);
             append(bd.mail + "/msghdr.bbs", test::bytes(withtext.rec));
         }},
        {"a header with a partial msgidx record",
         [&](const board& bd) {
             append(bd.mail + "/msghdr.bbs", test::bytes(third.rec));
             append(bd.mail + "/msgidx.bbs", "\x03");
         }},
        {"index records without their header",
         [&](const board& bd) {
             append(bd.mail + "/msgidx.bbs", std::string("\x03\x00\x01", 3));
             append(bd.mail + "/msgtoidx.bbs", std::string(36, '\0'));
         }},
        {"msginfo.bbs not yet counting the last header",
         [&](const board& bd) {
             append(bd.mail + "/msghdr.bbs", test::bytes(third.rec));
             base all = b;
             all.recs.push_back(third.rec);
             board scratch(all);
             writefile(bd.mail + "/msgidx.bbs", readfile(scratch.mail + "/msgidx.bbs"));
             writefile(bd.mail + "/msgtoidx.bbs", readfile(scratch.mail + "/msgtoidx.bbs"));
         },
         false},
        {"msginfo.bbs torn", [](const board& bd) { fs::resize_file(bd.mail + "/msginfo.bbs", 200); }},
        {"a partial text block",
         [](const board& bd) { writefile(bd.mail + "/msgtxt.bbs", readfile(bd.mail + "/msgtxt.bbs") + "\x05tex"); }},
        {"no msgidx.bbs, msgtoidx.bbs or msginfo.bbs",
         [](const board& bd) {
             for (const char* n : {"/msgidx.bbs", "/msgtoidx.bbs", "/msginfo.bbs"}) fs::remove(bd.mail + n);
         }},
    };
    for (const tearcase& c : cases) {
        SCOPED_TRACE(c.what);
        board bd(b);
        c.tear(bd);
        if (!c.sizesshow) writefile(bd.mail + "/qpstin.jnl", "qpstin journal\n2 ");
        const boardfiles torn = bd.files();
        ASSERT_NE(inconsistency(torn), "");
        inprocess p;
        EXPECT_EQ(runqpstin(p, bd), 0) << p.con.shown;
        const boardfiles f = bd.files();
        EXPECT_EQ(inconsistency(f), "");
        ASSERT_GE(f.hdrs.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(test::bytes(f.hdrs[i]), test::bytes(b.recs[i]));
            EXPECT_EQ(f.text(f.hdrs[i]), torn.text(b.recs[i]));
        }
        EXPECT_EQ(f.hdrs.size(), torn.hdrs.size());  // every whole header stays
        // And the base takes the next message as ever.
        bd.putnetmail("2.msg", storedfile());
        inprocess next;
        EXPECT_EQ(runqpstin(next, bd), 0);
        EXPECT_EQ(inconsistency(bd.files()), "");
        EXPECT_EQ(bd.files().text(bd.files().hdrs.back()), storedfile().text());
    }
}

TEST(Import, BadArgumentAndMissingBase) {
    board bd{base()};
    inprocess bad;
    EXPECT_EQ(runqpstin(bad, bd, "3:4600"), 2);
    EXPECT_NE(bad.con.shown.find("You must specify a valid network ID  EX: 3:4600/17\n"), std::string::npos);

    fs::remove(bd.mail + "/msghdr.bbs");
    inprocess p;
    EXPECT_EQ(runqpstin(p, bd), 1);
    EXPECT_EQ(p.after(), failurebells + "\nCould not open " + bd.mail + "/msghdr.bbs: No such file or directory\n" +
                             "The mail path in qpst.cfg names " + bd.mail +
                             "/, which holds no msghdr.bbs: run qpstcfg in " + bd.dir.path() +
                             " if the board's base is elsewhere\n");
}

#ifndef _WIN32
// A netmail file that the run's user may read but not mark: it is left as
// it is (taken in, it would come in again at every run), the failure says
// who the run is and who owns the file, and the next run with the right
// takes it in once.
TEST(Import, ReceivedMarkRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "not root: cannot run as another user than the file's owner";
    const std::string setpriv = "/usr/bin/setpriv";
    if (!exists(setpriv)) GTEST_SKIP() << setpriv << " is missing: cannot run as nobody";
    board bd{base()};
    bd.putnetmail("5.msg", storedfile());
    // Files it would pass over anyway, read-only to it as well: a Local one
    // (an export that a run as root left root's) and one Received already.
    storedfile local;
    local.attr = 0x0101;
    bd.putnetmail("6.msg", local);
    storedfile received;
    received.attr = 0x020D;
    bd.putnetmail("7.msg", received);
    // One more for it to take, its own.
    bd.putnetmail("8.msg", storedfile());
    for (const std::string& d : {bd.dir.path(), bd.mail, bd.net}) fs::permissions(d, fs::perms::all);
    for (const auto& e : fs::directory_iterator(bd.mail)) fs::permissions(e.path(), fs::perms::all);
    const fs::perms readonly =
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    for (const char* name : {"5.msg", "6.msg", "7.msg"}) fs::permissions(bd.netpath(name), readonly);
    fs::permissions(bd.netpath("8.msg"), fs::perms::all);
    const std::string msg = bd.netpath("5.msg");
    const std::vector<std::string> asnobody = {
        "--reuid=65534", "--regid=65534", "--clear-groups", qpstinexe(), "-q", us};
    ran r = runprog(setpriv, asnobody, bd.dir.path());
    if (r.err.starts_with("setpriv")) GTEST_SKIP() << "cannot run as nobody: " << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\nCould not open " + msg +
                         " to read it and mark it Received: Permission denied\nThis runs as nobody and " + msg +
                         " belongs to root, and more of " + bd.net + " is not writable for it: chown -R nobody " +
                         bd.net + "\n"),
              std::string::npos)
        << r.out;
    for (const char* name : {"6.msg", "7.msg"}) EXPECT_EQ(r.out.find(bd.netpath(name)), std::string::npos) << r.out;
    EXPECT_EQ(bd.files().hdrs.size(), 1u) << "8.msg alone";
    ran again = runprog(qpstinexe(), {"-q", us}, bd.dir.path());
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(bd.files().hdrs.size(), 2u) << "taken in once";
    EXPECT_EQ(attrof(bd.netfile("5.msg")) & 0x0004, 0x0004) << "marked Received";
    // With a file to take (9.msg), the read-only ones it passes over fail
    // nothing: status 0.
    bd.putnetmail("9.msg", storedfile());
    fs::permissions(bd.netpath("9.msg"), fs::perms::all);
    ran third = runprog(setpriv, asnobody, bd.dir.path());
    EXPECT_EQ(third.status, 0) << third.out;
    EXPECT_EQ(bd.files().hdrs.size(), 3u);
}

// A message base on a disk that cannot take the message, or that is read
// only: reported, status 1, the base as it was.
TEST(Import, FullAndReadOnlyDisk) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs as the mail directory needs root";
    for (const bool readonly : {false, true}) {
        SCOPED_TRACE(readonly ? "read-only" : "full");
        board bd{base()};
        tmpfsmount small(bd.mail, "64k");
        if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs on " << bd.mail << ": " << small.why();
        base b;
        b.add(hdr().to("Old").from("Sysop"), "kept");
        b.writeboard(bd.mail);
        storedfile m;
        if (!readonly) m.body = std::string(100 * 1024, 'L');
        bd.putnetmail("2.msg", m);
        if (readonly) {
            ASSERT_EQ(::mount(nullptr, bd.mail.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        }
        const std::string before = bd.snapshot(), file = bd.netfile("2.msg");
        ran r = runprog(qpstinexe(), {us}, bd.dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(readonly ? "/msghdr.bbs: Read-only file system\n"
                                      : "No space left on device\nFree space on the file system that holds " + bd.mail +
                                            "/ (df -h " + bd.mail + "/ shows how much is left)\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(bd.snapshot(), before);
        EXPECT_EQ(bd.netfile("2.msg"), file);
    }
}

#endif

}  // namespace
}  // namespace qp::test
