// The import journal: a message in the base counts as already in the board
// only when an interrupted run was taking it in from that very file, as the
// journal beside the lock says; any other file is a message of its own,
// however like one in the base it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "frame/exitstatus.h"
#include "hudson/lpstring.h"
#include "frame/remedy.h"
#include "run/importbase.h"
#include "importer/qpstin.h"
#include "fixture/hudson.h"
#include "fixture/storedmsg.h"
#include "tests/support/fakes.h"
#include "tests/support/packer.h"
#include "tests/support/readerview.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

const std::string us = "3:4600/17";
constexpr std::uint16_t marked = 0x020D, unmarked = 0x0209;

// A mail directory with the message base, a netmail directory and qpst.cfg.
struct board {
    tempdir t;
    std::string mail = t / "mail";
    std::string net = t / "net";
    std::string journal = mail + "/qpstin.jnl";

    board() {
        fs::create_directory(mail);
        fs::create_directory(net);
        writeconfig(t.path(), net + "/", mail + "/");
        base().writeboard(mail);
    }
    std::string netpath(const std::string& name) const { return net + "/" + name; }
    void put(const std::string& name, const storedfile& m) const { writefile(netpath(name), m.bytes()); }
};

// The importer run in-process in the board's directory: its status.
int runimport(const board& b, fakeconsole& con, os::Disk& disk = os::hostsystem().disk) {
    fakeclock clock;
    const fs::path old = fs::current_path();
    fs::current_path(b.t.path());
    os::System sys{disk, con, clock};
    const int status = qpstin({"-q", us}, sys);
    fs::current_path(old);
    return status;
}

// A reply that carries nothing to tell it from another: no MSGID and a
// date no one can read.
storedfile plainreply() {
    storedfile m;
    m.controllines = "\x01INTL 3:4600/17 2:250/1\r";
    m.datetime = "sometime";
    return m;
}

// A journal that may not be made is said with what to do about it, and
// nothing comes in.
TEST(ImportJournal, JournalThatMayNotBeMadeSaysWhatToDo) {
    board bd;
    bd.put("2.msg", plainreply());
    failingdisk disk(os::hostsystem().disk);
    disk.failing = failcall::create;
    disk.reason = os::failureof(os::fault::refused);
    disk.only = bd.journal;
    fakeconsole con;
    EXPECT_EQ(runimport(bd, con, disk), 1);
    EXPECT_NE(con.shown.find("\nCould not write " + bd.journal + ": " + disk.reason.text + "\n" +
                             rightsremedy(bd.journal, false)),
              std::string::npos)
        << con.shown;
    EXPECT_TRUE(readboard(bd.mail).hdrs.empty());
    EXPECT_EQ(attrof(readfile(bd.netpath("2.msg"))), unmarked);
}

std::uint32_t fnv(std::string_view bytes) {
    std::uint32_t sum = 2166136261u;
    for (const char c : bytes) sum = (sum ^ static_cast<unsigned char>(c)) * 16777619u;
    return sum;
}
std::string hex8(std::uint32_t n) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", n);
    return buf;
}

// A line of the journal as a run appends it: its seal (the FNV-1a sum of
// the rest of the line, in hex), a blank, and what it says.
std::string sealedline(const std::string& body) { return hex8(fnv(body)) + " " + body + "\n"; }

// A file named, with its record and the check of its message.
struct named {
    std::uint32_t record;
    std::string path;
    std::uint32_t check;
};
std::string inline_(const named& n) {
    return sealedline("in " + std::to_string(n.record) + " " + hex8(n.check) + " " + n.path);
}

// A journal as an interrupted run leaves it: its first line, then a line
// for each file of its batch.
std::string journalof(const std::vector<named>& files) {
    std::string text = "qpstin journal 2\n";
    for (const named& n : files) text += inline_(n);
    return text;
}

