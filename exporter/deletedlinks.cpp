#include "exporter/deletedlinks.h"

#include "hudson/messagebase.h"

namespace qp {
namespace {

constexpr std::size_t numbers = 65536;

}  // namespace

void deletedlinks::add(const msghdrs& h) {
    const state is = !isdeleted(h) ? state::live : h.msgattr == qp::exported ? state::gone : state::deleted;
    records_.push_back({h.msgnum.get(), h.prevreply.get(), h.nextreply.get(), is});
}

void deletedlinks::exported(std::uint32_t record) {
    if (record < records_.size()) records_[record].is = state::gone;
}

std::vector<std::int64_t> deletedlinks::gonerecords() const {
    std::vector<std::int64_t> gone(numbers, -1);
    std::vector<bool> live(numbers, false);
    for (std::size_t n = 0; n < records_.size(); ++n) {
        const entry& e = records_[n];
        if (e.is == state::live) live[e.num] = true;
        if (e.is == state::gone && e.num != 0) gone[e.num] = static_cast<std::int64_t>(n);
    }
    for (std::size_t num = 0; num < numbers; ++num)
        if (live[num]) gone[num] = -1;
    return gone;
}

bool deletedlinks::pending() const {
    if (records_.empty()) return false;
    // Which numbers only an export-deleted header has, a byte a number: the
    // question every run asks, in a table a tenth of the size of the one
    // with the records that mend() needs.
    enum : std::uint8_t { none, gone, live };
    std::vector<std::uint8_t> is(numbers, none);
    for (const entry& e : records_) {
        if (e.is == state::live) is[e.num] = live;
        if (e.is == state::gone && e.num != 0 && is[e.num] == none) is[e.num] = gone;
    }
    for (const entry& e : records_)
        if (e.is == state::live && (is[e.prev] == gone || is[e.next] == gone)) return true;
    return false;
}

bool deletedlinks::mend(os::Stream& hdrfile, std::size_t& written, os::failure& why) {
    const std::vector<std::int64_t> gone = gonerecords();
    // Whether the header of the deleted number still stands deleted where
    // the scan read it: the board may have packed or undeleted meanwhile.
    const auto stillgone = [&](std::uint16_t num) {
        msghdrs h;
        return readheaderat(hdrfile, recordoffset(static_cast<std::size_t>(gone[num])), h) && h.msgnum.get() == num &&
               isdeleted(h);
    };
    for (std::size_t n = 0; n < records_.size(); ++n) {
        const entry& e = records_[n];
        if (e.is != state::live || (gone[e.prev] < 0 && gone[e.next] < 0)) continue;
        msghdrs now;
        if (!readheaderat(hdrfile, recordoffset(n), now) || now.msgnum.get() != e.num || isdeleted(now)) continue;
        for (const linkfield which : {linkfield::prev, linkfield::next}) {
            const std::uint16_t num = which == linkfield::prev ? now.prevreply.get() : now.nextreply.get();
            if (num != (which == linkfield::prev ? e.prev : e.next) || gone[num] < 0 || !stillgone(num)) continue;
            if (!writereplylink(hdrfile, recordoffset(n), which, 0)) {
                why = hdrfile.error();
                return false;
            }
            ++written;
        }
    }
    return true;
}

}  // namespace qp
