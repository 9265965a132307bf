// A file qpstin cannot take in as it is is said once: the first run that
// meets it reports it with status 1, the runs after it pass it over quietly
// with status 0 until it changes, and the files beside it come in as ever.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "frame/exitstatus.h"
#include "importer/badfiles.h"
#include "importer/netmailfile.h"
#include "importer/qpstin.h"
#include "fixture/hudson.h"
#include "fixture/storedmsg.h"
#include "tests/support/board.h"
#include "tests/support/fakes.h"
#include "tests/support/inprocess.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

const std::string leftline = "It is left as it is, and not named again until it changes\n";

// A board with an echo area, board 2 in tide/.
struct areaboard : board {
    std::string tide = dir / "tide";
    areaboard() : board(base()) {
        fs::create_directory(tide);
        writefile(dir / "qpst.areas", "origin Tidewell BBS\n2 " + tide + "/\n");
    }
    int run(inprocess& p, const std::vector<std::string>& args = {"-q", "3:4600/17"},
            os::Disk& disk = os::hostsystem().disk) const {
        return p.run(qp::qpstin, dir.path(), args, disk);
    }
};

// Moves a file's time of last change, as a touch would.
void touch(const std::string& path, int minutes) {
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::minutes(minutes));
}

struct badcase {
    const char* what;
    std::function<void(const std::string& path)> make;
    std::string said;  // after the path
};

TEST(BadFile, SaidOnceUntilItChanges) {
    const badcase kinds[] = {
        {"too short", [](const std::string& p) { writefile(p, std::string(100, 'x')); },
         " is not a netmail file: it is shorter than 190 bytes\n"},
        {"a text too big for the base",
         [](const std::string& p) {
             storedfile m;
             m.controllines = "";
             m.body = std::string(static_cast<std::size_t>(mosttextbytes) + 1, 'x');
             writefile(p, m.bytes());
             touch(p, -5);  // not one a tosser is still writing
         },
         " is too big for the message base: its text passes 65535 blocks of 255 bytes\n"},
    };
    for (const badcase& kind : kinds)
        for (const bool echo : {false, true}) {
            SCOPED_TRACE(std::string(kind.what) + (echo ? ", in an echo area" : ", netmail"));
            areaboard b;
            const std::string dir = echo ? b.tide : b.net;
            const std::string bad = dir + "/2.msg";
            kind.make(bad);
            const std::string said = "\n" + bad + kind.said;
            const std::string record = b.dir / badfilesname;
            auto runs = [&](int status, const std::string& shown,
                            const std::vector<std::string>& args = {"-q", "3:4600/17"}) {
                inprocess p;
                EXPECT_EQ(b.run(p, args), status);
                EXPECT_EQ(p.con.shown, shown);
            };
            // Its first run, with a good file beside it that comes in.
            storedfile good;
            if (echo) good.to = "All", good.attr = 0x0008;
            writefile(dir + "/3.msg", good.bytes());
            const std::string in = echo ? "\nImported a message in board 2 to All from Bob Uplink\n"
                                        : "\nImported a message to Sysop One from Bob Uplink\n";
            const std::string closing = echo ? "\nNo new netmail; imported 1 echomail message\n"
                                             : "\nImported 1 message into board 1; no new echomail\n";
            {
                SCOPED_TRACE("the first run");
                runs(exitfailed, said + leftline + in + closing);
            }
            EXPECT_TRUE(exists(record));
            {
                SCOPED_TRACE("the next runs, quiet, -v saying why");
                runs(exitok, "");
                runs(exitok, "");
                inprocess p;
                EXPECT_EQ(b.run(p, {"-q", "-v", "3:4600/17"}), exitok);
                EXPECT_EQ(p.con.shown, "\nNot taken: " + bad + ": reported before, and not changed since\n" +
                                           "\nNot taken: " + dir + "/3.msg: taken in before (Received)\n");
            }
            EXPECT_EQ(b.files().hdrs.size(), 1u) << "the good file once";
            {
                SCOPED_TRACE("its time changed");
                touch(bad, 1);
                runs(exitfailed, said + leftline);
                runs(exitok, "");
            }
            {
                SCOPED_TRACE("the record removed");
                fs::remove(record);
                runs(exitfailed, said + leftline);
                runs(exitok, "");
            }
            {
                SCOPED_TRACE("mended: it comes in, and the record goes");
                writefile(bad, good.bytes());
                runs(exitok, in + closing);
                EXPECT_FALSE(exists(record));
                EXPECT_EQ(b.files().hdrs.size(), 2u);
            }
        }
}

