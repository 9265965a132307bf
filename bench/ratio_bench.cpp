// qpst and qpstin measured against what the operating system itself costs,
// side by side in one run, as ratios of whole processes:
//
// - scan: the scan of a 32,767-record message base with nothing to
//   export, against `cat` of the same header file, and as its excess in
//   milliseconds of processor time (which waiting for a processor on a
//   busy machine does not lengthen) over what it cannot help: `qpst
//   --version` (the start of
//   the process) and qpst_readfloor (readfloor.cpp) reading the bytes the
//   run must read to keep its promise, less that program's own start;
// - echoscan: the same scan of a base whose posts are in ten echo boards,
//   with the ten areas in qpst.areas, against `cat` and against the scan
//   without areas (one pass over the header file either way), with its
//   excess as the scan's, and CrashMail II's scan of ten empty areas beside
//   it where it is installed; then the export of some of its posts, against
//   qpst_floor (floor.cpp) doing the same;
// - sweep: exports of 50 to 800 messages, each against the floor, for the
//   time a message takes at each size;
// - idle: qpst and qpstin with nothing to do on the largest base (32,767
//   messages filling the 65,535 text blocks, all five files, ten areas),
//   against `cat` of its header file and as their excess, with the bytes
//   each read;
// - export: the export of 2,000 messages into an empty netmail directory,
//   against the floor, which makes the same files with the same fsyncs a
//   message at a time, against the floor of a group commit (the same files
//   in batches of 128, as qpst's own batches, a few syncs a batch), and
//   against CrashMail II's TOSS of a packet of the same 2,000 messages into
//   its netmail directory of *.msg files on the same disk, where it is
//   installed; and into a directory that holds 5,000 files, against the
//   export into an empty one (and against the floor there);
// - import: the import of 2,000 replies into a base of 30,000 messages,
//   against the export of 2,000 into an empty directory, against both
//   floors and against CrashMail II's TOSS of the same 2,000 replies (in
//   the same side-by-side run as the exports, where both are asked for);
// - memory: the peak memory of an export of one message of 65,535 text
//   blocks, against that of a one-block message.
//
// Each program runs as a process of its own (processrun.h), on files that
// are in the page cache and with nothing else waiting to be written (a
// sync before each timed run that writes).  Each board has had one run of
// qpst before it is timed, as every board has after its first day (its
// lock file and qpst.adr are there).  The sides of a comparison run in
// turn, the medians of their times are compared.  Every run is checked
// for what its figure says it did (its closing line, the files it wrote,
// the base as it left it), and every figure for being one (a time, a
// ratio within a thousand either way): the bench ends with status 1
// otherwise.  TRIALS is 3 unless given (the runs of milliseconds run seven
// times as often).  --small runs the same measurements on bases and exports
// of a tenth of the size or less (the memory's message excepted), for a
// check in seconds that each of them works.
//
//   cmake --build --preset default --target ratio_bench &&
//   build/bench/ratio_bench [--small] [TRIALS] [scan|echoscan|sweep|idle|export|import|memory]...
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "bench/processrun.h"
#include "fixture/hudson.h"
#include "fixture/storedmsg.h"

