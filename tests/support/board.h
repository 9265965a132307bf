// A board beside its mailer, for whole runs of the built programs: qpst.cfg
// in its directory, the message base in mail/, the netmail directory net/
// (or another one given), and messages that each carry their own number,
// so that a test can tell which netmail file came from which record.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "fixture/hudson.h"

namespace qp::test {

struct board {
    tempdir dir;
    std::string mail = dir / "mail";
    std::string net;

    // net: the netmail directory; "" for one of the board's own.
    explicit board(std::string netdir = "");

    // Writes a base of n netmail messages; the one at index i has the
    // subject "<tag> <i>" and a text of its own.
    void put(std::size_t n, const std::string& tag = "msg");
    static std::string text(const std::string& tag, std::size_t i);

    std::string hdrfile() const;
    // The indices of the records marked as exported.
    std::vector<std::size_t> marked() const;
    // Whether every other byte of the header file is as it was written.
    bool onlymarkschanged() const;

    std::size_t count = 0;
    std::string written;  // the header file as put
};

// The netmail files of a directory.
struct netmailfiles {
    // By the subject they carry: the names of the files that carry it.
    std::map<std::string, std::vector<std::string>> bysubject;
    // The files that do not end with the whole text of their message.
    std::vector<std::string> notwhole;
};
netmailfiles netmailin(const std::string& dir);

}  // namespace qp::test
