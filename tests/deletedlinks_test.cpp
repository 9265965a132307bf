// A netmail message that goes out is deleted for the board; the message it
// answers and a reply to it then name it no more: their link is cleared,
// that field alone, durably, and by the next run where a run cut off left
// it.  Links that lead to a live message, and those to a message the board
// deleted itself, stay as they are.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frame/exitstatus.h"
#include "hudson/messagebase.h"
#include "exporter/qpst.h"
#include "fixture/hudson.h"
#include "tests/support/board.h"
#include "tests/support/fakes.h"
#include "tests/support/inprocess.h"
#include "tests/support/readerview.h"
#include "tests/support/watchdisk.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

// One header of the base: what it is, its links, and what the run is to
// leave of its attributes and links.
struct linked {
    enum kind { incoming, goingout, post, boarddeleted, exportedbefore } is;
    std::uint16_t prev = 0, next = 0;
    std::uint16_t wantprev = 0, wantnext = 0;
    std::uint16_t num = 0;  // 0: its place, counted from 1
};

hdr headerof(const linked& l) {
    switch (l.is) {
    case linked::incoming: return hdr().to("Sysop One").from("Bob Uplink").subject("in");
    case linked::goingout: return hdr().attr(attrlocal).to("Bob Uplink @2:250/1").from("Sysop One").subject("out");
    case linked::post:
        return hdr().board(2).attr(attrlocal | attrunsentechomail).to("All").from("Sysop One").subject("post");
    case linked::boarddeleted: return hdr().attr(attrdeleted).to("Sysop One").from("Bob Uplink").subject("gone");
    case linked::exportedbefore:
        return hdr().attr(exported).to("Bob Uplink @2:250/1").from("Sysop One").subject("sent");
    }
    return hdr();
}

std::uint8_t attrafter(const linked& l, std::uint8_t was) {
    if (l.is == linked::goingout) return exported;
    if (l.is == linked::post) return attrlocal;
    return was;
}

struct linkcase {
    const char* what;
    std::vector<linked> base;
    std::size_t out;  // netmail files the run writes
};

TEST(DeletedLinks, NoLiveLinkNamesAnExportedMessage) {
    using L = linked;
    const linkcase cases[] = {
        {"the answered message's nextreply", {{L::incoming, 0, 2, 0, 0}, {L::goingout, 1, 0, 1, 0}}, 1},
        {"a reply to the message that goes out", {{L::goingout, 0, 2, 0, 2}, {L::incoming, 1, 0, 0, 0}}, 1},
        {"a thread through it: answered, it, a reply to it",
         {{L::incoming, 0, 2, 0, 0}, {L::goingout, 1, 3, 1, 3}, {L::incoming, 2, 0, 0, 0}},
         1},
        {"the answer before the message it answers in the file",
         {{L::goingout, 2, 0, 2, 0}, {L::incoming, 0, 1, 0, 0}},
         1},
        {"two answers, both out", {{L::incoming, 0, 3, 0, 0}, {L::goingout, 1, 0, 1, 0}, {L::goingout, 1, 0, 1, 0}}, 2},
        {"a link to another answer stays",
         {{L::incoming, 0, 3, 0, 3}, {L::goingout, 1, 0, 1, 0}, {L::incoming, 1, 0, 1, 0}},
         1},
        {"a post goes out and stays: links to it too", {{L::incoming, 0, 2, 0, 2}, {L::post, 1, 0, 1, 0}}, 0},
        {"a message the board deleted itself", {{L::incoming, 0, 2, 0, 2}, {L::boarddeleted, 1, 0, 1, 0}}, 0},
        {"a number a live message has too",
         {{L::incoming, 0, 2, 0, 2}, {L::goingout, 1, 0, 1, 0, 2}, {L::incoming, 1, 0, 1, 0, 2}},
         1},
        // What a run cut off after its mark left: nothing goes out now.
        {"a message exported before", {{L::incoming, 0, 2, 0, 0}, {L::exportedbefore, 1, 0, 1, 0}}, 0},
        {"no links", {{L::incoming}, {L::goingout}}, 1},
    };
    for (const linkcase& c : cases) {
        SCOPED_TRACE(c.what);
        board bd;
        fs::create_directory(bd.dir / "tide");
        writefile(bd.dir / "qpst.areas", "origin Tidewell BBS\n2 " + (bd.dir / "tide") + "\n");
        base b;
        for (const linked& l : c.base) {
            hdr h = headerof(l);
            h.rec.prevreply.set(l.prev);
            h.rec.nextreply.set(l.next);
            h.rec.msgnum.set(l.num);
            b.add(h, "Hello\r");
        }
        bd.putboard(b);
        watchdisk disk(os::hostsystem().disk);
        inprocess p;
        ASSERT_EQ(p.run(qpst, bd.dir.path(), {"3:4600/17"}, disk), exitok) << p.con.shown;
        EXPECT_EQ(listing(bd.net).size(), c.out);
        // Each header as it was but for the mark and the links cleared.
        base want = b;
        for (std::size_t n = 0; n < c.base.size(); ++n) {
            msghdrs& h = want.recs[n];
            h.msgattr = attrafter(c.base[n], h.msgattr);
            h.prevreply.set(c.base[n].wantprev);
            h.nextreply.set(c.base[n].wantnext);
        }
        EXPECT_EQ(bd.hdrfile(), want.hdrfile());
        const boardfiles f = bd.files();
        EXPECT_EQ(readerfaults(f), "");
        if (c.base[1].is != linked::boarddeleted) {
            EXPECT_EQ(deadlinks(f), "");
        }
        EXPECT_EQ(disk.unsynced.count(bd.hdrpath()), 0u) << "the header file is left unsynced";
    }
}

// A link that cannot be written is said, with the file and what comes of
// it, and the run fails; the header stays as it was, and the next run
// clears the link.
TEST(DeletedLinks, ALinkThatCannotBeWritten) {
    board bd;
    base b;
    hdr answered = headerof({linked::incoming});
    answered.rec.nextreply.set(2);
    b.add(answered, "Hello\r");
    b.add(headerof({linked::exportedbefore}), "Hello\r");
    bd.putboard(b);
    const std::string before = bd.hdrfile();
    failingdisk disk(os::hostsystem().disk);
    disk.failing = failcall::write;
    disk.updatescount = true;
    disk.only = bd.hdrpath();
    inprocess p;
    EXPECT_EQ(p.run(qpst, bd.dir.path(), {"3:4600/17"}, disk), exitfailed) << p.con.shown;
    EXPECT_NE(p.con.shown.find("\nCould not write " + bd.hdrpath() + ": "), std::string::npos) << p.con.shown;
    EXPECT_NE(p.con.shown.find("\nThe reply links to the exported messages are cleared on the next run\n"),
              std::string::npos)
        << p.con.shown;
    EXPECT_EQ(bd.hdrfile(), before);

    inprocess again;
    ASSERT_EQ(again.run(qpst, bd.dir.path(), {"3:4600/17"}), exitok) << again.con.shown;
    EXPECT_EQ(bd.files().hdrs[0].nextreply.get(), 0);
    EXPECT_EQ(deadlinks(bd.files()), "");
}

}  // namespace
}  // namespace qp::test
