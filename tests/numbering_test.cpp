// Numbering of *.msg files: which number the next file takes in a
// directory the run lists (the netmail directory or an echo area's), over
// real directories, and how a file name reads as a number.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "exporter/numbering.h"
#include "exporter/qpst.h"
#include "exporter/outbox.h"
#include "fixture/hudson.h"
#include "tests/support/board.h"
#include "tests/support/inprocess.h"
#include "tests/support/runprog.h"
#include "tests/support/watchdisk.h"

namespace qp {
namespace {

namespace fs = std::filesystem;
using test::tempdir;
using test::writefile;

// What a netmail directory holds: files, and subdirectories.
struct dircase {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    const char* next;  // name of the next file
};

std::vector<std::string> numbered(int from, int to) {
    std::vector<std::string> names;
    for (int i = from; i <= to; ++i) names.push_back(std::to_string(i) + ".msg");
    return names;
}

// The path the next file of dir gets, as the run's listing numbers it.
std::string nextpath(const std::string& dir) {
    outbox box(os::hostsystem().disk, dir);
    os::failure why;
    std::string skipped;
    if (!box.list(why, skipped)) return "not listed: " + why.text;
    return box.nextpath();
}

std::vector<std::string> plus(std::vector<std::string> names, const std::string& more) {
    names.push_back(more);
    return names;
}

TEST(Numbering, NextFileInARealDirectory) {
    const dircase cases[] = {
        {"empty directory", {}, {}, "2.msg"},
        {"1 to 200", numbered(1, 200), {}, "201.msg"},
        {"40000 among 1 to 200", plus(numbered(1, 200), "40000.msg"), {}, "40001.msg"},
        {"by value, gap not filled", {"3.msg", "10.msg"}, {}, "11.msg"},
        {"names beginning with a letter count 0", {"abc.msg", "x9.msg", "readme.msg"}, {}, "2.msg"},
        {"a letter name beside a number", {"abc.msg", "4.msg"}, {}, "5.msg"},
        {"leading zeros", {"0007.msg"}, {}, "8.msg"},
        {"digits then letters", {"12A.msg"}, {}, "13.msg"},
        {"only a negative number", {"-5.msg"}, {}, "2.msg"},
        {"only 1.msg", {"1.msg"}, {}, "2.msg"},
        {"same value twice", {"7.msg", "07.msg"}, {}, "8.msg"},
        {"extension in any letter case", {"1.MSG", "12.MSG", "3.Msg"}, {}, "13.msg"},
        {"other extensions", {"3.msg", "90.txt", "91.msg.bak", "92.msgx", "93"}, {}, "4.msg"},
        {"subdirectory named 9.msg", {"3.msg"}, {"9.msg"}, "4.msg"},
        {"hidden 9.msg", {"3.msg", ".9.msg"}, {}, "4.msg"},
        {"temporary file of a run", {"3.msg", ".qpst-99.tmp"}, {}, "4.msg"},
    };
    for (const dircase& c : cases) {
        SCOPED_TRACE(c.what);
        tempdir t;
        for (const std::string& f : c.files) writefile(t / f, "x");
        for (const std::string& d : c.dirs) fs::create_directory(t / d);
        EXPECT_EQ(nextpath(t.path() + "/"), t / c.next);
    }
}

// The hidden and directory cases above cannot show on their own that the
// search leaves those entries out (".9.msg" would read as 0 anyway), so the
// listing is checked directly.
TEST(Numbering, SearchListsOrdinaryVisibleMsgFilesOnly) {
    tempdir t;
    for (const char* f : {"3.msg", "12.MSG", "abc.Msg", ".9.msg", ".hidden.msg", "9.txt", "8.msg.old"})
        writefile(t / f, "x");
    fs::create_directory(t / "9.msg");
    std::vector<std::string> listed;
    os::failure why;
    ASSERT_TRUE(os::hostsystem().disk.search(t.path() + "/", "*.msg", listed, why)) << why.text;
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"12.MSG", "3.msg", "abc.Msg"}));
}

TEST(Numbering, NetpathWithoutTrailingSeparator) {
    tempdir t;
    fs::create_directory(t / "net");
    writefile(t / "net/5.msg", "x");
    writefile(t / "net6.msg", "x");  // would count if the path were a plain prefix
    EXPECT_EQ(nextpath(t / "net"), os::joinpath(t / "net", "6.msg"));
    EXPECT_EQ(nextpath(t / "net/"), t / "net/6.msg");
}

// A directory that is not there cannot be listed, and no number is made up
// for it: the run reports the directory instead.
TEST(Numbering, MissingDirectoryIsNotNumbered) {
    tempdir t;
    outbox box(os::hostsystem().disk, t / "none/");
    os::failure why;
    std::string skipped;
    EXPECT_FALSE(box.list(why, skipped));
    EXPECT_EQ(why.kind, os::fault::missing) << why.text;
    EXPECT_EQ(box.next, 0);
}

