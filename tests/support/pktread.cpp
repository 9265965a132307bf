/*
 * Decodes packets strictly and lists the packets waiting in outbound directories. parsepacket
 * takes the fixed header and then moves a cursor through the messages up to the zero word,
 * stopping at the first fault with a text that says what is wrong; readpacket does the same for a
 * file. findpackets goes by file and directory names alone and does not open the packets: it scans
 * the main directory and its zone siblings, sorting what it finds into packets and others.
 */
#include "tests/support/pktread.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

namespace qp::test {
namespace {

constexpr std::size_t headersize = 58;
constexpr std::size_t msgheadsize = 14;  // the type word and six 16-bit fields
constexpr std::size_t datesize = 20;
constexpr std::size_t namemax = 36;  // to and from, counting the zero
constexpr std::size_t subjectmax = 72;

// Low byte first: 0x90 0x01 gives 0x0190, which is 400. The casts keep bytes from 0x80 up from
// being sign-extended. The caller must know that both bytes are there.
std::uint16_t le16at(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

// Walks the bytes of a packet; every read checks what is left first.
class cursor {
  public:
    explicit cursor(std::string_view bytes) : b_(bytes) {}
    std::size_t at() const { return at_; }
    // Unsigned, so it holds only while at_ never passes the end; the callers' checks see to that.
    std::size_t left() const { return b_.size() - at_; }

    // Makes no check of its own: the caller asks left() for two bytes first.
    std::uint16_t word() {
        std::uint16_t v = le16at(b_, at_);
        at_ += 2;
        return v;
    }
    // A zero-terminated string of at most max bytes with its zero (no limit
    // when max is 0); nothing when the zero is not there.
    std::optional<std::string> zstring(std::size_t max) {
        // max includes the zero, so a limit of 36 allows 35 characters. When no zero is found the
        // cursor stays where it was.
        std::size_t room = max == 0 ? left() : std::min(left(), max);
        std::size_t zero = b_.substr(at_, room).find('\0');
        if (zero == std::string_view::npos) return std::nullopt;
        std::string s(b_.substr(at_, zero));
        at_ += zero + 1;
        return s;
    }
    // A fixed field of n bytes (n <= left()), as text up to its first zero;
    // nothing when it holds no zero.
    std::optional<std::string> fixed(std::size_t n) {
        std::string_view f = b_.substr(at_, n);
        // Moves past the whole field whatever it holds, so the next read starts right even when
        // the text is shorter than the field.
        at_ += n;
        std::size_t zero = f.find('\0');
        if (zero == std::string_view::npos) return std::nullopt;
        return std::string(f.substr(0, zero));
    }

  private:
    std::string_view b_;
    std::size_t at_ = 0;
};

// Needs the full 58 bytes, which parsepacket checks before the call.
void readheader(std::string_view b, pktheader& h) {
    h.origNode = le16at(b, 0);
    h.destNode = le16at(b, 2);
    h.year = le16at(b, 4);
    h.month = le16at(b, 6);
    h.day = le16at(b, 8);
    h.hour = le16at(b, 10);
    h.minute = le16at(b, 12);
    h.second = le16at(b, 14);
    h.baud = le16at(b, 16);
    h.version = le16at(b, 18);
    h.origNet = le16at(b, 20);
    h.destNet = le16at(b, 22);
    std::string_view pw = b.substr(26, 8);
    // A password that fills all eight bytes has no zero; find then gives npos and substr takes the
    // whole field.
    h.password = std::string(pw.substr(0, pw.find('\0')));
    // The capability word at 44 and its byte-swapped copy at 40 must agree.
    std::uint16_t capword = le16at(b, 44);
    std::uint16_t copy = le16at(b, 40);
    // With 0x0001 in the capability word, the copy must read 0x0100, which swaps back to 0x0001.
    std::uint16_t swapped = static_cast<std::uint16_t>((copy >> 8) | ((copy & 0xFF) << 8));
    // Two zero words agree as well, so the low bit must also be set before the zones and points at
    // 46 to 53 are believed.
    h.twoplus = (capword & 1) != 0 && capword == swapped;
    if (h.twoplus) {
        h.origZone = le16at(b, 46);
        h.destZone = le16at(b, 48);
        h.origPoint = le16at(b, 50);
        h.destPoint = le16at(b, 52);
    } else {
        h.origZone = le16at(b, 34);
        h.destZone = le16at(b, 36);
        h.origPoint = h.destPoint = 0;
    }
}

// n counts from 1, and at is an offset in the whole packet, header included.
std::string where(std::size_t n, std::size_t at) {
    return "message " + std::to_string(n) + " (at offset " + std::to_string(at) + ")";
}

// Reads one message after its type word.
bool readmessage(cursor& c, std::size_t n, std::size_t start, pktmsg& m, std::string& error) {
    // The type word is already taken, hence the 2 less here and the 2 added back in the text: 5
    // bytes left are reported as 7 of 14.
    if (c.left() < msgheadsize - 2) {
        error = where(n, start) + ": its header is cut short (" + std::to_string(c.left() + 2) + " of " +
                std::to_string(msgheadsize) + " bytes)";
        return false;
    }
    m.origNode = c.word();
    m.destNode = c.word();
    m.origNet = c.word();
    m.destNet = c.word();
    m.attribute = c.word();
    m.cost = c.word();
    // fixed() relies on the whole field being there, so this comes first.
    if (c.left() < datesize) {
        error = where(n, start) + ": its date is cut short (" + std::to_string(c.left()) + " of 20 bytes)";
        return false;
    }
    std::optional<std::string> date = c.fixed(datesize);
    if (!date) {
        error = where(n, start) + ": its date has no terminating zero within 20 bytes";
        return false;
    }
    m.datetime = *date;
    struct field {
        const char* name;
        std::size_t max;
        std::string* into;
    };
    // The order is that of the packet, to before from: each string starts where the one before it
    // ended, so the rows cannot be swapped.
    const field fields[] = {{"to-name", namemax, &m.to},
                            {"from-name", namemax, &m.from},
                            {"subject", subjectmax, &m.subject},
                            {"text", 0, &m.text}};
    for (const field& f : fields) {
        // Tells two faults apart. A subject with no zero and 100 bytes left broke its limit of 72;
        // with 40 left, it ran into the end of the packet.
        std::size_t before = c.left();
        std::optional<std::string> s = c.zstring(f.max);
        if (!s) {
            error = where(n, start) + ": its " + f.name;
            if (f.max != 0 && before >= f.max)
                error += " has no terminating zero within " + std::to_string(f.max) + " bytes";
            else
                error += " runs to the end of the packet without a terminating zero";
            return false;
        }
        *f.into = std::move(*s);
    }
    return true;
}

}  // namespace

bool parsepacket(std::string_view bytes, packet& out, std::string& error) {
    // Cleared first, so nothing of an earlier packet remains. After a failure out still holds the
    // header, if it was read, and the messages completed before the fault.
    out = packet{};
    if (bytes.size() < headersize) {
        error = "packet header cut short: " + std::to_string(bytes.size()) + " of 58 bytes";
        return false;
    }
    readheader(bytes, out.header);
    if (out.header.version != 2) {
        error = "not a type 2 packet: the header's packet type is " + std::to_string(out.header.version);
        return false;
    }
    // The cursor counts from the end of the header, so headersize is added back wherever an offset
    // is reported.
    cursor c(bytes.substr(headersize));
    for (;;) {
        std::size_t start = headersize + c.at();
        std::size_t n = out.messages.size() + 1;
        // Even a packet without messages needs its zero word; running out of bytes here is a
        // fault, not an end.
        if (c.left() < 2) {
            error = "packet ends at offset " + std::to_string(bytes.size()) + " without its terminating zero word";
            if (!out.messages.empty()) error += " (after message " + std::to_string(out.messages.size()) + ")";
            return false;
        }
        std::uint16_t type = c.word();
        // The one way out of the loop that is not a failure.
        if (type == 0) break;
        if (type != 2) {
            error = where(n, start) + ": starts with " + std::to_string(type) + ", not 2";
            return false;
        }
        pktmsg m;
        if (!readmessage(c, n, start, m, error)) return false;
        // Added only once it is read in full, so a message cut short never shows up in out.
        out.messages.push_back(std::move(m));
    }
    // The zero word must be the last thing in the packet. The 2 taken off below leads back to that
    // word: with no messages, at() is 2 and the offset given is 58.
    if (c.left() != 0) {
        error = std::to_string(c.left()) + " bytes after the terminating zero word at offset " +
                std::to_string(headersize + c.at() - 2);
        return false;
    }
    return true;
}

bool readpacket(const std::string& path, packet& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    // Opened as binary above, so that no line end is translated and the offsets in the errors
    // match the file.
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    if (!parsepacket(bytes, out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

namespace {

namespace fs = std::filesystem;

// The value of exactly `digits` hex digits, or nothing.
std::optional<unsigned long> hexfield(std::string_view s, std::size_t digits) {
    // The length must match exactly, and signs, spaces and a 0x prefix are refused. "01f" with 3
    // digits gives 31. Callers ask for at most 8 digits, which fit an unsigned long.
    if (s.size() != digits) return std::nullopt;
    unsigned long v = 0;
    for (char ch : s) {
        int d;
        if (ch >= '0' && ch <= '9')
            d = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            d = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            d = ch - 'A' + 10;
        else
            return std::nullopt;
        v = v * 16 + static_cast<unsigned long>(d);
    }
    return v;
}

// "NNNNnnnn" as net and node.
bool netnode(std::string_view stem, std::uint16_t& net, std::uint16_t& node) {
    // "00010064" gives net 1 and node 100. The size test on the second half keeps substr from
    // starting past the end of a short stem; net and node are set only when both halves are good.
    std::optional<unsigned long> n = hexfield(stem.substr(0, 4), 4);
    std::optional<unsigned long> d = stem.size() == 8 ? hexfield(stem.substr(4), 4) : std::nullopt;
    if (!n || !d) return false;
    net = static_cast<std::uint16_t>(*n);
    node = static_cast<std::uint16_t>(*d);
    return true;
}

// "x.Fut" with a known flavour letter F: the flavour and the stem.
bool packetname(const std::string& name, char& flavour, std::string& stem) {
    // Twelve characters: eight of stem, the dot, the flavour and "ut", in lower case. Whether the
    // stem is hex is left to the callers, as they read it differently.
    if (name.size() != 12 || name[8] != '.' || name.compare(10, 2, "ut") != 0) return false;
    char f = name[9];
    if (std::string_view("ochdi").find(f) == std::string_view::npos) return false;
    flavour = f;
    stem = name.substr(0, 8);
    return true;
}

bool listdir(const fs::path& dir, std::vector<fs::directory_entry>& entries, std::string& error) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        error = "cannot read " + dir.string() + ": " + ec.message();
        return false;
    }
    // Entries come in no set order, which is why findpackets sorts at the end.
    for (const fs::directory_entry& e : it) entries.push_back(e);
    return true;
}

// Everything below dir (files and directories alike) goes to others.
void allothers(const fs::path& dir, outscan& found) {
    // Directories are walked into but not listed themselves, so an empty one leaves no entry.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (!it->is_directory(ec)) found.others.push_back(it->path().string());
}

// The points of one node, in its NNNNnnnn.pnt directory.
bool scanpoints(const fs::path& dir, std::uint16_t zone, std::uint16_t net, std::uint16_t node, outscan& found,
                std::string& error) {
    std::vector<fs::directory_entry> entries;
    if (!listdir(dir, entries, error)) return false;
    for (const fs::directory_entry& e : entries) {
        std::string name = e.path().filename().string();
        char flavour = 0;
        std::string stem;
        std::error_code ec;
        std::optional<unsigned long> point;
        // Here the stem is one number of eight digits, not net and node: 00000005.out in
        // 00010064.pnt is for point 5 of node 100 in net 1.
        if (e.is_regular_file(ec) && packetname(name, flavour, stem)) point = hexfield(stem, 8);
        // A number above 0xFFFF would lose its upper digits in the cast below, so such a file goes
        // to others instead.
        if (point && *point <= 0xFFFF)
            found.packets.push_back({e.path().string(), zone, net, node, static_cast<std::uint16_t>(*point), flavour});
        else if (e.is_directory(ec))
            allothers(e.path(), found);
        else
            found.others.push_back(e.path().string());
    }
    return true;
}

// One zone's outbound directory.
bool scanzone(const fs::path& dir, std::uint16_t zone, outscan& found, std::string& error) {
    std::vector<fs::directory_entry> entries;
    if (!listdir(dir, entries, error)) return false;
    for (const fs::directory_entry& e : entries) {
        std::string name = e.path().filename().string();
        std::uint16_t net = 0, node = 0;
        char flavour = 0;
        std::string stem;
        std::error_code ec;
        if (e.is_directory(ec)) {
            // Only a directory named for a net and node holds points; the contents of the rest go
            // to others.
            if (name.size() == 12 && name.compare(8, 4, ".pnt") == 0 && netnode(name.substr(0, 8), net, node)) {
                if (!scanpoints(e.path(), zone, net, node, found, error)) return false;
            } else {
                allothers(e.path(), found);
            }
        } else if (e.is_regular_file(ec) && packetname(name, flavour, stem) && netnode(stem, net, node)) {
            // Point 0 stands for the node itself.
            found.packets.push_back({e.path().string(), zone, net, node, 0, flavour});
        } else {
            found.others.push_back(e.path().string());
        }
    }
    return true;
}

}  // namespace

bool findpackets(const std::string& outdir, std::uint16_t defaultzone, outscan& found, std::string& error) {
    // Starts empty; after a failure it holds what was found up to then, unsorted.
    found = outscan{};
    fs::path base = fs::path(outdir).lexically_normal();
    if (!base.has_filename()) base = base.parent_path();  // "outb/" names the same directory as "outb"
    std::string basename = base.filename().string();
    fs::path parent = base.parent_path();
    // A bare "outb" has no parent path, and its siblings are then in the current directory.
    if (parent.empty()) parent = ".";

    std::error_code ec;
    // A missing main directory is no failure: it adds nothing, and the siblings are still looked
    // at.
    if (fs::is_directory(base, ec) && !scanzone(base, defaultzone, found, error)) return false;
    // The other zones' directories stand beside it: outb.002, outb.01f, ...
    if (fs::is_directory(parent, ec)) {
        std::vector<fs::directory_entry> siblings;
        if (!listdir(parent, siblings, error)) return false;
        for (const fs::directory_entry& e : siblings) {
            std::string name = e.path().filename().string();
            // Four more characters than the base name: the dot and three hex digits. The size test
            // comes first, so that the index of the dot is in range, and it also skips the main
            // directory itself. For "outb", "outb.01f" is zone 31.
            if (name.size() != basename.size() + 4 || name.compare(0, basename.size(), basename) != 0 ||
                name[basename.size()] != '.' || !e.is_directory(ec))
                continue;
            std::optional<unsigned long> zone = hexfield(std::string_view(name).substr(basename.size() + 1), 3);
            if (!zone) continue;
            if (!scanzone(e.path(), static_cast<std::uint16_t>(*zone), found, error)) return false;
        }
    }
    // Sorted by path, so that the result does not depend on the order the file system lists its
    // entries in.
    std::sort(found.packets.begin(), found.packets.end(),
              [](const outpacket& a, const outpacket& b) { return a.path < b.path; });
    std::sort(found.others.begin(), found.others.end());
    return true;
}

}  // namespace qp::test