// A journal of the format before it: record and path of each file, then
// the length and the FNV-1a sum of what comes before the end line.
std::string olderjournalof(const std::vector<std::pair<std::uint32_t, std::string>>& files) {
    std::string text = "qpstin journal\n";
    for (const auto& [record, path] : files) text += std::to_string(record) + " " + path + "\n";
    return text + "end " + std::to_string(text.size()) + " " + std::to_string(fnv(text)) + "\n";
}

// The check of the message at record n of the board's base, as the run
// that took it in named it.
std::uint32_t checkat(const board& bd, std::size_t n, bool dated = false) {
    const boardfiles f = readboard(bd.mail);
    return messagecheck(f.hdrs.at(n), f.text(f.hdrs.at(n)), dated);
}

TEST(ImportJournal, TwoIdenticalRepliesAreTwoMessages) {
    for (const bool onerun : {true, false}) {
        SCOPED_TRACE(onerun ? "in one run" : "one run each");
        board bd;
        const storedfile m = plainreply();
        bd.put("2.msg", m);
        fakeconsole con;
        if (!onerun) {
            EXPECT_EQ(runimport(bd, con), 0) << con.shown;
        }
        bd.put("3.msg", m);
        EXPECT_EQ(runimport(bd, con), 0) << con.shown;

        const boardfiles f = readboard(bd.mail);
        EXPECT_EQ(inconsistency(f), "");
        ASSERT_EQ(f.hdrs.size(), 2u) << con.shown;
        for (const msghdrs& h : f.hdrs) EXPECT_EQ(f.text(h), m.text());
        EXPECT_NE(f.hdrs[0].msgnum.get(), f.hdrs[1].msgnum.get());
        for (const char* name : {"2.msg", "3.msg"}) EXPECT_EQ(attrof(readfile(bd.netpath(name))), marked) << name;
        EXPECT_EQ(con.shown.find("Already in the board"), std::string::npos) << con.shown;
        EXPECT_FALSE(exists(bd.journal));
    }
}