namespace {

using namespace qp::test;
using qp::bench::measured;
namespace fs = std::filesystem;

qp::bench::spawner programs;

// How large each measurement's work is.
struct sizes {
    int records;             // the scanned bases
    int exported;            // messages an export writes, replies an import takes in
    int fullfiles;           // files in the full netmail directory
    int importbase;          // messages of the base the replies come into
    std::vector<int> sweep;  // the export sizes of the sweep
    int postsperarea;        // posts to export in each of the ten areas
    int textblocks;          // the text blocks of the largest base
};
constexpr int maxtextblocks = 65535;  // startblock and numblocks are 16 bits
const sizes fullsize{32767, 2000, 5000, 30000, {50, 100, 200, 400, 800}, 10, maxtextblocks};
const sizes smallsize{3276, 100, 250, 1500, {4, 8, 16, 32, 64}, 1, 6553};

constexpr int areacount = 10;  // echo areas, boards 2 to 11
// The batch of the group commit's floor: as many files as a batch of
// qpst's holds.
constexpr int groupbatch = 128;
// The runs that take milliseconds run this many times as often as the
// others, for a median as steady as theirs.
constexpr int quickruns = 7;

// Ends the bench where a run did not do what its figure says it did, or a
// figure is no time at all: such a figure would compare nothing.
void require(bool ok, const std::string& what) {
    if (ok) return;
    std::fflush(stdout);
    std::fprintf(stderr, "ratio_bench: %s\n", what.c_str());
    std::exit(1);
}

std::string grouped(long long n) {
    std::string s = std::to_string(n);
    for (int at = static_cast<int>(s.size()) - 3; at > 0; at -= 3) s.insert(static_cast<std::size_t>(at), ",");
    return s;
}

std::string fixed(double v, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A board: the message base (two files, or all five), the netmail
// directory with `files` files in it, qpst.cfg in its own directory, and
// where areas are asked for, the ten echo areas' directories in qpst.areas.
struct board {
    tempdir t;
    std::string mail = t / "mail", net = t / "net", said = t / "said.txt";
    std::vector<std::string> areas;  // the directory of board 2, 3, ...
    board(const base& b, int files, bool withareas = false, bool allfiles = false) {
        fs::create_directory(mail);
        fs::create_directory(net);
        for (int i = 0; i < files; ++i) writefile(net + "/" + std::to_string(i + 10) + ".msg", "x");
        if (allfiles)
            b.writeboard(mail);
        else
            b.write(mail);
        writeconfig(t.path(), net + "/", mail + "/");
        if (!withareas) return;
        std::string list = "origin Bench BBS\n";
        for (int i = 0; i < areacount; ++i) {
            areas.push_back(t / ("echo" + std::to_string(i + 2)));
            fs::create_directory(areas.back());
            list += std::to_string(i + 2) + " " + areas.back() + "\n";
        }
        writefile(t / "qpst.areas", list);
    }
    // Whether the last run of qpst or qpstin said this closing line.
    bool closed(const std::string& line) const { return readfile(said).find("\n" + line + "\n") != std::string::npos; }
};

// The processor time of the process timed() ran last.
double lastcpu = 0;

measured timed(const std::vector<std::string>& argv, const std::string& cwd, const std::string& out = "") {
    const measured m = programs.run(argv, cwd, out);
    lastcpu = m.cpuseconds;
    return m;
}
measured runqpst(const board& bd) { return timed({QPST_EXE, "3:4600/17"}, bd.t.path(), bd.said); }
measured runqpstin(const board& bd) { return timed({QPSTIN_EXE, "3:4600/17"}, bd.t.path(), bd.said); }
measured runfloor(const board& bd) {
    std::vector<std::string> argv{FLOOR_EXE, bd.net, bd.mail};
    for (std::size_t i = 0; i < bd.areas.size(); ++i) {
        argv.push_back(std::to_string(i + 2));
        argv.push_back(bd.areas[i]);
    }
    return timed(argv, bd.t.path());
}
measured runcat(const std::string& path) { return timed({"cat", path}, fs::path(path).parent_path().string()); }
measured runfloorbatch(const board& bd, int batch) {
    return timed({FLOOR_EXE, "--batch", std::to_string(batch), bd.net, bd.mail}, bd.t.path());
}

// What a run that reads cannot help: its process's start, as `qpst
// --version` takes it, and the reading of the bytes it must read, as
// qpst_readfloor reads them, less that program's own start.  Three runs
// to go beside the run measured, in this order.
std::vector<std::function<double()>> startandread(const std::string& cwd, const std::vector<std::string>& files) {
    std::vector<std::string> read{READFLOOR_EXE};
    read.insert(read.end(), files.begin(), files.end());
    return {[cwd] {
                return timed({QPST_EXE, "--version"}, cwd).seconds;
            },
            [cwd, read] { return timed(read, cwd).seconds; }, [cwd] { return timed({READFLOOR_EXE}, cwd).seconds; }};
}
// The files of the board that every run of qpst reads to keep its promise:
// qpst.cfg, qpst.adr and, where there is one, qpst.areas.
std::vector<std::string> ownfiles(const board& bd) {
    std::vector<std::string> files{bd.t / "qpst.cfg", bd.t / "qpst.adr"};
    if (!bd.areas.empty()) files.push_back(bd.t / "qpst.areas");
    return files;
}

// The *.msg files of a directory, and the bytes of the largest.
struct msgfiles {
    int count = 0;
    std::uintmax_t largest = 0;
};
msgfiles msgfilesin(const std::string& dir) {
    msgfiles f;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() == ".msg") {
            ++f.count;
            f.largest = std::max(f.largest, e.file_size());
        }
    return f;
}

// A base of `records` records of which none is to be exported: echomail,
// netmail exported before, deleted netmail and local mail in turn.
base nothingnew(int records) {
    base b;
    b.addblock(block("text"));
    for (int i = 0; i < records; ++i) {
        hdr h = hdr().from("Sender").subject("Subject").blocks(0, 1);
        switch (i % 4) {
        case 0: h.board(2).to("All"); break;
        case 1: h.attr(0x49).to("Sysop @2:250/" + std::to_string(i % 500)); break;
        case 2: h.attr(0x01).to("Sysop @2:250/1"); break;
        default: h.to("Local User"); break;
        }
        b.addraw(h);
    }
    return b;
}

// A base of `records` records over board 1 and the ten echo boards, each
// with a text of `blocks` blocks of its own: in turn netmail exported
// before, local mail, and three posts to the echo boards in turn, some of
// the board's own that went out before and some that came in; of those
// posts the first `unsent` still wait to go out, the same number in each
// board where `unsent` is a multiple of ten.
base echobase(int records, int unsent, int blocks) {
    base b;
    const std::string text(static_cast<std::size_t>(blocks) * 255, 't');
    int post = 0;
    for (int i = 0; i < records; ++i) {
        hdr h = hdr().from("Sender").subject("Subject " + std::to_string(i));
        if (i % 5 == 0)
            h.attr(0x49).to("Sysop @2:250/" + std::to_string(i % 500));
        else if (i % 5 == 1)
            h.to("Local User");
        else {
            const std::uint8_t attr = post < unsent ? 0x60 : i % 2 ? 0x40 : 0x00;
            h.board(static_cast<std::uint8_t>(2 + post % areacount)).attr(attr).to("All");
            ++post;
        }
        b.add(h, text);
    }
    return b;
}

base messages(int count) {
    base b;
    for (int i = 0; i < count; ++i)
        b.add(hdr().to("Sysop @2:250/" + std::to_string(i % 500)).from("Bench").subject("Message"),
              std::string(600, 'x'));
    return b;
}

// The closing line of an export of n netmail messages, without areas, into
// a directory whose highest number is highest (1 for an empty one).
std::string exportedline(int n, int highest = 1) {
    const std::string first = std::to_string(highest + 1) + ".msg";
    if (n == 1) return "Exported 1 message: " + first;
    return "Exported " + std::to_string(n) + " messages: " + first + " to " + std::to_string(highest + n) + ".msg";
}

// Whether the base's files in dir are the bytes they were written with.
bool unchanged(const base& b, const std::string& dir, bool allfiles) {
    if (!allfiles) return readfile(dir + "/msghdr.bbs") == b.hdrfile() && readfile(dir + "/msgtxt.bbs") == b.txtfile();
    for (const base::file& f : b.boardfiles())
        if (readfile(dir + "/" + f.name) != f.bytes) return false;
    return true;
}

// Times each of the runs once per trial, in an order that turns from trial
// to trial, so that whatever else the machine does falls on all of them
// alike; returns their medians.  Where cpu is given, it gets the medians of
// the processor time of the process each run timed last.
std::vector<double> sidebyside(int trials, const std::vector<std::function<double()>>& runs,
                               std::vector<double>* cpu = nullptr) {
    std::vector<std::vector<double>> times(runs.size()), cputimes(runs.size());
    for (int t = 0; t < trials; ++t)
        for (std::size_t k = 0; k < runs.size(); ++k) {
            const std::size_t i = (k + static_cast<std::size_t>(t)) % runs.size();
            times[i].push_back(runs[i]());
            cputimes[i].push_back(lastcpu);
        }
    std::vector<double> medians;
    for (const auto& v : times) medians.push_back(median(v));
    if (cpu) {
        cpu->clear();
        for (const auto& v : cputimes) cpu->push_back(median(v));
    }
    return medians;
}

void line(const std::string& what, double mine, double theirs, const std::string& against, const char* target) {
    // A ratio beyond a thousand either way measured something else than the
    // run (a process that did not start, a clock that did not move).
    const double ratio = mine / theirs;
    require(mine > 0 && theirs > 0 && std::isfinite(ratio) && ratio > 1e-3 && ratio < 1e3,
            what + ": no plausible ratio of " + std::to_string(mine) + " s to " + std::to_string(theirs) + " s");
    std::printf("%-48s %6.2fx %-31s (%.4f s against %.4f s; target %s)\n", what.c_str(), ratio, against.c_str(), mine,
                theirs, target);
    std::fflush(stdout);
}

// A run's time beyond what it cannot help, in milliseconds of processor
// time (its own and the system's for it), which waiting for a processor on
// a busy machine does not lengthen: the run's median against those of its
// three runs of startandread, from cpu[at].
void excessline(const std::string& what, const std::vector<double>& cpu, std::size_t mine, std::size_t at) {
    const double start = cpu[at], read = cpu[at + 1] - cpu[at + 2];
    require(cpu[mine] > 0 && start > 0 && cpu[at + 1] > 0 && cpu[at + 2] > 0, what + ": no processor time measured");
    std::printf(
        "%-48s %6.2f ms beyond start and read (processor time %.2f ms against %.2f + %.2f ms; target <= 0.2 ms)\n",
        what.c_str(), (cpu[mine] - start - read) * 1000, cpu[mine] * 1000, start * 1000, read * 1000);
    std::fflush(stdout);
}

// What a run read: its read calls and their bytes, as a share of the file
// it is measured against.  Where the system does not tell, it says so.
void readsline(const std::string& what, const measured& m, std::uintmax_t filesize) {
#ifdef __linux__
    // Linux tells them for every process.
    require(m.readcalls >= 0 && m.readbytes >= 0, what + ": the reads were not counted");
#endif
    if (m.readcalls < 0 || m.readbytes < 0) {
        std::printf("%-48s reads not known on this system\n", what.c_str());
        return;
    }
    // Every run reads at least its own start: a count of nothing is no count.
    require(m.readcalls > 0 && m.readbytes > 0, what + ": no reads counted");
    std::printf("%-48s %7s read calls, %11s bytes (%.2fx the header file)\n", what.c_str(),
                grouped(m.readcalls).c_str(), grouped(m.readbytes).c_str(),
                static_cast<double>(m.readbytes) / static_cast<double>(filesize));
    std::fflush(stdout);
}

void scan(int trials, const sizes& size) {
    const base b = nothingnew(size.records);
    board bd(b, 0);
    const std::string hdr = bd.mail + "/msghdr.bbs";
    runcat(hdr);  // into the page cache
    // The same base with its index files and msginfo.bbs, which the scan
    // reads as well.
    board whole(b, 0, false, true);
    runcat(whole.mail + "/msghdr.bbs");
    runqpst(bd);  // each board's first run is behind it
    runqpst(whole);
    ::sync();
    auto scanrun = [&] { return runqpst(bd).seconds; };
    auto catrun = [&] { return runcat(hdr).seconds; };
    auto wholerun = [&] { return runqpst(whole).seconds; };
    // What each must read: the header file, and with all five files the
    // index files and msginfo.bbs, which the check that they agree with the
    // headers reads whole.
    std::vector<std::string> mustread = ownfiles(bd), wholeread = ownfiles(whole);
    mustread.push_back(hdr);
    for (const char* name : {"msghdr.bbs", "msgidx.bbs", "msgtoidx.bbs", "msginfo.bbs"})
        wholeread.push_back(whole.mail + "/" + name);
    std::vector<std::function<double()>> runs{scanrun, catrun, wholerun};
    for (const auto& r : startandread(bd.t.path(), mustread)) runs.push_back(r);
    for (const auto& r : startandread(whole.t.path(), wholeread)) runs.push_back(r);
    std::vector<double> cpu;
    const std::vector<double> m = sidebyside(trials * quickruns, runs, &cpu);
    // Nothing was to go out, so nothing did and the base is as it was.
    for (const board* each : {&bd, &whole}) {
        require(msgfilesin(each->net).count == 0, "the scan exported something");
        require(each->closed("No new netmail"), "the scan did not end with \"No new netmail\"");
        require(unchanged(b, each->mail, each == &whole), "the scan changed the base");
    }
    line("scan of " + grouped(size.records) + " records, nothing to export", m[0], m[1], "of cat", "<= 1.2x");
    line("the same scan, all five files", m[2], m[1], "of cat", "none");
    excessline("scan of " + grouped(size.records) + " records", cpu, 0, 3);
    excessline("the same scan, all five files", cpu, 2, 6);
}

const std::string crashmail = "/usr/bin/crashmail";
bool havecrashmail() { return ::access(crashmail.c_str(), X_OK) == 0; }

// A CrashMail II of its own under root (its directories made there), with
// its address aka, default zone, one node it knows, its netmail area of
// *.msg files in netmail and a bad area, and any further lines: the prefs
// file's path.
std::string crashmailnode(const std::string& root, const std::string& aka, int zone, const std::string& node,
                          const std::string& netmail, const std::string& more = "") {
    for (const char* d : {"", "/inb", "/outb", "/tmp", "/pkt", "/bad"}) fs::create_directories(root + d);
    fs::create_directories(netmail);
    const std::string prefs = "SYSOP \"Bench Sysop\"\nLOGFILE \"" + root +
                              "/crashmail.log\"\nLOGLEVEL 3\n"
                              "DUPEFILE \"" +
                              root + "/dupes\" 200\nDUPEMODE KILL\nDEFAULTZONE " + std::to_string(zone) +
                              "\n"
                              "INBOUND \"" +
                              root + "/inb\"\nOUTBOUND \"" + root + "/outb\"\nTEMPDIR \"" + root +
                              "/tmp\"\n"
                              "CREATEPKTDIR \"" +
                              root + "/tmp\"\nPACKETDIR \"" + root +
                              "/pkt\"\n"
                              "STATSFILE \"" +
                              root + "/stats\"\nAKA " + aka +
                              "\nDOMAIN \"FidoNet\"\n"
                              "NODE " +
                              node + ".0 \"\" \"\" PACKNETMAIL\nROUTE \"*:*/*.*\" \"*:*/*.*\" " + aka +
                              "\n"
                              "NETMAIL \"NETMAIL\" " +
                              aka + " MSG \"" + netmail +
                              "\"\n"
                              "AREA \"BAD\" " +
                              aka + " MSG \"" + root + "/bad\"\n" + more;
    writefile(root + "/crashmail.prefs", prefs);
    return root + "/crashmail.prefs";
}

// CrashMail II's scan of ten echo areas and its netmail area, all empty,
// in a directory of its own beside the board's: what the tosser's idle
// scan costs on the same disk.  Empty where it is not installed.
std::function<double()> crashmailscan(const board& bd) {
    if (!havecrashmail()) return {};
    const std::string root = bd.t / "crashmail";
    std::string areas = "MSG_HIGHWATER\n";
    for (int i = 0; i < areacount; ++i) {
        const std::string dir = root + "/echo" + std::to_string(i + 2);
        fs::create_directories(dir);
        areas += "AREA \"BENCH." + std::to_string(i + 2) + "\" 3:4600/17 MSG \"" + dir + "\"\nEXPORT 2:250/1\n";
    }
    const std::string prefs = crashmailnode(root, "3:4600/17", 3, "2:250/1", root + "/netmail", areas);
    return [root, prefs] {
        const double seconds = timed({crashmail, "SETTINGS", prefs, "SCAN"}, root).seconds;
        require(fs::is_empty(root + "/outb") && fs::is_empty(root + "/pkt"),
                "CrashMail II's idle scan packed something");
        return seconds;
    };
}

// CrashMail II's TOSS of the packet of the given netmail messages for the
// board into its netmail area of *.msg files, on the same disk, as users
// run it beside qpst: the tosser's side of what qpst's export and qpstin's
// import do (it writes each message as a *.msg file and syncs nothing).
// The packet is the uplink's, made once by a CrashMail II of 2:250/1
// scanning the same messages.  Each run tosses it into a board's node of
// its own, made afresh.  Empty where CrashMail II is not installed.
std::function<double()> crashmailtoss(const tempdir& t, const std::vector<std::string>& messages) {
    if (!havecrashmail()) return {};
    const std::string far = t / "uplink";
    const std::string farprefs = crashmailnode(far, "2:250/1", 2, "3:4600/17", far + "/netmail");
    for (std::size_t i = 0; i < messages.size(); ++i)
        writefile(far + "/netmail/" + std::to_string(i + 2) + ".msg", messages[i]);
    timed({crashmail, "SETTINGS", farprefs, "SCAN"}, far);
    // Every packet it made, in its packet directory (or as netmail packets
    // in its outbound, by another version's ways): however many it split
    // them into.
    std::vector<std::string> packets;
    for (const char* dir : {"/pkt", "/outb"})
        for (const auto& e : fs::recursive_directory_iterator(far + dir))
            if (const std::string x = e.path().extension().string();
                e.is_regular_file() && (x == ".pkt" || x == ".out" || x == ".cut" || x == ".hut" || x == ".dut"))
                packets.push_back(readfile(e.path().string()));
    require(!packets.empty(), "CrashMail II of the uplink packed nothing");
    auto trial = std::make_shared<int>(0);
    return [&t, packets, trial, count = messages.size()] {
        const std::string root = t / ("board" + std::to_string(++*trial));
        const std::string prefs = crashmailnode(root, "3:4600/17", 3, "2:250/1", root + "/netmail");
        for (std::size_t i = 0; i < packets.size(); ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "%08zx.pkt", 0xbadcafeu + i);
            writefile(root + "/inb/" + name, packets[i]);
        }
        ::sync();
        const double seconds = timed({crashmail, "SETTINGS", prefs, "TOSS"}, root).seconds;
        // Every message tossed into the netmail area, none into the bad
        // area, and the inbound left empty: a toss of them all, not a
        // figure of nothing.
        const int got = msgfilesin(root + "/netmail").count;
        require(got == static_cast<int>(count),
                "CrashMail II tossed " + std::to_string(got) + " messages, not " + std::to_string(count));
        require(msgfilesin(root + "/bad").count == 0, "CrashMail II tossed messages into its bad area");
        require(fs::is_empty(root + "/inb"), "CrashMail II left packets in its inbound");
        fs::remove_all(root);
        return seconds;
    };
}

