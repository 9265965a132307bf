/*
 * Keeps a text file of posts and their MSGIDs, one checked line each. postline() makes a line,
 * readposts() takes lines back and drops those that fail, loadposts() and rewriteposts() work on
 * the whole file, and postlog appends single lines during a run. Posts are matched through a
 * 64-bit hash of header fields; filedkey() and postinfile() both build it from dates put into one
 * written form, so that their keys can meet. In postlog, add() opens the file when it needs it,
 * and finish() has to follow the last add() to make the lines durable.
 */
#include "ownfiles/ownposts.h"

#include <algorithm>
#include <cstdio>

#include "ftn/ftndate.h"
#include "hudson/lpstring.h"
#include "ftn/netmsg.h"
#include "ownfiles/replacefile.h"

namespace qp {
namespace {

constexpr std::string_view tmpprefix = ".qpst.ids.";       // hidden
constexpr std::int64_t mostread = std::int64_t{64} << 20;  // far above the lines of 65535 posts

std::uint32_t check32(std::string_view text) {
    std::uint32_t h = 2166136261u;
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

// The buffer holds the 16 digits of a full 64-bit value and the closing null. digits is a least
// width, padded with zeros, so a 32-bit value asked for with 8 always takes exactly 8.
std::string hex(std::uint64_t v, int digits) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%0*llx", digits, static_cast<unsigned long long>(v));
    return buf;
}

// The line without its check and line end, and the check's place.
std::string body(const ownpost& p) {
    // The space at the end belongs to the checked text. Board 3, number 12, key 0xab and no text
    // sum give "3 12 00000000000000ab ".
    return std::to_string(p.board) + " " + std::to_string(p.number) + " " + hex(p.key, 16) + " " +
           (p.text ? "t" + hex(*p.text, 8) + " " : std::string());
}

// Takes a number of at most most digits and the one space after it off the front of text. With
// most 3, "1234 " fails, since the character after the third digit is no space. On failure text
// stays as it was, but n may have changed. Sixteen hexadecimal digits just fill n, so the callers'
// limits keep it from overflowing.
bool number(std::string_view& text, std::uint64_t& n, int base, std::size_t most) {
    std::size_t i = 0;
    n = 0;
    for (; i < text.size() && i < most; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) break;
        n = n * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    }
    if (i == 0 || i == text.size() || text[i] != ' ') return false;
    text.remove_prefix(i + 1);
    return true;
}

bool readline(std::string_view line, ownpost& p) {
    const std::string_view whole = line;
    std::uint64_t board = 0, num = 0, key = 0, check = 0;
    // Five digits allow up to 99999, so the upper limit is tested apart; the cast to 16 bits below
    // then loses nothing.
    if (!number(line, board, 10, 3) || board < 1 || board > boards || !number(line, num, 10, 5) || num < 1 ||
        num > 0xFFFF || !number(line, key, 16, 16))
        return false;
    std::optional<std::uint32_t> text;
    // The letter t is no hexadecimal digit, so a line without the text sum, where the check stands
    // here, cannot be taken for one that has it.
    if (line.starts_with('t')) {
        line.remove_prefix(1);
        std::uint64_t sum = 0;
        if (!number(line, sum, 16, 8)) return false;
        text = static_cast<std::uint32_t>(sum);
    }
    // line is what remains of whole, so the difference in length is the offset at which the check
    // begins. The sum must cover the same bytes as in postline(): all before the check, then the
    // MSGID.
    const std::size_t keyend = whole.size() - line.size();
    if (!number(line, check, 16, 8) || line.empty()) return false;
    p.board = static_cast<std::uint8_t>(board);
    p.number = static_cast<std::uint16_t>(num);
    p.key = key;
    p.text = text;
    p.msgid = std::string(line);
    // p is already filled when the check fails, so a caller must drop it on false, as readposts()
    // does.
    return check == check32(std::string(whole.substr(0, keyend)) + p.msgid);
}

}  // namespace

