// The configuration program: its dialogue, the record it writes, how it
// replaces the file, and what it does when the file cannot be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#ifndef _WIN32
#include <sys/mount.h>
#include <unistd.h>
#endif

#include "common/cp437.h"
#include "common/screen.h"
#include "config/qpstcfg.h"
#include "tests/fixture/hudson.h"
#include "tests/support/fakes.h"
#include "tests/support/runprog.h"
#ifndef _WIN32
#include "tests/support/tmux.h"
#endif

namespace qp::test {
namespace {

const std::string title = "Quillpost Configuration Version 2.01";
const std::string netquestion = "\nPlease input the path to your netmail Directory:\nEX: C:\\FD\\NETMAIL\\\nInclude trailing '\\':";
const std::string mailquestion = "\nPlease input the path to your mail Directory:\nEX: C:\\TIDEWL\\MAIL\\\nInclude trailing '\\':";
const std::string bel5(5, '\a');

// The 160 bytes of a record: each text, then zeros to the end of its field.
std::string record(const std::string& net, const std::string& mail) {
    std::string r = net;
    r.resize(80, '\0');
    r += mail;
    r.resize(160, '\0');
    return r;
}

// Every name in dir, hidden ones included, sorted.
std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(dir)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

// The program works in the current directory: each in-process run goes
// into the test's own directory and comes back after it.
class incwd {
public:
    explicit incwd(const std::string& dir) : back_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~incwd() {
        std::error_code ec;
        std::filesystem::current_path(back_, ec);
    }
    incwd(const incwd&) = delete;
    incwd& operator=(const incwd&) = delete;

private:
    std::filesystem::path back_;
};

struct cfgrun {
    int status = -1;
    std::string shown;  // everything after the start-up screen
};

// Runs qpstcfg in-process in dir with the given input, on the real disk or
// on one that fails as told.
cfgrun runcfg(const std::string& dir, const std::string& input, fault failing = fault::none, int after = 0) {
    faultdisk disk(os::hostsystem().disk);
    disk.failing = failing;
    disk.after = after;
    fakeconsole con;
    con.input = input;
    fakeclock clock;
    os::System sys{disk, con, clock};
    cfgrun r;
    {
        incwd in(dir);
        r.status = qpstcfg(sys);
    }
    fakeconsole screen;
    drawscreen(screen, title);
    if (con.shown.rfind(screen.shown, 0) != 0) throw std::runtime_error("no start-up screen: " + con.shown);
    r.shown = con.shown.substr(screen.shown.size());
    return r;
}

std::string x(std::size_t n, char c = 'x') { return std::string(n, c); }

struct answercase {
    const char* name;
    std::string input;
    std::string net, mail;
};

// What each kind of input stores, and that the dialogue goes the same way
// whatever it is.
TEST(Qpstcfg, Answers) {
    const answercase cases[] = {
        {"example paths", "C:\\FD\\NETMAIL\\\nC:\\TIDEWL\\MAIL\\\n", "C:\\FD\\NETMAIL\\", "C:\\TIDEWL\\MAIL\\"},
        {"79 characters", x(78) + "/\n" + x(79, 'y') + "\n", x(78) + "/", x(79, 'y')},
        {"80 characters", x(79) + "Z\nnext/\n", x(79), "next/"},
        {"far too long", x(79) + x(300, 'Z') + " next/\n", x(79), "next/"},
        {"two words on one line", "/net/ /mail/\n", "/net/", "/mail/"},
        {"leading blanks, empty lines", "\n\n   \t /net/\n\n \r\n\t\v\f  /mail/\n", "/net/", "/mail/"},
        {"every white space ends a word", "a\vb\fc\n", "a", "b"},
        {"a blank inside a path", "C:\\MY DIR\\ C:\\MAIL\\\n", "C:\\MY", "DIR\\"},
        {"no trailing separator", "C:\\FD\nC:\\MAIL\n", "C:\\FD", "C:\\MAIL"},
        {"bytes from 128 on", "\xA0n\xE9t\x85/\xFF /m\xA0\n", "\xA0n\xE9t\x85/\xFF", "/m\xA0"},
        {"a zero byte ends the text", std::string("ne\0t/ /mail/\n", 13), "ne", "/mail/"},
        {"input ends before the first", "", "", ""},
        {"only white space", "  \n\n\t\r\n", "", ""},
        {"input ends before the second", "/net/\n", "/net/", ""},
        {"input ends inside the first word", "/ne", "/ne", ""},
        {"third word never read", "a b c\n", "a", "b"},
    };
    for (const answercase& c : cases) {
        SCOPED_TRACE(c.name);
        tempdir dir;
        cfgrun r = runcfg(dir.path(), c.input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.shown, netquestion + mailquestion) << "the questions, asked once each, and nothing after";
        EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"qpst.cfg"});
        EXPECT_EQ(readfile(dir / "qpst.cfg"), record(c.net, c.mail));
    }
}

