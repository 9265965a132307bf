// Nodes of a FidoNet-style network on this machine, for tests that send
// netmail with the real programs: each node has its own directories under
// one root, a CrashMail II configured for its address, and a binkd that
// serves it or calls another node over loopback.  A board node also has a
// Hudson message base and qpst.cfg, so that qpstcfg, qpst and qpstin run
// there as a sysop would run them.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/runprog.h"

namespace qp::test {

// Where an installed program is: the first match in the directories of
// PATH, then in the given directories; "" when it is nowhere.
std::string findprogram(std::string_view name, const std::vector<std::string>& alsoin = {});
std::string crashmailexe();
std::string binkdexe();  // Debian installs it in /usr/sbin

// A TCP port of 127.0.0.1 that nothing listens on at the moment; 0 when
// none could be had.
int freeport();

class ftnnode {
  public:
    // root must exist; the node's directories are made in it.
    ftnnode(std::string root, std::string address, int zone);

    const std::string root;
    const std::string address;  // zone:net/node
    const int zone;             // for addresses that give none, and the outbound's own zone
    const std::string netmail, mailbase, inbound, outbound;
    int port = 0;  // binkd's, once linkbinkd has chosen it

    // The board's side: qpstcfg answered with the netmail directory and the
    // message base directory, and qpst and qpstin run with the node's address
    // (env as runprog takes it, such as "TZ=...").
    ran qpstcfg() const;
    ran qpst(const std::vector<std::string>& env = {}) const;
    ran qpstin(const std::vector<std::string>& env = {}) const;

    // Writes the node's crashmail.prefs: the node itself, the peers it
    // knows, its netmail area and a bad area, and any extra lines (such as
    // MSG_HIGHWATER).  Its one ROUTE line is route, such as the README's
    // leaf board's through its uplink; without it, the catch-all that sends
    // each message straight to its addressee.
    void setupcrashmail(const std::string& exe, const std::vector<std::string>& peers,
                        const std::vector<std::string>& extra = {}, const std::string& route = "");
    // Adds lines to crashmail.prefs (after setupcrashmail), such as an echo
    // area's AREA and EXPORT lines.
    void addprefs(const std::string& lines) const;
    ran scan() const;  // exports the netmail area into packets
    ran toss() const;  // tosses the packets of the inbound
    std::string crashmaillog() const;

    // Gives both nodes a free port of their own and writes their binkd.cfg,
    // in which each knows the other by a password they share.
    static void linkbinkd(const std::string& exe, ftnnode& a, ftnnode& b);
    // binkd -s: serves the node until the result goes.  Null, with why set,
    // when it does not listen within a few seconds.
    std::unique_ptr<background> serve(std::string& why) const;
    // binkd -p -P: calls the peer once and ends when the session is over.
    // False, with why set, when it has not ended within the time limit or
    // ended with an error.
    bool poll(const ftnnode& peer, std::string& why) const;
    std::string binkdlog() const;

    // The names of the files in dir, sorted.
    static std::vector<std::string> files(const std::string& dir);

  private:
    std::string crashmailexe_, binkdexe_;
    std::string prefs() const { return root + "/crashmail.prefs"; }
    std::string binkdcfg() const { return root + "/binkd.cfg"; }
    void setupbinkd(const std::string& exe, const ftnnode& peer);
};

}  // namespace qp::test
