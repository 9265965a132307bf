/*
 * Messages are appended to a base of five files that must agree: headers, text, two indexes with
 * one record per header, and the counts. open takes the headers and text; prepare opens the rest,
 * loads the headers into memory and mends what an interrupted run left behind, and must succeed
 * before holds or append is used. append writes the text first, then the header, the indexes and
 * the counts, syncing each, so that a run cut short leaves only what prepare can mend. A write
 * that fails while the run lives on is rolled back by undo.
 */
#include "importer/boardbase.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "common/lpstring.h"

namespace qp {
namespace {

constexpr std::uint32_t maxnumber = 0xFFFF;   // the highest message number
constexpr std::uint32_t maxblocks = 0x10000;  // blocks 0 to 65535
// The first byte of a block holds the length of the text in it, which leaves one byte less for the
// text.
constexpr std::size_t blocktext = blocksize - 1;
constexpr std::size_t hdrsize = sizeof(msghdrs);

// The zero bytes keep "ab", "c" apart from "a", "bc". Different headers may still share a hash, so
// a match is only a candidate, which holds compares in full.
std::size_t keyof(const msghdrs& h) {
    std::string key = ptoc(h.whoto);
    key += '\0';
    key += ptoc(h.whofrom);
    key += '\0';
    key += ptoc(h.subject);
    return std::hash<std::string>{}(key);
}

// The strings are compared, not the raw fields, so leftover bytes behind a shorter string make no
// difference.
bool samefield(const std::uint8_t* a, const std::uint8_t* b, std::size_t capacity) {
    return ptoc(a, capacity) == ptoc(b, capacity);
}
template <std::size_t N>
bool same(const std::uint8_t (&a)[N], const std::uint8_t (&b)[N]) {
    return samefield(a, b, N - 1);
}

// The counts of msginfo.bbs for a set of headers: the live messages in all
// and by board, the lowest live number, and the highest number of any
// header, so that no number comes twice.
struct tally {
    std::uint32_t low = 0, high = 0, total = 0;
    std::uint32_t board[boards] = {};

    explicit tally(const msginfo& from) {
        low = from.lowmsg.get();
        high = from.highmsg.get();
        total = from.totalmsgs.get();
        for (unsigned b = 0; b < boards; ++b) board[b] = from.boardmsgs[b].get();
    }
    tally() = default;