std::uint32_t posttext(std::string_view piece, std::uint32_t sum) {
    for (const char c : piece) sum = (sum ^ static_cast<unsigned char>(c)) * 16777619u;
    return sum;
}

// The file stores these keys, so a change in the order of the fields, the constants or the
// separator would leave the lines already written matching no post.
std::uint64_t postkey(std::uint8_t board, std::string_view postdate, std::string_view posttime, std::string_view from,
                      std::string_view to, std::string_view subject) {
    std::uint64_t h = 14695981039346656037ull;
    auto mix = [&](std::string_view s) {
        for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        h = (h ^ 0xFFu) * 1099511628211ull;  // a byte no field holds parts one field from the next
    };
    mix(std::string_view(reinterpret_cast<const char*>(&board), 1));
    for (std::string_view s : {postdate, posttime, from, to, subject}) mix(s);
    return h;
}

std::uint64_t postkey(const msghdrs& h) {
    return postkey(h.board, fieldtext(h.postdate), fieldtext(h.posttime), fieldtext(h.whofrom), fieldtext(h.whoto),
                   fieldtext(h.subject));
}

std::string postline(const ownpost& p) {
    const std::string front = body(p);
    return front + hex(check32(front + p.msgid), 8) + " " + p.msgid + "\n";
}

std::vector<ownpost> readposts(std::string_view content, bool& damaged) {
    std::vector<ownpost> posts;
    // A last line without its line end sets damaged even if its check holds, and the post is still
    // kept. An empty line fails readline() and counts as damage too.
    damaged = !content.empty() && content.back() != '\n';
    while (!content.empty()) {
        const std::size_t eol = content.find('\n');
        const std::string_view line = content.substr(0, eol);
        content.remove_prefix(eol == std::string_view::npos ? content.size() : eol + 1);
        ownpost p;
        if (readline(line, p))
            posts.push_back(std::move(p));
        else
            damaged = true;
    }
    return posts;
}

bool loadposts(os::Disk& disk, const std::string& path, std::vector<ownpost>& posts, bool& missing, bool& damaged,
               os::failure& why) {
    posts.clear();
    missing = damaged = false;
    std::unique_ptr<os::Stream> s = disk.openshared(path, false, why);
    if (!s) {
        if (why.kind != os::fault::missing) return false;
        why = {};
        missing = true;
        return true;
    }
    const std::int64_t size = s->size();
    if (size < 0) {
        why = s->error();
        return false;
    }
    // Returns true with no posts and damaged set, so a caller must look at damaged before it takes
    // the empty list for the file's content.
    if (size > mostread) {  // not ours
        damaged = true;
        return true;
    }
    std::string content(static_cast<std::size_t>(size), '\0');
    content.resize(s->read(content.data(), content.size()));
    if (s->readerror()) {
        why = s->error();
        return false;
    }
    posts = readposts(content, damaged);
    return true;
}

bool rewriteposts(os::Disk& disk, const std::string& path, const std::vector<ownpost>& posts, os::failure& why) {
    std::string content;
    for (const ownpost& p : posts) content += postline(p);
    bool placed = false;
    // placed is not passed on: false can also mean that the new file is in place and only the
    // directory's sync failed.
    return replacefile(disk, path, tmpprefix, content, placed, why);
}

std::optional<std::uint64_t> filedkey(const msghdrs& h) {
    os::civiltime when;
    if (!readboarddate(fieldtext(h.postdate), fieldtext(h.posttime), when)) return std::nullopt;
    return filedkey(h, when);
}

std::uint64_t filedkey(const msghdrs& h, const os::civiltime& written) {
    // Starts from the file's own date, so that it stands where the header's does not read as one;
    // this counts on readboarddate() leaving when alone if it fails.
    os::civiltime when = written;
    readboarddate(fieldtext(h.postdate), fieldtext(h.posttime), when);
    return postkey(h.board, boarddate(when), boardtime(when), fieldtext(h.whofrom), fieldtext(h.whoto),
                   fieldtext(h.subject));
}

