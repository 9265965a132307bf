/*
 * Builds a node's directories and configuration files, runs the mail programs on them and gathers
 * their logs for a test's messages. The constructor comes first. setupcrashmail must precede
 * addprefs, scan and toss, and linkbinkd must precede serve and poll, because those two store the
 * program's path and write the file the later calls use. A poll succeeds only while the peer is
 * being served, so the test keeps the result of the peer's serve alive until the call is over.
 */
#include "tests/support/ftnnode.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fixture/hudson.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

// Written into both nodes' configurations, so the two sides of a session agree.
const std::string password = "roadtest";
// Both limits are in milliseconds.
constexpr int servestartms = 10000;
constexpr int pollms = 60000;

// Nothing is escaped, so s must not contain a quotation mark itself.
std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Port and address go in network byte order. Port 0 is allowed and leaves the choice to the system
// when the socket is bound.
sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Whether something accepts connections on port of 127.0.0.1.
bool listening(int port) {
    // The probe is a real connection, closed at once without sending anything, so the server sees
    // a caller that hangs up.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in a = loopback(port);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// A missing file becomes a short note with its path, so a failure message can still be put
// together when a program wrote no log.
std::string fileorsay(const std::string& path) { return exists(path) ? readfile(path) : "(no " + path + ")"; }

}  // namespace

std::string findprogram(std::string_view name, const std::vector<std::string>& alsoin) {
    std::vector<std::string> dirs;
    if (const char* path = std::getenv("PATH")) {
        std::stringstream list(path);
        std::string dir;
        // Empty entries are dropped: "/a::/b" gives /a and /b.
        while (std::getline(list, dir, ':'))
            if (!dir.empty()) dirs.push_back(dir);
    }
    dirs.insert(dirs.end(), alsoin.begin(), alsoin.end());
    for (const std::string& dir : dirs) {
        std::error_code ec;
        fs::path exe = fs::path(dir) / name;
        // A directory may carry the execute bit too, so the regular file test comes first. With
        // ec, a path that can't be examined counts as no match instead of throwing.
        if (fs::is_regular_file(exe, ec) && ::access(exe.c_str(), X_OK) == 0) return exe.string();
    }
    return "";
}

std::string crashmailexe() { return findprogram("crashmail", {"/usr/bin"}); }
std::string binkdexe() { return findprogram("binkd", {"/usr/sbin", "/usr/local/sbin"}); }

int freeport() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    int port = 0;
    // Binding to port 0 makes the system pick a port, and getsockname then overwrites a with the
    // one picked. If either call fails, port stays 0.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// The paths are built from the member root, not from r, which has been moved from by then. This
// relies on root being declared before them in the class.
ftnnode::ftnnode(std::string r, std::string a, int z)
    : root(std::move(r)),
      address(std::move(a)),
      zone(z),
      netmail(root + "/netmail"),
      mailbase(root + "/mail"),
      inbound(root + "/inb"),
      outbound(root + "/outb") {
    // The configurations written later name these directories, so a name changed here must change
    // there too. Directories that already exist are accepted.
    for (const char* d : {"netmail", "mail", "inb", "inb-unsecure", "inb-partial", "outb", "tmp", "pkt", "bad"})
        fs::create_directories(fs::path(root) / d);
}

// The two lines answer the program's questions in order, netmail directory first. With root /t/a
// they are /t/a/netmail/ and /t/a/mail/.
ran ftnnode::qpstcfg() const { return runprog(qpstcfgexe(), {}, root, netmail + "/\n" + mailbase + "/\n"); }
ran ftnnode::qpst(const std::vector<std::string>& env) const { return runprog(qpstexe(), {address}, root, "", env); }
ran ftnnode::qpstin(const std::vector<std::string>& env) const {
    return runprog(qpstinexe(), {address}, root, "", env);
}

void ftnnode::setupcrashmail(const std::string& exe, const std::vector<std::string>& peers,
                             const std::vector<std::string>& extra, const std::string& route) {
    crashmailexe_ = exe;
    // The preferences are built in one string and written at the end, so a second call starts
    // afresh and drops what addprefs had added.
    std::string p = "SYSOP \"Test Sysop\"\n"
                    "LOGFILE " +
                    quoted(root + "/crashmail.log") +
                    "\n"
                    "LOGLEVEL 3\n"
                    "DUPEFILE " +
                    quoted(root + "/dupes") +
                    " 200\n"
                    "DUPEMODE KILL\n"
                    "DEFAULTZONE " +
                    std::to_string(zone) +
                    "\n"
                    "INBOUND " +
                    quoted(inbound) +
                    "\n"
                    "OUTBOUND " +
                    quoted(outbound) +
                    "\n"
                    "TEMPDIR " +
                    quoted(root + "/tmp") +
                    "\n"
                    "CREATEPKTDIR " +
                    quoted(root + "/tmp") +
                    "\n"
                    "PACKETDIR " +
                    quoted(root + "/pkt") +
                    "\n"
                    "STATSFILE " +
                    quoted(root + "/stats") + "\n";
    for (const std::string& line : extra) p += line + "\n";
    p += "AKA " + address +
         "\n"
         "DOMAIN \"FidoNet\"\n";
    // Peers are given without a point number, and point 0 is added here: 1:2/3 becomes NODE
    // 1:2/3.0.
    for (const std::string& peer : peers) p += "NODE " + peer + ".0 \"\" \"\"\n";
    // A given route replaces the whole line, so it must include the ROUTE keyword but no line end.
    // An empty one gives the catch-all pattern with this node's own address.
    p += (route.empty() ? "ROUTE \"*:*/*.*\" \"*:*/*.*\" " + address : route) +
         "\n"
         "NETMAIL \"NETMAIL\" " +
         address + " MSG " + quoted(netmail) +
         "\n"
         "AREA \"BAD\" " +
         address + " MSG " + quoted(root + "/bad") + "\n";
    writefile(prefs(), p);
}

