// The frame that qpst and qpstin both run in: the command line and its
// answers, the start-up box and the log, the board's address, qpst.cfg and
// qpst.areas, the message base opened and locked, the closing line and the
// log's last line.  Each program brings its own body: how it reads the
// address, what it opens, what it does once the base is locked and how it
// sums up.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ownfiles/baselock.h"
#include "frame/cmdline.h"
#include "ownfiles/echoareas.h"
#include "frame/runoutput.h"
#include "platform/os.h"

namespace qp {

// The state of one run, as the frame knows it; each program's run derives
// from it and fills in the body.
struct programrun : runoutput {
    programrun(os::System& s, const cmdline& c, std::string_view name);
    virtual ~programrun() = default;

    // -n: everything but the writing; no lock, no log, no file touched.
    const bool dryrun;
    // -v: a line for each message or file not taken, and why.
    const bool verbose;
    const std::string program;        // "qpst", "qpstin"
    const os::civiltime started;      // the local time the run began, as the lock file names it
    netaddr address;                  // the board's own address, from the command line
    const std::vector<netaddr> akas;  // its other addresses (--aka), in the order given
    std::string netpath, mailpath;    // from qpst.cfg, made full paths
    echoareas areas;                  // from qpst.areas; none without it
    baselock lock;                    // held from openbase() to the end; never on a dry run
    bool reached = false;             // the body got to its work: a closing line is due
    // The addresses earlier runs on this board used (qpst.adr) other than
    // the one given, for a file that waits for one of them.
    std::vector<netaddr> usedbefore;

    // The line that names the address (read by then); the frame adds the
    // line that names the AKAs.
    virtual std::string addressline() = 0;
    // Opens the message base; the frame then locks it (a dry run does
    // not).  hdrpath() names the header file for a lock that is held.
    virtual int openbase() = 0;
    virtual std::string hdrpath() const = 0;
    // Everything once the base is locked; gives the run's status.
    virtual int work() = 0;
    // How many messages the run took, and the line that says so.
    virtual std::size_t moved() const = 0;
    virtual std::string closingline() const = 0;
    // What a stopped run's line says of the rest, after the count of
    // messages: "went out, the rest goes on the next run".
    virtual std::string_view stoprest() const = 0;
};

// Runs a program: make gives its run for the command line read.  Returns
// the exit status.
int runprogram(const std::vector<std::string>& args, os::System& sys, const programinfo& info, std::string_view title,
               const std::function<std::unique_ptr<programrun>(os::System&, const cmdline&)>& make);

// What a run moved, as its closing line says it.
struct runsum {
    std::string_view verb;  // "export": "Exported 2 messages", "Would export 2 messages"
    bool dryrun = false;
    std::size_t netmail = 0;
    std::string_view netmailkind;                   // the word before "messages" for the netmail, where there is one
    std::string netmailwhere;                       // what follows its count: ": 2.msg to 3.msg", " into board 1"
    std::string_view nonetmail = "No new netmail";  // the words where no netmail moved
    std::optional<std::size_t> echomail;            // with echo areas, the posts it moved
};

// The closing line: the netmail, then with echo areas the echomail, on a
// line of its own: "Exported 2 netmail messages: 2.msg to 3.msg; exported
// 1 echomail message", "No new netmail; no new echomail".
std::string closingline(const runsum& sum);

// "Stopped on request: 2 messages went out, the rest goes on the next run".
std::string stopline(std::size_t count, std::string_view rest);

}  // namespace qp