void echoscan(int trials, const sizes& size) {
    // Nothing to export: the scan with ten areas, the same base without
    // them, cat of the header file, and the tosser's scan.
    const base idle = echobase(size.records, 0, 1);
    board areas(idle, 0, true), plain(idle, 0);
    const std::string hdr = areas.mail + "/msghdr.bbs";
    runcat(hdr);
    runcat(plain.mail + "/msghdr.bbs");
    runqpst(areas);
    runqpst(plain);
    ::sync();
    measured withareas, without;
    std::vector<std::function<double()>> runs{[&] { return (withareas = runqpst(areas)).seconds; },
                                              [&] { return runcat(hdr).seconds; },
                                              [&] { return (without = runqpst(plain)).seconds; }};
    std::vector<std::string> mustread = ownfiles(areas);
    mustread.push_back(hdr);
    for (const auto& r : startandread(areas.t.path(), mustread)) runs.push_back(r);
    const std::function<double()> tosser = crashmailscan(areas);
    if (tosser) runs.push_back(tosser);
    std::vector<double> cpu;
    const std::vector<double> m = sidebyside(trials * quickruns, runs, &cpu);
    for (const board* each : {&areas, &plain}) {
        require(msgfilesin(each->net).count == 0, "the echo scan exported netmail");
        require(unchanged(idle, each->mail, false), "the echo scan changed the base");
    }
    for (const std::string& dir : areas.areas) require(msgfilesin(dir).count == 0, "the echo scan exported a post");
    require(areas.closed("No new netmail; no new echomail"),
            "the echo scan did not end with \"No new netmail; no new echomail\"");
    require(plain.closed("No new netmail"), "the scan without areas did not end with \"No new netmail\"");
    const std::string what = "scan of " + grouped(size.records) + " records, ten areas";
    line(what + ", nothing new", m[0], m[1], "of cat", "<= 1.2x");
    line("the same scan", m[0], m[2], "of one without areas", "none");
    excessline(what + ", nothing new", cpu, 0, 3);
    if (tosser) line("CrashMail II's scan of ten empty areas", m[6], m[1], "of cat", "none");
    const std::uintmax_t hdrsize = fs::file_size(hdr);
    readsline("  reads of the scan with ten areas", withareas, hdrsize);
    readsline("  reads of the scan without areas", without, hdrsize);

    // Some posts to export, the same number in each area: qpst against the
    // floor, each on a fresh copy of the base.
    const int posts = size.postsperarea * areacount;
    const base some = echobase(size.records, posts, 1);
    auto exportof = [&](bool floor) {
        board bd(some, 0, true);
        ::sync();
        const double seconds = (floor ? runfloor(bd) : runqpst(bd)).seconds;
        const char* who = floor ? "the floor" : "qpst";
        for (const std::string& dir : bd.areas) {
            const int got = msgfilesin(dir).count;
            require(got == size.postsperarea, std::string(who) + " wrote " + std::to_string(got) + " posts into " +
                                                  dir + ", not " + std::to_string(size.postsperarea));
        }
        require(msgfilesin(bd.net).count == 0, std::string(who) + " exported netmail");
        for (const qp::msghdrs& h : readboard(bd.mail).hdrs)
            require(!(h.msgattr & 0x20), std::string(who) + " left a post unsent");
        const std::string said = "No new netmail; exported " + std::to_string(posts) + " echomail messages";
        require(floor || bd.closed(said), "qpst's echo export did not end with \"" + said + "\"");
        return seconds;
    };
    const std::vector<double> e = sidebyside(trials, {[&] { return exportof(false); }, [&] { return exportof(true); }});
    line("the same with " + grouped(posts) + " posts to export", e[0], e[1], "of the floor", "none");
}