// Unlike the extra lines of setupcrashmail, these get no line end added, so each must bring its
// own.
void ftnnode::addprefs(const std::string& lines) const { writefile(prefs(), readfile(prefs()) + lines); }

ran ftnnode::scan() const { return runprog(crashmailexe_, {"SETTINGS", prefs(), "SCAN"}, root); }
ran ftnnode::toss() const { return runprog(crashmailexe_, {"SETTINGS", prefs(), "TOSS"}, root); }
std::string ftnnode::crashmaillog() const { return fileorsay(root + "/crashmail.log"); }

void ftnnode::linkbinkd(const std::string& exe, ftnnode& a, ftnnode& b) {
    // Both ports are chosen before either file is written, because each file holds the node's own
    // port and the peer's.
    a.port = freeport();
    b.port = freeport();
    // freeport has released its port by the time it returns, so the second call may get the same
    // one again. Up to 20 more tries look for a different one.
    for (int tries = 0; tries < 20 && b.port == a.port; ++tries) b.port = freeport();
    a.setupbinkd(exe, b);
    b.setupbinkd(exe, a);
}

// Reads the peer's address and port, so the peer's port must be set already.
void ftnnode::setupbinkd(const std::string& exe, const ftnnode& peer) {
    binkdexe_ = exe;
    writefile(binkdcfg(), "domain fidonet " + outbound + " " + std::to_string(zone) +
                              "\n"
                              "address " +
                              address +
                              "@fidonet\n"
                              "sysname \"Node " +
                              address +
                              "\"\n"
                              "sysop \"Test Sysop\"\n"
                              "location \"Loopback\"\n"
                              "nodeinfo 115200,TCP,BINKP\n"
                              "iport " +
                              std::to_string(port) +
                              "\n"
                              "inbound " +
                              inbound +
                              "\n"
                              "inbound-nonsecure " +
                              root +
                              "/inb-unsecure\n"
                              "temp-inbound " +
                              root +
                              "/inb-partial\n"
                              "log " +
                              root +
                              "/binkd.log\n"
                              "loglevel 4\n"
                              "pid-file " +
                              root +
                              "/binkd.pid\n"
                              "node " +
                              peer.address + "@fidonet 127.0.0.1:" + std::to_string(peer.port) + " " + password + "\n");
}

std::unique_ptr<background> ftnnode::serve(std::string& why) const {
    auto server = std::make_unique<background>(binkdexe_, std::vector<std::string>{"-s", binkdcfg()}, root,
                                               root + "/binkd-server.out");
    // Probes every 50 ms, at most 200 times. Only the sleeps are counted, so the real wait can be
    // somewhat longer.
    for (int waited = 0; waited < servestartms; waited += 50) {
        if (listening(port)) return server;
        // A server that has already ended will never listen, so the rest of the wait is skipped.
        if (!server->running()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Reached after a timeout and after an early end alike. The server object goes on return, once
    // the logs have been read into why.
    why = "binkd does not listen on port " + std::to_string(port) + "\n" + binkdlog() + "\n" +
          fileorsay(root + "/binkd-server.out");
    return nullptr;
}

bool ftnnode::poll(const ftnnode& peer, std::string& why) const {
    // The client's output has its own file, apart from that of a server running for the same node.
    background client(binkdexe_, {"-p", "-P", peer.address, binkdcfg()}, root, root + "/binkd-client.out");
    if (!client.wait(pollms)) {
        why = "binkd's call to " + peer.address + " did not end in time\n" + binkdlog();
        return false;
    }
    // The status is asked for only after wait has reported the end of the program.
    if (client.status() != 0) {
        why = "binkd's call to " + peer.address + " ended with status " + std::to_string(client.status()) + "\n" +
              binkdlog() + "\n" + fileorsay(root + "/binkd-client.out");
        return false;
    }
    return true;
}

std::string ftnnode::binkdlog() const { return fileorsay(root + "/binkd.log"); }

std::vector<std::string> ftnnode::files(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // With ec, a directory that can't be opened gives an empty list instead of an exception.
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    // Directories are read in no particular order, so sorting lets a test compare the list with a
    // fixed one.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace qp::test
