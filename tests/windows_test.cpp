// What only Windows has: backslash and drive paths, DOS paths in CP437 from
// qpst.cfg, the hidden and system attributes, files that another program
// holds open, and CR LF line ends on standard output.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "hudson/records.h"
#include "platform/os.h"
#include "fixture/hudson.h"
#include "tests/support/board.h"
#include "tests/support/runprog.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

TEST(WindowsPaths, JoinAndDirectoryPart) {
    struct joincase {
        std::string dir, name, joined;
    };
    const joincase joins[] = {
        {"C:\\FD\\NETMAIL\\", "2.msg", "C:\\FD\\NETMAIL\\2.msg"},
        {"C:\\FD\\NETMAIL", "2.msg", "C:\\FD\\NETMAIL\\2.msg"},
        {"net/", "2.msg", "net/2.msg"},
        {"C:", "2.msg", "C:2.msg"},  // the current directory of drive C
        {"", "2.msg", "2.msg"},
    };
    for (const joincase& c : joins) EXPECT_EQ(os::joinpath(c.dir, c.name), c.joined) << c.dir;

    struct dircase {
        std::string path, dir, last;
    };
    const dircase dirs[] = {
        {"C:\\FD\\NETMAIL\\2.msg", "C:\\FD\\NETMAIL", "2.msg"},
        {"C:\\FD/NETMAIL/2.msg", "C:\\FD/NETMAIL", "2.msg"},
        {"C:\\2.msg", "C:\\", "2.msg"},
        {"\\2.msg", "\\", "2.msg"},
        {"C:2.msg", "C:", "2.msg"},
        {"2.msg", "", "2.msg"},
        {"C:\\FD\\NETMAIL\\", "C:\\FD\\NETMAIL", ""},
    };
    for (const dircase& c : dirs) {
        EXPECT_EQ(os::dirof(c.path), c.dir) << c.path;
        EXPECT_EQ(os::lastname(c.path), c.last) << c.path;
    }
    EXPECT_TRUE(os::issep('\\'));
    EXPECT_TRUE(os::issep('/'));
    EXPECT_EQ(os::pathsep(), '\\');
}

DWORD attributes(const std::string& path) { return ::GetFileAttributesW(fs::path(path).wstring().c_str()); }
void setattributes(const std::string& path, DWORD attrs) {
    ASSERT_TRUE(::SetFileAttributesW(fs::path(path).wstring().c_str(), attrs)) << path;
}

// Opens path as another program would that lets nobody else in.
class heldopen {
  public:
    explicit heldopen(const std::string& path)
        : h_(::CreateFileW(fs::path(path).wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~heldopen() {
        if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    }
    heldopen(const heldopen&) = delete;
    heldopen& operator=(const heldopen&) = delete;
    bool held() const { return h_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE h_;
};

base onemessage() {
    base b;
    b.add(hdr().to("Sysop @1:2/3").from("Me").subject("Hi"), "Hello\r");
    return b;
}

// A board with one message to export, set up with backslashes.
struct dosboard : board {
    dosboard() {
        writeconfig(dir.path(), net + "\\", mail + "\\");
        put(onemessage());
    }
    bool marked() const { return hdrfile() == markedexported(onemessage().hdrfile(), {0}); }
};

// The temporary file is hidden by its attribute as well as its dot, and
// loses the attribute with its final name; renames that must not replace
// report the name as taken.
TEST(WindowsDisk, TemporaryFileHiddenUntilPlaced) {
    tempdir t;
    os::Disk& disk = os::hostsystem().disk;
    os::failure why;
    const std::string tmp = os::joinpath(t.path(), ".qpst-1.tmp");
    auto f = disk.createnew(tmp, why);
    ASSERT_TRUE(f) << why.text;
    ASSERT_TRUE(f->write("text") && f->sync() && f->close()) << f->error().text;
    EXPECT_TRUE(attributes(tmp) & FILE_ATTRIBUTE_HIDDEN);
    std::vector<std::string> found;
    ASSERT_TRUE(disk.search(t.path(), "*", found, why)) << why.text;
    EXPECT_TRUE(found.empty());

    writefile(t / "2.msg", "older");
    EXPECT_EQ(disk.placenew(tmp, os::joinpath(t.path(), "2.msg"), why), os::Placed::exists);
    EXPECT_EQ(readfile(t / "2.msg"), "older");
    ASSERT_EQ(disk.placenew(tmp, os::joinpath(t.path(), "3.msg"), why), os::Placed::done) << why.text;
    EXPECT_FALSE(attributes(t / "3.msg") & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(readfile(t / "3.msg"), "text");
    ASSERT_TRUE(disk.search(t.path(), "*.MSG", found, why)) << why.text;
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"2.msg", "3.msg"}));
    EXPECT_TRUE(disk.syncdir(t.path(), why));
}

// Hidden and system files and directories do not count for the next number,
// whatever their names; read-only and archived files do.  What the run
// writes is visible.
TEST(WindowsRun, HiddenAndSystemFilesAreLeftOut) {
    dosboard b;
    const std::string& net = b.net;
    const std::pair<const char*, DWORD> files[] = {
        {"5.msg", FILE_ATTRIBUTE_NORMAL},
        {"9.msg", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
        {"12.msg", FILE_ATTRIBUTE_HIDDEN},
        {"13.MSG", FILE_ATTRIBUTE_SYSTEM},
        {"14.msg", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY},
    };
    for (const auto& [name, attrs] : files) {
        writefile(net + "/" + name, name);
        setattributes(net + "/" + name, attrs);
    }
    fs::create_directory(net + "/15.msg");

    ran r = b.qpst();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\nFound a message to Sysop @1:2/3 from Me\n"), std::string::npos) << r.out;
    EXPECT_EQ(listing(net),
              (std::vector<std::string>{"10.msg", "12.msg", "13.MSG", "14.msg", "15.msg", "5.msg", "9.msg"}));
    EXPECT_EQ(attributes(net + "/10.msg") & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), 0u);
    EXPECT_TRUE(b.marked());
    for (const auto& [name, attrs] : files) setattributes(net + "/" + name, FILE_ATTRIBUTE_NORMAL);  // to be removed
}

// qpst.cfg as a DOS-era configuration program wrote it: drive, backslashes,
// capitals, and a directory name with a CP437 letter.
TEST(WindowsRun, DosPathsFromTheConfiguration) {
    tempdir t;
    const fs::path net = fs::path(t.path()) / L"NETMAIL\u00c4";  // 0x8E in CP437
    fs::create_directory(net);
    fs::create_directory(t / "mail");
    onemessage().write(t / "mail");
    std::string dos = fs::absolute(t.path()).make_preferred().string();
    std::transform(dos.begin(), dos.end(), dos.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; });

