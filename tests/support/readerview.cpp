/*
 * Checks a loaded message base the way a program reading it would, and follows its reply links.
 * readerfaults goes through the index records, then the headers, gathers the faults it meets in
 * one string and compares its own counts with msginfo. deadlinks and replythread look messages up
 * through named, so they accept a link only when the index leads to a live header.
 */
#include "tests/support/readerview.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include "hudson/lpstring.h"
#include "hudson/messagebase.h"

namespace qp::test {

std::string readerfaults(const boardfiles& b) {
    std::ostringstream wrong;
    // The counts gathered below are compared with this record, so without it the check ends here.
    if (!b.hasinfo) return "msginfo.bbs is not one whole record";
    if (b.idx.size() != b.hdrs.size() || b.toidx.size() != b.hdrs.size() || b.idxtail || b.toidxtail)
        wrong << "record files of different lengths: " << b.hdrs.size() << " headers, " << b.idx.size() << " msgidx, "
              << b.toidx.size() << " msgtoidx; ";
    unsigned found[boards] = {};
    unsigned total = 0, low = 0, high = 0;
    for (std::size_t n = 0; n < b.idx.size(); ++n) {
        const msgidx& i = b.idx[n];
        if (i.msgnum.get() == deletedidx) continue;
        // Such a record has no header to compare with and is left out of total, found and low.
        if (n >= b.hdrs.size()) {
            wrong << "msgidx record " << n << " names message " << i.msgnum.get() << " beyond the last header; ";
            continue;
        }
        const msghdrs& h = b.hdrs[n];
        if (h.msgnum.get() != i.msgnum.get() || h.board != i.board)
            wrong << "msgidx record " << n << " names message " << i.msgnum.get() << " of board " << int(i.board)
                  << ", its header is message " << h.msgnum.get() << " of board " << int(h.board) << "; ";
        if (isdeleted(h))
            wrong << "msgidx record " << n << " names message " << i.msgnum.get() << ", which is deleted; ";
        if (n < b.toidx.size() && fieldtext(b.toidx[n].whoto) != fieldtext(h.whoto))
            wrong << "msgtoidx record " << n << " is not the recipient of its header; ";
        ++total;
        // Boards are numbered from 1, so board 1 counts in found[0]. A message with a board number
        // out of range still counts in total, but for no board.
        if (i.board >= 1 && i.board <= boards) ++found[i.board - 1];
        // low is 0 until the first message: numbers 5, 3, 9 take it to 5, then to 3, where it
        // stays.
        if (low == 0 || i.msgnum.get() < low) low = i.msgnum.get();
    }
    for (std::size_t n = 0; n < b.hdrs.size(); ++n) {
        const msghdrs& h = b.hdrs[n];
        // Deleted headers count here too: with live header 3 and deleted header 7, high is 7.
        high = std::max<unsigned>(high, h.msgnum.get());
        // A reader counts a board by msginfo.bbs and reads that many of its
        // live headers: one left out of the index and the counts costs it
        // another message of the board.
        if (!isdeleted(h) && n < b.idx.size() && b.idx[n].msgnum.get() == deletedidx)
            wrong << "live header " << n << " is deleted in msgidx.bbs; ";
        if (!isdeleted(h)) continue;
        if (n < b.idx.size() && b.idx[n].msgnum.get() != deletedidx)
            wrong << "deleted header " << n << " is still named by msgidx.bbs; ";
        if (n < b.toidx.size() && fieldtext(b.toidx[n].whoto) != deletedto)
            wrong << "deleted header " << n << " has no \"" << deletedto << "\" in msgtoidx.bbs; ";
    }
    if (b.info.totalmsgs.get() != total)
        wrong << "msginfo counts " << b.info.totalmsgs.get() << " messages, found " << total << "; ";
    for (unsigned i = 0; i < boards; ++i)
        if (b.info.boardmsgs[i].get() != found[i])
            wrong << "msginfo counts " << b.info.boardmsgs[i].get() << " messages on board " << i + 1 << ", found "
                  << found[i] << "; ";
    if (b.info.lowmsg.get() != low)
        wrong << "msginfo's lowest number is " << b.info.lowmsg.get() << ", found " << low << "; ";
    // Only a number that is too low is a fault: with high 7, a highmsg of 9 passes and 6 does not.
    if (b.info.highmsg.get() < high)
        wrong << "msginfo's highest number " << b.info.highmsg.get() << " is below header number " << high << "; ";
    return wrong.str();
}

namespace {

// The live header that msgidx.bbs names as message number, null if none.
const msghdrs* named(const boardfiles& b, std::uint16_t number) {
    // 0 stands for no link and deletedidx for a deleted record, so neither can name a message. The
    // first live match wins. The pointer leads into b.hdrs and is good only while that stays
    // unchanged.
    for (std::size_t n = 0; n < b.idx.size() && n < b.hdrs.size(); ++n)
        if (b.idx[n].msgnum.get() == number && number != 0 && b.idx[n].msgnum.get() != deletedidx &&
            !isdeleted(b.hdrs[n]))
            return &b.hdrs[n];
    return nullptr;
}

}  // namespace

std::string deadlinks(const boardfiles& b) {
    std::string wrong;
    for (std::size_t n = 0; n < b.hdrs.size(); ++n) {
        const msghdrs& h = b.hdrs[n];
        if (isdeleted(h)) continue;
        for (const auto& [name, num] :
             {std::pair{"prevreply", h.prevreply.get()}, std::pair{"nextreply", h.nextreply.get()}})
            if (num != 0 && !named(b, num))
                wrong += "record " + std::to_string(n) + " " + name + " " + std::to_string(num) + "; ";
    }
    return wrong;
}

std::vector<std::uint16_t> replythread(const boardfiles& b, std::uint16_t number) {
    const msghdrs* at = named(b, number);
    if (!at) return {0};
    // Back to the first, at most as many steps as there are messages.
    for (std::size_t steps = 0; at->prevreply.get() != 0 && steps < b.hdrs.size(); ++steps) {
        const msghdrs* before = named(b, at->prevreply.get());
        // A broken step back gives up the whole thread, since there is then no first message to
        // list it from.
        if (!before || before->board != at->board) return {0};
        at = before;
    }
    std::vector<std::uint16_t> thread{at->msgnum.get()};
    // The size limit ends a ring of links: with three headers linked 1, 2, 3 and back to 1, the
    // result is 1, 2, 3, 1.
    while (at->nextreply.get() != 0 && thread.size() <= b.hdrs.size()) {
        const msghdrs* next = named(b, at->nextreply.get());
        // If 5 leads to 6 and 6 to 7, but 7 has prevreply 4, asking for 6 gives 5, 6, 0.
        if (!next || next->board != at->board || next->prevreply.get() != at->msgnum.get()) {
            thread.push_back(0);
            break;
        }
        thread.push_back(next->msgnum.get());
        at = next;
    }
    return thread;
}

}  // namespace qp::test
