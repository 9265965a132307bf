// The base shared with a running board: both programs write to the five
// files only under the board's lock (byte 406 of msginfo.bbs), wait a while
// for a board that holds it, and keep whatever the board added meanwhile:
// numbered apart, counted and indexed beside everything the run did.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frame/exitstatus.h"
#include "hudson/lpstring.h"
#include "hudson/messagebase.h"
#include "exporter/qpst.h"
#include "fixture/hudson.h"
#include "importer/qpstin.h"
#include "tests/support/board.h"
#include "tests/support/fakes.h"
#include "tests/support/inprocess.h"
#include "tests/support/readerview.h"
#include "tests/support/runprog.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;
using Lock = os::Stream::Lock;

const std::string us = "3:4600/17";
const std::string boardpost = "posted on the board";
constexpr std::uint8_t posted = 0x60;  // Local and unsent echomail, as the board marks a new post

std::string lowered(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool isbasefile(const std::string& path) {
    const std::string name = lowered(fs::path(path).filename().string());
    for (const char* n : {hdrname, txtname, idxname, toidxname, infoname})
        if (name == n) return true;
    return false;
}

// The real disk, with the board beside the run: each lock of byte 406 of
// msginfo.bbs asks `board` first (by its count from 1), which may post a
// message and say the board holds it (busy), or that the file system keeps
// no locks.  Every write to the five files made while the run does not
// hold the lock is noted.
class sharingdisk final : public relaydisk {
  public:
    explicit sharingdisk(os::Disk& real) : relaydisk(real) {}
    std::function<Lock(int)> board;  // null: the board never holds it
    int locks = 0;                   // lock calls so far
    bool held = false;               // the run holds the lock now
    std::vector<std::string> unlocked;

    std::unique_ptr<os::Stream> openupdate(const std::string& p, os::failure& why) override {
        auto s = real_.openupdate(p, why);
        if (!s || !isbasefile(p)) return s;
        return std::make_unique<stream>(std::move(s), p, *this);
    }

  private:
    class stream final : public relaystream {
      public:
        stream(std::unique_ptr<os::Stream> real, std::string path, sharingdisk& disk)
            : relaystream(std::move(real)), path_(std::move(path)), disk_(disk) {}
        bool write(const void* b, std::size_t n) override { return note("write"), real_->write(b, n); }
        bool writeat(std::int64_t o, const void* b, std::size_t n) override {
            return note("write"), real_->writeat(o, b, n);
        }
        bool truncate(std::int64_t length) override { return note("truncate"), real_->truncate(length); }
        Lock lockbytes(std::int64_t o, std::int64_t n) override {
            EXPECT_EQ(o, 406);
            EXPECT_EQ(n, 1);
            const Lock boards = disk_.board ? disk_.board(++disk_.locks) : (++disk_.locks, Lock::held);
            if (boards != Lock::held) return boards;
            const Lock r = real_->lockbytes(o, n);
            if (r == Lock::held) disk_.held = true;
            return r;
        }
        void unlockbytes(std::int64_t o, std::int64_t n) override {
            disk_.held = false;
            real_->unlockbytes(o, n);
        }
        using os::Stream::write;

      private:
        void note(const char* what) {
            if (!disk_.held) disk_.unlocked.push_back(std::string(what) + " " + path_);
        }
        std::string path_;
        sharingdisk& disk_;
    };
};

// A stop request that comes once the board has kept the run waiting.
class stopwhilewaiting final : public os::Stops {
  public:
    bool asked = false;
    bool requested() override { return asked; }
    void defer() override {}
    void allow() override {}
};

// The header of a numbered message.
hdr numbered(hdr h, std::uint16_t num) {
    h.rec.msgnum.set(num);
    return h;
}

// One program's run on a board of its own: the base it starts from, what
// it must have done afterwards, and the live messages then.
struct program {
    const char* name;
    programbody body;
    std::function<void(board&)> make;
    std::function<void(const board&)> done;
    std::uint16_t live;  // live messages afterwards, the board's post aside
    int sections;        // the writes to the base: one section each
    std::size_t local;   // the record of a message that only the board deletes
};

std::size_t count(const boardfiles& f, const std::string& subject) {
    return static_cast<std::size_t>(
        std::count_if(f.hdrs.begin(), f.hdrs.end(), [&](const msghdrs& h) { return fieldtext(h.subject) == subject; }));
}

const program programs[] = {
    {"qpst", qpst,
     [](board& p) {
         // Echomail 1, netmail 2 and 3 to send, local 4 (which 2 answers),
         // deleted 5, an echo post 6.
         base b;
         b.add(numbered(hdr().board(2).to("All").from("Sysop").subject("Welcome"), 1), "echo\r");
         for (std::uint16_t i = 0; i < 2; ++i)
             b.add(
                 numbered(
                     hdr().to("Desk @2:250/" + std::to_string(i + 1)).from("Sysop").subject("msg " + std::to_string(i)),
                     static_cast<std::uint16_t>(i + 2)),
                 board::text("msg", i));
         b.recs[1].prevreply.set(4);
         b.add(numbered(hdr().to("Sysop").from("A Caller").subject("Local"), 4), "local\r");
         b.recs[3].nextreply.set(2);
         b.add(numbered(hdr().attr(attrdeleted).to("Gone @1:2/3").from("Sysop").subject("deleted"), 5), "gone\r");
         b.add(numbered(hdr().board(2).attr(posted).to("All").from("Ann").subject("echo post"), 6), "post\r");
         b.writeboard(p.mail);
         fs::create_directory(p.dir / "echo");
         writefile(p.dir / "qpst.areas", "origin Tidewell\n2 " + (p.dir / "echo") + "/\n");
     },
     [](const board& p) {
         EXPECT_EQ(netmailin(p.net).bysubject.size(), 2u);
         EXPECT_EQ(listing(p.dir / "echo").size(), 1u);
         const boardfiles f = readboard(p.mail);
         for (std::size_t n : {std::size_t{1}, std::size_t{2}}) EXPECT_TRUE(isdeleted(f.hdrs[n])) << n;
         EXPECT_EQ(f.hdrs[5].msgattr & 0x20, 0);
         // The answered message names the exported answer no more (unless
         // the board deleted it meanwhile: then it is the board's as it is).
         if (!isdeleted(f.hdrs[3])) {
             EXPECT_EQ(f.hdrs[3].nextreply.get(), 0);
         }
     },
     3, 4, 3},  // the netmail's batch of two marks, the echo post's, the links to what went out, the agreement
    {"qpstin", qpstin,
     [](board& p) {
         base b;
         b.add(numbered(hdr().board(2).to("All").from("Sysop").subject("Welcome"), 1), "echo\r");
         b.add(numbered(hdr().to("Sysop").from("A Caller").subject("Local"), 2), "local\r");
         b.writeboard(p.mail);
         // A text block torn by a crash, for the repair to fill up.
         writefile(p.txtpath(), readfile(p.txtpath()) + std::string(10, 'x'));
         p.putreplies(3);
     },
     [](const board& p) {
         EXPECT_EQ(p.received(), (std::vector<std::size_t>{0, 1, 2}));
         const boardfiles f = readboard(p.mail);
         for (std::size_t i = 0; i < 3; ++i) {
             EXPECT_EQ(count(f, "reply " + std::to_string(i)), 1u) << i;
             for (const msghdrs& h : f.hdrs)
                 if (fieldtext(h.subject) == "reply " + std::to_string(i)) {
                     EXPECT_TRUE(f.text(h).ends_with(board::text("reply", i)));
                 }
         }
         EXPECT_FALSE(exists(p.mail + "/qpstin.jnl"));
     },
     5, 2, 1},  // the repair, the batch
};

// Whether the base reads as the board's own, holds the board's post
// (`posts` of them) numbered apart from every other message, and counts
// everything live.
void checkbase(const board& p, std::size_t posts, std::uint16_t live) {
    const boardfiles f = readboard(p.mail);
    EXPECT_EQ(readerfaults(f), "");
    EXPECT_EQ(count(f, boardpost), posts);
    std::set<std::uint16_t> numbers;
    for (const msghdrs& h : f.hdrs)
        EXPECT_TRUE(numbers.insert(h.msgnum.get()).second) << "number " << h.msgnum.get() << " twice";
    EXPECT_EQ(f.info.totalmsgs.get(), live + posts);
}

// At every moment the run takes the lock, the board holds it instead and
// adds a message: the run waits, then takes the base as the board left it.
// Every write of the run is made under the lock, and the base reads whole
// whenever the run does not hold it.
TEST(BoardLock, EveryWriteUnderTheLockAndTheBoardsPostKept) {
    for (const program& prog : programs) {
        SCOPED_TRACE(prog.name);
        int sections = 0;
        {
            board p;
            prog.make(p);
            sharingdisk disk(os::hostsystem().disk);
            // Between two sections the base reads whole: a reader may look
            // at any moment.
            disk.board = [&](int call) {
                EXPECT_EQ(readerfaults(p.mail), "") << "at lock " << call;
                return Lock::held;
            };
            inprocess ip;
            ASSERT_EQ(ip.run(prog.body, p.dir.path(), {us}, disk), exitok) << ip.con.shown;
            EXPECT_EQ(disk.unlocked, std::vector<std::string>{});
            prog.done(p);
            checkbase(p, 0, prog.live);
            sections = disk.locks;
        }
        EXPECT_EQ(sections, prog.sections);
        for (const bool deletes : {false, true})
            for (int k = 1; k <= sections; ++k) {
                SCOPED_TRACE(std::string("the board ") + (deletes ? "deletes a message" : "posts") + " at lock " +
                             std::to_string(k) + " of " + std::to_string(sections));
                board p;
                prog.make(p);
                sharingdisk disk(os::hostsystem().disk);
                disk.board = [&](int call) {
                    if (call != k) return Lock::held;
                    if (deletes)
                        deleteonboard(p.mail, prog.local);
                    else
                        postonboard(p.mail, hdr().to("All").from("A Caller").subject(boardpost), "Posted meanwhile\r");
                    return Lock::busy;
                };
                inprocess ip;
                ASSERT_EQ(ip.run(prog.body, p.dir.path(), {us}, disk), exitok) << ip.con.shown;
                EXPECT_EQ(disk.unlocked, std::vector<std::string>{});
                EXPECT_GT(ip.clock.paused, 0u) << "the run waited for the board";
                prog.done(p);
                if (deletes) {
                    // Deleted it stays, whatever the run read of it before.
                    checkbase(p, 0, static_cast<std::uint16_t>(prog.live - 1));
                    EXPECT_TRUE(isdeleted(readboard(p.mail).hdrs[prog.local]));
                } else {
                    checkbase(p, 1, prog.live);
                }
            }
    }
}

// A board that keeps the lock: the run waits a few seconds, then gives up
// with a line that says where and what to do, status 1, and leaves the base
// and the netmail as they were; a stop request while it waits stops it; a
// file system without locks is used without them.  The next run does it all.
TEST(BoardLock, ARunWaitsForTheBoardThenGivesUp) {
    enum class then { givesup, stops, nolocks };
    struct waitcase {
        const char* what;
        then how;
        int from;  // the first lock call the board holds
    };
    const waitcase cases[] = {
        {"held at the first write", then::givesup, 1},
        {"held at the second write", then::givesup, 2},
        {"a stop request while waiting", then::stops, 1},
        {"no locks on the file system", then::nolocks, 1},
    };
    for (const program& prog : programs)
        for (const waitcase& c : cases) {
            SCOPED_TRACE(std::string(prog.name) + ", " + c.what);
            board p;
            prog.make(p);
            const std::string before = p.snapshot();
            sharingdisk disk(os::hostsystem().disk);
            stopwhilewaiting stops;
            disk.board = [&](int call) {
                if (call < c.from) return Lock::held;
                if (c.how == then::nolocks) return Lock::unsupported;
                stops.asked = c.how == then::stops;
                return Lock::busy;
            };
            inprocess ip;
            const int status = ip.run(prog.body, p.dir.path(), {us}, disk, stops);
            if (c.how == then::nolocks) {
                EXPECT_EQ(status, exitok) << ip.con.shown;
                prog.done(p);
                checkbase(p, 0, prog.live);
                continue;
            }
            EXPECT_EQ(status, c.how == then::stops ? exitstopped : exitfailed) << ip.con.shown;
            if (c.how == then::givesup) {
                EXPECT_NE(ip.con.shown.find("\nThe board kept its message base locked: byte 406 of " + p.mail +
                                            "/msginfo.bbs stayed locked for 5 seconds, by a program the system "
                                            "does not name\nRun again once the board has "
                                            "written its message; if no node of the board is running, end the program "
                                            "that holds the lock\n"),
                          std::string::npos)
                    << ip.con.shown;
                EXPECT_GE(ip.clock.paused, 5000u);
            }
            if (prog.body == qpstin) {
                EXPECT_TRUE(p.received().empty());
                EXPECT_EQ(readboard(p.mail).hdrs.size(), 2u);
            }
            // qpst: the first message goes nowhere until its mark can be written.
            if (prog.body == qpst && c.from == 1) {
                EXPECT_EQ(p.snapshot(), before);
                EXPECT_EQ(listing(p.net), std::vector<std::string>{});
            }
            // A message marked before the board kept the lock is out of the
            // index and the counts already.
            EXPECT_EQ(readerfaults(p.mail), "");

            inprocess again;
            ASSERT_EQ(again.run(prog.body, p.dir.path(), {us}), exitok) << again.con.shown;
            prog.done(p);
            checkbase(p, 0, prog.live);
        }
}

// The board changes a message after the scan read it and before its mark:
// the mark goes only into the message as it is now.  Deleted, or sent by
// another scanner, it does not go out; its other bits, changed by the
// board, stay.
TEST(BoardLock, MessageChangedOnTheBoardBeforeItsMark) {
    struct changecase {
        const char* what;
        int lock;  // at which lock call the board changes it (the netmail's batch is the first)
        std::size_t record;
        std::uint8_t setbits, clearbits;
        std::size_t netmails, echomails;  // files written
        std::uint8_t attrafter;
    };
    const changecase cases[] = {
        {"a netmail deleted", 1, 1, attrdeleted, 0, 1, 1, attrdeleted},
        {"an echo post sent by another scanner", 2, 5, 0, attrunsentechomail, 2, 0, 0x40},
        {"an echo post read by its addressee", 2, 5, attrreceived, 0, 2, 1, 0x40 | attrreceived},
    };
    for (const changecase& c : cases) {
        SCOPED_TRACE(c.what);
        const program& prog = programs[0];
        board p;
        prog.make(p);
        sharingdisk disk(os::hostsystem().disk);
        disk.board = [&](int call) {
            if (call != c.lock) return Lock::held;
            std::string h = p.hdrfile();
            char& attr = h[c.record * sizeof(msghdrs) + msgattroffset];
            attr = static_cast<char>((static_cast<std::uint8_t>(attr) | c.setbits) & ~c.clearbits);
            writefile(p.hdrpath(), h);
            if (c.setbits & attrdeleted) deleteonboard(p.mail, c.record);
            return Lock::busy;
        };
        inprocess ip;
        ASSERT_EQ(ip.run(prog.body, p.dir.path(), {us}, disk), exitok) << ip.con.shown;
        EXPECT_EQ(netmailin(p.net).bysubject.size(), c.netmails);
        EXPECT_EQ(listing(p.dir / "echo").size(), c.echomails);
        const boardfiles f = readboard(p.mail);
        EXPECT_EQ(f.hdrs[c.record].msgattr, c.attrafter);
        EXPECT_EQ(readerfaults(f), "");
        EXPECT_EQ(ip.con.shown.find("Not sent: the board changed") != std::string::npos, c.echomails + c.netmails < 3)
            << ip.con.shown;
    }
}

// Replies that come in while the board posts before each batch: every
// batch is numbered anew above the board's post, and its reply links go
// with it, within the batch, to a message of an earlier batch of the run
// and to one that was in the base before.  Each reply and the message it
// answers name each other by number, the board's posts stay unlinked, and
// the base reads whole.
TEST(BoardLock, ReplyLinksFollowTheBatchesTheBoardNumberedAnew) {
    struct incoming {
        const char* subject;
        const char* answers;  // the subject of the message its REPLY names; "" for none
    };
    // The first eight make the first batch, the rest the second.
    const incoming mail[] = {
        {"a1", ""},   {"a2", "a1"},    // a reply in the batch of the message it answers
        {"a3", ""},   {"a4", "kept"},  // a reply to a message of the base before the run
        {"a5", ""},   {"a6", ""},     {"a7", ""},
        {"a8", ""},   {"b1", "a8"},   {"b2", "a3"},  // replies a batch after the messages they answer
        {"b3", "b1"},
    };
    auto msgid = [](const std::string& subject) { return "2:250/1 " + subject; };
    board p;
    base start;
    start.add(numbered(hdr().to("Sysop One").from("Bob Uplink").subject("kept"), 1),
              "\x01MSGID: " + msgid("kept") + "\rIn the base before the run.\r");
    p.putboard(start);
    int file = 2;
    for (const incoming& m : mail) {
        storedfile f;
        f.subject = m.subject;
        f.controllines = "\x01INTL 3:4600/17 2:250/1\r\x01MSGID: " + msgid(m.subject) + "\r" +
                         (*m.answers ? "\x01REPLY: " + msgid(m.answers) + "\r" : "");
        f.body = std::string("This is ") + m.subject + ".\r";
        p.putnetmail(std::to_string(file++) + ".msg", f);
    }

    // Every batch's lock: the board holds it first and posts, then lets the
    // run have it.  The first lock is the repair's.
    sharingdisk disk(os::hostsystem().disk);
    int posts = 0;
    disk.board = [&](int call) {
        if (call == 1 || call % 2 == 1) return Lock::held;
        ++posts;
        postonboard(p.mail, hdr().to("Sysop One").from("A Caller").subject(boardpost), "Posted meanwhile\r");
        return Lock::busy;
    };
    inprocess ip;
    ASSERT_EQ(ip.run(qpstin, p.dir.path(), {us}, disk), exitok) << ip.con.shown;
    EXPECT_EQ(posts, 2) << "one post before each of the two batches";
    EXPECT_EQ(disk.unlocked, std::vector<std::string>{});

    const boardfiles f = readboard(p.mail);
    checkbase(p, 2, 1 + static_cast<std::uint16_t>(std::size(mail)));
    std::map<std::uint16_t, std::string> bynumber;
    std::vector<std::string> order;
    for (const msghdrs& h : f.hdrs) {
        bynumber[h.msgnum.get()] = fieldtext(h.subject);
        order.push_back(fieldtext(h.subject));
    }
    // The board's posts fell before each batch.
    const std::vector<std::string> placed{"kept", boardpost, "a1", "a2",      "a3", "a4", "a5",
                                          "a6",   "a7",      "a8", boardpost, "b1", "b2", "b3"};
    ASSERT_EQ(order, placed);
    // Each header's links by the subjects of the messages they name.
    auto named = [&](std::uint16_t n) { return n == 0 ? std::string("-") : bynumber.count(n) ? bynumber[n] : "?"; };
    std::vector<std::string> got, want;
    for (const msghdrs& h : f.hdrs) {
        const std::string s = fieldtext(h.subject);
        got.push_back(s + " " + named(h.prevreply.get()) + "/" + named(h.nextreply.get()));
        std::string prev = "-", next = "-";
        for (const incoming& m : mail) {
            if (s == m.subject && *m.answers) prev = m.answers;
            if (s == m.answers) next = m.subject;
        }
        want.push_back(s + " " + prev + "/" + next);
    }
    EXPECT_EQ(got, want);
    // A reader follows each thread both ways.
    auto number = [&](const std::string& subject) {
        for (const auto& [n, s] : bynumber)
            if (s == subject) return n;
        return std::uint16_t{0};
    };
    for (const auto& thread :
         std::vector<std::vector<std::string>>{{"a1", "a2"}, {"kept", "a4"}, {"a8", "b1", "b3"}, {"a3", "b2"}}) {
        std::vector<std::uint16_t> numbers;
        for (const std::string& s : thread) numbers.push_back(number(s));
        for (const std::uint16_t n : numbers) EXPECT_EQ(replythread(f, n), numbers) << "from " << bynumber[n];
    }
}

// A header read again at its offset leaves the stream where the scan had
// it.
TEST(BoardLock, HeaderReadAgainWithoutMovingTheScan) {
    tempdir t;
    base b;
    for (int i = 0; i < 3; ++i) b.add(hdr().subject("msg " + std::to_string(i)), "text");
    b.write(t.path());
    os::failure why;
    auto s = os::hostsystem().disk.openupdate(t / "msghdr.bbs", why);
    ASSERT_TRUE(s) << why.text;
    msghdrs first{}, again{}, next{};
    ASSERT_EQ(s->read(&first, sizeof first), sizeof first);
    ASSERT_TRUE(readheaderat(*s, 2 * static_cast<std::int64_t>(sizeof(msghdrs)), again));
    EXPECT_EQ(fieldtext(again.subject), "msg 2");
    ASSERT_EQ(s->read(&next, sizeof next), sizeof next);
    EXPECT_EQ(fieldtext(next.subject), "msg 1");
    EXPECT_FALSE(readheaderat(*s, 3 * static_cast<std::int64_t>(sizeof(msghdrs)), again)) << "past the end";
}

// The byte-406 lock itself: two streams of one file keep each other out,
// past the end of the file too, until it is let go or its stream closed.
TEST(BoardLock, StreamsOfOneFileKeepEachOtherOut) {
    tempdir t;
    const std::string path = t / "msginfo.bbs";
    writefile(path, std::string(406, '\0'));
    os::Disk& disk = os::hostsystem().disk;
    os::failure why;
    auto a = disk.openupdate(path, why);
    auto b = disk.openupdate(path, why);
    ASSERT_TRUE(a && b) << why.text;
    ASSERT_EQ(a->lockbytes(406, 1), Lock::held) << a->error().text;
    EXPECT_EQ(b->lockbytes(406, 1), Lock::busy);
    EXPECT_EQ(b->lockbytes(405, 1), Lock::held) << "another byte is another lock";
    b->unlockbytes(405, 1);
    a->unlockbytes(406, 1);
    ASSERT_EQ(b->lockbytes(406, 1), Lock::held) << b->error().text;
    EXPECT_EQ(a->lockbytes(406, 1), Lock::busy);
    b->close();
    EXPECT_EQ(a->lockbytes(406, 1), Lock::held) << "the close lets the lock go";
    EXPECT_EQ(readfile(path), std::string(406, '\0'));
}

#ifndef _WIN32
// Waits until the node says it holds the lock.
bool nodelocked(const std::string& output) {
    for (int i = 0; i < 1000; ++i) {
        if (exists(output) && readfile(output).find("locked") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The real programs beside a node of the board that takes the lock as a
// DOS board under an emulator does (a POSIX record lock of its process):
// held for a moment while the run starts, then a post added and the lock
// let go, the run takes the base as the node left it; held on, the run
// gives up with status 1 and leaves the base whole.  Each program is a
// test of its own, as each waits its 5 seconds.
class BoardLockNode : public ::testing::TestWithParam<const program*> {};

TEST_P(BoardLockNode, ANodeOfTheBoardHoldsTheLock) {
    const program& prog = *GetParam();
    const std::string exe = prog.body == qpst ? qpstexe() : qpstinexe();
    {
        board p;
        prog.make(p);
        const std::string output = p.dir / "node.out";
        background node(BOARDNODE_EXE, {p.mail, "1000", "post"}, p.dir.path(), output);
        ASSERT_TRUE(nodelocked(output));
        ran r = runprog(exe, {us}, p.dir.path());
        EXPECT_EQ(r.status, 0) << r.out;
        ASSERT_TRUE(node.wait(10000));
        EXPECT_EQ(node.status(), 0) << readfile(output);
        prog.done(p);
        checkbase(p, 1, prog.live);
    }
    {
        board p;
        prog.make(p);
        const std::string output = p.dir / "node.out";
        background node(BOARDNODE_EXE, {p.mail, "60000"}, p.dir.path(), output);
        ASSERT_TRUE(nodelocked(output));
        ran r = runprog(exe, {us}, p.dir.path());
        EXPECT_EQ(r.status, 1) << r.out;
        // The node takes a lock of its process, as a DOS board under an
        // emulator does: the system names it.  The run waits its 5
        // seconds once and says so once, whatever else it had to write.
        const std::string gaveup = "byte 406 of " + p.mail + "/msginfo.bbs stayed locked for 5 seconds, by process " +
                                   std::to_string(node.pid()) + " (qpst_boardnode)\n";
        EXPECT_NE(r.out.find(gaveup), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("stayed locked", r.out.find(gaveup) + gaveup.size()), std::string::npos) << r.out;
        node.stop();
        EXPECT_EQ(readerfaults(p.mail), "");
    }
}

void PrintTo(const program* p, std::ostream* os) { *os << p->name; }
INSTANTIATE_TEST_SUITE_P(Programs, BoardLockNode, ::testing::Values(&programs[0], &programs[1]),
                         [](const ::testing::TestParamInfo<const program*>& p) { return std::string(p.param->name); });
#endif

}  // namespace
}  // namespace qp::test
