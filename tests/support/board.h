// A board beside its mailer, for whole runs of both programs: qpst.cfg in
// its directory with the record of its address 3:4600/17 (qpst.adr, as its
// first run leaves it), the message base in mail/, the netmail directory net/ (or
// another one given), and messages that each carry their own number, so
// that a test can tell which netmail file came from which record, or which
// record came from which netmail file.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fixture/hudson.h"
#include "fixture/storedmsg.h"
#include "tests/support/runprog.h"

namespace qp::test {

struct board {
    tempdir dir;
    std::string mail = dir / "mail";
    std::string net;

    // net: the netmail directory; "" for one of the board's own.
    explicit board(std::string netdir = "");
    // With all five files of the base b, as a board keeps them.
    explicit board(const base& b) : board() { putboard(b); }

    // The record of the board's addresses as after a first run with this one.
    void ranas(const std::string& address) const;

    // Writes a base of n netmail messages; the one at index i has the
    // subject "<tag> <i>" and a text of its own.
    void put(std::size_t n, const std::string& tag = "msg");
    static std::string text(const std::string& tag, std::size_t i);

    // Writes msghdr.bbs and msgtxt.bbs of b (trailing: bytes after its last
    // record), or all five files as a board keeps them.
    void put(const base& b, std::string_view trailing = "") const { b.write(mail, trailing); }
    void putboard(const base& b) const { b.writeboard(mail); }

    // Writes n replies into the netmail directory, as a tosser leaves them
    // for the importer: the one at index i is (i + 2).msg, with the subject
    // "<tag> <i>" and the body text(tag, i).
    void putreplies(std::size_t n, const std::string& tag = "reply");
    static std::string replyname(std::size_t i) { return std::to_string(i + 2) + ".msg"; }
    // A netmail file of the test's own making.
    void putnetmail(const std::string& name, const storedfile& m) const { writefile(netpath(name), m.bytes()); }
    // A netmail file for another node (2.msg), which qpstin passes over:
    // with a file waiting, a run of qpstin reads the base and repairs it
    // whatever the sizes of its files show.
    void putforanother() const;
    // The indices of the replies marked Received.
    std::vector<std::size_t> received() const;

    std::string hdrpath() const { return mail + "/msghdr.bbs"; }
    std::string txtpath() const { return mail + "/msgtxt.bbs"; }
    std::string hdrfile() const;
    std::string txtfile() const { return readfile(txtpath()); }
    std::string netpath(const std::string& name) const { return net + "/" + name; }
    std::string netfile(const std::string& name) const { return readfile(netpath(name)); }
    // Every name in the netmail directory, hidden ones included.
    std::vector<std::string> netnames() const { return listing(net); }
    boardfiles files() const { return readboard(mail); }
    // The one netmail file a run wrote (a header of zeros, and a failure,
    // where there is not exactly one).
    std::string onlynetmail() const;

    // Runs the built program in the board's directory, by default with the
    // board's own address.
    ran qpst(const std::vector<std::string>& args = {"3:4600/17"}, const std::vector<std::string>& env = {}) const {
        return runprog(qpstexe(), args, dir.path(), "", env);
    }
    ran qpstin(const std::vector<std::string>& args = {"3:4600/17"}, const std::vector<std::string>& env = {}) const {
        return runprog(qpstinexe(), args, dir.path(), "", env);
    }
    // The five files' bytes, to see that a run left them as they were.
    std::string snapshot() const;
    // The indices of the records marked as exported.
    std::vector<std::size_t> marked() const;
    // Whether every other byte of the header file is as it was written.
    bool onlymarkschanged() const;

    std::size_t count = 0;    // messages put
    std::size_t replies = 0;  // replies put
    std::string written;      // the header file as put
};

// The header file hdrfile with the exported mark in the given records.
std::string markedexported(std::string hdrfile, std::initializer_list<std::size_t> recs);

// What qpst says of each message it exports.
std::string foundline(const std::string& to, const std::string& from);
std::string writtenline(std::size_t number);

// The names in the mail directory mail, the lock file among them only
// where a run did not let it go as every run must: the lock file stays
// from run to run, emptied and held by no one, so that the next run takes
// it at once.  One still held reads "qpst.lck (held)", one that still
// names a holder "qpst.lck (names its holder)".
std::vector<std::string> mailnames(const std::string& mail);

// The netmail files of a directory.
struct netmailfiles {
    // By the subject they carry: the names of the files that carry it.
    std::map<std::string, std::vector<std::string>> bysubject;
    // The files that do not end with the whole text of their message.
    std::vector<std::string> notwhole;
};
netmailfiles netmailin(const std::string& dir);

}  // namespace qp::test