// Each question is pushed to the screen before its answer is awaited, its
// last text having no line end.
class recordingconsole final : public os::Console {
public:
    std::string input;
    std::string written, flushed;
    std::vector<std::string> seen;  // what was flushed when each byte was read

    bool screen() const override { return false; }
    bool utf8() const override { return true; }
    void clear() override {}
    void colour(int, int) override {}
    void plain() override {}
    void out(std::string_view text) override { written += text; }
    void flush() override { flushed = written; }
    int in() override {
        seen.push_back(flushed);
        if (seen.size() > input.size()) return -1;
        return static_cast<unsigned char>(input[seen.size() - 1]);
    }
};

TEST(Qpstcfg, QuestionFlushedBeforeItsAnswer) {
    tempdir dir;
    recordingconsole con;
    con.input = "/n/\n/m/\n";
    fakeclock clock;
    os::System sys{os::hostsystem().disk, con, clock};
    {
        incwd in(dir.path());
        EXPECT_EQ(qpstcfg(sys), 0);
    }
    fakeconsole screen;
    drawscreen(screen, title);
    ASSERT_GE(con.seen.size(), 5u);
    EXPECT_EQ(con.seen[0], screen.shown + netquestion) << "at the first answer";
    EXPECT_EQ(con.seen[4], screen.shown + netquestion + mailquestion) << "at the second answer";
}

TEST(Qpstcfg, SecondRunLeavesNoTraceOfTheFirst) {
    tempdir dir;
    ASSERT_EQ(runcfg(dir.path(), x(79, 'a') + " " + x(79, 'b') + "\n").status, 0);
    ASSERT_EQ(runcfg(dir.path(), "/n/ /m/\n").status, 0);
    EXPECT_EQ(readfile(dir / "qpst.cfg"), record("/n/", "/m/"));
    // and an empty answer empties its field
    ASSERT_EQ(runcfg(dir.path(), "/n2/\n").status, 0);
    EXPECT_EQ(readfile(dir / "qpst.cfg"), record("/n2/", ""));
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"qpst.cfg"});
}

TEST(Qpstcfg, ReplacesTheFileUnderAnotherLetterCase) {
    for (const std::string name : {"QPST.CFG", "Qpst.Cfg"}) {
        SCOPED_TRACE(name);
        tempdir dir;
        writefile(dir / name, record("/old/", "/old/"));
        ASSERT_EQ(runcfg(dir.path(), "/n/ /m/\n").status, 0);
        EXPECT_EQ(listing(dir.path()), std::vector<std::string>{name}) << "no second file";
        EXPECT_EQ(readfile(dir / name), record("/n/", "/m/"));
    }
}

TEST(Qpstcfg, SweepsTemporaryFilesOfAnInterruptedRun) {
    tempdir dir;
    // One of another run, and one that has this process's own name.
    writefile(dir / ".qpst.cfg.4242.tmp", "half");
    writefile(dir / (".qpst.cfg." + std::to_string(os::processid()) + ".tmp"), "half");
    writefile(dir / ".qpst.cfg.keep", "not ours");
    ASSERT_EQ(runcfg(dir.path(), "/n/ /m/\n").status, 0);
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{".qpst.cfg.keep", "qpst.cfg"}));
    EXPECT_EQ(readfile(dir / "qpst.cfg"), record("/n/", "/m/"));
}

struct faultcase {
    const char* name;
    fault failing;
    int after;
    bool replaced;  // whether the new record is in place all the same
};