// 2.msg came in as record 0 and was not marked; what the journal then says
// decides whether the next run adds it again.
TEST(ImportJournal, OnlyTheFileAnInterruptedRunNamedIsInTheBoard) {
    struct journalcase {
        const char* what;
        // The journal, given the check of record 0's message; nullptr: none.
        std::function<std::string(const board&, std::uint32_t check)> journal;
        bool changed;  // 2.msg is another message than record 0's
        bool held;
        bool deleted = false;  // the sysop deleted record 0 on the board since
        bool read = false;     // its addressee read record 0 on the board since
    };
    const journalcase cases[] = {
        {"named with its record, which its addressee read since",
         [](const board& bd, std::uint32_t k) {
             return journalof({{0, bd.netpath("2.msg"), k}});
         },
         false, true, false, true},
        {"named with its record",
         [](const board& bd, std::uint32_t k) {
             return journalof({{0, bd.netpath("2.msg"), k}});
         },
         false, true},
        {"named among others",
         [](const board& bd, std::uint32_t k) {
             return journalof({{0, bd.netpath("2.msg"), k}, {1, bd.netpath("3.msg"), k}, {7, bd.netpath("9.msg"), 1}});
         },
         false, true},
        {"named with its record, which the board deleted since",
         [](const board& bd, std::uint32_t k) {
             return journalof({{0, bd.netpath("2.msg"), k}});
         },
         false, true, true},
        {"no journal", nullptr, false, false},
        {"another file named",
         [](const board& bd, std::uint32_t k) {
             return journalof({{0, bd.netpath("3.msg"), k}});
         },
         false, false},
        // Where the board's packer moved it: found by what it is.
        {"named with another record, its message at record 0",
         [](const board& bd, std::uint32_t k) {
             return journalof({{1, bd.netpath("2.msg"), k}});
         },
         false, true},
        {"named with another record, no record holding its message",
         [](const board& bd, std::uint32_t k) {
             return journalof({{1, bd.netpath("2.msg"), k}});
         },
         true, false},
        {"named, but its record holds another message",
         [](const board& bd, std::uint32_t k) {
             return journalof({{0, bd.netpath("2.msg"), k}});
         },
         true, false},
        {"named with the check of another message",
         [](const board& bd, std::uint32_t k) {
             return journalof({{0, bd.netpath("2.msg"), k ^ 1}});
         },
         false, false},
        {"named, then marked",
         [](const board& bd, std::uint32_t k) {
             return journalof({{0, bd.netpath("2.msg"), k}}) + sealedline("out " + bd.netpath("2.msg"));
         },
         false, false},
        {"named again after it was marked",
         [](const board& bd, std::uint32_t k) {
             return journalof({{0, bd.netpath("2.msg"), k}}) + sealedline("out " + bd.netpath("2.msg")) +
                    inline_({0, bd.netpath("2.msg"), k});
         },
         false, true},
        {"its line torn while it was written",
         [](const board& bd, std::uint32_t k) {
             const std::string whole = journalof({{0, bd.netpath("2.msg"), k}});
             return whole.substr(0, whole.size() - 4);
         },
         false, false},
        {"its line's seal wrong",
         [](const board& bd, std::uint32_t k) {
             std::string line = inline_({0, bd.netpath("2.msg"), k});
             line[0] = line[0] == '0' ? '1' : '0';
             return "qpstin journal 2\n" + line;
         },
         false, false},
        {"its line unsealed",
         [](const board& bd, std::uint32_t k) {
             return "qpstin journal 2\nin 0 " + hex8(k) + " " + bd.netpath("2.msg") + "\n";
         },
         false, false},
        {"its first line torn", [](const board&, std::uint32_t) { return std::string("qpstin jour"); }, false, false},
        // The format before it, which kept no check: known by its record.
        {"named in the older format",
         [](const board& bd, std::uint32_t) {
             return olderjournalof({{0, bd.netpath("2.msg")}});
         },
         false, true},
        {"named in the older format, but its record holds another message",
         [](const board& bd, std::uint32_t) {
             return olderjournalof({{0, bd.netpath("2.msg")}});
         },
         true, false},
        {"torn in the older format",
         [](const board& bd, std::uint32_t) {
             const std::string whole = olderjournalof({{0, bd.netpath("2.msg")}});
             return whole.substr(0, whole.size() - 4);
         },
         false, false},
    };
    for (const journalcase& c : cases) {
        SCOPED_TRACE(c.what);
        board bd;
        storedfile m = plainreply();
        bd.put("2.msg", m);
        fakeconsole first;
        ASSERT_EQ(runimport(bd, first), 0) << first.shown;
        if (c.changed) m.body += "P.S.\r";
        bd.put("2.msg", m);  // unmarked again
        if (c.journal) writefile(bd.journal, c.journal(bd, checkat(bd, 0)));
        if (c.deleted) deleteonboard(bd.mail, 0);
        if (c.read) {
            // As the board marks a message its addressee has read.
            std::string h = readfile(bd.mail + "/msghdr.bbs");
            h[offsetof(msghdrs, timesread)] = 3;
            h[msgattroffset] = static_cast<char>(h[msgattroffset] | attrreceived);
            writefile(bd.mail + "/msghdr.bbs", h);
        }

        fakeconsole con;
        EXPECT_EQ(runimport(bd, con), 0) << con.shown;
        const boardfiles f = readboard(bd.mail);
        EXPECT_EQ(inconsistency(f), "");
        EXPECT_EQ(readerfaults(f), "");
        EXPECT_EQ(isdeleted(f.hdrs.front()), c.deleted) << "what the board deleted stays deleted";
        EXPECT_EQ(f.hdrs.size(), c.held ? 1u : 2u) << con.shown;
        EXPECT_EQ(f.text(f.hdrs.back()), m.text());
        EXPECT_EQ(
            con.shown.find("Already in the board: the message to Sysop One from Bob Uplink\n") != std::string::npos,
            c.held)
            << con.shown;
        EXPECT_EQ(attrof(readfile(bd.netpath("2.msg"))), marked);
        EXPECT_FALSE(exists(bd.journal)) << "a whole run leaves no journal";
    }
}