void sweep(int trials, const sizes& size) {
    std::vector<base> bases;
    std::vector<std::function<double()>> runs;
    for (int n : size.sweep) bases.push_back(messages(n));
    for (std::size_t i = 0; i < size.sweep.size(); ++i)
        for (bool floor : {false, true})
            runs.push_back([&, i, floor] {
                const int n = size.sweep[i];
                board bd(bases[i], 0);
                ::sync();
                const double seconds = (floor ? runfloor(bd) : runqpst(bd)).seconds;
                require(msgfilesin(bd.net).count == n,
                        std::string(floor ? "the floor" : "qpst") + " did not write " + std::to_string(n) + " files");
                require(floor || bd.closed(exportedline(n)), "the export did not end with \"" + exportedline(n) + "\"");
                return seconds;
            });
    const std::vector<double> m = sidebyside(trials, runs);
    // The time a message at each size, and how far the most is from the
    // least, for qpst and for the floor: the floor's spread is the disk's.
    std::vector<double> permessage, floorpermessage;
    for (std::size_t i = 0; i < size.sweep.size(); ++i) {
        const int n = size.sweep[i];
        const double mine = m[2 * i], floor = m[2 * i + 1];
        permessage.push_back(mine / n);
        floorpermessage.push_back(floor / n);
        line("export of " + grouped(n) + " (" + fixed(mine / n * 1000, 2) + " ms a message)", mine, floor,
             "of the floor", "none");
    }
    const auto [least, most] = std::minmax_element(permessage.begin(), permessage.end());
    line("time a message, the most", *most, *least, "of the least", "about 1");
    const auto [floorleast, floormost] = std::minmax_element(floorpermessage.begin(), floorpermessage.end());
    line("the floor's time a message, the most", *floormost, *floorleast, "of the least", "none");
}

