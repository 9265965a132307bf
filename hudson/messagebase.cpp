#include "hudson/messagebase.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "hudson/lpstring.h"
#include "frame/remedy.h"

namespace qp {

std::string baseerror::text() const {
    static constexpr const char* words[] = {"open", "make", "read", "write"};
    return "Could not " + std::string(words[static_cast<int>(doing)]) + " " + path + ": " + why.text;
}

std::string basefailure(os::Disk& disk, const baseerror& error, const std::string& mailpath) {
    // A file the run was making is missing because the making failed: what
    // helps is what helps any new file there, not another mail path.
    if (error.doing == baseaction::make) return "\n" + error.text() + "\n" + placeremedy(disk, error.path, error.why);
    return "\n" + error.text() + "\n" + remedy(disk, error.path, error.why, {cfgpath::mail, mailpath});
}

std::string hiddenheaders(const std::vector<placedheader>& hidden, const std::string& hdrpath) {
    if (hidden.empty()) return "";
    const placedheader& first = hidden.front();
    const std::string message = "in board " + std::to_string(first.h.board) + " to " + fieldtext(first.h.whoto) +
                                " from " + fieldtext(first.h.whofrom) + ", record " + std::to_string(first.record);
    const std::string which = hidden.size() == 1
                                  ? "The message " + message + " of " + hdrpath + " counted from 0, is numbered 65535,"
                                  : std::to_string(hidden.size()) + " messages of " + hdrpath +
                                        " are numbered 65535, the first " + message + " counted from 0;";
    return "\n" + which + " the number msgidx.bbs gives a deleted message: readers do not show " +
           (hidden.size() == 1 ? "it" : "them") +
           "\nRun the board's message base packer, which renumbers the messages\n";
}

bool basefile::fail(baseerror& error, baseaction doing) const {
    error = {doing, path, s ? s->error() : os::failure{}};
    return false;
}

bool openbasefile(os::Disk& disk, const std::string& mailpath, const char* name, opening how, basefile& f,
                  baseerror& error) {
    f.path = os::joinpath(mailpath, disk.findname(mailpath, name));
    os::failure why;
    f.s = how == opening::read ? disk.openread(f.path, why) : disk.openupdate(f.path, why);
    const bool making = !f.s && how == opening::make && why.kind == os::fault::missing;
    if (making) {
        // A base without this file gets it, filled from the headers; the
        // name is made durable before anything relies on it.  Where that
        // fails, the failure of the making is the one to report.
        std::unique_ptr<os::Stream> made = disk.createnew(f.path, why);
        if (made && !made->close())
            why = made->error();
        else if (made && disk.syncdir(os::dirof(f.path), why))
            f.s = disk.openupdate(f.path, why);
    }
    if (!f.s) {
        error = {making ? baseaction::make : baseaction::open, f.path, why};
        return false;
    }
    return true;
}

bool basefileexists(os::Disk& disk, const std::string& mailpath, const char* name) {
    return disk.kind(os::joinpath(mailpath, disk.findname(mailpath, name))) == os::Disk::Kind::notdirectory;
}

bool readheaderat(os::Stream& hdrfile, std::int64_t recstart, msghdrs& now) {
    return hdrfile.readat(recstart, &now, sizeof now) == sizeof now;
}

bool writeattr(os::Stream& hdrfile, std::int64_t recstart, std::uint8_t msgattr) {
    return hdrfile.writeat(recstart + msgattroffset, &msgattr, 1);
}

bool writereplylink(os::Stream& hdrfile, std::int64_t recstart, linkfield which, std::uint16_t num) {
    le16 field;
    field.set(num);
    return hdrfile.writeat(recstart + (which == linkfield::prev ? prevreplyoffset : nextreplyoffset), &field,
                           sizeof field);
}

bool writeattrs(os::Stream& hdrfile, std::int64_t recstart, std::uint8_t msgattr, std::uint8_t netattr) {
    static_assert(offsetof(msghdrs, netattr) == msgattroffset + 1);
    return hdrfile.writeat(recstart + msgattroffset + 1, &netattr, 1) && writeattr(hdrfile, recstart, msgattr);
}

bool markexported(os::Stream& hdrfile, std::int64_t recstart, msghdrs& msghdr) {
    msghdr.msgattr = exported;
    return writeattr(hdrfile, recstart, msghdr.msgattr);
}

bool writelinks(os::Stream& hdrfile, const std::vector<linkwrite>& writes) {
    static_assert(offsetof(msghdrs, nextreply) == offsetof(msghdrs, prevreply) + 2);
    if (writes.empty()) return true;
    for (const linkwrite& w : writes)
        if (!hdrfile.writeat(recordoffset(w.record) + static_cast<std::int64_t>(offsetof(msghdrs, prevreply)), w.fields,
                             sizeof w.fields))
            return false;
    return hdrfile.sync();
}

bool appendheaders(os::Stream& hdrfile, std::uint32_t records, std::string_view headers) {
    return hdrfile.writeat(recordoffset(records), headers.data(), headers.size());
}

bool writeblocks(os::Stream& txtfile, std::uint32_t first, std::string_view blocks) {
    return txtfile.writeat(static_cast<std::int64_t>(first) * blocksize, blocks.data(), blocks.size());
}

std::uint32_t blocksfor(std::size_t textsize) {
    return static_cast<std::uint32_t>((textsize + blocktext - 1) / blocktext);
}

std::string textblocks(std::string_view text) {
    const std::uint32_t n = blocksfor(text.size());
    std::string blocks(static_cast<std::size_t>(n) * blocksize, '\0');
    for (std::uint32_t b = 0; b < n; ++b) {
        std::string_view part = text.substr(b * blocktext, blocktext);
        blocks[b * blocksize] = static_cast<char>(part.size());
        std::memcpy(blocks.data() + b * blocksize + 1, part.data(), part.size());
    }
    return blocks;
}

hdrscan::hdrscan(os::Stream& hdrfile, std::size_t chunksize, std::uint32_t from)
    : mh_(hdrfile), buf_(chunksize < sizeof(msghdrs) ? sizeof(msghdrs) : chunksize), bufstart_(recordoffset(from)) {}

bool hdrscan::refill() {
    if (ended_) return false;
    if (!started_) {
        started_ = true;
        if (!mh_.seek(bufstart_)) {
            ended_ = failed_ = true;
            error_ = mh_.error();
            return false;
        }
    }
    // A record cut by the end of the chunk: its front moves to the start of
    // the buffer and the chunk that follows completes it.
    const std::size_t rest = have_ - at_;
    std::memmove(buf_.data(), buf_.data() + at_, rest);
    bufstart_ += static_cast<std::int64_t>(at_);
    at_ = 0;
    const std::size_t want = buf_.size() - rest;
    const std::size_t got = mh_.read(buf_.data() + rest, want);
    have_ = rest + got;
    if (got < want) {
        ended_ = true;
        if (mh_.readerror()) {
            failed_ = true;
            error_ = mh_.error();
        }
    }
    return have_ >= sizeof(msghdrs);
}

void appendblocks(std::string& text, const std::uint8_t* blocks, std::size_t bytes) {
    for (std::size_t b = 0; b + blocksize <= bytes; b += blocksize) text += fieldtext(blocks + b, blocktext);
}

textread readtextpieces(os::Stream& txtfile, const msghdrs& h, const std::function<bool(std::string_view)>& take) {
    if (!txtfile.seek(static_cast<std::int64_t>(h.startblock.get()) * static_cast<std::int64_t>(blocksize)))
        return textread::failed;
    // A piece of whole blocks: a text of a few blocks in one read, a long
    // one in pieces that keep the buffers small.
    constexpr std::uint32_t pieceblocks = 256;
    std::vector<std::uint8_t> piece;
    std::string text;
    for (std::uint32_t left = h.numblocks.get(); left > 0;) {
        const std::uint32_t want = std::min(left, pieceblocks);
        piece.resize(static_cast<std::size_t>(want) * blocksize);
        const std::size_t got = txtfile.read(piece.data(), piece.size());
        if (got < piece.size() && txtfile.readerror()) return textread::failed;
        text.clear();
        appendblocks(text, piece.data(), got);
        if (!text.empty() && !take(text)) return textread::stopped;
        if (got < piece.size()) break;  // the end of the file ends the text
        left -= want;
    }
    return textread::whole;
}

bool readtext(os::Stream& txtfile, const msghdrs& h, std::string& text) {
    text.clear();
    return readtextpieces(txtfile, h, [&](std::string_view piece) {
               text += piece;
               return true;
           }) == textread::whole;
}

msgidx indexof(const msghdrs& h) {
    msgidx rec{};
    rec.msgnum.set(isdeleted(h) ? deletedidx : h.msgnum.get());
    rec.board = h.board;
    return rec;
}

msgtoidx toindexof(const msghdrs& h) {
    msgtoidx rec{};
    setfieldtext(rec.whoto, isdeleted(h) ? std::string(deletedto) : fieldtext(h.whoto));
    return rec;
}

tally::tally(const msginfo& from) {
    low = from.lowmsg.get();
    high = from.highmsg.get();
    total = from.totalmsgs.get();
    for (unsigned b = 0; b < boards; ++b) board[b] = from.boardmsgs[b].get();
}

void tally::count(std::uint16_t num, std::uint8_t onboard, bool live) {
    high = std::max<std::uint32_t>(high, num);
    if (!live) return;
    if (low == 0 || num < low) low = num;
    ++total;
    if (onboard >= 1 && onboard <= boards) ++board[onboard - 1];
}

msginfo tally::record() const {
    msginfo info{};
    info.lowmsg.set(static_cast<std::uint16_t>(low));
    info.highmsg.set(static_cast<std::uint16_t>(high));
    // A count past 65535 (more headers than numbers) stays at the top, never wraps.
    info.totalmsgs.set(static_cast<std::uint16_t>(std::min<std::uint32_t>(total, 0xFFFF)));
    for (unsigned b = 0; b < boards; ++b)
        info.boardmsgs[b].set(static_cast<std::uint16_t>(std::min<std::uint32_t>(board[b], 0xFFFF)));
    return info;
}

bool indexfiles::open(const std::string& mailpath, bool make, baseerror& error) {
    if (!make) {
        // None of the three: a base of two files, left as it is.  Some of
        // them: the others are made, as a reader wants all three.
        bool any = false;
        for (const char* name : {idxname, toidxname, infoname}) any = any || basefileexists(disk_, mailpath, name);
        if (!any) return true;
    }
    if (openbasefile(disk_, mailpath, idxname, opening::make, idx_, error) &&
        openbasefile(disk_, mailpath, toidxname, opening::make, toidx_, error) &&
        openbasefile(disk_, mailpath, infoname, opening::make, info_, error))
        return true;
    idx_.s.reset();
    toidx_.s.reset();
    info_.s.reset();
    return false;
}

bool indexfiles::fitrecords(basefile& f, std::size_t recsize, os::Stream& hdr, const std::string& hdrpath,
                            std::uint32_t records, std::uint32_t& have, baseerror& error) {
    const std::int64_t size = f.s->size();
    if (size < 0) return f.fail(error, baseaction::read);
    const std::int64_t target = static_cast<std::int64_t>(records) * static_cast<std::int64_t>(recsize);
    have = static_cast<std::uint32_t>(std::min<std::int64_t>(size / static_cast<std::int64_t>(recsize), records));
    if (size == target) return true;
    hdrscan scan(hdr, hdrscan::chunk, have);
    for (std::uint32_t n = have; n < records; ++n) {
        const msghdrs* next = scan.next();
        if (!next) {
            error = {baseaction::read, hdrpath, hdr.error()};
            return false;
        }
        const msghdrs& h = *next;
        const msgidx idx = indexof(h);
        const msgtoidx to = toindexof(h);
        const void* rec = recsize == sizeof idx ? static_cast<const void*>(&idx) : static_cast<const void*>(&to);
        if (!f.s->writeat(static_cast<std::int64_t>(n) * static_cast<std::int64_t>(recsize), rec, recsize))
            return f.fail(error, baseaction::write);
    }
    if (!f.s->truncate(target) || !f.s->sync()) return f.fail(error, baseaction::write);
    return true;
}

namespace {

bool readheader(os::Stream& hdr, const std::string& hdrpath, std::uint32_t n, msghdrs& h, baseerror& error) {
    if (readheaderat(hdr, static_cast<std::int64_t>(n) * static_cast<std::int64_t>(sizeof h), h)) return true;
    error = {baseaction::read, hdrpath, hdr.error()};
    return false;
}

// Whether an index record says of its header what it must.
bool indexagrees(const headerfacts& h, const msgidx& i) {
    if (h.deleted) return i.msgnum.get() == deletedidx;
    return i.msgnum.get() == h.num && i.board == h.board;
}

// Whether a msgtoidx.bbs record may stand beside its header: a deleted one
// reads "* Deleted *"; a live one names someone, and not "* Deleted *" (a
// live record reads its recipient, or "* Received *" once it is read, which
// this side cannot tell from the header alone and leaves as it is).  A
// record a power cut left empty, or cut inside its name, says nothing.
bool toindexagrees(const headerfacts& h, const msgtoidx& t) {
    const std::size_t length = t.whoto[0];
    if (length > sizeof t.whoto - 1) return false;
    const std::string_view name(reinterpret_cast<const char*>(t.whoto + 1), length);
    if (h.deleted) return name == deletedto;
    return !name.empty() && name.find('\0') == std::string_view::npos && name != deletedto;
}

}  // namespace

bool indexfiles::agree(os::Stream& hdr, const std::string& hdrpath, std::vector<headerfacts>& facts, baseerror& error) {
    // 0. The headers as they stand now: those added since the run read
    // them, or all of them anew where the file is shorter than what was read.
    const std::int64_t hdrsize = hdr.size();
    if (hdrsize < 0) {
        error = {baseaction::read, hdrpath, hdr.error()};
        return false;
    }
    const std::uint32_t records = recordnumber(hdrsize);  // the whole ones
    if (records < facts.size()) facts.clear();
    if (facts.size() < records) {
        hdrscan scan(hdr, hdrscan::chunk, static_cast<std::uint32_t>(facts.size()));
        while (facts.size() < records) {
            const msghdrs* h = scan.next();
            if (!h) {
                error = {baseaction::read, hdrpath, hdr.error()};
                return false;
            }
            facts.push_back(factsof(*h));
        }
    }

    // 1. One index record per header.  Where msgidx.bbs lacked records,
    // those made for deleted headers want "* Deleted *" in msgtoidx.bbs as
    // well, whatever record it had.
    std::uint32_t idxhad = 0, toidxhad = 0;
    if (!fitrecords(idx_, sizeof(msgidx), hdr, hdrpath, records, idxhad, error) ||
        !fitrecords(toidx_, sizeof(msgtoidx), hdr, hdrpath, records, toidxhad, error))
        return false;

    // 2. The records that do not agree with their headers, read a piece of
    // both files at a time into the same two buffers: the check reads every
    // record once, and buffers of the whole files (a megabyte and more for
    // a large base) would cost a run more in fresh memory than the reading.
    struct mend {
        std::uint32_t n;
        msgidx idx;
        msgtoidx to;
    };
    std::vector<mend> mends;
    hidden_.clear();
    constexpr std::uint32_t piece = 1024;
    std::vector<msgidx> idx(std::min(records, piece));
    std::vector<msgtoidx> toidx(idx.size());
    for (std::uint32_t first = 0; first < records; first += piece) {
        const std::uint32_t count = std::min(piece, records - first);
        if (idx_.s->readat(static_cast<std::int64_t>(first) * static_cast<std::int64_t>(sizeof(msgidx)), idx.data(),
                           count * sizeof(msgidx)) != count * sizeof(msgidx))
            return idx_.fail(error, baseaction::read);
        if (toidx_.s->readat(static_cast<std::int64_t>(first) * static_cast<std::int64_t>(sizeof(msgtoidx)),
                             toidx.data(), count * sizeof(msgtoidx)) != count * sizeof(msgtoidx))
            return toidx_.fail(error, baseaction::read);
        for (std::uint32_t n = first; n < first + count; ++n) {
            const msgidx& i = idx[n - first];
            const msgtoidx& to = toidx[n - first];
            if (!facts[n].deleted && facts[n].num == deletedidx) {
                // Live, but numbered as msgidx.bbs marks a deleted message: no
                // record can show it to a reader, and none is written over for
                // it.  The header as it is now tells.
                msghdrs whole;
                if (!readheader(hdr, hdrpath, n, whole, error)) return false;
                facts[n] = factsof(whole);
                if (!facts[n].deleted && facts[n].num == deletedidx) {
                    hidden_.push_back({n, whole});
                    continue;
                }
            }
            const bool made = n >= idxhad && n < toidxhad;  // its msgtoidx.bbs record is older
            // msgtoidx.bbs is compared with every header, deleted ones too: the
            // delete writes it before msgidx.bbs, but a power cut may keep the
            // second write and lose the first.
            const auto agrees = [&] {
                return indexagrees(facts[n], i) && !(made && facts[n].deleted) && toindexagrees(facts[n], to);
            };
            if (agrees()) continue;
            // What the run read of it may be stale: the header as it is now.
            msghdrs whole;
            if (!readheader(hdr, hdrpath, n, whole, error)) return false;
            facts[n] = factsof(whole);
            if (agrees()) continue;
            // A live header's record that reads as the header would have it (an
            // empty recipient, say) is whole all the same.
            if (!facts[n].deleted && indexagrees(facts[n], i) &&
                fieldtext(to.whoto) == fieldtext(toindexof(whole).whoto))
                continue;
            if (facts[n].deleted) {
                // The delete: its board byte stays.
                mend m{n, i, {}};
                m.idx.msgnum.set(deletedidx);
                setfieldtext(m.to.whoto, std::string(deletedto));
                mends.push_back(m);
            } else {
                // A live header that its record does not name: both made anew.
                mends.push_back({n, indexof(whole), toindexof(whole)});
            }
        }
    }
    // msgtoidx.bbs first: the msgidx.bbs record is what tells the next run
    // that the delete is not yet whole.
    if (!mends.empty()) {
        for (const mend& m : mends)
            if (!toidx_.s->writeat(static_cast<std::int64_t>(m.n) * static_cast<std::int64_t>(sizeof(msgtoidx)), &m.to,
                                   sizeof m.to))
                return toidx_.fail(error, baseaction::write);
        if (!toidx_.s->sync()) return toidx_.fail(error, baseaction::write);
        for (const mend& m : mends) {
            if (!idx_.s->writeat(static_cast<std::int64_t>(m.n) * static_cast<std::int64_t>(sizeof(msgidx)), &m.idx,
                                 sizeof m.idx))
                return idx_.fail(error, baseaction::write);
        }
        if (!idx_.s->sync()) return idx_.fail(error, baseaction::write);
    }

    // 3. The counts, as a reader finds the messages.
    msginfo stored{};
    if (!info_.s->seek(0)) return info_.fail(error, baseaction::read);
    const std::size_t got = info_.s->read(&stored, sizeof stored);
    if (info_.s->readerror()) return info_.fail(error, baseaction::read);
    const bool whole = got == sizeof stored && info_.s->size() == static_cast<std::int64_t>(sizeof stored);
    tally t;
    if (whole) t.high = stored.highmsg.get();
    for (std::uint32_t n = 0; n < records; ++n) t.count(facts[n].num, facts[n].board, !facts[n].deleted);
    info_rec_ = t.record();
    // What deleteone() wrote is made durable with the rest.
    if (unsynced_ && mends.empty()) {
        if (!toidx_.s->sync()) return toidx_.fail(error, baseaction::write);
        if (!idx_.s->sync()) return idx_.fail(error, baseaction::write);
    }
    const bool sameinfo = whole && std::memcmp(&stored, &info_rec_, sizeof stored) == 0;
    if (sameinfo && unsynced_ && !info_.s->sync()) return info_.fail(error, baseaction::write);
    unsynced_ = false;
    if (sameinfo) return true;
    return writeinfo(info_rec_, error);
}

bool indexfiles::deleteone(std::uint32_t n, const msghdrs& h, baseerror& error) {
    if (!present()) return true;
    msgidx i{};
    const auto at = static_cast<std::int64_t>(n);
    if (!idx_.s->seek(at * static_cast<std::int64_t>(sizeof i))) return idx_.fail(error, baseaction::read);
    if (idx_.s->read(&i, sizeof i) != sizeof i) return !idx_.s->readerror() || idx_.fail(error, baseaction::read);
    if (i.msgnum.get() != h.msgnum.get() || i.board != h.board) return true;
    // A msgtoidx.bbs without its record (made empty for a base that lacked
    // it) is filled by agree(), in order.
    if (toidx_.s->size() < (at + 1) * static_cast<std::int64_t>(sizeof(msgtoidx))) return true;
    msginfo info{};
    if (!info_.s->seek(0)) return info_.fail(error, baseaction::read);
    if (info_.s->read(&info, sizeof info) != sizeof info)
        return !info_.s->readerror() || info_.fail(error, baseaction::read);

    // msgtoidx.bbs first, as agree() writes them.
    msgtoidx to{};
    setfieldtext(to.whoto, std::string(deletedto));
    unsynced_ = true;
    if (!toidx_.s->writeat(at * static_cast<std::int64_t>(sizeof to), &to, sizeof to))
        return toidx_.fail(error, baseaction::write);
    // Durable before msgidx.bbs says the delete is whole: a file system may
    // keep a later write and lose an earlier one that was not synced.
    if (!toidx_.s->sync()) return toidx_.fail(error, baseaction::write);
    i.msgnum.set(deletedidx);
    if (!idx_.s->writeat(at * static_cast<std::int64_t>(sizeof i), &i, sizeof i))
        return idx_.fail(error, baseaction::write);

    const auto less = [](std::uint16_t c) { return static_cast<std::uint16_t>(c > 0 ? c - 1 : 0); };
    info.totalmsgs.set(less(info.totalmsgs.get()));
    if (h.board >= 1 && h.board <= boards) info.boardmsgs[h.board - 1].set(less(info.boardmsgs[h.board - 1].get()));
    if (info.lowmsg.get() == h.msgnum.get()) {
        // The lowest number still in the base, as msgidx.bbs names them.
        const std::int64_t size = idx_.s->size();
        if (size < 0) return idx_.fail(error, baseaction::read);
        std::vector<msgidx> all(static_cast<std::size_t>(size) / sizeof(msgidx));
        if (!idx_.s->seek(0) || idx_.s->read(all.data(), all.size() * sizeof(msgidx)) != all.size() * sizeof(msgidx))
            return idx_.fail(error, baseaction::read);
        std::uint16_t low = 0;
        for (const msgidx& r : all)
            if (const std::uint16_t num = r.msgnum.get(); num != deletedidx && num != 0 && (low == 0 || num < low))
                low = num;
        info.lowmsg.set(low);
    }
    if (!info_.s->writeat(0, &info, sizeof info)) return info_.fail(error, baseaction::write);
    info_rec_ = info;
    return true;
}

bool indexfiles::writeinfo(const msginfo& info, baseerror& error) {
    if (!info_.s->writeat(0, &info, sizeof info) || !info_.s->truncate(sizeof info) || !info_.s->sync())
        return info_.fail(error, baseaction::write);
    info_rec_ = info;
    return true;
}

bool indexfiles::appendrecords(std::uint32_t records, const std::string& idxbytes, const std::string& toidxbytes,
                               baseerror& error) {
    if (!idx_.s->writeat(static_cast<std::int64_t>(records) * static_cast<std::int64_t>(sizeof(msgidx)),
                         idxbytes.data(), idxbytes.size()))
        return idx_.fail(error, baseaction::write);
    if (!toidx_.s->writeat(static_cast<std::int64_t>(records) * static_cast<std::int64_t>(sizeof(msgtoidx)),
                           toidxbytes.data(), toidxbytes.size()))
        return toidx_.fail(error, baseaction::write);
    return true;
}

bool indexfiles::syncrecords(baseerror& error) {
    if (!idx_.s->sync()) return idx_.fail(error, baseaction::write);
    if (!toidx_.s->sync()) return toidx_.fail(error, baseaction::write);
    return true;
}

void indexfiles::cutback(std::uint32_t records) {
    const auto n = static_cast<std::int64_t>(records);
    idx_.s->truncate(n * static_cast<std::int64_t>(sizeof(msgidx)));
    toidx_.s->truncate(n * static_cast<std::int64_t>(sizeof(msgtoidx)));
    idx_.s->sync();
    toidx_.s->sync();
}

bool indexfiles::close(baseerror& error) {
    bool ok = true;
    for (basefile* f : {&idx_, &toidx_, &info_}) {
        if (f->s && !f->s->close() && ok) ok = f->fail(error, baseaction::write);
        f->s.reset();
    }
    return ok;
}

}  // namespace qp