// A journal that is there but cannot be read is no empty journal: the run
// says so and takes nothing in, so that the message it names, in the board
// already, does not come in a second time; the journal stays for a run
// that can read it.
TEST(ImportJournal, JournalThatCannotBeReadIsNoEmptyOne) {
    board bd;
    const storedfile m = plainreply();
    bd.put("2.msg", m);
    fakeconsole first;
    ASSERT_EQ(runimport(bd, first), 0) << first.shown;
    bd.put("2.msg", m);  // unmarked again
    const std::string named = journalof({{0, bd.netpath("2.msg"), checkat(bd, 0)}});
    writefile(bd.journal, named);
    failingdisk disk(os::hostsystem().disk);
    disk.failing = failcall::read;
    disk.only = bd.journal;
    fakeconsole con;
    EXPECT_EQ(runimport(bd, con, disk), exitfailed) << con.shown;
    EXPECT_NE(con.shown.find(bd.journal + ": Input/output error\n"), std::string::npos) << con.shown;
    EXPECT_EQ(readboard(bd.mail).hdrs.size(), 1u) << con.shown;
    EXPECT_EQ(attrof(readfile(bd.netpath("2.msg"))), unmarked);
    EXPECT_EQ(readfile(bd.journal), named);

    fakeconsole next;
    EXPECT_EQ(runimport(bd, next), 0) << next.shown;
    EXPECT_EQ(readboard(bd.mail).hdrs.size(), 1u) << next.shown;
    EXPECT_EQ(attrof(readfile(bd.netpath("2.msg"))), marked);
}

// A run took the message in and could not mark its file (as one killed
// before its mark leaves it); the board's packer then dropped the deleted
// message in front of it, keeping the numbers or renumbering: the next run
// finds the message where it went, by what it is, and takes it in no second
// time.
TEST(ImportJournal, MessageMovedByThePackerIsFoundWhereItWent) {
    struct packcase {
        const char* what;
        packing how;
        bool dated;
    };
    const packcase cases[] = {
        {"numbers kept", packing::numberskept, true},
        {"renumbered", packing::renumbered, true},
        {"renumbered, the message undated", packing::renumbered, false},
    };
    for (const packcase& c : cases) {
        SCOPED_TRACE(c.what);
        board bd;
        base b;
        b.add(hdr().attr(attrdeleted).to("Gone").from("Sysop").subject("deleted").date("12-20-26").time("10:00"),
              "gone");
        b.add(hdr().to("Sysop").from("A Caller").subject("Local").date("12-21-26").time("11:00"), "local");
        b.writeboard(bd.mail);
        const storedfile m = c.dated ? storedfile() : plainreply();
        bd.put("2.msg", m);
        failingdisk nomark(os::hostsystem().disk);
        nomark.failing = failcall::write;
        nomark.only = bd.netpath("2.msg");
        nomark.updatescount = true;
        fakeconsole first;
        ASSERT_EQ(runimport(bd, first, nomark), exitfailed) << first.shown;
        ASSERT_EQ(readboard(bd.mail).hdrs.size(), 3u);
        ASSERT_TRUE(exists(bd.journal));

        packboard(bd.mail, c.how);
        ASSERT_EQ(readboard(bd.mail).hdrs.size(), 2u);
        ASSERT_EQ(readboard(bd.mail).hdrs[1].msgnum.get(), c.how == packing::renumbered ? 2 : 3);

        fakeconsole con;
        EXPECT_EQ(runimport(bd, con), 0) << con.shown;
        const boardfiles f = readboard(bd.mail);
        EXPECT_EQ(inconsistency(f), "");
        EXPECT_EQ(readerfaults(f), "");
        ASSERT_EQ(f.hdrs.size(), 2u) << con.shown;
        EXPECT_EQ(f.text(f.hdrs[1]), m.text());
        EXPECT_NE(con.shown.find("Already in the board: the message to Sysop One from Bob Uplink\n"), std::string::npos)
            << con.shown;
        EXPECT_EQ(attrof(readfile(bd.netpath("2.msg"))), marked);
        EXPECT_FALSE(exists(bd.journal));
    }
}