void idleruns(int trials, const sizes& size) {
    // The largest base: as many messages as it holds, their texts filling
    // the text file's blocks, all five files; ten areas, nothing anywhere.
    const int blocks = std::max(1, size.textblocks / size.records);
    const base b = echobase(size.records, 0, blocks);
    board bd(b, 0, true, true);
    const std::string hdr = bd.mail + "/msghdr.bbs";
    for (const char* name : {"msghdr.bbs", "msgtxt.bbs", "msgidx.bbs", "msgtoidx.bbs", "msginfo.bbs"})
        runcat(bd.mail + "/" + name);
    runqpst(bd);
    ::sync();
    measured qpst, qpstin, cat;
    auto qpstrun = [&] {
        qpst = runqpst(bd);
        require(bd.closed("No new netmail; no new echomail"),
                "the idle qpst did not end with \"No new netmail; no new echomail\"");
        return qpst.seconds;
    };
    auto qpstinrun = [&] {
        qpstin = runqpstin(bd);
        require(bd.closed("No new netmail; no new echomail"),
                "the idle qpstin did not end with \"No new netmail; no new echomail\"");
        return qpstin.seconds;
    };
    auto catrun = [&] { return (cat = runcat(hdr)).seconds; };
    // What each must read: qpst the header file, the index files and
    // msginfo.bbs (the check that they agree with the headers), qpstin
    // nothing of the base with nothing to take in.
    std::vector<std::string> qpstread = ownfiles(bd);
    for (const char* name : {"msghdr.bbs", "msgidx.bbs", "msgtoidx.bbs", "msginfo.bbs"})
        qpstread.push_back(bd.mail + "/" + name);
    std::vector<std::function<double()>> runs{qpstrun, qpstinrun, catrun};
    for (const auto& r : startandread(bd.t.path(), qpstread)) runs.push_back(r);
    runs.push_back(startandread(bd.t.path(), ownfiles(bd))[1]);
    std::vector<double> cpu;
    const std::vector<double> m = sidebyside(trials * quickruns, runs, &cpu);
    require(unchanged(b, bd.mail, true), "an idle run changed the base");
    require(msgfilesin(bd.net).count == 0, "an idle run wrote into the netmail directory");
    for (const std::string& dir : bd.areas) require(msgfilesin(dir).count == 0, "an idle run wrote into an area");
    const std::string what =
        grouped(size.records) + " messages, " + grouped(static_cast<long long>(b.blks.size())) + " blocks";
    line("idle qpst, " + what, m[0], m[2], "of cat", "<= 1.2x");
    line("idle qpstin, the same base", m[1], m[2], "of cat", "<= 1.2x");
    excessline("idle qpst", cpu, 0, 3);
    // qpstin's read: its own files alone, with the same start and floor start.
    excessline("idle qpstin", {cpu[1], cpu[3], cpu[6], cpu[5]}, 0, 1);
    const std::uintmax_t hdrsize = fs::file_size(hdr);
    readsline("  reads of qpst", qpst, hdrsize);
    readsline("  reads of qpstin", qpstin, hdrsize);
    readsline("  reads of cat", cat, hdrsize);
}

