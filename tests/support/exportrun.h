// What whole runs of qpst say and write, taken apart for the tests of its
// behaviour: the lines it shows, the box, and a netmail file split into its
// header, control lines and text.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "ftn/cp437.h"
#include "frame/screen.h"
#include "exporter/qpst.h"
#include "platform/os.h"
#include "fixture/hudson.h"
#include "tests/support/board.h"
#include "tests/support/inprocess.h"

namespace qp::test {

inline const std::string origin = "3:4600/17";
inline const std::string failurebells(5, '\a');
inline const bool dos = os::pathsep() == '\\';
inline const std::string usage = std::string(8, '\a') + "\nYou must specify a valid network ID  EX: 3:4600/17\n";
inline const std::string nocfg =
    failurebells + "\nThis program must be run from the directory\nwhere the configuration program resides\n";
inline const std::string nothingnew = "\nNo new netmail\n";

// The line that names the origin, with its bells, as shown.
inline std::string originline(const std::string& shown) {
    return "\n\a\aUsing " + shown + " as the origin for message base 1\n";
}
inline const std::string origin3 = originline("3:4600/17");

// The box as plain lines.  Its bytes are pinned down in screen_test.
inline std::string screen(bool utf8 = true) {
    std::string s;
    for (const std::string& row : screenrows(qpsttitle)) s += showtext(row, utf8) + "\n";
    return s;
}

// What the exporter wrote after the start-up screen and the origin line.
inline std::string afterorigin(const std::string& out) {
    const std::string line = "Using 3:4600/17 as the origin for message base 1\n";
    auto at = out.find(line);
    return at == std::string::npos ? "<no origin line>" + out : out.substr(at + line.size());
}

// The whole report of a run that exports one message.
inline std::string exportedone(const std::string& to, const std::string& from, int number = 2) {
    const std::string name = std::to_string(number) + ".msg";
    return foundline(to, from) + "Written as " + name + "\n\nExported 1 message: " + name + "\n";
}

// A netmail file taken apart.
struct netmail {
    std::string header, intl, msgid;
    std::string closing;  // PID, CHRS and TZUTC
    std::string text;
};

inline netmail split(const std::string& file) {
    netmail m;
    m.header = file.substr(0, 190);
    // The control lines, SOH to CR each, up to the TZUTC line that ends them.
    std::vector<std::string> lines;
    std::size_t at = 190;
    while (at < file.size() && file[at] == '\x01' && (lines.empty() || !lines.back().starts_with("\x01TZUTC: "))) {
        std::size_t cr = file.find('\r', at);
        if (cr == std::string::npos) break;
        lines.push_back(file.substr(at, cr + 1 - at));
        at = cr + 1;
    }
    if (lines.size() < 5 || !lines.back().starts_with("\x01TZUTC: ")) {
        ADD_FAILURE() << "no INTL, MSGID, PID, CHRS and TZUTC lines";
        return m;
    }
    m.intl = lines.front();
    for (const std::string& l : lines)
        if (l.starts_with("\x01MSGID: ")) m.msgid = l;
    m.closing = lines[lines.size() - 3] + lines[lines.size() - 2] + lines.back();
    m.text = file.substr(at);
    return m;
}

// The serial of a MSGID line of this origin, or "" when the line is malformed.
inline std::string serialof(const std::string& msgid) {
    static const std::regex form("\x01MSGID: 3:4600/17@QPST-NET ([0-9a-f]{8})\r");
    std::smatch m;
    return std::regex_match(msgid, m, form) ? m[1].str() : "";
}

// The zero-terminated text of a fixed field of a netmail header.
inline std::string field(const std::string& file, std::size_t offset, std::size_t size) {
    std::string f = file.substr(offset, size);
    return f.substr(0, f.find('\0'));
}
inline int word(const std::string& file, std::size_t offset) {
    return static_cast<unsigned char>(file[offset]) | static_cast<unsigned char>(file[offset + 1]) << 8;
}

inline bool hasbell(const std::string& s) { return s.find('\a') != std::string::npos; }

inline std::string nth(int i, const char* what) { return std::string(what) + " " + std::to_string(i); }

// A base of one message to export.
inline base onemessage() {
    base b;
    b.add(hdr().to("Sysop @1:2/3").from("Me").subject("Hi"), "Hello\r");
    return b;
}

// Runs the exporter in-process in the board's directory.
inline int runqpst(inprocess& p, const board& bd, os::Disk& disk) { return p.run(qpst, bd.dir.path(), {origin}, disk); }

}  // namespace qp::test