// Two alike files came in by one run that marked neither, and the packer
// renumbered the base: 2.msg's record holds its message still (or the
// other's, alike), but 3.msg's record is gone and both records match it
// alike.  Both are in the base already: neither comes in again, 3.msg is
// taken for neither record, and -v and the log say so.
TEST(ImportJournal, MessageFoundTwiceIsNotTakenInAgain) {
    board bd;
    base b;
    b.add(hdr().attr(attrdeleted).to("Gone").from("Sysop").subject("deleted").date("12-20-26").time("10:00"), "gone");
    b.writeboard(bd.mail);
    const storedfile m = plainreply();
    for (const char* name : {"2.msg", "3.msg"}) bd.put(name, m);
    failingdisk nomark(os::hostsystem().disk);
    nomark.failing = failcall::write;
    nomark.only = bd.net;
    nomark.updatescount = true;
    fakeconsole first;
    ASSERT_EQ(runimport(bd, first, nomark), exitfailed) << first.shown;
    ASSERT_EQ(readboard(bd.mail).hdrs.size(), 3u);
    packboard(bd.mail, packing::renumbered);

    fakeconsole con;
    fakeclock clock;
    const std::string log = bd.t / "qpstin.log";
    const fs::path old = fs::current_path();
    fs::current_path(bd.t.path());
    os::System sys{os::hostsystem().disk, con, clock};
    const int status = qpstin({"-v", "--log", log, us}, sys);
    fs::current_path(old);
    EXPECT_EQ(status, 0) << con.shown;
    const boardfiles f = readboard(bd.mail);
    EXPECT_EQ(inconsistency(f), "");
    EXPECT_EQ(f.hdrs.size(), 2u) << con.shown;
    for (const char* name : {"2.msg", "3.msg"}) EXPECT_EQ(attrof(readfile(bd.netpath(name))), marked) << name;
    for (const char* name : {"3.msg"}) {
        EXPECT_NE(con.shown.find("\nFound twice: " + bd.netpath(name) + ": records 0, 1 of " + bd.mail +
                                 "/msghdr.bbs each hold its message: marked Received, not taken in again, and "
                                 "linked to neither\n"),
                  std::string::npos)
            << con.shown;
        EXPECT_NE(readfile(log).find("found " + bd.netpath(name) +
                                     " at records 0, 1 alike: marked received, not taken in again"),
                  std::string::npos)
            << readfile(log);
    }
    EXPECT_FALSE(exists(bd.journal));
}

