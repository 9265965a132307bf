// qpst measured against what the operating system itself costs, side by
// side in one run, as ratios of whole processes:
//
// - the scan of a 32,767-record message base with nothing to export,
//   against `cat` of the same header file;
// - the export of 2,000 messages into an empty netmail directory, against
//   qpst_floor (floor.cpp), which makes the same files with the same fsyncs;
// - the same export into a directory that holds 5,000 files, against the
//   export into an empty one (and against the floor there);
// - the import of 2,000 replies into a base of 30,000 messages, against the
//   export of 2,000 messages into an empty netmail directory;
// - the peak memory of an export of one message of 65,535 text blocks,
//   against that of a one-block message.
//
// Each program runs as a process of its own, with its output thrown away,
// on files that are in the page cache and with nothing else waiting to be
// written (a sync before each timed run).  The two sides of a ratio run in
// turn, the medians of their times are compared.  It starts and times the
// processes through POSIX calls directly, as a bench of this system's
// POSIX build.
//
//   cmake --build --preset default --target ratio_bench &&
//   build/bench/ratio_bench [TRIALS] [scan|export|import|memory]...
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixture/hudson.h"
#include "fixture/storedmsg.h"

namespace {

using namespace qp::test;
namespace fs = std::filesystem;

struct result {
    double seconds = 0;
    long maxrsskib = 0;  // the process's peak resident memory
    int status = 0;
};

// Runs argv in cwd with standard output and error thrown away.
result runhere(const std::vector<std::string>& argv, const std::string& cwd) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        if (null < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    rusage use{};
    result r;
    ::wait4(pid, &r.status, 0, &use);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.maxrsskib = use.ru_maxrss;
    return r;
}

// The programs are started by a helper forked at the very start, while this
// program is still small: a process starts with the peak memory of the one
// it was forked from, and the memory figures must be the program's own.
class spawner {
public:
    void start() {
        if (::pipe2(request_, O_CLOEXEC) != 0 || ::pipe2(reply_, O_CLOEXEC) != 0) std::exit(1);
        if (::fork() != 0) {
            ::close(request_[0]);
            ::close(reply_[1]);
            return;
        }
        // The helper ends when this program does: its requests end.
        ::close(request_[1]);
        ::close(reply_[0]);
        for (;;) {
            std::uint32_t size = 0;
            if (!readall(request_[0], &size, sizeof size)) ::_exit(0);
            std::string msg(size, '\0');
            if (!readall(request_[0], msg.data(), size)) ::_exit(0);
            // cwd, then the arguments, each ending with a zero byte.
            std::vector<std::string> parts;
            for (std::size_t at = 0; at < msg.size();) {
                std::size_t end = msg.find('\0', at);
                parts.push_back(msg.substr(at, end - at));
                at = end + 1;
            }
            std::string cwd = parts.front();
            parts.erase(parts.begin());
            result r = runhere(parts, cwd);
            if (::write(reply_[1], &r, sizeof r) != sizeof r) ::_exit(1);
        }
    }
    result run(const std::vector<std::string>& argv, const std::string& cwd) {
        std::string msg = cwd + '\0';
        for (const std::string& a : argv) msg += a + '\0';
        const auto size = static_cast<std::uint32_t>(msg.size());
        result r;
        if (::write(request_[1], &size, sizeof size) != sizeof size ||
            ::write(request_[1], msg.data(), msg.size()) != static_cast<ssize_t>(msg.size()) ||
            !readall(reply_[0], &r, sizeof r))
            std::exit(1);
        if (!WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0) {
            std::fprintf(stderr, "%s failed with status %d\n", argv[0].c_str(), r.status);
            std::exit(1);
        }
        return r;
    }

private:
    static bool readall(int fd, void* buf, std::size_t n) {
        auto* p = static_cast<char*>(buf);
        while (n > 0) {
            ssize_t got = ::read(fd, p, n);
            if (got <= 0) return false;
            p += got;
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }
    int request_[2]{}, reply_[2]{};
};

spawner programs;

result timed(const std::vector<std::string>& argv, const std::string& cwd) { return programs.run(argv, cwd); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A board: the message base, the netmail directory with `files` files in
// it, and qpst.cfg in its own directory.
struct board {
    tempdir t;
    std::string mail = t / "mail", net = t / "net";
    board(const base& b, int files) {
        fs::create_directory(mail);
        fs::create_directory(net);
        for (int i = 0; i < files; ++i) writefile(net + "/" + std::to_string(i + 10) + ".msg", "x");
        b.write(mail);
        writeconfig(t.path(), net + "/", mail + "/");
    }
};

// Ends the bench where a run did not do what its figure says it did, or a
// figure is no time at all: such a figure would compare nothing.
void require(bool ok, const std::string& what) {
    if (ok) return;
    std::fprintf(stderr, "ratio_bench: %s\n", what.c_str());
    std::exit(1);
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

result runqpst(const board& bd) { return timed({QPST_EXE, "3:4600/17"}, bd.t.path()); }
result runqpstin(const board& bd) { return timed({QPSTIN_EXE, "3:4600/17"}, bd.t.path()); }
result runfloor(const board& bd) { return timed({FLOOR_EXE, bd.net, bd.mail}, bd.t.path()); }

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

base messages(int count) {
    base b;
    for (int i = 0; i < count; ++i)
        b.add(hdr().to("Sysop @2:250/" + std::to_string(i % 500)).from("Bench").subject("Message"),
              std::string(600, 'x'));
    return b;
}

// Times each of the runs once per trial, in an order that turns from trial
// to trial, so that whatever else the machine does falls on all of them
// alike; returns their medians.
std::vector<double> sidebyside(int trials, const std::vector<std::function<double()>>& runs) {
    std::vector<std::vector<double>> times(runs.size());
    for (int t = 0; t < trials; ++t)
        for (std::size_t k = 0; k < runs.size(); ++k) {
            const std::size_t i = (k + static_cast<std::size_t>(t)) % runs.size();
            times[i].push_back(runs[i]());
        }
    std::vector<double> medians;
    for (const auto& v : times) medians.push_back(median(v));
    return medians;
}

void line(const char* what, double mine, double theirs, const char* against, const char* target) {
    // A ratio beyond a thousand either way measured something else than the
    // run (a process that did not start, a clock that did not move).
    const double ratio = mine / theirs;
    require(mine > 0 && theirs > 0 && std::isfinite(ratio) && ratio > 1e-3 && ratio < 1e3,
            std::string(what) + ": no plausible ratio of " + std::to_string(mine) + " s to " + std::to_string(theirs) + " s");
    std::printf("%-44s %6.2fx %-22s (%.4f s against %.4f s; target %s)\n", what, ratio, against, mine, theirs,
                target);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    programs.start();
    const int trials = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // Which measurements: scan, export, memory; all where none is named.
    auto wanted = [&](std::string_view what) {
        if (argc <= 2) return true;
        for (int i = 2; i < argc; ++i)
            if (what == argv[i]) return true;
        return false;
    };
    std::printf("%d trials each (the scan: %d), medians compared\n", trials, trials * 4);

    if (wanted("scan")) {
        const base b = nothingnew(32767);
        board bd(b, 0);
        const std::string hdr = bd.mail + "/msghdr.bbs";
        timed({"cat", hdr}, bd.t.path());  // into the page cache
        ::sync();
        // The same base with its index files and msginfo.bbs, which the
        // scan reads as well.
        board whole(b, 0);
        b.writeboard(whole.mail);
        timed({"cat", whole.mail + "/msghdr.bbs"}, whole.t.path());
        ::sync();
        auto scanrun = [&] { return runqpst(bd).seconds; };
        auto catrun = [&] { return timed({"cat", hdr}, bd.t.path()).seconds; };
        auto wholerun = [&] { return runqpst(whole).seconds; };
        const std::vector<double> m = sidebyside(trials * 4, {scanrun, catrun, wholerun});
        // Nothing was to go out, so nothing did and the base is as it was.
        for (const board* each : {&bd, &whole}) {
            require(msgfilesin(each->net).count == 0, "the scan exported something");
            require(readfile(each->mail + "/msghdr.bbs") == b.hdrfile(), "the scan changed msghdr.bbs");
        }
        const double scan = m[0], cat = m[1];
        line("scan of 32,767 records, nothing to export", scan, cat, "of cat", "<= 1.2x");
        line("the same scan, all five files", m[2], cat, "of cat", "none");
    }

    if (wanted("export")) {
        const base b = messages(2000);
        auto exportof = [&](int files, bool floor) {
            board bd(b, files);
            ::sync();
            const double seconds = (floor ? runfloor(bd) : runqpst(bd)).seconds;
            require(msgfilesin(bd.net).count == files + 2000,
                    std::string(floor ? "the floor" : "qpst") + " did not write 2,000 files");
            return seconds;
        };
        const std::vector<double> m =
            sidebyside(trials, {[&] { return exportof(0, false); }, [&] { return exportof(0, true); },
                                [&] { return exportof(5000, false); }, [&] { return exportof(5000, true); }});
        const double empty = m[0], floorempty = m[1], full = m[2], floorfull = m[3];
        line("export of 2,000 into an empty directory", empty, floorempty, "of the floor", "<= 1.1x");
        line("export of 2,000 into 5,000 files", full, floorfull, "of the floor", "none");
        line("export of 2,000 into 5,000 files", full, empty, "of an empty directory", "<= 1.3x");
    }

    if (wanted("import")) {
        // The board's base of 30,000 messages, all five files, and 2,000
        // replies to it in the netmail directory.
        base big;
        for (int i = 0; i < 30000; ++i)
            big.add(hdr().board(static_cast<std::uint8_t>(1 + i % 3)).to("User " + std::to_string(i % 700)).from("Caller")
                        .subject("Subject " + std::to_string(i)),
                    std::string(200, 'b'));  // one block each: room for the replies
        std::vector<std::string> replies;
        for (int i = 0; i < 2000; ++i) {
            storedfile m;
            m.subject = "Re: message " + std::to_string(i);
            m.body = std::string(600, 'r');
            replies.push_back(m.bytes());
        }
        const base out = messages(2000);
        auto importrun = [&] {
            board bd(base(), 0);
            big.writeboard(bd.mail);
            for (std::size_t i = 0; i < replies.size(); ++i) writefile(bd.net + "/" + std::to_string(i + 2) + ".msg", replies[i]);
            ::sync();
            const double seconds = runqpstin(bd).seconds;
            require(readboard(bd.mail).hdrs.size() == 32000, "qpstin did not import 2,000 replies");
            return seconds;
        };
        auto exportrun = [&] {
            board bd(out, 0);
            ::sync();
            const double seconds = runqpst(bd).seconds;
            require(msgfilesin(bd.net).count == 2000, "qpst did not write 2,000 files");
            return seconds;
        };
        const std::vector<double> m = sidebyside(trials, {importrun, exportrun});
        line("import of 2,000 into a base of 30,000", m[0], m[1], "of the export of 2,000", "<= 1.2x");
    }

    if (wanted("memory")) {
        base one, large;
        one.add(hdr().to("Sysop @2:250/1").from("Bench").subject("One block"), std::string(200, 'x'));
        large.addblock(block(std::string(255, 'x')));
        for (int i = 1; i < 65535; ++i) large.blks.push_back(large.blks.front());
        large.addraw(hdr().to("Sysop @2:250/1").from("Bench").subject("Large").blocks(0, 65535));
        board small(one, 0), big(large, 0);
        const long a = runqpst(small).maxrsskib, c = runqpst(big).maxrsskib;
        // Each wrote its one file, the large one with every block's text.
        const msgfiles one1 = msgfilesin(small.net), large1 = msgfilesin(big.net);
        require(one1.count == 1 && large1.count == 1, "qpst did not write the one file of each export");
        require(large1.largest >= 65535u * 255u, "qpst wrote the message of 65,535 blocks short");
        require(a > 0 && c > 0, "no peak memory measured");
        std::printf(
            "%-44s %6ld KiB more than one block (%ld KiB against %ld KiB; "
            "target <= 1024 KiB)\n",
            "peak memory, a message of 65,535 blocks", c - a, c, a);
    }
    return 0;
}