    struct pathcase {
        const char* what;
        std::string netpath, mailpath;
    };
    const pathcase cases[] = {
        {"trailing backslashes", dos + "\\NETMAIL\x8E\\", dos + "\\MAIL\\"},
        {"no trailing backslash", dos + "\\NETMAIL\x8E", dos + "\\MAIL"},
        {"mixed separators", dos + "/NETMAIL\x8E/", dos + "\\MAIL/"},
    };
    int next = 2;
    for (const pathcase& c : cases) {
        SCOPED_TRACE(c.what);
        writeconfig(t.path(), c.netpath, c.mailpath);
        onemessage().write(t / "mail");
        ran r = runprog(qpstexe(), {"3:4600/17"}, t.path());
        EXPECT_EQ(r.status, 0) << r.out;
        const fs::path written = net / (std::to_string(next) + ".msg");
        EXPECT_TRUE(fs::exists(written)) << written.string() << "\n" << r.out;
        ++next;
        EXPECT_EQ(readfile(t / "mail/msghdr.bbs"), markedexported(onemessage().hdrfile(), {0}));
    }
}

// Another program holds a file open and lets nobody in.
TEST(WindowsRun, FilesHeldOpenByAnotherProgram) {
    // A netmail file the tosser is reading: it still counts, and the next
    // one is placed beside it.
    {
        dosboard b;
        writefile(b.net + "/4.msg", "being packed");
        heldopen tosser(b.net + "/4.msg");
        ASSERT_TRUE(tosser.held());
        ran r = b.qpst();
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(listing(b.net), (std::vector<std::string>{"4.msg", "5.msg"}));
        EXPECT_TRUE(b.marked());
    }
    // The header file, held by the board: the run says so and writes nothing.
    {
        dosboard b;
        const std::string hdrpath = b.mail + "\\msghdr.bbs";
        heldopen theboard(hdrpath);
        ASSERT_TRUE(theboard.held());
        ran r = b.qpst();
        EXPECT_EQ(r.status, 1);
        const std::string tail = "\nCould not open " + hdrpath + ": The file is in use by another program\n";
        ASSERT_GE(r.out.size(), tail.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
        EXPECT_TRUE(listing(b.net).empty());
    }
}

// Standard output is text as Windows programs write it: every line ends in
// CR LF, and no LF stands alone.
TEST(WindowsRun, StandardOutputEndsLinesWithCrLf) {
    tempdir t;
    for (const std::string& exe : {qpstexe(), qpstcfgexe()}) {
        SCOPED_TRACE(exe);
        ran r = runprog(exe, {}, t.path(), "a\\\nb\\\n");
        ASSERT_NE(r.rawout.find("\r\n"), std::string::npos) << r.rawout;
        for (std::size_t at = r.rawout.find('\n'); at != std::string::npos; at = r.rawout.find('\n', at + 1))
            EXPECT_TRUE(at > 0 && r.rawout[at - 1] == '\r') << "a bare LF at " << at;
    }
}

// "/?" is the help, as for the system's own commands, in every program;
// nothing is run and no file is made.
TEST(WindowsRun, SlashQuestionMarkIsTheHelp) {
    const std::pair<std::string, std::string> programs[] = {{qpstexe(), "Usage: qpst "},
                                                            {qpstinexe(), "Usage: qpstin "},
                                                            {qpstcfgexe(), "Usage: qpstcfg [--areas FILE]\n"}};
    for (const auto& [exe, usage] : programs) {
        SCOPED_TRACE(exe);
        tempdir t;
        ran r = runprog(exe, {"/?"}, t.path(), "a\\\nb\\\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.starts_with(usage)) << r.out;
        EXPECT_NE(r.out.find("-h, --help"), std::string::npos) << r.out;
        EXPECT_TRUE(listing(t.path()).empty());
    }
}

}  // namespace
}  // namespace qp::test