// A power cut after the journal named a batch of two and before its
// headers were durable: msghdr.bbs kept its length but its bytes from some
// point on are zeros, the batch's index records are zeros, msginfo.bbs is
// as before the batch.  The next run cuts back what is no message, never
// counts it, knows a whole header by the journal and takes the rest in
// again: each message once, a base a reader reads.  Zeros that begin where
// a field ends leave a header that reads whole, with the fields after it
// empty: known by its text and the file's message as the batch's own, it
// is dropped too, and where the packer moved it, found where it went.
TEST(ImportJournal, HeadersAPowerCutLeftEmptyAreCutBack) {
    struct cutcase {
        const char* what;
        std::size_t zerofrom;           // in the batch's first header, where the zeros begin
        std::size_t cut;                // headers of the batch not whole
        bool boardposted = false;       // the board posted after the cut, before the next run
        bool packed = false;            // the board deleted its first message and packed, renumbering
        std::size_t markeddeleted = 0;  // of the headers not whole, those that stay, deleted
    };
    const std::size_t size = sizeof(msghdrs);
    // Where the zeros begin right after the recipient's and the sender's
    // text (storedfile's "Sysop One" and "Bob Uplink").
    const std::size_t afterto = offsetof(msghdrs, whoto) + 1 + 9, afterfrom = offsetof(msghdrs, whofrom) + 1 + 10;
    const cutcase cases[] = {
        {"both headers zeros", 0, 2},
        // No longer at the end: marked deleted where they stand.
        {"both headers zeros, and the board posted after them", 0, 2, true, false, 2},
        {"the first header cut inside its time", 30, 2},
        {"the second header zeros", size, 1},
        {"the second header cut inside its sender", size + 80, 1},
        {"the second header cut inside its subject", size + 120, 1},
        {"the second header cut right after its sender", size + afterfrom, 1},
        {"the second header cut right after its recipient", size + afterto, 1},
        {"the first header cut right after its sender", afterfrom, 2},
        {"the first header cut right after its sender, and the board posted after them", afterfrom, 2, true, false, 2},
        // Moved: it no longer stands where the run appended it.
        {"the second header cut right after its sender, and the base packed", size + afterfrom, 1, false, true, 1},
    };
    for (const cutcase& c : cases) {
        SCOPED_TRACE(c.what);
        board bd;
        base b;
        if (c.packed)
            b.add(hdr().attr(attrdeleted).to("Gone").from("Sysop").subject("deleted").date("12-20-26").time("10:00"),
                  "gone");
        b.add(hdr().to("Sysop").from("A Caller").subject("Local").date("12-21-26").time("11:00"), "local");
        b.add(hdr().to("Sysop").from("B Caller").subject("Local too").date("12-21-26").time("12:00"), "local too");
        b.writeboard(bd.mail);
        const std::string info = readfile(bd.mail + "/msginfo.bbs");
        storedfile m1, m2;
        m2.body = "Another one.\r";
        bd.put("2.msg", m1);
        bd.put("3.msg", m2);
        failingdisk nomark(os::hostsystem().disk);
        nomark.failing = failcall::write;
        nomark.only = bd.net;
        nomark.updatescount = true;
        fakeconsole first;
        ASSERT_EQ(runimport(bd, first, nomark), exitfailed) << first.shown;
        const std::size_t before = c.packed ? 3 : 2;  // the headers before the batch
        ASSERT_EQ(readboard(bd.mail).hdrs.size(), before + 2);
        // What the power cut left.
        auto zeros = [&](const char* name, std::size_t from) {
            std::string f = readfile(bd.mail + "/" + name);
            f.replace(from, f.size() - from, f.size() - from, '\0');
            writefile(bd.mail + "/" + name, f);
        };
        zeros("msghdr.bbs", before * size + c.zerofrom);
        zeros("msgidx.bbs", before * sizeof(msgidx));
        zeros("msgtoidx.bbs", before * sizeof(msgtoidx));
        writefile(bd.mail + "/msginfo.bbs", info);
        if (c.boardposted)
            postonboard(bd.mail, hdr().to("Sysop").from("C Caller").subject("After").date("12-23-26").time("08:00"),
                        "after");
        if (c.packed) packboard(bd.mail, packing::renumbered);

        fakeconsole con;
        EXPECT_EQ(runimport(bd, con), 0) << con.shown;
        const boardfiles f = readboard(bd.mail);
        EXPECT_EQ(inconsistency(f), "");
        EXPECT_EQ(readerfaults(f), "");
        std::vector<msghdrs> live;
        for (const msghdrs& h : f.hdrs)
            if (!isdeleted(h)) live.push_back(h);
        EXPECT_EQ(f.hdrs.size(), 4u + c.boardposted + c.markeddeleted) << con.shown;
        ASSERT_EQ(live.size(), c.boardposted ? 5u : 4u) << con.shown;
        for (const msghdrs& h : live) EXPECT_NE(h.msgnum.get(), 0) << "a header of zeros is counted";
        EXPECT_EQ(f.info.totalmsgs.get(), live.size());
        std::vector<std::string> texts;
        for (std::size_t n = 2; n < live.size(); ++n)
            if (fieldtext(live[n].whoto) == "Sysop One") texts.push_back(f.text(live[n]));
        std::sort(texts.begin(), texts.end());
        std::vector<std::string> wanted = {m1.text(), m2.text()};
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(texts, wanted);
        std::size_t imported = 0;
        for (std::size_t at = con.shown.find("\nImported a message"); at != std::string::npos;
             at = con.shown.find("\nImported a message", at + 1))
            ++imported;
        EXPECT_EQ(imported, c.cut) << con.shown;
        for (const char* name : {"2.msg", "3.msg"}) EXPECT_EQ(attrof(readfile(bd.netpath(name))), marked) << name;
        EXPECT_FALSE(exists(bd.journal));
    }
}