// A tosser's 1.msg: a bare header whose replyTo holds its highwater mark,
// and as many bytes after it as the tosser wrote.
std::string markfile(std::uint16_t mark, std::size_t size = 190) {
    std::string f(size, '\0');
    if (size >= 186) {
        f[184] = static_cast<char>(mark & 0xFF);
        f[185] = static_cast<char>(mark >> 8);
    }
    return f;
}

// A tosser that keeps a highwater mark looks only above it: new files are
// numbered above the mark as well as above every file, and 1.msg itself is
// never written.
TEST(Numbering, AboveTheTossersHighwaterMark) {
    struct markcase {
        const char* what;
        std::string markname, mark;  // "" for no 1.msg
        std::vector<std::string> files;
        const char* next;
    };
    const markcase cases[] = {
        {"no 1.msg", "", "", {"5.msg"}, "6.msg"},
        {"mark 40, sent files cleared away", "1.msg", markfile(40), {}, "41.msg"},
        {"mark 40 below 50.msg", "1.msg", markfile(40), {"50.msg"}, "51.msg"},
        {"mark 40 above 7.msg", "1.msg", markfile(40), {"7.msg"}, "41.msg"},
        {"mark 0", "1.msg", markfile(0), {}, "2.msg"},
        {"mark 1", "1.msg", markfile(1), {}, "2.msg"},
        {"a mark above 32767", "1.msg", markfile(40000), {"3.msg"}, "40001.msg"},
        {"the highest mark", "1.msg", markfile(65535), {}, "65536.msg"},
        {"a mark and a zero of text", "1.msg", markfile(40, 191), {}, "41.msg"},
        {"1.MSG from a DOS machine", "1.MSG", markfile(40), {}, "41.msg"},
        {"a 1.msg shorter than a header", "1.msg", markfile(40, 189), {}, "2.msg"},
        {"a 1.msg of a few bytes", "1.msg", "x", {"4.msg"}, "5.msg"},
        {"a mark only in 01.msg", "01.msg", markfile(40), {}, "2.msg"},
    };
    for (const markcase& c : cases) {
        SCOPED_TRACE(c.what);
        tempdir t;
        if (!c.markname.empty()) writefile(t / c.markname, c.mark);
        for (const std::string& f : c.files) writefile(t / f, "x");
        EXPECT_EQ(nextpath(t.path() + "/"), t / c.next);
        if (!c.markname.empty()) {
            EXPECT_EQ(test::readfile(t / c.markname), c.mark);
        }
    }
}