// A disk that fails at each step of writing the file: the message, status 1,
// no temporary file left and the earlier file as it was, unless the failure
// came only after the rename.
TEST(Qpstcfg, WriteFailures) {
    const faultcase cases[] = {
        {"create", fault::create, 0, false}, {"write", fault::write, 0, false},
        {"sync", fault::sync, 0, false},     {"close", fault::close, 0, false},
        {"rename", fault::place, 0, false},  {"directory sync", fault::syncdir, 0, true},
    };
    for (const faultcase& c : cases) {
        SCOPED_TRACE(c.name);
        tempdir dir;
        const std::string old = record("/old/net/", "/old/mail/");
        writefile(dir / "qpst.cfg", old);
        cfgrun r = runcfg(dir.path(), "/n/ /m/\n", c.failing, c.after);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.shown, netquestion + mailquestion + bel5 +
                               (c.replaced ? "\nqpst.cfg has been written but may not be safe on the disk: "
                                           : "\nqpst.cfg could not be written: ") +
                               "No space left on device\n");
        EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"qpst.cfg"}) << "no temporary file left";
        EXPECT_EQ(readfile(dir / "qpst.cfg"), c.replaced ? record("/n/", "/m/") : old);
    }
}

TEST(Qpstcfg, DirectoryOfThatName) {
    tempdir dir;
    std::filesystem::create_directory(dir / "qpst.cfg");
    cfgrun r = runcfg(dir.path(), "/n/ /m/\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.shown.rfind(netquestion + mailquestion + bel5 + "\nqpst.cfg could not be written: ", 0), 0u) << r.shown;
    EXPECT_EQ(r.shown.back(), '\n');
    EXPECT_TRUE(std::filesystem::is_directory(dir / "qpst.cfg"));
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"qpst.cfg"});
}

// The built program with its standard streams on pipes.
TEST(Qpstcfg, DialogueThroughAPipe) {
    std::string box;
    for (const std::string& row : screenrows(title)) box += showtext(row, true) + "\n";
    const std::string titlerow = "│" + x(21, ' ') + title + x(21, ' ') + "│\n";
    ASSERT_NE(box.find(titlerow), std::string::npos) << box;
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"ignored", "C:\\X\\"}}) {
        SCOPED_TRACE(args.size());
        tempdir dir;
        ran r = runprog(qpstcfgexe(), args, dir.path(), "C:\\FD\\NETMAIL\\\r\nC:\\TIDEWL\\MAIL\\\r\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, box + netquestion + mailquestion);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(readfile(dir / "qpst.cfg"), record("C:\\FD\\NETMAIL\\", "C:\\TIDEWL\\MAIL\\"));
    }
}

#ifndef _WIN32  // tmpfs, and tmux for the terminal
// A tmpfs of our own at dir/mnt, unmounted at the end.
class scratchfs {
public:
    explicit scratchfs(const std::string& dir) : path_(dir + "/mnt") {
        std::filesystem::create_directory(path_);
        mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=64k,nr_inodes=64") == 0;
    }
    ~scratchfs() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    scratchfs(const scratchfs&) = delete;
    scratchfs& operator=(const scratchfs&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& path() const { return path_; }
    bool readonly() { return ::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "") == 0; }
    // Fills every free block with one file.
    void fill() {
        FILE* f = std::fopen((path_ + "/filler").c_str(), "wb");
        if (!f) throw std::runtime_error("cannot make the filler");
        const std::string chunk(4096, 'f');
        while (std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size() && std::fflush(f) == 0) {
        }
        std::fclose(f);
    }

private:
    std::string path_;
    bool mounted_ = false;
};

// The built program on a disk that refuses the file for real.
TEST(Qpstcfg, DiskThatRefuses) {
    if (::geteuid() != 0) GTEST_SKIP() << "not root: no tmpfs can be mounted to be made read-only or full";
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full" : "read-only");
        tempdir dir;
        scratchfs fs(dir.path());
        if (!fs.mounted()) GTEST_SKIP() << "mounting a tmpfs failed: " << std::strerror(errno);
        const std::string old = record("/old/net/", "/old/mail/");
        writefile(fs.path() + "/qpst.cfg", old);
        if (full) {
            fs.fill();
        } else {
            ASSERT_TRUE(fs.readonly()) << std::strerror(errno);
        }
        const std::vector<std::string> before = listing(fs.path());
        ran r = runprog(qpstcfgexe(), {}, fs.path(), "/n/\n/m/\n");
        EXPECT_EQ(r.status, 1);
        const std::string why = full ? "No space left on device" : "Read-only file system";
        const std::string tail = bel5 + "\nqpst.cfg could not be written: " + why + "\n";
        ASSERT_GE(r.out.size(), tail.size());
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
        EXPECT_EQ(listing(fs.path()), before) << "no temporary file left";
        EXPECT_EQ(readfile(fs.path() + "/qpst.cfg"), old);
    }
}

class QpstcfgTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tmuxwindow::available()) GTEST_SKIP() << "tmux is not installed: the dialogue is not tried in a terminal";
    }
};

