#include "run/importbase.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "ownfiles/journalfile.h"
#include "hudson/lpstring.h"

namespace qp {
namespace {

// The highest message number: 65535 (0xFFFF) is the mark msgidx.bbs keeps
// for a deleted message, so a message numbered so is hidden from readers.
constexpr std::uint32_t maxnumber = deletedidx - 1u;
constexpr std::uint32_t maxcount = 0xFFFF;          // the most messages msginfo.bbs counts, in all or on a board
constexpr std::uint32_t maxmessageblocks = 0xFFFF;  // the most blocks numblocks holds
constexpr std::uint32_t maxblocks = 0x10000;        // blocks 0 to 65535
constexpr std::size_t hdrsize = sizeof(msghdrs);

bool samefield(const std::uint8_t* a, const std::uint8_t* b, std::size_t capacity) {
    return fieldtext(a, capacity) == fieldtext(b, capacity);
}
template <std::size_t N>
bool same(const std::uint8_t (&a)[N], const std::uint8_t (&b)[N]) {
    return samefield(a, b, N - 1);
}

// Whether a length-prefixed field reads whole: its length within it and no
// zero byte inside the length.
bool wholefield(const std::uint8_t* field, std::size_t capacity) {
    const std::size_t length = field[0];
    if (length > capacity) return false;
    for (std::size_t i = 1; i <= length; ++i)
        if (field[i] == 0) return false;
    return true;
}

void checkfield(std::uint32_t& sum, std::string_view bytes) {
    const auto n = static_cast<std::uint32_t>(bytes.size());
    const char size[4] = {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                          static_cast<char>(n >> 24)};
    sum = journalcheck(std::string_view(size, 4), sum);
    sum = journalcheck(bytes, sum);
}

// Whether found is what a power cut left of the header h gets when it is
// appended: h byte for byte up to where found's zeros begin, and not h
// whole.  What the append sets and what the board changes later (number,
// links, times read, blocks, attributes, and the date where the run dated
// the message) is taken from found; its text is compared by the caller.
bool tornfrom(const msghdrs& found, const msghdrs& h, bool datecounts) {
    if (isdeleted(found)) return false;
    msghdrs ours = h;
    ours.msgnum = found.msgnum;
    ours.prevreply = found.prevreply;
    ours.nextreply = found.nextreply;
    ours.timesread = found.timesread;
    ours.startblock = found.startblock;
    ours.numblocks = found.numblocks;
    ours.msgattr = found.msgattr;
    if (!datecounts) {
        std::memcpy(ours.posttime, found.posttime, sizeof ours.posttime);
        std::memcpy(ours.postdate, found.postdate, sizeof ours.postdate);
    }
    const auto* a = reinterpret_cast<const unsigned char*>(&found);
    const auto* b = reinterpret_cast<const unsigned char*>(&ours);
    std::size_t zerofrom = hdrsize;
    while (zerofrom > 0 && a[zerofrom - 1] == 0) --zerofrom;
    return std::memcmp(a, b, zerofrom) == 0 && std::memcmp(a, b, hdrsize) != 0;
}

// Where a header file's records hold a message by holds(old, yes), which
// is false where it could not tell: the record at record where that one
// holds it (atplace), else every record of the file that does, as the
// board's packer may have moved it.  readfailed where a header could not
// be read.
enum class search { done, readfailed, undecided };
template <typename Holds>
search recordsholding(os::Stream& hdrfile, std::uint32_t records, std::uint32_t record, Holds holds,
                      std::vector<std::pair<std::uint32_t, msghdrs>>& found, bool& atplace) {
    found.clear();
    atplace = false;
    if (record < records) {
        msghdrs old;
        if (!readheaderat(hdrfile, recordoffset(record), old)) return search::readfailed;
        bool yes = false;
        if (!holds(old, yes)) return search::undecided;
        if (yes) {
            found.emplace_back(record, old);
            atplace = true;
            return search::done;
        }
    }
    hdrscan scan(hdrfile);
    for (std::uint32_t n = 0; n < records; ++n) {
        const msghdrs* next = scan.next();
        if (!next) return search::readfailed;
        const msghdrs old = *next;
        bool yes = false;
        if (!holds(old, yes)) return search::undecided;
        if (yes) found.emplace_back(n, old);
    }
    return search::done;
}

}  // namespace

std::uint32_t messagecheck(const msghdrs& h, std::string_view text, bool datecounts) {
    std::uint32_t sum = journalcheck("");
    const std::string fixed = std::to_string(h.board) + " " + std::to_string(h.destzone) + ":" +
                              std::to_string(h.destnet.get()) + "/" + std::to_string(h.destnode.get()) + " " +
                              std::to_string(h.origzone) + ":" + std::to_string(h.originet.get()) + "/" +
                              std::to_string(h.originode.get());
    checkfield(sum, fixed);
    for (const std::string& f : {fieldtext(h.whoto), fieldtext(h.whofrom), fieldtext(h.subject)}) checkfield(sum, f);
    if (datecounts) {
        checkfield(sum, fieldtext(h.posttime));
        checkfield(sum, fieldtext(h.postdate));
    }
    checkfield(sum, text);
    return sum;
}

bool nomessage(const msghdrs& h) {
    return h.msgnum.get() == 0 || h.board == 0 || h.posttime[0] == 0 || h.postdate[0] == 0 ||
           !wholefield(h.posttime, sizeof h.posttime - 1) || !wholefield(h.postdate, sizeof h.postdate - 1) ||
           !wholefield(h.whoto, sizeof h.whoto - 1) || !wholefield(h.whofrom, sizeof h.whofrom - 1) ||
           !wholefield(h.subject, sizeof h.subject - 1);
}

bool importbase::open(const std::string& mailpath, baseerror& error) {
    writing_ = true;
    return openbasefile(disk_, mailpath, hdrname, opening::update, hdr_, error) &&
           openbasefile(disk_, mailpath, txtname, opening::update, txt_, error);
}

bool importbase::sizesagree(const std::string& mailpath) {
    const std::int64_t hdrbytes = hdr_.s->size(), txtbytes = txt_.s->size();
    if (hdrbytes < 0 || txtbytes < 0 || hdrbytes % static_cast<std::int64_t>(hdrsize) != 0 || txtbytes % blocksize != 0)
        return false;
    const std::int64_t records = hdrbytes / static_cast<std::int64_t>(hdrsize);
    const struct {
        const char* name;
        std::int64_t size;
    } wanted[] = {{idxname, records * static_cast<std::int64_t>(sizeof(msgidx))},
                  {toidxname, records * static_cast<std::int64_t>(sizeof(msgtoidx))},
                  {infoname, static_cast<std::int64_t>(sizeof(msginfo))}};
    for (const auto& w : wanted) {
        basefile f;
        baseerror ignored;
        if (!openbasefile(disk_, mailpath, w.name, opening::read, f, ignored) || f.s->size() != w.size) return false;
    }
    return true;
}

bool importbase::prepare(const std::string& mailpath, baseerror& error) {
    return index_.open(mailpath, true, error) && scanheaders(facts_, error);
}

bool importbase::lookagain(baseerror& error) {
    // A partial record at the end of msghdr.bbs: a write that was cut off.
    const std::int64_t size = hdr_.s->size();
    if (size < 0) return hdr_.fail(error, baseaction::read);
    const std::int64_t whole = recordoffset(recordnumber(size));
    if (size != whole && !(hdr_.s->truncate(whole) && hdr_.s->sync())) {
        drop();
        return hdr_.fail(error, baseaction::write);
    }
    // The torn headers of ours that the run found since it last looked.
    if (!droptorn(error)) {
        drop();
        return false;
    }
    // A partial block at the end of msgtxt.bbs is filled up.
    const std::int64_t txtsize = txt_.s->size();
    if (txtsize < 0) return txt_.fail(error, baseaction::read);
    if (const std::int64_t partial = txtsize % blocksize; partial != 0) {
        const std::string fill(static_cast<std::size_t>(blocksize - partial), '\0');
        if (!txt_.s->writeat(txtsize, fill.data(), fill.size()) || !txt_.s->sync()) {
            drop();
            return txt_.fail(error, baseaction::write);
        }
    }
    blocks_ = static_cast<std::uint32_t>((txtsize + blocksize - 1) / blocksize);
    // The headers as they stand, and the other files agreeing with them.
    if (!index_.agree(*hdr_.s, hdr_.path, facts_, error)) {
        drop();
        return false;
    }
    records_ = static_cast<std::uint32_t>(facts_.size());
    claimed_ = 0;
    // Deleted or not, a header's blocks are the board's until a pack.
    for (const headerfacts& f : facts_) claimed_ = std::max(claimed_, f.textend);
    info_ = index_.info();
    os::failure why;
    if (!number(why)) {
        error = {baseaction::write, hdr_.path, why};
        drop();
        return false;
    }
    return true;
}

bool importbase::openread(const std::string& mailpath, baseerror& error) {
    writing_ = false;
    return openbasefile(disk_, mailpath, hdrname, opening::read, hdr_, error) &&
           openbasefile(disk_, mailpath, txtname, opening::read, txt_, error);
}

bool importbase::survey(const std::string& mailpath, baseerror& error) {
    if (!scanheaders(facts_, error)) return false;
    const std::int64_t size = txt_.s->size();
    if (size < 0) return txt_.fail(error, baseaction::read);
    blocks_ = static_cast<std::uint32_t>((size + blocksize - 1) / blocksize);
    // The numbers a run's repair would leave in msginfo.bbs: counted from
    // the headers, HighMsg never below what the file holds.
    tally counted;
    if (basefile info; basefileexists(disk_, mailpath, infoname)) {
        msginfo was{};
        if (!openbasefile(disk_, mailpath, infoname, opening::read, info, error)) return false;
        if (info.s->read(&was, sizeof was) == sizeof was) counted.high = was.highmsg.get();
        info.s->close();
    }
    for (const headerfacts& f : facts_) counted.count(f.num, f.board, !f.deleted);
    info_ = counted.record();
    return true;
}

bool importbase::scanheaders(std::vector<headerfacts>& facts, baseerror& error) {
    const std::int64_t size = hdr_.s->size();
    if (size < 0) return hdr_.fail(error, baseaction::read);
    records_ = recordnumber(size);
    claimed_ = 0;
    facts.clear();
    facts.reserve(records_);
    hdrscan scan(*hdr_.s);
    while (facts.size() < records_) {
        const msghdrs* h = scan.next();
        if (!h) return hdr_.fail(error, baseaction::read);
        facts.push_back(factsof(*h));
        // Deleted or not, its blocks are the board's until a pack.
        claimed_ = std::max(claimed_, facts.back().textend);
    }
    return true;
}

bool importbase::readtext(const msghdrs& h, std::string& text, baseerror& error) {
    return qp::readtext(*txt_.s, h, text) || txt_.fail(error, baseaction::read);
}

bool importbase::holdsat(std::uint32_t record, const msghdrs& h, std::string_view text, bool datecounts, bool& held,
                         baseerror& error) {
    held = false;
    if (record >= records_) return true;  // its header was never written, or was cut off
    msghdrs old;
    if (!readheaderat(*hdr_.s, recordoffset(record), old)) return hdr_.fail(error, baseaction::read);
    // The board may have deleted the message since: it is held all the same.
    if (old.board != h.board || !same(old.whoto, h.whoto) || !same(old.whofrom, h.whofrom) ||
        !same(old.subject, h.subject))
        return true;
    if (datecounts && !(same(old.postdate, h.postdate) && same(old.posttime, h.posttime))) return true;
    std::string oldtext;
    if (!readtext(old, oldtext, error)) return false;
    held = oldtext == text;
    return true;
}

bool importbase::findmessage(std::uint32_t record, std::uint32_t check, const msghdrs& h, bool datecounts,
                             std::vector<std::uint32_t>& found, baseerror& error) {
    found.clear();
    std::string text;
    // Whether old holds the message: its names and subject compared first,
    // so that only a likely one has its text read.
    auto holds = [&](const msghdrs& old, bool& yes) {
        yes = false;
        if (old.board != h.board || !same(old.whoto, h.whoto) || !same(old.whofrom, h.whofrom) ||
            !same(old.subject, h.subject))
            return true;
        if (!readtext(old, text, error)) return false;
        yes = messagecheck(old, text, datecounts) == check;
        return true;
    };
    std::vector<std::pair<std::uint32_t, msghdrs>> holding;
    bool atplace = false;
    switch (recordsholding(*hdr_.s, records_, record, holds, holding, atplace)) {
    case search::readfailed: return hdr_.fail(error, baseaction::read);
    case search::undecided: return false;
    case search::done: break;
    }
    for (const auto& [n, old] : holding) found.push_back(n);
    return true;
}

bool importbase::findtorn(std::uint32_t record, const msghdrs& h, std::string_view text, bool datecounts,
                          std::optional<std::uint32_t>& torn, baseerror& error) {
    torn.reset();
    const std::uint32_t nblocks = blocksfor(text.size());
    std::string oldtext;
    // Whether old is a torn header of this message: its fields first, so
    // that only a likely one has its text read.
    auto holds = [&](const msghdrs& old, bool& yes) {
        yes = false;
        if (old.numblocks.get() != nblocks || !tornfrom(old, h, datecounts)) return true;
        if (!readtext(old, oldtext, error)) return false;
        yes = oldtext == text;
        return true;
    };
    std::vector<std::pair<std::uint32_t, msghdrs>> holding;
    bool there = false;
    switch (recordsholding(*hdr_.s, records_, record, holds, holding, there)) {
    case search::readfailed: return hdr_.fail(error, baseaction::read);
    case search::undecided: return false;
    case search::done: break;
    }
    // Moved by the board's packer: where one record alone is such.
    if (holding.size() != 1) return true;
    const auto& [at, found] = holding.front();
    torn = at;
    torn_.push_back({at, found, journalcheck(text), there});
    return true;
}

bool importbase::droptorn(baseerror& error) {
    if (torn_.empty()) return true;
    std::vector<tornheader> torn;
    torn.swap(torn_);
    std::sort(torn.begin(), torn.end(), [](const tornheader& a, const tornheader& b) { return a.record > b.record; });
    const std::int64_t size = hdr_.s->size();
    if (size < 0) return hdr_.fail(error, baseaction::read);
    std::uint32_t records = recordnumber(size);
    bool changed = false;
    std::string text;
    for (const tornheader& t : torn) {
        if (t.record >= records) continue;
        msghdrs now;
        if (!readheaderat(*hdr_.s, recordoffset(t.record), now)) return hdr_.fail(error, baseaction::read);
        // As it was found, times read aside: the board may have changed
        // or moved it since, and then it is left as it is.
        now.timesread = t.found.timesread;
        if (std::memcmp(&now, &t.found, hdrsize) != 0) continue;
        if (!readtext(now, text, error)) return false;
        if (journalcheck(text) != t.textcheck) continue;
        if (t.appendedthere && t.record + 1 == records) {
            if (!hdr_.s->truncate(recordoffset(t.record))) return hdr_.fail(error, baseaction::write);
            records = t.record;
        } else if (!writeattr(*hdr_.s, recordoffset(t.record), static_cast<std::uint8_t>(now.msgattr | attrdeleted))) {
            return hdr_.fail(error, baseaction::write);
        }
        changed = true;
    }
    if (!changed) return true;
    if (!hdr_.s->sync()) return hdr_.fail(error, baseaction::write);
    facts_.clear();  // read anew
    return true;
}

bool importbase::dropbroken(const std::vector<std::uint32_t>& ours, baseerror& error) {
    if (ours.empty()) return true;
    const std::int64_t size = hdr_.s->size();
    if (size < 0) return hdr_.fail(error, baseaction::read);
    auto records = recordnumber(size);
    const std::set<std::uint32_t> named(ours.begin(), ours.end());
    std::uint32_t keep = records;  // the headers kept: those before the broken tail
    std::vector<std::uint32_t> marks;
    for (auto it = named.rbegin(); it != named.rend(); ++it) {
        const std::uint32_t n = *it;
        if (n >= records) continue;
        msghdrs h;
        if (!readheaderat(*hdr_.s, recordoffset(n), h)) return hdr_.fail(error, baseaction::read);
        if (!nomessage(h)) continue;
        if (n + 1 == keep)
            keep = n;
        else if (!isdeleted(h))
            marks.push_back(n);
    }
    for (const std::uint32_t n : marks)
        if (!writeattr(*hdr_.s, recordoffset(n), attrdeleted)) return hdr_.fail(error, baseaction::write);
    const std::int64_t cut = recordoffset(keep);
    if (keep < records && !hdr_.s->truncate(cut)) return hdr_.fail(error, baseaction::write);
    if (keep == records && marks.empty()) return true;
    if (!hdr_.s->sync()) return hdr_.fail(error, baseaction::write);
    facts_.clear();  // read anew by lookagain()
    return true;
}

bool importbase::fits(const msginfo& now, const msghdrs& h, std::uint32_t firstblock, std::uint32_t nblocks,
                      os::failure& why) const {
    const std::uint32_t number = now.highmsg.get() + 1u;
    const bool live = !isdeleted(h);
    const bool onboard = h.board >= 1 && h.board <= boards;
    if (nblocks > maxmessageblocks) {
        why = {os::fault::limit,
               "its text needs " + std::to_string(nblocks) + " blocks, more than the 65535 a message can have"};
        return false;
    }
    if (firstblock + nblocks > maxblocks) {
        why = {os::fault::limit,
               "its " + std::to_string(nblocks) + (nblocks == 1 ? " block" : " blocks") +
                   " would pass block 65535 of " + txt_.path +
                   (firstblock < maxblocks ? ", where block " + std::to_string(firstblock) + " is the first free one"
                                           : ", where every block is taken")};
        return false;
    }
    if (number > maxnumber) {
        const std::uint32_t high = now.highmsg.get();
        why = {os::fault::limit, "the base is full: its highest message number is " + std::to_string(high) +
                                     (high == maxnumber ? "" : ", past " + std::to_string(maxnumber)) +
                                     ", the last a message can have (65535 marks a deleted one in msgidx.bbs)"};
        return false;
    }
    if (live && now.totalmsgs.get() + 1u > maxcount) {
        why = {os::fault::limit, "msginfo.bbs would count more than 65535 messages"};
        return false;
    }
    if (live && onboard && now.boardmsgs[h.board - 1].get() + 1u > maxcount) {
        why = {os::fault::limit,
               "msginfo.bbs would count more than 65535 messages on board " + std::to_string(h.board)};
        return false;
    }
    return true;
}

bool importbase::add(msghdrs& h, std::string_view text, os::failure& why) {
    const msginfo& now = queued_ == 0 ? info_ : batchinfo_;
    const std::uint32_t nblocks = blocksfor(text.size());
    // Above every block a header claims, and above the end of the file.
    const std::uint32_t firstblock = queued_ == 0 ? std::max(blocks_, claimed_) : batchend_;
    if (!fits(now, h, firstblock, nblocks, why)) return false;
    h.msgnum.set(static_cast<std::uint16_t>(now.highmsg.get() + 1u));
    h.startblock.set(static_cast<std::uint16_t>(firstblock));
    h.numblocks.set(static_cast<std::uint16_t>(nblocks));
    tally t(now);
    t.count(h.msgnum.get(), h.board, !isdeleted(h));
    batchinfo_ = t.record();
    batchend_ = firstblock + nblocks;
    ++queued_;
    // A run that writes nothing only numbers what it would add.
    if (!writing_) return true;
    batch_.push_back({h, textblocks(text)});
    batchbytes_ += batch_.back().blocks.size();
    return true;
}

bool importbase::number(os::failure& why) {
    msginfo now = info_;
    std::uint32_t next = std::max(blocks_, claimed_);
    for (waiting& w : batch_) {
        const std::uint32_t nblocks = w.h.numblocks.get();
        if (!fits(now, w.h, next, nblocks, why)) return false;
        w.h.msgnum.set(static_cast<std::uint16_t>(now.highmsg.get() + 1u));
        w.h.startblock.set(static_cast<std::uint16_t>(next));
        next += nblocks;
        tally t(now);
        t.count(w.h.msgnum.get(), w.h.board, !isdeleted(w.h));
        now = t.record();
    }
    batchinfo_ = now;
    batchend_ = next;
    return true;
}

bool importbase::commit(baseerror& error) {
    if (batch_.empty() && links_.empty()) return true;
    std::vector<linkwrite> linkwrites;
    auto failed = [&](const basefile& f) {
        f.fail(error, baseaction::write);
        undo();
        return false;
    };
    auto inbatch = [&](std::uint32_t record) {
        return record - records_ < batch_.size() ? &batch_[record - records_].h : nullptr;
    };
    const bool settled = settlelinks(links_, records_, inbatch, *hdr_.s, linkwrites);
    links_.clear();
    if (!settled) {
        hdr_.fail(error, baseaction::read);
        undo();
        return false;
    }
    if (batch_.empty()) return writeolderlinks(linkwrites);
    // 1. The texts, after the empty blocks that fill the file up to the
    // highest block a header claims: each message's blocks as the batch
    // holds them, one write each.
    const std::string fill(claimed_ > blocks_ ? static_cast<std::size_t>(claimed_ - blocks_) * blocksize : 0, '\0');
    std::uint32_t at = blocks_;
    if (!fill.empty() && !writeblocks(*txt_.s, at, fill)) return failed(txt_);
    at += static_cast<std::uint32_t>(fill.size() / blocksize);
    for (const waiting& w : batch_) {
        if (!writeblocks(*txt_.s, at, w.blocks)) return failed(txt_);
        at += static_cast<std::uint32_t>(w.blocks.size() / blocksize);
    }
    if (!txt_.s->sync()) return failed(txt_);

    // 2. The headers and their index records.
    std::string hdrs, idx, toidx;
    for (const waiting& w : batch_) {
        const msgidx i = indexof(w.h);
        const msgtoidx t = toindexof(w.h);
        hdrs.append(reinterpret_cast<const char*>(&w.h), sizeof w.h);
        idx.append(reinterpret_cast<const char*>(&i), sizeof i);
        toidx.append(reinterpret_cast<const char*>(&t), sizeof t);
    }
    if (!appendheaders(*hdr_.s, records_, hdrs)) return failed(hdr_);
    if (!index_.appendrecords(records_, idx, toidx, error)) {
        undo();
        return false;
    }
    if (!hdr_.s->sync()) return failed(hdr_);
    if (!index_.syncrecords(error)) {
        undo();
        return false;
    }

    // 3. The numbers.
    if (!index_.writeinfo(batchinfo_, error)) {
        undo();
        return false;
    }

    records_ += static_cast<std::uint32_t>(batch_.size());
    blocks_ = at;
    claimed_ = std::max(claimed_, blocks_);
    for (const waiting& w : batch_) facts_.push_back(factsof(w.h));
    info_ = batchinfo_;
    drop();
    // 3b. The reply links into older headers.
    return writeolderlinks(linkwrites);
}

void importbase::movelinks(const std::map<std::uint32_t, linkend>& moved) {
    for (replylink& l : links_)
        for (linkend* e : {&l.answered, &l.reply})
            if (auto it = moved.find(e->record); it != moved.end()) *e = it->second;
}

bool importbase::writeolderlinks(const std::vector<linkwrite>& writes) {
    linkfailure_.reset();
    if (!writelinks(*hdr_.s, writes)) linkfailure_ = hdr_.s->error();
    return true;
}

void importbase::undo() {
    txt_.s->truncate(static_cast<std::int64_t>(blocks_) * blocksize);
    hdr_.s->truncate(recordoffset(records_));
    index_.cutback(records_);
    baseerror ignored;
    index_.writeinfo(info_, ignored);
    txt_.s->sync();
    hdr_.s->sync();
    drop();
}

void importbase::drop() {
    batch_.clear();
    batchbytes_ = 0;
    queued_ = 0;
    links_.clear();
}

bool importbase::close(baseerror& error) {
    bool ok = true;
    for (basefile* f : {&hdr_, &txt_}) {
        if (f->s && !f->s->close() && ok) ok = f->fail(error, baseaction::write);
        f->s.reset();
    }
    if (!index_.close(error)) ok = false;
    return ok;
}

}  // namespace qp