// The size counts as the time does: a short file that grew, still short,
// is said again.
TEST(BadFile, ChangedSizeIsReadAgain) {
    areaboard b;
    const std::string bad = b.net + "/2.msg";
    writefile(bad, std::string(100, 'x'));
    inprocess first;
    EXPECT_EQ(b.run(first), exitfailed);
    const auto when = fs::last_write_time(bad);
    writefile(bad, std::string(150, 'x'));
    fs::last_write_time(bad, when);
    inprocess again;
    EXPECT_EQ(b.run(again), exitfailed);
    EXPECT_EQ(again.con.shown, "\n" + bad + " is not a netmail file: it is shorter than 190 bytes\n" + leftline);
}

// A dry run says what a run would, and keeps no record: the first real run
// still says the file; once it has, a dry run passes it over as well.
TEST(BadFile, DryRunRecordsNothing) {
    areaboard b;
    const std::string bad = b.net + "/2.msg";
    writefile(bad, std::string(100, 'x'));
    const std::string said = "\n" + bad + " is not a netmail file: it is shorter than 190 bytes\n";
    inprocess dry;
    EXPECT_EQ(b.run(dry, {"-q", "-n", "3:4600/17"}), exitfailed);
    EXPECT_EQ(dry.con.shown, said);
    EXPECT_FALSE(exists(b.dir / badfilesname));
    inprocess real;
    EXPECT_EQ(b.run(real), exitfailed);
    EXPECT_EQ(real.con.shown, said + leftline);
    inprocess after;
    EXPECT_EQ(b.run(after, {"-q", "-n", "3:4600/17"}), exitok);
    EXPECT_EQ(after.con.shown, "");
}

// A record that cannot be written is a failure that says what to do; the
// file is said again on the next run.
TEST(BadFile, RecordThatCannotBeWritten) {
    areaboard b;
    const std::string bad = b.net + "/2.msg";
    writefile(bad, std::string(100, 'x'));
    failingdisk disk(os::hostsystem().disk);
    disk.failing = failcall::create;
    disk.only = ".qpstin.bad.";  // its temporary file, in the board's directory
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        inprocess p;
        EXPECT_EQ(b.run(p, {"-q", "3:4600/17"}, disk), exitfailed);
        EXPECT_TRUE(p.con.shown.ends_with("\nCould not write the record of bad files " +
                                          os::joinpath(b.dir.path(), badfilesname) + ": " + disk.reason.text + "\n" +
                                          "The files it names are named again on the next run\n"))
            << p.con.shown;
        EXPECT_NE(p.con.shown.find(bad + " is not a netmail file"), std::string::npos) << p.con.shown;
    }
}

// The record holds every bad file, however many there are: each is said
// by the first run alone, and the runs after it are quiet.
TEST(BadFile, ThirtyThousandAreEachSaidOnce) {
    constexpr std::size_t many = 30000;
    areaboard b;
    for (std::size_t i = 0; i < many; ++i) writefile(b.net + "/" + std::to_string(i + 2) + ".msg", "x");
    const std::string said = " is not a netmail file: it is shorter than 190 bytes\n";
    auto count = [&](const std::string& shown) {
        std::size_t n = 0;
        for (std::size_t at = shown.find(said); at != std::string::npos; at = shown.find(said, at + 1)) ++n;
        return n;
    };
    inprocess first;
    EXPECT_EQ(b.run(first), exitfailed);
    EXPECT_EQ(count(first.con.shown), many);
    EXPECT_GT(fs::file_size(b.dir / badfilesname), std::uintmax_t{1} << 20) << "more than one read of old took";
    for (int again = 0; again < 2; ++again) {
        SCOPED_TRACE(again);
        inprocess p;
        EXPECT_EQ(b.run(p), exitok);
        EXPECT_EQ(count(p.con.shown), 0u);
        EXPECT_EQ(readbadfiles(readfile(b.dir / badfilesname)).size(), many);
    }
}