    // A deleted header still raises high, since its number was given out, but counts nowhere else.
    // A low of 0 means no live message yet. A live message with a board number out of range enters
    // the total but no board's count.
    void count(std::uint32_t num, std::uint8_t onboard, bool live) {
        high = std::max(high, num);
        if (!live) return;
        if (low == 0 || num < low) low = num;
        ++total;
        if (onboard >= 1 && onboard <= boards) ++board[onboard - 1];
    }
    msginfo record() const {
        msginfo info{};
        info.lowmsg.set(static_cast<std::uint16_t>(low));
        info.highmsg.set(static_cast<std::uint16_t>(high));
        info.totalmsgs.set(static_cast<std::uint16_t>(total));
        for (unsigned b = 0; b < boards; ++b) info.boardmsgs[b].set(static_cast<std::uint16_t>(board[b]));
        return info;
    }
};

}  // namespace

// A deleted message keeps its place in the index, with deletedidx for its number, because record n
// of each index belongs to header n.
msgidx indexof(const msghdrs& h) {
    msgidx rec{};
    rec.msgnum.set((h.msgattr & attrdeleted) ? deletedidx : h.msgnum.get());
    rec.board = h.board;
    return rec;
}

msgtoidx toindexof(const msghdrs& h) {
    msgtoidx rec{};
    ctop(rec.whoto, (h.msgattr & attrdeleted) ? std::string(deletedto) : ptoc(h.whoto));
    return rec;
}

// The result is false in every case, so a caller can record the fault and return in one statement.
bool boardbase::fail(basefault& fault, const file& f, const char* doing) {
    fault = {doing, f.path, f.s ? f.s->error() : std::string()};
    return false;
}

bool boardbase::openfile(file& f, const std::string& mailpath, const char* name, bool make, basefault& fault) {
    f.path = os::joinpath(mailpath, disk_.findname(mailpath, name));
    std::string why;
    f.s = disk_.openupdate(f.path, why);
    // If making the file fails, why still holds the reason the first open failed, and that is what
    // gets reported. A new file is empty: repairindex then fills it from header 0, and settleinfo
    // counts anew.
    if (!f.s && make) {
        // A base without this file gets it, built by the repair from the
        // headers; the name is made durable before anything relies on it.
        std::string ignored;
        if (auto made = disk_.createnew(f.path, ignored); made && made->close() && disk_.syncdir(os::dirof(f.path), ignored))
            f.s = disk_.openupdate(f.path, why);
    }
    if (!f.s) {
        fault = {"open", f.path, why};
        return false;
    }
    return true;
}

bool boardbase::open(const std::string& mailpath, basefault& fault) {
    return openfile(hdr_, mailpath, hdrname, false, fault) && openfile(txt_, mailpath, txtname, false, fault);
}

// The order matters: scanheaders sets records_, which repairindex needs for the right length, and
// settleinfo may read the index, which must be complete by then. The first failure stops the
// chain.
bool boardbase::prepare(const std::string& mailpath, basefault& fault) {
    return openfile(idx_, mailpath, idxname, true, fault) && openfile(toidx_, mailpath, toidxname, true, fault) &&
           openfile(infofile_, mailpath, infoname, true, fault) && scanheaders(fault) &&
           repairindex(idx_, sizeof(msgidx), fault) && repairindex(toidx_, sizeof(msgtoidx), fault) &&
           repairtext(fault) && settleinfo(fault);
}

bool boardbase::scanheaders(basefault& fault) {
    const std::int64_t size = hdr_.s->size();
    if (size < 0) return fail(fault, hdr_, "read");
    // The division drops a header only partly written at the end. The file is cut to match, since
    // append places the next header at records_ times hdrsize.
    records_ = static_cast<std::uint32_t>(size / static_cast<std::int64_t>(hdrsize));
    if (size % static_cast<std::int64_t>(hdrsize) != 0 &&
        !(hdr_.s->truncate(static_cast<std::int64_t>(records_) * hdrsize) && hdr_.s->sync()))
        return fail(fault, hdr_, "write");

    known_.clear();
    numbers_.clear();
    numbers_.reserve(records_);
    if (!hdr_.s->seek(0)) return fail(fault, hdr_, "read");
    std::vector<msghdrs> chunk(512);
    for (std::uint32_t n = 0; n < records_;) {
        const std::uint32_t want = std::min<std::uint32_t>(static_cast<std::uint32_t>(chunk.size()), records_ - n);
        if (hdr_.s->read(chunk.data(), want * hdrsize) != want * hdrsize) return fail(fault, hdr_, "read");
        for (std::uint32_t i = 0; i < want; ++i, ++n) {
            const msghdrs& h = chunk[i];
            numbers_.push_back({h.msgnum.get(), h.board, (h.msgattr & attrdeleted) == 0});
            // Only board 1 is searched for duplicates. Deleted headers go in as well, so a message
            // deleted here but not yet packed away still counts as held.
            if (h.board == 1) known_.emplace(keyof(h), n);
        }
    }
    return true;
}

bool boardbase::settleinfo(basefault& fault) {
    msginfo stored{};
    if (!infofile_.s->seek(0)) return fail(fault, infofile_, "read");
    const std::size_t got = infofile_.s->read(&stored, sizeof stored);
    if (infofile_.s->readerror()) return fail(fault, infofile_, "read");
    // A file that is too long is distrusted just like one too short, and leads to a fresh count.
    const bool whole = got == sizeof stored && infofile_.s->size() == static_cast<std::int64_t>(sizeof stored);

    if (whole) {
        // The board's own numbers stand: what it counts, and the highest
        // number it gave out, which may lie above every header left after
        // a pack and must never be given out again (its users' read
        // pointers hold it).  Only headers numbered above it are counted
        // in: those a run appended before it could write msginfo.bbs.
        tally t(stored);
        bool appended = false;
        for (const numbered& h : numbers_)
            if (h.num > stored.highmsg.get()) {
                // With a stored highmsg of 120 and headers 119, 121 and 122, only the last two are
                // counted: high becomes 122, and the total grows by 2 if both are live.
                t.count(h.num, h.board, h.live);
                appended = true;
            }
        info_ = appended ? t.record() : stored;
        return !appended || writeinfo(info_, fault);
    }

    // Missing or torn: counted anew.  A header whose deleted bit the board
    // has not carried into its index (the exporter's mark, which changes
    // the header alone) is still the board's until its packer runs.
    tally t;
    for (std::uint32_t n = 0; n < numbers_.size(); ++n) {
        const numbered& h = numbers_[n];
        bool live = h.live;
        if (!live) {
            msgidx idx{};
            if (!idx_.s->seek(static_cast<std::int64_t>(n) * static_cast<std::int64_t>(sizeof idx)) ||
                idx_.s->read(&idx, sizeof idx) != sizeof idx)
                return fail(fault, idx_, "read");
            // The header says deleted here, so the index decides: any number other than deletedidx
            // keeps the message in the counts.
            live = idx.msgnum.get() != deletedidx;
        }
        t.count(h.num, h.board, live);
    }
    info_ = t.record();
    return writeinfo(info_, fault);
}

bool boardbase::writeinfo(const msginfo& info, basefault& fault) {
    // The truncation matters when the old file was longer: surplus bytes would make the next
    // settleinfo reject the counts.
    if (!infofile_.s->seek(0) || !infofile_.s->write(&info, sizeof info) || !infofile_.s->truncate(sizeof info) ||
        !infofile_.s->sync())
        return fail(fault, infofile_, "write");
    return true;
}

bool boardbase::readheader(std::uint32_t n, msghdrs& h, basefault& fault) {
    if (!hdr_.s->seek(static_cast<std::int64_t>(n) * hdrsize) || hdr_.s->read(&h, sizeof h) != sizeof h)
        return fail(fault, hdr_, "read");
    return true;
}

bool boardbase::repairindex(file& f, std::size_t recsize, basefault& fault) {
    const std::int64_t size = f.s->size();
    if (size < 0) return fail(fault, f, "read");
    const std::int64_t target = static_cast<std::int64_t>(records_) * static_cast<std::int64_t>(recsize);
    if (size == target) return true;
    // Whole records already there are kept. With 10 headers and 7 and a half records, have is 7
    // and records 7 to 9 are written, the first over the torn half. With 12 records, have is 10,
    // nothing is written, and the truncation below drops the last two.
    const auto have = static_cast<std::uint32_t>(std::min<std::int64_t>(size / static_cast<std::int64_t>(recsize), records_));
    for (std::uint32_t n = have; n < records_; ++n) {
        msghdrs h;
        if (!readheader(n, h, fault)) return false;
        const msgidx idx = indexof(h);
        const msgtoidx to = toindexof(h);
        // The record size alone tells which index is being mended, so msgidx and msgtoidx must
        // differ in size.
        const void* rec = recsize == sizeof idx ? static_cast<const void*>(&idx) : static_cast<const void*>(&to);
        if (!f.s->seek(static_cast<std::int64_t>(n) * static_cast<std::int64_t>(recsize)) || !f.s->write(rec, recsize))
            return fail(fault, f, "write");
    }
    if (!f.s->truncate(target) || !f.s->sync()) return fail(fault, f, "write");
    return true;
}

bool boardbase::repairtext(basefault& fault) {
    const std::int64_t size = txt_.s->size();
    if (size < 0) return fail(fault, txt_, "read");
    const std::int64_t partial = size % blocksize;
    if (partial != 0) {
        // A torn last block is filled up rather than cut off, so that the next text starts on a
        // block boundary. Three blocks and 10 bytes become four blocks, and blocks_ is rounded up
        // to 4 to match.
        const std::string fill(static_cast<std::size_t>(blocksize - partial), '\0');
        if (!txt_.s->seek(size) || !txt_.s->write(fill) || !txt_.s->sync()) return fail(fault, txt_, "write");
    }
    blocks_ = static_cast<std::uint32_t>((size + blocksize - 1) / blocksize);
    return true;
}

bool boardbase::readtext(const msghdrs& h, std::string& text, basefault& fault) {
    text.clear();
    if (!txt_.s->seek(static_cast<std::int64_t>(h.startblock.get()) * blocksize)) return fail(fault, txt_, "read");
    std::uint8_t block[blocksize];
    for (unsigned n = 0; n < h.numblocks.get(); ++n) {
        if (txt_.s->read(block, sizeof block) != sizeof block) {
            if (txt_.s->readerror()) return fail(fault, txt_, "read");
            // A text file that ends early is no fault: the text is what could be read up to there.
            break;
        }
        text += ptoc(block);
    }
    return true;
}

// The hash narrows the search, then the names, the subject and the whole text must be equal. The
// text is read last, as it costs the most. held means something only when the result is true.
bool boardbase::holds(const msghdrs& h, std::string_view text, bool datecounts, bool& held, basefault& fault) {
    held = false;
    auto [from, to] = known_.equal_range(keyof(h));
    for (auto it = from; it != to && !held; ++it) {
        msghdrs old;
        if (!readheader(it->second, old, fault)) return false;
        if (old.board != 1 || !same(old.whoto, h.whoto) || !same(old.whofrom, h.whofrom) ||
            !same(old.subject, h.subject))
            continue;
        // With datecounts set, the same text posted at another date or time is a different
        // message.
        if (datecounts && !(same(old.postdate, h.postdate) && same(old.posttime, h.posttime))) continue;
        std::string oldtext;
        if (!readtext(old, oldtext, fault)) return false;
        held = oldtext == text;
    }
    return true;
}

boardbase::added boardbase::append(msghdrs& h, std::string_view text, basefault& fault) {
    // The division rounds up: blocktext bytes take one block, one byte more takes two, and an
    // empty text takes none.
    const auto nblocks = static_cast<std::uint32_t>((text.size() + blocktext - 1) / blocktext);
    const std::uint32_t number = info_.highmsg.get() + 1u;
    // Checked before h or any file is touched, so added::full leaves everything as it was. With
    // 65534 blocks in use a text of two still fits and one of three does not. The test of blocks_
    // alone stops an empty text too, whose startblock would not fit 16 bits.
    if (number > maxnumber || blocks_ >= maxblocks || blocks_ + nblocks > maxblocks) return added::full;

    const msginfo before = info_;
    const std::int64_t txtlen = static_cast<std::int64_t>(blocks_) * blocksize;
    h.msgnum.set(static_cast<std::uint16_t>(number));
    h.startblock.set(static_cast<std::uint16_t>(blocks_));
    h.numblocks.set(static_cast<std::uint16_t>(nblocks));

    // 1. The text.
    std::string blocks(static_cast<std::size_t>(nblocks) * blocksize, '\0');
    for (std::uint32_t b = 0; b < nblocks; ++b) {
        std::string_view part = text.substr(b * blocktext, blocktext);
        blocks[b * blocksize] = static_cast<char>(part.size());
        std::memcpy(blocks.data() + b * blocksize + 1, part.data(), part.size());
    }
    // The text must be on disk before a header points to it. A run that stops here leaves blocks
    // no header uses, and the next append goes in after them.
    if (!txt_.s->seek(txtlen) || !txt_.s->write(blocks) || !txt_.s->sync()) {
        fail(fault, txt_, "write");
        undo(txtlen, records_, before);
        return added::failed;
    }

    // 2. The header and its index records.
    const msgidx idx = indexof(h);
    const msgtoidx to = toindexof(h);
    // The header goes before its index records, because repairindex can rebuild those from it but
    // not the other way round.
    const struct {
        file* f;
        const void* rec;
        std::size_t size;
    } records[] = {{&hdr_, &h, sizeof h}, {&idx_, &idx, sizeof idx}, {&toidx_, &to, sizeof to}};
    for (const auto& r : records) {
        if (!r.f->s->seek(static_cast<std::int64_t>(records_) * static_cast<std::int64_t>(r.size)) ||
            !r.f->s->write(r.rec, r.size) || !r.f->s->sync()) {
            fail(fault, *r.f, "write");
            undo(txtlen, records_, before);
            return added::failed;
        }
    }

    // 3. The numbers.
    msginfo after = info_;
    // Written last: until then the new header's number lies above the stored highmsg, which is how
    // settleinfo recognises a message left uncounted.
    after.highmsg.set(static_cast<std::uint16_t>(number));
    if (after.lowmsg.get() == 0) after.lowmsg.set(static_cast<std::uint16_t>(number));
    after.totalmsgs.set(static_cast<std::uint16_t>(after.totalmsgs.get() + 1u));
    // Entry 0 is board 1. The message is counted there without a look at h.board, so the caller
    // must have set that to 1.
    after.boardmsgs[0].set(static_cast<std::uint16_t>(after.boardmsgs[0].get() + 1u));
    if (!writeinfo(after, fault)) {
        undo(txtlen, records_, before);
        return added::failed;
    }

    // Memory follows only once all five files are written, so a failed append leaves these members
    // unchanged. The new key lets holds find a duplicate later in the same run.
    known_.emplace(keyof(h), records_);
    ++records_;
    blocks_ += nblocks;
    info_ = after;
    return added::done;
}

// Cuts the four growing files back to their lengths before the append and restores the old counts.
// Errors here are dropped so that the caller's fault keeps naming the write that failed first.
void boardbase::undo(std::int64_t txtlen, std::uint32_t records, const msginfo& before) {
    const auto n = static_cast<std::int64_t>(records);
    txt_.s->truncate(txtlen);
    hdr_.s->truncate(n * static_cast<std::int64_t>(hdrsize));
    idx_.s->truncate(n * static_cast<std::int64_t>(sizeof(msgidx)));
    toidx_.s->truncate(n * static_cast<std::int64_t>(sizeof(msgtoidx)));
    basefault ignored;
    writeinfo(before, ignored);
    for (file* f : {&txt_, &hdr_, &idx_, &toidx_}) f->s->sync();
}

bool boardbase::close(basefault& fault) {
    bool ok = true;
    for (file* f : {&hdr_, &txt_, &idx_, &toidx_, &infofile_}) {
        // Closing goes on after a failure, but only the first one is reported. Files that were not
        // opened are skipped. The reset must come after fail, which asks the stream for its error.
        if (f->s && !f->s->close() && ok) ok = fail(fault, *f, "write");
        f->s.reset();
    }
    return ok;
}

}  // namespace qp
