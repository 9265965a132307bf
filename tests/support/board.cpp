/*
 * Builds a throwaway board on disk and reads back what a run of the programs did to it. The
 * constructor lays out directories and configuration, put and putreplies fill them with numbered
 * messages and remember what was written, and received, marked and onlymarkschanged compare the
 * files on disk with that memory. Text is recomputed from tag and number instead of stored, so
 * netmailin can check a file knowing only its subject.
 */
#include "tests/support/board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "ftn/netmsg.h"
#include "hudson/records.h"
#include "ownfiles/usedaddresses.h"
#include "ownfiles/baselock.h"

namespace qp::test {

namespace fs = std::filesystem;

// dir and mail are declared before net, so both are ready when net's default is built from dir.
board::board(std::string netdir) : net(netdir.empty() ? dir / "net" : std::move(netdir)) {
    fs::create_directory(mail);
    fs::create_directories(net);
    writeconfig(dir.path(), net + "/", mail + "/");
    // As after the board's first run: its address on record.
    ranas("3:4600/17");
}

void board::ranas(const std::string& address) const { writefile(dir / addressesname, addressestext({address})); }

// The filler's length and letter both vary with i, so a mixed-up or cut text shows: 12 gives 52
// times the letter m, 27 gives 67 times b.
std::string board::text(const std::string& tag, std::size_t i) {
    return "Text of " + tag + " " + std::to_string(i) + "\r" +
           std::string(40 + i % 300, 'a' + static_cast<char>(i % 26)) + "\rThe end\r";
}

// Sets count and written, on which marked and onlymarkschanged rest; the overload that takes a
// base sets neither.
void board::put(std::size_t n, const std::string& tag) {
    base b;
    for (std::size_t i = 0; i < n; ++i) {
        std::string name = "Desk " + std::to_string(i);
        b.add(hdr().to(name + " @2:250/" + std::to_string(i % 100)).from("Bob").subject(tag + " " + std::to_string(i)),
              text(tag, i));
    }
    b.write(mail);
    count = n;
    written = b.hdrfile();
}

void board::putreplies(std::size_t n, const std::string& tag) {
    for (std::size_t i = 0; i < n; ++i) {
        storedfile m;
        m.subject = tag + " " + std::to_string(i);
        m.body = text(tag, i);
        putnetmail(replyname(i), m);
    }
    replies = n;
}

// The destination node and the INTL line must name the same other node. The file name is also that
// of reply 0, so the two don't go together.
void board::putforanother() const {
    storedfile m;
    m.destnode = 99;
    m.controllines = "\x01INTL 3:4600/99 2:250/1\r";
    putnetmail("2.msg", m);
}

std::vector<std::size_t> board::received() const {
    std::vector<std::size_t> marked;
    for (std::size_t i = 0; i < replies; ++i)
        if (exists(netpath(replyname(i))) && (attrof(netfile(replyname(i))) & nmreceived) != 0) marked.push_back(i);
    return marked;
}

std::string board::snapshot() const {
    std::string all;
    // A file that is absent reads differently from one that is empty, so creating or removing one
    // changes the snapshot.
    for (const char* n : {"msghdr.bbs", "msgtxt.bbs", "msgidx.bbs", "msgtoidx.bbs", "msginfo.bbs"})
        all += std::string(n) + ":" + (exists(mail + "/" + n) ? readfile(mail + "/" + n) : "<none>") + "\n";
    return all;
}

std::string board::hdrfile() const { return readfile(mail + "/msghdr.bbs"); }

std::vector<std::size_t> board::marked() const {
    std::string h = hdrfile();
    std::vector<std::size_t> recs;
    // A header file cut short ends the loop before a record that isn't wholly there.
    for (std::size_t i = 0; i < count && (i + 1) * sizeof(msghdrs) <= h.size(); ++i)
        if (static_cast<unsigned char>(h[i * sizeof(msghdrs) + msgattroffset]) == exported) recs.push_back(i);
    return recs;
}

bool board::onlymarkschanged() const {
    std::string h = hdrfile();
    if (h.size() != written.size()) return false;
    // Records start at offset 0 without gaps, so the remainder of k is the byte's place in its
    // record; a changed byte passes only at the attribute's place and only with the exported
    // value.
    for (std::size_t k = 0; k < h.size(); ++k)
        if (h[k] != written[k] &&
            (k % sizeof(msghdrs) != msgattroffset || static_cast<unsigned char>(h[k]) != exported))
            return false;
    return true;
}

std::string board::onlynetmail() const {
    const std::vector<std::string> names = netnames();
    if (names.size() != 1 || !names[0].ends_with(".msg")) {
        ADD_FAILURE() << "expected one netmail file, found " << names.size();
        // As long as a netmail header, so that a caller reading header fields stays within the
        // string.
        return std::string(190, '\0');
    }
    return netfile(names[0]);
}

// Works on its own copy of the bytes; each index must lie within the file.
std::string markedexported(std::string hdrfile, std::initializer_list<std::size_t> recs) {
    for (std::size_t r : recs) hdrfile[r * sizeof(msghdrs) + msgattroffset] = static_cast<char>(exported);
    return hdrfile;
}

std::string foundline(const std::string& to, const std::string& from) {
    return "\nFound a message to " + to + " from " + from + "\n";
}
std::string writtenline(std::size_t number) { return "Written as " + std::to_string(number) + ".msg\n"; }

std::vector<std::string> mailnames(const std::string& mail) {
    std::vector<std::string> names;
    for (const std::string& name : listing(mail)) {
        if (name != lockname) {
            names.push_back(name);
            continue;
        }
        if (!readfile(os::joinpath(mail, name)).empty()) {
            // Empty contents don't prove the lock free, so taking it is the test; taken lives only
            // until this if statement ends.
            names.push_back(name + " (names its holder)");
        } else if (baselock taken = lockbase(os::hostsystem().disk, mail); !taken.held) {
            names.push_back(name + " (held)");
        }
    }
    return names;
}

netmailfiles netmailin(const std::string& dir) {
    netmailfiles files;
    for (const std::string& name : listing(dir)) {
        if (!name.ends_with(".msg")) continue;
        std::string file = readfile(dir + "/" + name);
        // The subject field is 72 bytes from offset 72, hence the 144; a shorter file is listed
        // under the empty subject and as not whole.
        std::string subject = file.size() >= 144 ? file.substr(72, 72) : "";
        subject = subject.substr(0, subject.find('\0'));
        files.bysubject[subject].push_back(name);
        // The subject's tag and number give the text the file must end with.
        auto blank = subject.rfind(' ');
        // The checks come before stoul, which throws where there is no digit. "msg 12" splits into
        // "msg" and 12, and the file must end with text("msg", 12).
        bool whole = blank != std::string::npos &&
                     subject.find_first_not_of("0123456789", blank + 1) == std::string::npos &&
                     blank + 1 < subject.size() &&
                     file.ends_with(board::text(subject.substr(0, blank), std::stoul(subject.substr(blank + 1))));
        if (!whole) files.notwhole.push_back(name);
    }
    return files;
}

}  // namespace qp::test