// A run stopped before it reached the file that the journal names keeps
// it named: the run after it still knows the message is in the board.
TEST(ImportJournal, StoppedRunKeepsTheFilesItDidNotReach) {
    board bd;
    const storedfile m = plainreply();
    bd.put("2.msg", m);
    fakeconsole first;
    ASSERT_EQ(runimport(bd, first), 0) << first.shown;
    bd.put("2.msg", m);  // unmarked again
    const std::string named = journalof({{0, bd.netpath("2.msg"), checkat(bd, 0)}});
    writefile(bd.journal, named);

    fakeconsole con;
    fakeclock clock;
    fakestops stops;
    stops.during = 0;
    const fs::path old = fs::current_path();
    fs::current_path(bd.t.path());
    os::System sys{os::hostsystem().disk, con, clock, os::noenvironment(), stops};
    const int status = qpstin({"-q", us}, sys);
    fs::current_path(old);
    EXPECT_EQ(status, exitstopped) << con.shown;
    ASSERT_TRUE(exists(bd.journal));
    EXPECT_EQ(readfile(bd.journal), named);

    fakeconsole next;
    EXPECT_EQ(runimport(bd, next), 0) << next.shown;
    EXPECT_EQ(readboard(bd.mail).hdrs.size(), 1u);
    EXPECT_NE(next.shown.find("Already in the board"), std::string::npos) << next.shown;
    EXPECT_FALSE(exists(bd.journal));
}

// A stream that tells its watcher before each write.
class watchedstream final : public os::Stream {
  public:
    watchedstream(std::unique_ptr<os::Stream> s, std::function<void()> before)
        : s_(std::move(s)), before_(std::move(before)) {}
    std::size_t read(void* buf, std::size_t n) override { return s_->read(buf, n); }
    bool readerror() const override { return s_->readerror(); }
    std::size_t readat(std::int64_t o, void* b, std::size_t n) override { return s_->readat(o, b, n); }
    bool write(const void* buf, std::size_t n) override {
        before_();
        return s_->write(buf, n);
    }
    bool writeat(std::int64_t offset, const void* buf, std::size_t n) override {
        before_();
        return s_->writeat(offset, buf, n);
    }
    bool seek(std::int64_t offset) override { return s_->seek(offset); }
    bool sync() override { return s_->sync(); }
    std::int64_t size() override { return s_->size(); }
    bool truncate(std::int64_t length) override { return s_->truncate(length); }
    std::int64_t modified() override { return s_->modified(); }
    bool close() override { return s_->close(); }
    os::failure error() const override { return s_->error(); }

  private:
    std::unique_ptr<os::Stream> s_;
    std::function<void()> before_;
};

// The real disk, but the journal as it stands is noted before every write
// to msgtxt.bbs and to a netmail file.
class journalwatch final : public relaydisk {
  public:
    journalwatch(os::Disk& real, const board& bd) : relaydisk(real), bd_(bd) {}
    std::vector<std::string> attext, atmark;  // the journal ("<none>" when missing) at each write

    std::unique_ptr<os::Stream> openupdate(const std::string& p, os::failure& why) override {
        return watch(real_.openupdate(p, why), p.ends_with("msgtxt.bbs") ? &attext : nullptr);
    }
    std::unique_ptr<os::Stream> openshared(const std::string& p, bool writable, os::failure& why) override {
        return watch(real_.openshared(p, writable, why), p.starts_with(bd_.net) ? &atmark : nullptr);
    }

