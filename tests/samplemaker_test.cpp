// The sample board's maker: never over a board, every failure a line and a
// status, and the command line read as every program of the system reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixture/hudson.h"
#include "platform/os.h"
#include "tests/support/runprog.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

// Every file under dir with its bytes, and every directory (as "NAME/").
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string rel = fs::relative(e.path(), dir).generic_string();
        all[e.is_directory() ? rel + "/" : rel] = e.is_directory() ? "" : readfile(e.path().string());
    }
    return all;
}

// A path under dir as the programs show it, with the system's separator.
std::string under(const std::string& dir, std::string rel) {
    for (char& ch : rel)
        if (ch == '/') ch = os::pathsep();
    return os::joinpath(dir, rel);
}

const std::string refusedend = "): nothing was changed\nGive mksample another directory for the sample board, a new or "
                               "an empty one\n";

// A directory with any file of a board in it, under any letter case, in
// the directory itself or in its mail directory, is left byte for byte as
// it was, with a line that names what is there and status 1.
TEST(SampleMaker, NeverOverABoard) {
    const std::vector<std::string> cases[] = {
        {"qpst.cfg"},
        {"QPST.CFG"},
        {"qpst.areas"},
        {"Qpst.Areas"},
        {"mail/msghdr.bbs"},
        {"mail/MSGTXT.BBS"},
        {"mail/msgidx.bbs"},
        {"mail/msgtoidx.bbs"},
        {"mail/MsgInfo.Bbs"},
        {"MAIL/MSGHDR.BBS"},
        {"msghdr.bbs"},
        {"MSGINFO.BBS"},
        {"qpst.cfg", "mail/msghdr.bbs"},
    };
    for (const std::vector<std::string>& files : cases) {
        SCOPED_TRACE(files.front());
        tempdir t;
        const std::string dir = t / "board";
        std::string named;
        for (const std::string& f : files) {
            fs::create_directories(fs::path(dir + "/" + f).parent_path());
            writefile(dir + "/" + f, "the live board's " + f);
            named += (named.empty() ? "" : ", ") + under(dir, f);
        }
        const auto before = snapshot(dir);
        ran r = runprog(MKSAMPLE_EXE, {dir}, t.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "mksample: " + dir + " holds a board already (" + named + refusedend);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(snapshot(dir), before);
    }
}

// Into a new directory or an empty one; run again into the same, the board
// it made is a board and is refused.
TEST(SampleMaker, MakesItsBoardOnceIntoANewOrEmptyDirectory) {
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "an empty directory" : "a new one");
        tempdir t;
        const std::string dir = t / "board";
        if (empty) fs::create_directory(dir);
        ran r = runprog(MKSAMPLE_EXE, {dir}, t.path());
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, "Sample board made in " + dir +
                             ": 5 messages, 2 of them netmail and 1 echomail waiting to go out.\n");
        EXPECT_EQ(listing(dir), (std::vector<std::string>{"echo", "mail", "netmail", "qpst.areas"}));
        EXPECT_EQ(listing(dir + "/mail").size(), 5u);
        const auto made = snapshot(dir);
        r = runprog(MKSAMPLE_EXE, {dir}, t.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(" holds a board already (" + under(dir, "qpst.areas") + ", " +
                             under(dir, "mail/msghdr.bbs") + ", "),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(snapshot(dir), made);
    }
}

// Where nothing can be made, a line says what and where, with status 1:
// never an abort.
TEST(SampleMaker, FailuresAreALineAndAStatus) {
    const struct {
        const char* name;
        std::string made;  // a regular file made first, under the directory
        std::string dir;   // what mksample is given
        std::string says;
    } cases[] = {
        {"the directory is a file", "board", "board", "mksample: cannot make the directory "},
        {"a path through a file", "board", "board/sub", "mksample: cannot make the directory "},
        {"its mail directory is a file", "board/mail", "board", "mksample: cannot make the directory "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tempdir t;
        fs::create_directories(fs::path(t / c.made).parent_path());
        writefile(t / c.made, "a file");
        ran r = runprog(MKSAMPLE_EXE, {t / c.dir}, t.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.starts_with(c.says)) << r.out;
        EXPECT_TRUE(r.out.ends_with("\nGive mksample a directory where it may make one\n")) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << "one line and its remedy";
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(readfile(t / c.made), "a file");
    }
}

// --help, --version and, on Windows, /? as the other programs answer them;
// a wrong command line gets the reason and the usage line, status 2.
TEST(SampleMaker, CommandLine) {
    const std::string usage = "Usage: mksample DIR\n";
    const std::string more = "Try 'mksample --help' for more information.\n";
    struct cmdcase {
        std::vector<std::string> args;
        int status;
        std::string begins;
        std::string whole;  // "" where only the start is known
    };
    std::vector<cmdcase> cases = {
        {{"--help"}, 0, usage + "Makes a small board", ""},
        {{"-h"}, 0, usage, ""},
        {{"--version"}, 0, "mksample (Quillpost) 2.01\n", ""},
        {{"-V"}, 0, "mksample (Quillpost) 2.01\n", ""},
        {{}, 2, "", "mksample: give the directory to make the sample board in\n" + usage + more},
        {{"a", "b"}, 2, "", "mksample: give one directory, not 2\n" + usage + more},
        {{"-q", "a"}, 2, "", "mksample: unknown option -q\n" + usage + more},
    };
    if (os::pathsep() == '\\') cases.push_back({{"/?"}, 0, usage + "Makes a small board", ""});
    for (const cmdcase& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "nothing" : c.args.front());
        tempdir t;
        ran r = runprog(MKSAMPLE_EXE, c.args, t.path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.out.starts_with(c.begins)) << r.out;
        if (!c.whole.empty()) {
            EXPECT_EQ(r.out, c.whole);
        }
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(listing(t.path()), std::vector<std::string>{}) << "nothing made";
    }
}

// The help names what it makes under DIR as the system writes a path, so
// that the lines can be typed as they stand: DIR\mail on Windows.
TEST(SampleMaker, HelpNamesThePathsWithTheSystemsSeparator) {
    tempdir t;
    ran r = runprog(MKSAMPLE_EXE, {"--help"}, t.path());
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char* rel : {"mail (all", "netmail, and", "qpst.areas, which", "echo/tide.chat."}) {
        SCOPED_TRACE(rel);
        EXPECT_NE(r.out.find(under("DIR", rel)), std::string::npos) << r.out;
    }
    if (os::pathsep() == '\\') {
        EXPECT_EQ(r.out.find("DIR/"), std::string::npos) << r.out;
    }
}

}  // namespace
}  // namespace qp::test