// Rows of an 80x25 window: the box takes rows 0 to 6, row 7 stays empty.
TEST_F(QpstcfgTerminal, EachQuestionShownBeforeItsAnswer) {
    tempdir dir;
    tmuxwindow w("LC_ALL=C.UTF-8 " + qpstcfgexe(), dir.path(), 80, 25);
    ASSERT_TRUE(w.waitfor("Include trailing")) << "the first question did not appear";
    std::vector<std::string> t = w.text();
    ASSERT_GE(t.size(), 12u);
    EXPECT_EQ(t[7], "");
    EXPECT_EQ(t[8], "Please input the path to your netmail Directory:");
    EXPECT_EQ(t[9], "EX: C:\\FD\\NETMAIL\\");
    EXPECT_EQ(t[10], "Include trailing '\\':");
    EXPECT_EQ(t[11], "");
    EXPECT_FALSE(exists(dir / "qpst.cfg"));

    // What is typed stands right after the colon.
    w.type("/srv/ftn/netmail/", false);
    ASSERT_TRUE(w.waitfor("Include trailing '\\':/srv/ftn/netmail/"));
    w.type("");
    ASSERT_TRUE(w.waitfor("your mail Directory")) << "the second question did not appear";
    ASSERT_TRUE(w.waitfor("EX: C:\\TIDEWL\\MAIL\\"));
    t = w.text();
    ASSERT_GE(t.size(), 16u);
    EXPECT_EQ(t[11], "");
    EXPECT_EQ(t[12], "Please input the path to your mail Directory:");
    EXPECT_EQ(t[13], "EX: C:\\TIDEWL\\MAIL\\");
    EXPECT_EQ(t[14], "Include trailing '\\':");
    EXPECT_FALSE(exists(dir / "qpst.cfg")) << "written before the second answer";

    w.type("/srv/tidewell/mail/");
    ASSERT_TRUE(w.waitexit()) << "qpstcfg did not end";
    t = w.text();
    ASSERT_GE(t.size(), 16u);
    EXPECT_EQ(t[14], "Include trailing '\\':/srv/tidewell/mail/");
    EXPECT_EQ(t[15], "[exit 0]") << "nothing more on the screen";
    EXPECT_EQ(readfile(dir / "qpst.cfg"), record("/srv/ftn/netmail/", "/srv/tidewell/mail/"));
}

TEST_F(QpstcfgTerminal, StoppedAtAQuestionLeavesTheFile) {
    tempdir dir;
    const std::string old = record("/old/net/", "/old/mail/");
    writefile(dir / "qpst.cfg", old);
    // The shell that reports the status must outlive the interrupt.
    tmuxwindow w("trap true INT; LC_ALL=C.UTF-8 " + qpstcfgexe(), dir.path(), 80, 25);
    ASSERT_TRUE(w.waitfor("Include trailing"));
    w.type("/new/net/");
    ASSERT_TRUE(w.waitfor("your mail Directory"));
    w.type("\x03", false);  // Ctrl-C
    ASSERT_TRUE(w.waitfor("[exit 130]")) << "qpstcfg was not stopped by the interrupt";
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"qpst.cfg"});
    EXPECT_EQ(readfile(dir / "qpst.cfg"), old);
}
#endif

// From an empty directory: the configuration program, then the exporter
// finds the base through the file it wrote.
TEST(Qpstcfg, ThenTheExporter) {
    tempdir dir;
    std::filesystem::create_directory(dir / "netmail");
    std::filesystem::create_directory(dir / "mail");
    base b;
    b.add(hdr().to("Ann Smith @3:4600/20").from("Bob Jones").subject("Meeting"), "See you there.\r");
    b.write(dir / "mail");

    ran c = runprog(qpstcfgexe(), {}, dir.path(), "netmail/\nmail/\n");
    ASSERT_EQ(c.status, 0) << c.out;
    ran q = runprog(qpstexe(), {"3:4600/17"}, dir.path());
    EXPECT_EQ(q.status, 0) << q.out;
    EXPECT_NE(q.out.find("\nFound a message to Ann Smith @3:4600/20 from Bob Jones\n"), std::string::npos) << q.out;
    ASSERT_TRUE(exists(dir / "netmail/2.msg"));
    const std::string msg = readfile(dir / "netmail/2.msg");
    EXPECT_EQ(msg.substr(msg.size() - 15), "See you there.\r");
    EXPECT_EQ(listing(dir / "netmail"), std::vector<std::string>{"2.msg"});
}

}  // namespace
}  // namespace qp::test
