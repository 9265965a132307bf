#include "run/replylinks.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "frame/atol.h"
#include "ftn/ftndate.h"
#include "hudson/lpstring.h"
#include "ftn/netmsg.h"

namespace qp {
namespace {

constexpr std::uint32_t textwindow = 4096;  // text blocks a read: 1 MiB

}  // namespace

bool settlelinks(const std::vector<replylink>& links, std::uint32_t first,
                 const std::function<msghdrs*(std::uint32_t)>& batchheader, os::Stream& hdr,
                 std::vector<linkwrite>& writes) {
    writes.clear();
    std::map<std::uint32_t, msghdrs> older;  // as the links leave them
    std::set<std::uint32_t> changed;
    // The header of an end, or null where it is not the message found.
    auto header = [&](const linkend& e, std::uint8_t board, msghdrs*& h) {
        h = nullptr;
        if (e.record >= first) {
            h = batchheader(e.record);
            if (h && h->board != board) h = nullptr;
            return true;
        }
        auto it = older.find(e.record);
        if (it == older.end()) {
            msghdrs got;
            if (!readheaderat(hdr, recordoffset(e.record), got)) return !hdr.readerror();  // beyond the end: gone
            it = older.emplace(e.record, got).first;
        }
        msghdrs& old = it->second;
        if (isdeleted(old) || old.board != board || (e.number != 0 && old.msgnum.get() != e.number)) return true;
        h = &old;
        return true;
    };
    for (const replylink& l : links) {
        msghdrs *answered = nullptr, *reply = nullptr;
        if (!header(l.answered, l.board, answered) || !header(l.reply, l.board, reply)) return false;
        if (!answered || !reply || answered == reply) continue;
        if (reply->prevreply.get() == 0) {
            reply->prevreply.set(answered->msgnum.get());
            if (l.reply.record < first) changed.insert(l.reply.record);
        }
        if (answered->nextreply.get() == 0) {
            answered->nextreply.set(reply->msgnum.get());
            if (l.answered.record < first) changed.insert(l.answered.record);
        }
    }
    for (const std::uint32_t record : changed) {
        const msghdrs& now = older[record];
        writes.push_back({record, {now.prevreply, now.nextreply}});
    }
    return true;
}

bool replyfinder::indexandlink(baseview base, std::uint8_t board, std::uint32_t record, bool held,
                               std::string_view text, std::optional<replylink>& link, baseerror& error) {
    link.reset();
    if (const std::string answers = linkline(text, replykeyword); !answers.empty()) {
        if (!built_ && !build(base, error)) return false;
        if (auto it = index_.find({board, answers}); it != index_.end() && it->second.record != record)
            link = replylink{board, it->second, {record, 0}};
    }
    // A message of the base before the run is in the index already.
    if (!held)
        if (const std::string id = linkline(text, msgidkeyword); !id.empty()) put(board, id, {record, 0});
    return true;
}

void replyfinder::moved(const std::map<std::uint32_t, linkend>& moved) {
    for (auto& [key, at] : index_)
        if (at.number == 0)
            if (auto it = moved.find(at.record); it != moved.end()) at = it->second;
}

void replyfinder::put(std::uint8_t board, const std::string& msgid, linkend at) {
    // Where two messages carry one MSGID, the first of the base is the one.
    auto [it, fresh] = index_.try_emplace({board, msgid}, at);
    if (!fresh && at.record < it->second.record) it->second = at;
}

bool replyfinder::build(baseview base, baseerror& error) {
    built_ = true;
    auto failed = [&](const char* file, os::Stream& s) {
        error = {baseaction::read, file, s.error()};
        return false;
    };
    std::vector<seen> live;
    hdrscan scan(base.hdr);
    for (std::uint32_t n = 0; n < base.records; ++n) {
        const msghdrs* next = scan.next();
        if (!next) return failed(hdrname, base.hdr);
        const msghdrs& h = *next;
        if (isdeleted(h) || !dirs_.contains(h.board)) continue;
        const bool local = (h.msgattr & attrlocal) != 0;
        live.push_back({n, h.msgnum.get(), h.startblock.get(), h.numblocks.get(), h.board, local,
                        local ? postkey(h) : 0, local ? filedkey(h).value_or(0) : 0, posttextstart});
    }

    // The texts in the order of their blocks, a window at a time.
    std::vector<seen*> byblock;
    for (seen& s : live)
        if (s.numblocks > 0) byblock.push_back(&s);
    std::stable_sort(byblock.begin(), byblock.end(),
                     [](const seen* a, const seen* b) { return a->startblock < b->startblock; });
    std::string window;
    std::uint32_t from = 0, have = 0;  // the window's first block and how many it holds
    for (seen* s : byblock) {
        const std::uint32_t start = s->startblock, end = start + s->numblocks;
        if (start < from || end > from + have) {
            const std::uint32_t want = std::max<std::uint32_t>(textwindow, s->numblocks);
            window.resize(static_cast<std::size_t>(want) * blocksize);
            if (!base.txt.seek(static_cast<std::int64_t>(start) * blocksize)) return failed(txtname, base.txt);
            window.resize(base.txt.read(window.data(), window.size()));
            if (base.txt.readerror()) return failed(txtname, base.txt);
            from = start;
            have = static_cast<std::uint32_t>(window.size() / blocksize);
        }
        std::string text;
        const std::uint32_t last = std::min(end, from + have);
        appendblocks(text, reinterpret_cast<const std::uint8_t*>(window.data()) + (start - from) * blocksize,
                     static_cast<std::size_t>(last - start) * blocksize);
        if (s->local) s->text = posttext(text);
        if (const std::string id = linkline(text, msgidkeyword); !id.empty()) put(s->board, id, {s->record, s->number});
    }
    addownposts(live);
    return true;
}

void replyfinder::addownposts(const std::vector<seen>& live) {
    // Without echo areas or netmail boards kept the standard way there is
    // no message of ours on the board to answer.
    if (kept_.empty()) return;
    std::vector<ownpost> posts;
    bool missing = false, damaged = false;
    os::failure why;
    if (!loadposts(disk_, postspath_, posts, missing, damaged, why)) {
        notice_ =
            "Could not read " + postspath_ + ": " + why.text + "\nReplies to the board's own posts are not linked";
        return;
    }
    bool rewrite = missing || damaged;
    if (rewrite) {
        // Made anew from the posts of ours that the echo areas still hold.
        std::set<std::string> known;
        for (const ownpost& p : posts) known.insert(p.msgid);
        // A file shows its post's date as the export wrote it, which the
        // header may write in another form ("1-2-26" for "01-02-26"): the
        // post found by it, its line gets the key of its header.
        std::unordered_map<std::uint64_t, std::uint64_t> byfiled;
        for (const seen& s : live)
            if (s.local && s.filed != 0 && s.filed != s.key) byfiled.emplace(s.filed, s.key);
        for (ownpost& p : foundinfiles()) {
            if (auto it = byfiled.find(p.key); it != byfiled.end()) p.key = it->second;
            if (known.insert(p.msgid).second) posts.push_back(std::move(p));
        }
    }
    std::unordered_multimap<std::uint64_t, std::size_t> bykey;
    for (std::size_t i = 0; i < live.size(); ++i)
        if (live[i].local) bykey.emplace(live[i].key, i);
    // The posts each line may be: of its board and key, and of its text
    // where the line keeps it (a line written before the text was kept is
    // known by its key alone).  Never by its number alone: a pack gives
    // the number to another post.
    std::vector<std::vector<std::size_t>> matches(posts.size());
    std::map<std::size_t, std::size_t> claims;  // post: how many lines with a text match it
    for (std::size_t l = 0; l < posts.size(); ++l) {
        const ownpost& p = posts[l];
        if (!dirs_.contains(p.board)) continue;
        for (auto [k, end] = bykey.equal_range(p.key); k != end; ++k)
            if (live[k->second].board == p.board && (!p.text || live[k->second].text == *p.text))
                matches[l].push_back(k->second);
        std::sort(matches[l].begin(), matches[l].end());
        if (p.text)
            for (const std::size_t m : matches[l]) ++claims[m];
    }
    std::set<std::size_t> used;
    std::vector<ownpost> kept;
    for (std::size_t l = 0; l < posts.size(); ++l) {
        const ownpost& p = posts[l];
        // A board that takes no mail now keeps its lines as they are.
        if (!dirs_.contains(p.board)) {
            kept.push_back(p);
            continue;
        }
        const std::vector<std::size_t>& may = matches[l];
        if (may.empty()) {
            rewrite = true;  // its post is gone
            continue;
        }
        std::optional<std::size_t> at;
        if (p.text) {
            // One post of its key and text, and no other line's: it.  Two
            // posts alike in both, or two lines alike for one post: which
            // is whose is not known, and neither is linked.
            if (may.size() == 1 && claims[may.front()] == 1) at = may.front();
        } else {
            // An older line: the post with its number, else the first of
            // its key not taken yet.
            for (const std::size_t m : may)
                if (live[m].number == p.number && !used.contains(m)) at = m;
            if (!at)
                for (const std::size_t m : may)
                    if (!used.contains(m) && claims[m] == 0) {
                        at = m;
                        break;
                    }
        }
        if (!at) {
            alike_.push_back(
                "qpst.ids names the MSGID " + p.msgid + " of a post of board " + std::to_string(p.board) + " that " +
                (may.size() > 1 ? "posts alike in all their fields and text match" : "another line names as well") +
                ": replies to it are linked to none of them");
            kept.push_back(p);
            continue;
        }
        used.insert(*at);
        ownpost q = p;
        q.number = live[*at].number;
        if (q.number != p.number) rewrite = true;
        put(p.board, linkvalue(p.msgid), {live[*at].record, live[*at].number});
        kept.push_back(std::move(q));
    }
    if (rewrite && !rewriteposts(disk_, postspath_, kept, why))
        notice_ = "Could not write " + postspath_ + " anew: " + why.text;
}

std::vector<ownpost> replyfinder::foundinfiles() {
    std::vector<ownpost> found;
    for (const auto& [board, dir] : dirs_) {
        if (!kept_.contains(board)) continue;  // board 1's exported netmail leaves the board
        std::vector<std::string> names;
        os::failure why;
        if (!disk_.search(dir, "*.msg", names, why)) continue;
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            const std::int32_t na = atol32(a), nb = atol32(b);
            return na != nb ? na < nb : a < b;
        });
        for (const std::string& name : names)
            if (std::optional<ownpost> p = postinfile(disk_, os::joinpath(dir, name), board)) {
                p->msgid = linkvalue(p->msgid);
                found.push_back(std::move(*p));
            }
    }
    return found;
}

}  // namespace qp