std::optional<ownpost> postinfile(os::Disk& disk, const std::string& path, std::uint8_t board, os::civiltime* written) {
    constexpr std::size_t front = sizeof(msgheader) + 1024;  // our control lines stand right after the header
    os::failure why;
    std::unique_ptr<os::Stream> f = disk.openshared(path, false, why);
    if (!f) return std::nullopt;
    std::string bytes(front, '\0');
    bytes.resize(f->read(bytes.data(), bytes.size()));
    storedmsg m;
    os::civiltime when;
    if (!readstored(bytes, m) || !(attrword(m.header) & nmlocal) || !readmsgdate(m.datetime, when)) return std::nullopt;
    std::string id = controlline(m.text, msgidkeyword).value_or("");
    // An id that ran past its line end would break the format of one line a post, and
    // postlog::add() refuses one that holds \r or \n.
    id = id.substr(0, id.find_first_of("\r\n\x8d"));
    if (id.find(msgidtag) == std::string::npos) return std::nullopt;
    if (written) *written = when;
    return ownpost{board, 0, postkey(board, boarddate(when), boardtime(when), m.from, m.to, m.subject), id};
}

// Leaves end_ at the offset where the next line goes. A failure can leave s_ set, and it is
// broken_, set by add() before the call, that keeps later calls from writing through it.
bool postlog::open(os::failure& why) {
    s_ = disk_.openshared(path_, true, why);
    if (!s_) {
        if (why.kind != os::fault::missing) return false;
        s_ = disk_.createnew(path_, why);
        // The new name is made durable here, as finish() syncs only the file itself.
        if (!s_ || !disk_.syncdir(os::dirof(path_), why)) return false;
    }
    end_ = s_->size();
    if (end_ < 0) {
        why = s_->error();
        return false;
    }
    // A line torn by a crash is closed off, so that the next line stands on
    // its own.
    if (end_ > 0) {
        char last = 0;
        if (!s_->seek(end_ - 1) || s_->read(&last, 1) != 1) {
            why = s_->error();
            return false;
        }
        // With 120 bytes and no line end, "\n" goes to offset 120 and the next line starts at 121.
        // The torn piece becomes a line of its own for readline() to judge.
        if (last != '\n') {
            if (!s_->writeat(end_, "\n", 1)) {
                why = s_->error();
                return false;
            }
            ++end_;
        }
    }
    return true;
}

bool postlog::add(const ownpost& p, os::failure& why) {
    if (broken_) return true;
    // Set before the work and cleared only after a full write, so every early return leaves it
    // set. Later calls then return true without writing, and the failure is reported once.
    broken_ = true;
    if (p.msgid.find_first_of("\r\n") != std::string::npos) {
        why = {os::fault::other, "the MSGID \"" + p.msgid + "\" holds a line end"};
        return false;
    }
    if (!s_ && !open(why)) return false;
    const std::string line = postline(p);
    if (!s_->writeat(end_, line.data(), line.size())) {
        why = s_->error();
        return false;
    }
    end_ += static_cast<std::int64_t>(line.size());
    broken_ = false;
    if (known_) known_->push_back(p);
    return true;
}

bool postlog::holds(const ownpost& p) {
    if (!known_) {
        // Made before the read, so a file that could not be read is not tried again at each ask.
        known_.emplace();
        bool missing = false, damaged = false;
        os::failure why;
        if (!loadposts(disk_, path_, *known_, missing, damaged, why)) known_->clear();
    }
    // The number is left out because a pack changes it.
    return std::any_of(known_->begin(), known_->end(),
                       [&](const ownpost& q) { return q.board == p.board && q.key == p.key && q.msgid == p.msgid; });
}

bool postlog::finish(os::failure& why) {
    if (!s_) return true;
    // A failed sync skips close(), and the reset below lets go of the stream in either case; the
    // error has to be fetched before that.
    const bool ok = s_->sync() && s_->close();
    if (!ok) why = s_->error();
    s_.reset();
    return ok;
}

}  // namespace qp