  private:
    std::unique_ptr<os::Stream> watch(std::unique_ptr<os::Stream> s, std::vector<std::string>* notes) {
        if (!s || !notes) return s;
        const std::string journal = bd_.journal;
        return std::make_unique<watchedstream>(
            std::move(s), [notes, journal] { notes->push_back(exists(journal) ? readfile(journal) : "<none>"); });
    }
    const board& bd_;
};

// The journal names every file of the batch, with the record its message
// gets, before the first byte of their text is written; it still names
// them while they are marked; a run that marked them all leaves none.
TEST(ImportJournal, NamesTheBatchBeforeItsTextAndGoesAfterItsMarks) {
    board bd;
    base old;
    old.add(hdr().to("Old").from("Sysop"), "kept");
    old.writeboard(bd.mail);
    for (const char* name : {"2.msg", "3.msg"}) bd.put(name, plainreply());
    journalwatch disk(os::hostsystem().disk, bd);
    fakeconsole con;
    EXPECT_EQ(runimport(bd, con, disk), 0) << con.shown;

    const std::string named =
        journalof({{1, bd.netpath("2.msg"), checkat(bd, 1)}, {2, bd.netpath("3.msg"), checkat(bd, 2)}});
    ASSERT_FALSE(disk.attext.empty());
    EXPECT_EQ(disk.attext.front(), named);
    ASSERT_EQ(disk.atmark.size(), 2u);
    for (const std::string& j : disk.atmark) EXPECT_EQ(j, named);
    EXPECT_FALSE(exists(bd.journal));
    EXPECT_EQ(readboard(bd.mail).hdrs.size(), 3u);
}

#ifndef _WIN32
// The journal stands in a directory others may write into: whatever stands
// under its name that is not a regular file is never opened through, read
// or written, and the run ends before it takes anything in.
TEST(ImportJournal, WhatIsNoFileUnderItsNameIsLeftAlone) {
    struct hostilecase {
        const char* what;
        std::function<void(const board&, const std::string& outside)> place;
        const char* said;
    };
    const hostilecase cases[] = {
        {"a link to a file",
         [](const board& bd, const std::string& outside) {
             writefile(outside, "root's own");
             fs::create_symlink(outside, bd.journal);
         },
         "it is a symbolic link"},
        {"a dangling link",
         [](const board& bd, const std::string& outside) { fs::create_symlink(outside, bd.journal); },
         "it is a symbolic link"},
        {"a FIFO", [](const board& bd, const std::string&) { ASSERT_EQ(::mkfifo(bd.journal.c_str(), 0600), 0); },
         "it is a FIFO"},
        {"a directory", [](const board& bd, const std::string&) { fs::create_directory(bd.journal); },
         "it is a directory"},
        {"a socket",
         [](const board& bd, const std::string&) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             ASSERT_GE(fd, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             ASSERT_LT(bd.journal.size(), sizeof addr.sun_path);
             std::memcpy(addr.sun_path, bd.journal.c_str(), bd.journal.size() + 1);
             ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
             ::close(fd);
         },
         "it is a socket"},
    };
    for (const hostilecase& c : cases) {
        SCOPED_TRACE(c.what);
        board bd;
        const std::string outside = bd.t / "outside";
        c.place(bd, outside);
        bd.put("2.msg", plainreply());
        const std::string outsidebefore = exists(outside) ? readfile(outside) : "<none>";
        fakeconsole con;
        EXPECT_EQ(runimport(bd, con), 1);
        EXPECT_NE(con.shown.find("\nCould not open " + bd.journal + ": " + c.said), std::string::npos) << con.shown;
        EXPECT_EQ(exists(outside) ? readfile(outside) : "<none>", outsidebefore);
        EXPECT_TRUE(readboard(bd.mail).hdrs.empty());
        EXPECT_EQ(attrof(readfile(bd.netpath("2.msg"))), unmarked);
    }
}
#endif

}  // namespace
}  // namespace qp::test