// A file dated before 1970 (a file system keeps such times, and a restored
// backup or a wrong clock leaves them) is said once like any other: its
// time goes into the record with a minus sign and is read back so.
TEST(BadFile, FilesDatedBefore1970AreSaidOnce) {
    using namespace std::chrono;
    const struct {
        const char* what;
        sys_time<milliseconds> when;
    } cases[] = {
        {"20 July 1969", sys_days{1969y / July / 20} + 20h + 17min + 40s},
        {"the last second of 1969", sys_days{1970y / January / 1} - 1s},
        {"the first of 1970", sys_days{1970y / January / 1}},
        {"1 January 1902", sys_days{1902y / January / 1}},
    };
    areaboard b;
    std::vector<std::string> paths;
    for (const auto& c : cases) {
        paths.push_back(b.net + "/" + std::to_string(paths.size() + 2) + ".msg");
        writefile(paths.back(), "x");
        fs::last_write_time(paths.back(), fs::file_time_type::clock::from_sys(c.when));
        // As the run reads it (the C++ library of a Windows build reads such
        // times wrong, and sets whole seconds alone: the times are whole).
        os::failure why;
        const std::unique_ptr<os::Stream> f = os::hostsystem().disk.openshared(paths.back(), false, why);
        ASSERT_TRUE(f) << why.text;
        ASSERT_EQ(f->modified(), c.when.time_since_epoch().count()) << c.what;
    }
    inprocess first;
    EXPECT_EQ(b.run(first), exitfailed);
    for (const std::string& p : paths)
        EXPECT_NE(first.con.shown.find("\n" + p + " is not a netmail file"), std::string::npos) << first.con.shown;
    const std::map<std::string, filestamp> recorded = readbadfiles(readfile(b.dir / badfilesname));
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        ASSERT_EQ(recorded.count(paths[i]), 1u);
        EXPECT_EQ(recorded.at(paths[i]).modified, cases[i].when.time_since_epoch().count());
    }
    for (int again = 0; again < 2; ++again) {
        SCOPED_TRACE(again);
        inprocess p;
        EXPECT_EQ(b.run(p), exitok);
        EXPECT_EQ(p.con.shown, "");
    }
}

// A record that is there but cannot be read is said, with what to do, and
// kept as it is: written over, what it names would be lost.
TEST(BadFile, RecordThatCannotBeReadIsKept) {
    areaboard b;
    const std::string bad = b.net + "/2.msg";
    writefile(bad, std::string(100, 'x'));
    const std::string record = b.dir / badfilesname;
    const std::string kept = "5 -12 /elsewhere/7.msg\n";
    writefile(record, kept);
    failingdisk disk(os::hostsystem().disk);
    disk.failing = failcall::read;
    disk.only = badfilesname;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        inprocess p;
        EXPECT_EQ(b.run(p, {"-q", "3:4600/17"}, disk), exitfailed);
        EXPECT_TRUE(p.con.shown.starts_with("\nCould not read the record of bad files " +
                                            os::joinpath(b.dir.path(), badfilesname) + ": " + disk.reason.text + "\n"))
            << p.con.shown;
        EXPECT_NE(p.con.shown.find("\nIt is left as it is; the files it names are named again until it can be read\n"),
                  std::string::npos)
            << p.con.shown;
        EXPECT_NE(p.con.shown.find("\n" + bad + " is not a netmail file"), std::string::npos) << p.con.shown;
        EXPECT_EQ(readfile(record), kept);
    }
}

// The record names each file by its path, whatever bytes the path holds:
// none of them can make a line of its own, and any other line is passed over.
TEST(BadFile, RecordFormat) {
    const std::map<std::string, filestamp> files = {
        {"/spool/net/2.msg", {100, 1766700000000}},
        {"/spool/net/a\nb 1 2 /x.msg", {5, 6}},
        {"/spool/net/100%.msg", {7, 8}},
        {"C:\\FD\\NETMAIL\\\t3.msg", {0, 0}},
        {"/spool/net/1969.msg", {9, -14182940000}},
        {"/spool/net/-1.msg", {1, -1}},
    };
    const std::string text = badfilestext(files);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
    EXPECT_EQ(readbadfiles(text), files);
    EXPECT_EQ(readbadfiles("100 5 /a.msg\nnonsense\n-1 5 /b.msg\n1 2 /c%zz.msg\n1 - /e.msg\n1 --2 /f.msg\n3 4 /d.msg"),
              (std::map<std::string, filestamp>{{"/a.msg", {100, 5}}}))
        << "a line cut short, a bad number and a bad escape are no entries";
}

}  // namespace
}  // namespace qp::test
