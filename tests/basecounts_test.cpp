// The files a reader counts the base by, as either program leaves them:
// msginfo.bbs counts every board up to the last, and is one record long
// whatever stood there before; an index file the base lacked is made, and
// its name is durable before a byte is written into it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "frame/exitstatus.h"
#include "hudson/messagebase.h"
#include "exporter/qpst.h"
#include "importer/qpstin.h"
#include "fixture/hudson.h"
#include "tests/support/board.h"
#include "tests/support/inprocess.h"
#include "tests/support/readerview.h"
#include "tests/support/watchdisk.h"

namespace qp::test {
namespace {

const std::vector<std::string> args = {"3:4600/17"};

struct program {
    const char* name;
    programbody body;
};
const program programs[] = {{"qpst", qpst}, {"qpstin", qpstin}};

// Live messages on the first and the last boards and on those beside them,
// and a deleted one on the last board, which no count takes.  The lowest
// number is not the first header's, as in a base mended by hand.
base everyboard() {
    base b;
    const std::uint16_t nums[] = {3, 1, 2, 4, 5};
    std::size_t n = 0;
    for (const int board : {1, 2, 199, 200, 200}) {
        hdr h = hdr()
                    .board(static_cast<std::uint8_t>(board))
                    .to("All")
                    .from("Sysop")
                    .subject("on board " + std::to_string(board));
        h.rec.msgnum.set(nums[n++]);
        b.add(h, "text");
    }
    hdr gone = hdr().board(200).attr(attrdeleted).to("All").from("Sysop").subject("deleted");
    gone.rec.msgnum.set(6);
    b.add(gone, "gone");
    return b;
}

// Whatever msginfo.bbs held before the run, every board is counted after
// it, the last one too, and the file is its one record (qpstin with a file
// waiting, as a record of the right size shows nothing wrong).
TEST(BaseCounts, EveryBoardCountedInOneRecord) {
    struct infocase {
        const char* what;
        std::function<std::string(const std::string& info)> spoil;  // from the record the board wrote
    };
    const infocase cases[] = {
        {"as the board wrote it", [](const std::string& info) { return info; }},
        {"counting nothing",
         [](const std::string& info) { return info.substr(0, 6) + std::string(info.size() - 6, '\0'); }},
        {"its record, then more", [](const std::string& info) { return info + std::string(100, '\x07'); }},
        {"nothing counted, then more",
         [](const std::string& info) { return info.substr(0, 6) + std::string(info.size() - 6 + 1, '\0'); }},
    };
    for (const program& p : programs)
        for (const infocase& c : cases) {
            SCOPED_TRACE(std::string(p.name) + ", msginfo.bbs " + c.what);
            board bd;
            bd.putboard(everyboard());
            const std::string info = bd.mail + "/msginfo.bbs";
            writefile(info, c.spoil(readfile(info)));
            if (p.body == qpstin) bd.putforanother();
            inprocess run;
            ASSERT_EQ(run.run(p.body, bd.dir.path(), args), exitok) << run.con.shown;
            const boardfiles f = bd.files();
            EXPECT_EQ(readerfaults(f), "");
            EXPECT_EQ(readfile(info).size(), sizeof(msginfo));
            EXPECT_EQ(f.info.totalmsgs.get(), 5);
            EXPECT_EQ(f.info.lowmsg.get(), 1);
            EXPECT_EQ(f.info.boardmsgs[0].get(), 1);
            EXPECT_EQ(f.info.boardmsgs[198].get(), 1);
            EXPECT_EQ(f.info.boardmsgs[199].get(), 2);
        }
}

// 65535 is the number msgidx.bbs gives a deleted message, so a live header
// numbered so (written by an older run or another tool) can never be shown
// to a reader: the repair of either program says so, with the remedy, and
// writes nothing over its index record, whatever that says.
TEST(BaseCounts, LiveHeaderNumbered65535IsSaidNotMarkedDeleted) {
    for (const program& p : programs)
        for (const std::uint16_t indexed : {std::uint16_t{0xFFFF}, std::uint16_t{7}}) {
            SCOPED_TRACE(std::string(p.name) + ", its msgidx.bbs record numbered " + std::to_string(indexed));
            board bd;
            base b;
            b.add(hdr().to("Old").from("Sysop").subject("first"), "first");
            hdr last = hdr().to("Old").from("Sysop").subject("last");
            last.rec.msgnum.set(0xFFFF);
            b.add(last, "last");
            bd.putboard(b);
            const std::string idxpath = bd.mail + "/" + idxname;
            std::string idx = readfile(idxpath);
            msgidx rec{};
            rec.msgnum.set(indexed);
            rec.board = 1;
            idx.replace(sizeof rec, sizeof rec, reinterpret_cast<const char*>(&rec), sizeof rec);
            writefile(idxpath, idx);
            if (p.body == qpstin) bd.putforanother();
            inprocess run;
            EXPECT_EQ(run.run(p.body, bd.dir.path(), {"-q", "3:4600/17"}), exitfailed) << run.con.shown;
            EXPECT_NE(run.con.shown.find("\nThe message in board 1 to Old from Sysop, record 1 of " + bd.hdrpath() +
                                         " counted from 0, is numbered 65535, the number msgidx.bbs gives a deleted "
                                         "message: readers do not show it\nRun the board's message base packer, "
                                         "which renumbers the messages\n"),
                      std::string::npos)
                << run.con.shown;
            EXPECT_EQ(readfile(idxpath), idx);
        }
}

// A base of msghdr.bbs and msgtxt.bbs alone gets the three other files from
// the importer: each name is made durable (its directory synced) after the
// file is made and before anything is written into it.
TEST(BaseCounts, NewIndexFilesNamedDurablyBeforeTheyAreWritten) {
    board bd;
    bd.put(everyboard());
    bd.putreplies(1);
    watchdisk disk(os::hostsystem().disk);
    struct call {
        diskcall kind;
        std::string path;
    };
    std::vector<call> calls;
    disk.watch = [&](diskcall k, const std::string& path, bool after) {
        if (!after) calls.push_back({k, path});
    };
    inprocess run;
    ASSERT_EQ(run.run(qpstin, bd.dir.path(), args, disk), exitok) << run.con.shown;
    EXPECT_EQ(readerfaults(bd.files()), "");
    for (const char* name : {idxname, toidxname, infoname}) {
        SCOPED_TRACE(name);
        const std::string path = bd.mail + "/" + name;
        auto first = [&](diskcall k, const std::string& p, std::size_t from) {
            for (std::size_t i = from; i < calls.size(); ++i)
                if (calls[i].kind == k && calls[i].path == p) return i;
            return calls.size();
        };
        const std::size_t made = first(diskcall::open, path, 0);
        const std::size_t written = first(diskcall::write, path, made);
        ASSERT_LT(written, calls.size()) << "not made and written";
        const std::size_t named =
            std::min(first(diskcall::syncdir, bd.mail, made), first(diskcall::syncdir, bd.mail + "/", made));
        EXPECT_LT(named, written) << "its name was not made durable before it was written";
    }
}

// The delete of an exported message writes "* Deleted *" into msgtoidx.bbs
// and then MsgNum 0xFFFF into msgidx.bbs: msgtoidx.bbs is synced before
// msgidx.bbs is written, since a file system may keep a later write and
// lose an earlier one that was not synced (and the repair, seeing the
// msgidx.bbs record, would take the delete for whole).
TEST(BaseCounts, DeleteNamesTheRecipientNoMoreBeforeItsIndexSaysDeleted) {
    board bd;
    base b;
    for (int i = 0; i < 3; ++i)
        b.add(hdr().to("Desk " + std::to_string(i) + " @2:250/1").from("Sysop").subject("s"), "text");
    bd.putboard(b);
    watchdisk disk(os::hostsystem().disk);
    const std::string idx = bd.mail + "/" + idxname, toidx = bd.mail + "/" + toidxname;
    int idxwrites = 0;
    std::vector<int> unsyncedbefore;
    disk.watch = [&](diskcall k, const std::string& path, bool after) {
        if (after || k != diskcall::write || path != idx) return;
        ++idxwrites;
        unsyncedbefore.push_back(disk.unsynced.contains(toidx) ? disk.unsynced.at(toidx) : 0);
    };
    inprocess run;
    ASSERT_EQ(run.run(qpst, bd.dir.path(), args, disk), exitok) << run.con.shown;
    EXPECT_EQ(readerfaults(bd.files()), "");
    EXPECT_GE(idxwrites, 3);
    for (const int n : unsyncedbefore) EXPECT_EQ(n, 0) << "msgidx.bbs written while msgtoidx.bbs had unsynced writes";
}

}  // namespace
}  // namespace qp::test