// The exports into an empty and into a full netmail directory, each with
// the floor beside it, and the import of as many replies into a large base
// against the export into an empty directory: whichever of the two are
// wanted, in one side-by-side run.
void exports(int trials, const sizes& size, bool exportwanted, bool importwanted) {
    const base b = messages(size.exported);
    const std::string count = grouped(size.exported);
    // floor: 0 for qpst, 1 for the floor a message at a time, else the
    // size of the group commit's batches.
    auto exportof = [&](int files, int floor) {
        board bd(b, files);
        ::sync();
        const double seconds = (floor == 0   ? runqpst(bd)
                                : floor == 1 ? runfloor(bd)
                                             : runfloorbatch(bd, floor))
                                   .seconds;
        require(msgfilesin(bd.net).count == files + size.exported,
                std::string(floor ? "the floor" : "qpst") + " did not write " + count + " files");
        // Numbered above the files there.
        const std::string said = exportedline(size.exported, files ? files + 9 : 1);
        require(floor || bd.closed(said), "the export did not end with \"" + said + "\"");
        return seconds;
    };
    // The board's base for the import, all five files, and the replies
    // that come into it.
    base big;
    std::vector<std::string> replies;
    if (importwanted) {
        for (int i = 0; i < size.importbase; ++i)
            big.add(hdr()
                        .board(static_cast<std::uint8_t>(1 + i % 3))
                        .to("User " + std::to_string(i % 700))
                        .from("Caller")
                        .subject("Subject " + std::to_string(i)),
                    std::string(200, 'b'));  // one block each: room for the replies
        for (int i = 0; i < size.exported; ++i) {
            storedfile m;
            m.subject = "Re: message " + std::to_string(i);
            m.body = std::string(600, 'r');
            replies.push_back(m.bytes());
        }
    }
    auto importrun = [&] {
        board bd(base(), 0);
        big.writeboard(bd.mail);
        for (std::size_t i = 0; i < replies.size(); ++i)
            writefile(bd.net + "/" + std::to_string(i + 2) + ".msg", replies[i]);
        ::sync();
        const double seconds = runqpstin(bd).seconds;
        require(readboard(bd.mail).hdrs.size() == static_cast<std::size_t>(size.importbase + size.exported),
                "qpstin did not import " + count + " replies");
        const std::string said = "Imported " + std::to_string(size.exported) + " messages into board 1";
        require(bd.closed(said), "qpstin did not end with \"" + said + "\"");
        return seconds;
    };
    // The same messages as netmail files the uplink's tosser packs, for
    // CrashMail II's TOSS: the replies where they are wanted, else as many
    // files of the exported messages' size.
    std::vector<std::string> tossed = replies;
    for (int i = static_cast<int>(tossed.size()); i < size.exported; ++i) {
        storedfile m;
        m.subject = "Message";
        m.body = std::string(600, 'x');
        tossed.push_back(m.bytes());
    }
    for (std::string& m : tossed) {
        storedfile local;
        local.attr = 0x0101;  // Private and Local: mail of the uplink's own to scan
        m.replace(186, 2, local.bytes().substr(186, 2));
    }
    require(tossed.size() == static_cast<std::size_t>(size.exported), "the toss would not take " + count + " messages");
    tempdir tosstemp;
    const std::function<double()> toss = crashmailtoss(tosstemp, tossed);
    // Every run's place in m: the export into an empty directory, the two
    // floors, the full directory and its floor, the import, the toss.
    std::vector<std::function<double()>> runs{[&] { return exportof(0, 0); }, [&] { return exportof(0, 1); },
                                              [&] { return exportof(0, groupbatch); }};
    if (exportwanted) {
        runs.push_back([&] { return exportof(size.fullfiles, 0); });
        runs.push_back([&] { return exportof(size.fullfiles, 1); });
    }
    if (importwanted) runs.push_back(importrun);
    if (toss) runs.push_back(toss);
    const std::vector<double> m = sidebyside(trials, runs);
    const double empty = m[0], floor = m[1], group = m[2];
    const std::string into = "export of " + count + " into ";
    const std::string batches = "of the floor in batches of " + std::to_string(groupbatch);
    if (exportwanted) {
        const double full = m[3], floorfull = m[4];
        line(into + "an empty directory", empty, floor, "of the floor", "<= 0.3x");
        line(into + "an empty directory", empty, group, batches, "none");
        if (toss) line(into + "an empty directory", empty, m.back(), "of CrashMail's TOSS", "none");
        line("the floor in batches of " + std::to_string(groupbatch), group, floor, "of the floor", "none");
        line(into + grouped(size.fullfiles) + " files", full, floorfull, "of the floor", "none");
        line(into + grouped(size.fullfiles) + " files", full, empty, "of an empty directory", "<= 1.3x");
    }
    if (importwanted) {
        const double import = m[exportwanted ? 5 : 3];
        const std::string what = "import of " + count + " into a base of " + grouped(size.importbase);
        line(what, import, empty, "of the export", "<= 1.2x");
        line(what, import, floor, "of the export's floor", "none");
        line(what, import, group, batches, "none");
        if (toss) line(what, import, m.back(), "of CrashMail's TOSS", "<= 1x");
    }
}