// Whole runs of qpst, with no tosser at hand: the netmail files go out
// above the tosser's mark and above every file, and the mark stays as the
// tosser wrote it.
TEST(Numbering, RunWritesAboveTheTossersMark) {
    const struct {
        const char* what;
        std::vector<std::string> files;
        std::vector<std::string> written;
    } cases[] = {
        {"mark 40 above 7.msg", {"7.msg"}, {"41.msg", "42.msg"}},
        {"mark 40 below 50.msg", {"50.msg"}, {"51.msg", "52.msg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::board b;
        b.put(2);
        writefile(b.netpath("1.msg"), markfile(40));
        for (const std::string& f : c.files) writefile(b.netpath(f), "x");
        test::ran r = test::runprog(test::qpstexe(), {"-q", "3:4600/17"}, b.dir.path());
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("Exported 2 messages: " + c.written[0] + " to " + c.written[1] + "\n"), std::string::npos)
            << r.out;
        std::vector<std::string> all = c.files;
        all.insert(all.end(), c.written.begin(), c.written.end());
        all.push_back("1.msg");
        std::sort(all.begin(), all.end());
        EXPECT_EQ(b.netnames(), all);
        EXPECT_EQ(test::readfile(b.netpath("1.msg")), markfile(40));
    }
}

// Another program that writes into the netmail directory while the run
// places its files takes numbers between them: the closing line still says
// how many files are the run's, how many others lie between its first and
// its last, and where.
TEST(Numbering, ClosingLineCountsOtherProgramsFilesBetween) {
    test::board b;
    b.put(3);
    test::watchdisk disk(os::hostsystem().disk);
    bool written = false;
    disk.watch = [&](test::diskcall call, const std::string& path, bool after) {
        // Before the second file is named: another tool's 3.msg and 4.msg.
        if (call != test::diskcall::place || after || written || os::lastname(path) != "3.msg") return;
        writefile(b.netpath("3.msg"), "x");
        writefile(b.netpath("4.msg"), "x");
        written = true;
    };
    test::inprocess p;
    ASSERT_EQ(p.run(qpst, b.dir.path(), {"-q", "3:4600/17"}, disk), 0) << p.con.shown;
    EXPECT_NE(p.con.shown.find("\nExported 3 messages: 2.msg to 6.msg, among 2 other files in " +
                               os::showndir(b.net + "/") + "\n"),
              std::string::npos)
        << p.con.shown;
    EXPECT_EQ(b.netnames(), (std::vector<std::string>{"2.msg", "3.msg", "4.msg", "5.msg", "6.msg"}));
}

TEST(Numbering, NameParse) {
    const std::pair<const char*, std::int64_t> cases[] = {
        {"", 0},
        {"7.msg", 7},
        {"0007.msg", 7},
        {"12A.msg", 12},
        {"12.34.msg", 12},
        {"abc.msg", 0},
        {"x9.msg", 0},
        {".9.msg", 0},
        {"-5.msg", -5},
        {"+5.msg", 5},
        {"--5.msg", 0},
        {"+-5.msg", 0},
        {"- 5.msg", 0},
        {" \t\n\v\f\r9.msg", 9},
        {"-0.msg", 0},
        {"0x10.msg", 0},
        {"5 .msg", 5},
        {"2147483647.msg", INT32_MAX},
        {"-2147483648.msg", INT32_MIN},
        // Beyond the range, however far: no number, never wrapped.
        {"2147483648.msg", 0},
        {"4294967297.msg", 0},
        {"99999999999999999999999.msg", 0},
        {"-2147483649.msg", 0},
    };
    for (const auto& [name, value] : cases) EXPECT_EQ(msgnumber(name), value) << '"' << name << '"';
}

// Whatever stray name stands in a directory, it reads as a number (below
// 0, or 0 where it is none) and never as a directory that could not be
// listed: the run and a dry run both go on and number above it.  The stray
// is in the netmail directory or in the echo area's.
TEST(Numbering, StrayNamesNeitherStopTheRunNorPassForAFailure) {
    const struct {
        const char* stray;
        const char* next;  // the number the next file takes
    } cases[] = {
        {"-5.msg", "2.msg"},          {"-1.msg", "2.msg"},           {"-0.msg", "2.msg"},
        {"-2147483648.msg", "2.msg"}, {"0x10.msg", "2.msg"},         {"+7.msg", "8.msg"},
        {" 5.msg", "6.msg"},          {"5 .msg", "6.msg"},           {"2147483648.msg", "2.msg"},
        {"4294967298.msg", "2.msg"},  {"-99999999999.msg", "2.msg"}, {"99999999999999999999.msg", "2.msg"},
    };
    for (const auto& c : cases)
        for (const bool inarea : {false, true})
            for (const bool dry : {true, false}) {
                SCOPED_TRACE(std::string("\"") + c.stray + "\"" +
                             (inarea ? " in the echo area" : " in the netmail directory") + (dry ? ", dry run" : ""));
                test::board b;
                const std::string echo = b.dir / "echo";
                fs::create_directory(echo);
                writefile(b.dir / "qpst.areas", "origin Stray Board\n2 " + echo + "\n");
                test::base bb;
                bb.add(test::hdr().to("Ann @2:250/1").from("Sysop").attr(attrlocal), "netmail\r");
                bb.add(test::hdr().board(2).to("All").from("Sysop").attr(attrlocal | attrunsentechomail), "echomail\r");
                b.put(bb);
                writefile((inarea ? echo : b.net) + "/" + c.stray, "x");
                std::vector<std::string> args{"3:4600/17"};
                if (dry) args.insert(args.begin(), "-n");
                const test::ran r = test::runprog(test::qpstexe(), args, b.dir.path());
                EXPECT_EQ(r.status, 0) << r.out;
                const std::string netname = inarea ? "2.msg" : c.next;
                const std::string echoname = os::joinpath(echo, inarea ? c.next : "2.msg");
                const std::string said = dry ? "Would be written as " : "Written as ";
                EXPECT_NE(r.out.find("\n" + said + netname + "\n"), std::string::npos) << r.out;
                EXPECT_NE(r.out.find("\n" + said + echoname + "\n"), std::string::npos) << r.out;
                EXPECT_EQ(test::exists(b.netpath(netname)), !dry);
                EXPECT_EQ(test::exists(echoname), !dry);
            }
}

TEST(Numbering, NextNumberIsAtLeastTwo) {
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {0, 2}, {1, 2}, {-5, 2}, {INT32_MIN, 2}, {2, 3}, {200, 201}, {INT32_MAX, 2147483648LL},
    };
    for (const auto& [highest, next] : cases) EXPECT_EQ(nextnumber(highest), next) << highest;
    EXPECT_EQ(msgname(2147483648LL), "2147483648.msg");
}

}  // namespace
}  // namespace qp
