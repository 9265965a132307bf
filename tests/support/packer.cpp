/*
 * Rewrites a message base without its deleted messages. A first pass picks the live headers and
 * fills the table from old to new numbers; a second builds the header and both index files from
 * it, and the counts come last. The table must be complete before the second pass, as a reply link
 * can point to a later message.
 */
#include "tests/support/packer.h"

#include <algorithm>
#include <map>

#include "hudson/messagebase.h"
#include "fixture/hudson.h"

namespace qp::test {

void packboard(const std::string& mail, packing how) {
    const boardfiles b = readboard(mail);
    std::map<std::uint16_t, std::uint16_t> number;  // old number: new
    std::string hdrs, idx, toidx;
    tally counted;
    // The old highest number may belong to a message that is being dropped.
    if (how == packing::numberskept) counted.high = b.info.highmsg.get();
    std::vector<std::size_t> kept;
    for (std::size_t n = 0; n < b.hdrs.size(); ++n)
        if (!isdeleted(b.hdrs[n])) {
            kept.push_back(n);
            const auto num = b.hdrs[n].msgnum.get();
            // The new number is the place among the live ones: 3, 7 and 9 become 1, 2 and 3.
            number[num] = how == packing::renumbered ? static_cast<std::uint16_t>(kept.size()) : num;
        }
    const auto renumbered = [&](std::uint16_t link) -> std::uint16_t {
        const auto it = number.find(link);
        // A link to a dropped message becomes 0; it is not moved on to the next one in the chain.
        return link == 0 || it == number.end() ? 0 : it->second;
    };
    for (const std::size_t n : kept) {
        msghdrs h = b.hdrs[n];
        h.msgnum.set(number[h.msgnum.get()]);
        h.prevreply.set(renumbered(h.prevreply.get()));
        h.nextreply.set(renumbered(h.nextreply.get()));
        // Made anew from the header, as the packer rebuilds the index; the
        // recipient's record kept where there is one (a "* Received *").
        const msgidx i = indexof(h);
        // The recipient index may be shorter than the headers, so its size is checked before the
        // record is read.
        const msgtoidx t = n < b.toidx.size() && b.toidx[n].whoto[0] != 0 ? b.toidx[n] : toindexof(h);
        hdrs.append(reinterpret_cast<const char*>(&h), sizeof h);
        idx.append(reinterpret_cast<const char*>(&i), sizeof i);
        toidx.append(reinterpret_cast<const char*>(&t), sizeof t);
        counted.count(h.msgnum.get(), h.board, true);
    }
    const msginfo info = counted.record();
    writefile(mail + "/" + hdrname, hdrs);
    writefile(mail + "/" + idxname, idx);
    writefile(mail + "/" + toidxname, toidx);
    writefile(mail + "/" + infoname, std::string(reinterpret_cast<const char*>(&info), sizeof info));
}

}  // namespace qp::test