void memory() {
    base one, large;
    one.add(hdr().to("Sysop @2:250/1").from("Bench").subject("One block"), std::string(200, 'x'));
    large.addblock(block(std::string(255, 'x')));
    for (int i = 1; i < maxtextblocks; ++i) large.blks.push_back(large.blks.front());
    large.addraw(hdr().to("Sysop @2:250/1").from("Bench").subject("Large").blocks(0, maxtextblocks));
    board small(one, 0), big(large, 0);
    const long a = runqpst(small).maxrsskib, c = runqpst(big).maxrsskib;
    // Each wrote its one file, the large one with every block's text.
    const msgfiles one1 = msgfilesin(small.net), large1 = msgfilesin(big.net);
    require(one1.count == 1 && large1.count == 1, "qpst did not write the one file of each export");
    require(large1.largest >= 65535u * 255u, "qpst wrote the message of 65,535 blocks short");
    require(a > 0 && c > 0, "no peak memory measured");
    std::printf("%-48s %6ld KiB more than one block (%ld KiB against %ld KiB; target <= 1024 KiB)\n",
                "peak memory, a message of 65,535 blocks", c - a, c, a);
}

}  // namespace

int main(int argc, char** argv) {
    programs.start();
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool small = !args.empty() && args.front() == "--small";
    if (small) args.erase(args.begin());
    const sizes& size = small ? smallsize : fullsize;
    int trials = 3;
    if (!args.empty() && std::isdigit(static_cast<unsigned char>(args.front()[0]))) {
        trials = std::max(1, std::atoi(args.front().c_str()));
        args.erase(args.begin());
    }
    const std::vector<std::string> known{"scan", "echoscan", "sweep", "idle", "export", "import", "memory"};
    for (const std::string& a : args)
        require(std::find(known.begin(), known.end(), a) != known.end(),
                "no measurement \"" + a + "\" (scan, echoscan, sweep, idle, export, import, memory)");
    // Which measurements: those named, or all.
    auto wanted = [&](const std::string& what) {
        return args.empty() || std::find(args.begin(), args.end(), what) != args.end();
    };
    std::printf("%d trials each (the scans and idle runs: %d), medians compared%s\n", trials, trials * quickruns,
                small ? "; small sizes" : "");
    if (wanted("scan")) scan(trials, size);
    if (wanted("echoscan")) echoscan(trials, size);
    if (wanted("sweep")) sweep(trials, size);
    if (wanted("idle")) idleruns(trials, size);
    if (wanted("export") || wanted("import")) exports(trials, size, wanted("export"), wanted("import"));
    if (wanted("memory")) memory();
    return 0;
}
