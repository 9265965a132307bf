/*
 * Rewrites a message base without its deleted messages, from a copy read whole into memory. A
 * first pass moves the kept headers and text together and notes each new number; a second mends
 * the reply links and derives both indexes and the totals from the finished headers.
 */
#include "tests/support/boardpacker.h"

#include <algorithm>
#include <map>
#include <vector>

#include "common/messagebase.h"
#include "common/records.h"
#include "fixture/hudson.h"

namespace qp::test {

void packboard(const std::string& maildir, bool renumber) {
    const boardfiles b = readboard(maildir);
    std::vector<msghdrs> kept;
    std::string txt;
    std::map<std::uint16_t, std::uint16_t> numbers;  // old number to new, of the messages kept
    for (const msghdrs& h : b.hdrs) {
        if (isdeleted(h)) continue;
        msghdrs k = h;
        const std::size_t from = std::size_t{h.startblock.get()} * blocksize;
        const std::size_t n = std::size_t{h.numblocks.get()} * blocksize;
        // txt is always a whole number of blocks here: after messages of 2 and 3 blocks the next
        // starts at block 5.
        k.startblock.set(static_cast<std::uint16_t>(txt.size() / blocksize));
        // substr throws when it starts past the end, hence the min; the resize below then fills
        // missing text with zeros, keeping later start blocks right.
        txt += b.txt.substr(std::min(from, b.txt.size()), n);
        txt.resize(std::size_t{k.startblock.get()} * blocksize + n, '\0');
        const auto number = renumber ? static_cast<std::uint16_t>(kept.size() + 1) : h.msgnum.get();
        numbers[h.msgnum.get()] = number;
        k.msgnum.set(number);
        kept.push_back(k);
    }
    // With 1, 2 and 3 renumbered after 2 is deleted, a link to 3 becomes 2 and a link to 2 becomes
    // 0.
    auto link = [&](std::uint16_t old) -> std::uint16_t {
        const auto it = numbers.find(old);
        return it == numbers.end() ? 0 : it->second;
    };
    msginfo info{};
    std::string hdrs, idx, toidx;
    // Links can point forward, so this waits until every kept number is known.
    for (msghdrs& k : kept) {
        k.prevreply.set(link(k.prevreply.get()));
        k.nextreply.set(link(k.nextreply.get()));
        hdrs.append(reinterpret_cast<const char*>(&k), sizeof k);
        const msgidx i = indexof(k);
        idx.append(reinterpret_cast<const char*>(&i), sizeof i);
        const msgtoidx t = toindexof(k);
        toidx.append(reinterpret_cast<const char*>(&t), sizeof t);
        // A total of 0 marks the first message, since lowmsg starts at 0 and would never be
        // undercut.
        if (info.totalmsgs.get() == 0 || k.msgnum.get() < info.lowmsg.get()) info.lowmsg.set(k.msgnum.get());
        if (k.msgnum.get() > info.highmsg.get()) info.highmsg.set(k.msgnum.get());
        info.totalmsgs.set(static_cast<std::uint16_t>(info.totalmsgs.get() + 1));
        // Boards count from 1, the array from 0; a message outside the range still counts in the
        // total.
        if (k.board >= 1 && k.board <= boards)
            info.boardmsgs[k.board - 1].set(static_cast<std::uint16_t>(info.boardmsgs[k.board - 1].get() + 1));
    }
    writefile(maildir + "/" + hdrname, hdrs);
    writefile(maildir + "/" + txtname, txt);
    writefile(maildir + "/" + idxname, idx);
    writefile(maildir + "/" + toidxname, toidx);
    writefile(maildir + "/" + infoname, std::string(reinterpret_cast<const char*>(&info), sizeof info));
}

}  // namespace qp::test
