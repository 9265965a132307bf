// The netmail directory is shared with other users: links, FIFOs and other
// odd entries there, and names swapped between the listing and the reading,
// steer no run, stop none and change no file outside it.  A directory that
// cannot be listed is a failure, never "nothing new".
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "exporter/qpst.h"
#include "importer/qpstin.h"
#include "fixture/hudson.h"
#include "fixture/storedmsg.h"
#include "tests/support/board.h"
#include "tests/support/fakes.h"
#include "tests/support/inprocess.h"
#include "tests/support/swapdisk.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

const std::string us = "3:4600/17";

// A board, and a file outside its netmail directory that another user
// would like the run to change.
struct sharedboard : board, inprocess {
    std::string secret = dir / "secret";
    // Runs a program in-process in the board's directory.
    int run(programbody program, os::Disk& disk) { return inprocess::run(program, dir.path(), {us}, disk); }
    int run(programbody program) { return run(program, os::hostsystem().disk); }
};

// A tosser's 1.msg whose highwater mark is `mark`.
[[maybe_unused]] std::string markfile(std::uint16_t mark) {
    std::string f(190, '\0');
    f[184] = static_cast<char>(mark & 0xFF);  // replyTo
    f[185] = static_cast<char>(mark >> 8);
    return f;
}

// A base with one netmail message to export.
void oneexport(const sharedboard& bd) {
    base b;
    b.add(hdr().to("Mail Desk @2:250/1").from("Bob").subject("s"), "text");
    b.writeboard(bd.mail);
}

[[maybe_unused]] std::vector<std::string> netnames(const sharedboard& bd) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(bd.net)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Listing failures: the platform says so, and both programs report the
// directory with its reason and end with status 1.
TEST(SharedDirectory, ListingFailureIsReported) {
    tempdir t;
    std::vector<std::string> found{"left over"};
    os::failure why;
    EXPECT_FALSE(os::hostsystem().disk.search(t / "none", "*.msg", found, why));
    EXPECT_NE(why.text, "");
    EXPECT_TRUE(found.empty());
    writefile(t / "file", "x");
    why = {};
    EXPECT_FALSE(os::hostsystem().disk.search(t / "file", "*.msg", found, why));
    EXPECT_NE(why.text, "");
    ASSERT_TRUE(os::hostsystem().disk.search(t.path(), "*.msg", found, why)) << why.text;
    EXPECT_TRUE(found.empty());

    // A directory that exists but cannot be read, through a disk that
    // refuses the listing as the system does for mode 000 (root reads those).
    struct refusingdisk final : relaydisk {
        using relaydisk::relaydisk;
        bool search(const std::string&, std::string_view, std::vector<std::string>&, os::failure& why) override {
            why = os::failureof(os::fault::refused);
            return false;
        }
    };
    struct listcase {
        const char* what;
        std::function<void(sharedboard&)> spoil;
        bool refused;  // listed through the refusing disk
        std::string why;
    };
    const std::string missing = "No such file or directory";  // in the Windows build's words as well
    const listcase cases[] = {
        {"missing", [](sharedboard& bd) { fs::remove(bd.net); }, false, missing},
        {"a file",
         [](sharedboard& bd) {
             fs::remove(bd.net);
             writefile(bd.net, "not a directory");
         },
         false, ""},
        {"unreadable", [](sharedboard&) {}, true, "Permission denied"},
    };
    for (const listcase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool importing : {true, false}) {
            SCOPED_TRACE(importing ? "qpstin" : "qpst");
            sharedboard bd;
            oneexport(bd);
            c.spoil(bd);
            refusingdisk refusing(os::hostsystem().disk);
            os::Disk& disk = c.refused ? static_cast<os::Disk&>(refusing) : os::hostsystem().disk;
            EXPECT_EQ(bd.run(importing ? qpstin : qpst, disk), 1);
            const std::string front = importing ? "\nCannot read the netmail directory " + bd.net + "/: "
                                                : "\nCannot write into the netmail directory " + bd.net + "/: ";
            const auto at = bd.con.shown.find(front);
            ASSERT_NE(at, std::string::npos) << bd.con.shown;
            if (!c.why.empty()) {
                EXPECT_EQ(bd.con.shown.substr(at + front.size(), c.why.size()), c.why);
            }
            EXPECT_EQ(bd.con.shown.find("No new netmail"), std::string::npos) << bd.con.shown;
            if (fs::is_directory(bd.net)) {
                EXPECT_TRUE(fs::is_empty(bd.net));
            }
        }
    }
}

// A netmail file that the run may read but not change (another user's,
// read-only to us) would come in again at every run, as it cannot be
// marked: it is reported and left, and the base takes nothing.
TEST(SharedDirectory, FileThatCannotBeMarkedIsLeft) {
    struct readonlydisk final : relaydisk {
        using relaydisk::relaydisk;
        // As the system refuses: a file that is there (a missing one is
        // missing all the same).
        std::unique_ptr<os::Stream> openshared(const std::string& p, bool writable, os::failure& why) override {
            if (!writable || !fs::exists(p)) return real_.openshared(p, writable, why);
            why = os::failureof(os::fault::refused);
            return nullptr;
        }
    };
    sharedboard bd;
    base().writeboard(bd.mail);
    storedfile reply;
    writefile(bd.netpath("2.msg"), reply.bytes());
    readonlydisk disk(os::hostsystem().disk);
    EXPECT_EQ(bd.run(qpstin, disk), 1);
    EXPECT_NE(bd.con.shown.find("\nCould not open " + bd.netpath("2.msg") +
                                " to read it and mark it Received: Permission denied\n"),
              std::string::npos)
        << bd.con.shown;
    EXPECT_TRUE(readboard(bd.mail).hdrs.empty());
    EXPECT_EQ(readfile(bd.netpath("2.msg")), reply.bytes());
}

#ifdef _WIN32
// Windows has its own calls for the same refusals; a directory in place of
// the tosser's mark, the lock or the counter is what a test can make there.
TEST(SharedDirectory, DirectoryInPlaceOfAFile) {
    {
        sharedboard bd;
        oneexport(bd);
        fs::create_directory(bd.netpath("1.msg"));
        EXPECT_EQ(bd.run(qpst), 0) << bd.con.shown;
        EXPECT_NE(bd.con.shown.find("\nSkipped the tosser's mark " + bd.netpath("1.msg") +
                                    ": it is a directory, not a regular file\n"),
                  std::string::npos)
            << bd.con.shown;
        EXPECT_EQ(netnames(bd), (std::vector<std::string>{"1.msg", "2.msg"}));
    }
    for (const bool importing : {true, false}) {
        SCOPED_TRACE(importing ? "qpstin" : "qpst");
        sharedboard bd;
        oneexport(bd);
        const std::string lock = bd.mail + "/qpst.lck";  // as qpst.cfg names the directory
        fs::create_directory(lock);
        EXPECT_EQ(bd.run(importing ? qpstin : qpst), 1);
        EXPECT_NE(bd.con.shown.find("\nCannot lock " + lock + ": it is a directory, not a regular file\n"),
                  std::string::npos)
            << bd.con.shown;
        EXPECT_TRUE(fs::is_directory(lock));
    }
    {
        sharedboard bd;
        oneexport(bd);
        fs::create_directory(bd.dir / "qpst.ser");
        // The counter cannot be written over a directory: the run fails.
        EXPECT_EQ(bd.run(qpst), 1) << bd.con.shown;
        EXPECT_NE(bd.con.shown.find("qpst.ser: it is a directory, not a regular file"), std::string::npos)
            << bd.con.shown;
    }
}
#endif

// Names swapped between the listing and the reading, and between the
// reading and the mark, by a disk that plays the other user at exactly
// that moment: the file outside the directory is never read nor changed,
// and the mark goes into the file that was read.
#ifndef _WIN32
TEST(SharedDirectory, NameSwappedMeanwhile) {
    for (const bool beforeread : {true, false}) {
        SCOPED_TRACE(beforeread ? "between listing and reading" : "between reading and marking");
        sharedboard bd;
        base().writeboard(bd.mail);
        storedfile reply;
        writefile(bd.netpath("2.msg"), reply.bytes());
        storedfile other;  // what the other user wants taken in, or changed
        other.subject = "not for the board";
        writefile(bd.secret, other.bytes());
        swappingdisk disk(os::hostsystem().disk, bd.netpath("2.msg"), bd.secret, beforeread);
        EXPECT_EQ(bd.run(qpstin, disk), 0) << bd.con.shown;
        ASSERT_TRUE(disk.swapped);
        EXPECT_EQ(disk.opensbyname, 0);
        EXPECT_EQ(readfile(bd.secret), other.bytes());
        const boardfiles f = readboard(bd.mail);
        EXPECT_EQ(inconsistency(f), "");
        if (beforeread) {
            EXPECT_TRUE(f.hdrs.empty());
            EXPECT_NE(bd.con.shown.find("\nSkipped " + bd.netpath("2.msg") +
                                        ": it is a symbolic link, which is not followed\n"),
                      std::string::npos)
                << bd.con.shown;
            EXPECT_EQ(readfile(bd.netpath("2.msg.moved")), reply.bytes());
        } else {
            ASSERT_EQ(f.hdrs.size(), 1u);
            EXPECT_EQ(f.text(f.hdrs[0]), reply.text());
            EXPECT_EQ(attrof(readfile(bd.netpath("2.msg.moved"))), reply.attr | 0x0004);
        }
    }
}

// Odd entries of a shared directory, each as a netmail file, as the
// tosser's 1.msg, as the base's lock and as the MSGID counter, for both
// programs: none of them is followed, read, waited on or changed, and each
// that a run would open is named with what it is.
struct oddentry {
    const char* what;
    std::function<void(const std::string& path, const std::string& secret)> make;
    std::string why;  // what the run says it is
};

void makesocket(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof at.sun_path);
    path.copy(at.sun_path, path.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ::close(fd);
}

const std::vector<oddentry>& oddentries() {
    static const std::vector<oddentry> entries = {
        {"a link to a file", [](const std::string& p, const std::string& s) { fs::create_symlink(s, p); },
         "it is a symbolic link, which is not followed"},
        {"a dangling link", [](const std::string& p, const std::string&) { fs::create_symlink(p + ".gone", p); },
         "it is a symbolic link, which is not followed"},
        {"a FIFO", [](const std::string& p, const std::string&) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); },
         "it is a FIFO, not a regular file"},
        {"a directory", [](const std::string& p, const std::string&) { fs::create_directory(p); },
         "it is a directory, not a regular file"},
        {"a socket", [](const std::string& p, const std::string&) { makesocket(p); },
         "it is a socket, not a regular file"},
    };
    return entries;
}

TEST(SharedDirectory, OddEntriesAsNetmailFiles) {
    for (const oddentry& e : oddentries()) {
        SCOPED_TRACE(e.what);
        {  // qpstin passes over it with a line, and takes the rest
            sharedboard bd;
            base().writeboard(bd.mail);
            storedfile other;
            writefile(bd.secret, other.bytes());
            e.make(bd.netpath("2.msg"), bd.secret);
            storedfile reply;
            writefile(bd.netpath("3.msg"), reply.bytes());
            EXPECT_EQ(bd.run(qpstin), 0) << bd.con.shown;
            EXPECT_EQ(readfile(bd.secret), other.bytes());
            EXPECT_EQ(readboard(bd.mail).hdrs.size(), 1u);
            EXPECT_EQ(attrof(readfile(bd.netpath("3.msg"))), reply.attr | 0x0004);
            // A directory is no netmail file to the listing at all.
            const std::string line = "\nSkipped " + bd.netpath("2.msg") + ": " + e.why + "\n";
            if (e.why.find("directory") == std::string::npos) {
                EXPECT_NE(bd.con.shown.find(line), std::string::npos) << bd.con.shown;
            }
            // Said once: the next run, with a file to take beside it, and an
            // idle one pass it over quietly, as they pass over a bad file.
            writefile(bd.netpath("4.msg"), reply.bytes());
            for (int again = 0; again < 2; ++again) {
                const std::size_t before = bd.con.shown.size();
                EXPECT_EQ(bd.run(qpstin), 0) << bd.con.shown;
                EXPECT_EQ(bd.con.shown.find(line, before), std::string::npos) << bd.con.shown.substr(before);
            }
            EXPECT_EQ(readboard(bd.mail).hdrs.size(), 2u);
        }
        {  // qpst numbers around it and writes nothing into it
            sharedboard bd;
            oneexport(bd);
            writefile(bd.secret, "secret");
            e.make(bd.netpath("5.msg"), bd.secret);
            EXPECT_EQ(bd.run(qpst), 0) << bd.con.shown;
            EXPECT_EQ(readfile(bd.secret), "secret");
            // A directory does not count for the numbering; the rest do.
            const bool dir = e.why.find("directory") != std::string::npos;
            EXPECT_EQ(netnames(bd), (std::vector<std::string>{dir ? "2.msg" : "5.msg", dir ? "5.msg" : "6.msg"}));
        }
    }
}

TEST(SharedDirectory, OddEntriesAsTheTossersMark) {
    for (const oddentry& e : oddentries()) {
        SCOPED_TRACE(e.what);
        sharedboard bd;
        oneexport(bd);
        writefile(bd.secret, markfile(500));  // would number the file 501.msg
        e.make(bd.netpath("1.msg"), bd.secret);
        EXPECT_EQ(bd.run(qpst), 0) << bd.con.shown;
        EXPECT_EQ(netnames(bd), (std::vector<std::string>{"1.msg", "2.msg"}));
        EXPECT_NE(bd.con.shown.find("\nSkipped the tosser's mark " + bd.netpath("1.msg") + ": " + e.why + "\n"),
                  std::string::npos)
            << bd.con.shown;
        // qpstin never reads the mark.
        EXPECT_EQ(bd.run(qpstin), 0) << bd.con.shown;
        EXPECT_EQ(readfile(bd.secret), markfile(500));
    }
}

TEST(SharedDirectory, OddEntriesAsTheLock) {
    for (const oddentry& e : oddentries()) {
        SCOPED_TRACE(e.what);
        for (const bool importing : {true, false}) {
            SCOPED_TRACE(importing ? "qpstin" : "qpst");
            sharedboard bd;
            oneexport(bd);
            writefile(bd.secret, "secret");
            const std::string lock = bd.mail + "/qpst.lck";
            e.make(lock, bd.secret);
            EXPECT_EQ(bd.run(importing ? qpstin : qpst), 1);
            EXPECT_NE(bd.con.shown.find("\nCannot lock " + lock + ": " + e.why + "\n"), std::string::npos)
                << bd.con.shown;
            EXPECT_EQ(readfile(bd.secret), "secret");
            EXPECT_TRUE(fs::is_symlink(lock) || fs::exists(lock)) << "the entry was removed";
            EXPECT_TRUE(netnames(bd).empty());
        }
    }
}

TEST(SharedDirectory, OddEntriesAsTheCounter) {
    for (const oddentry& e : oddentries()) {
        SCOPED_TRACE(e.what);
        sharedboard bd;
        oneexport(bd);
        writefile(bd.secret, "99999999999\n");
        e.make(bd.dir / "qpst.ser", bd.secret);
        // A directory cannot be replaced by the counter: the run fails, as
        // every run where the counter cannot be written does.
        const bool dir = e.why.find("directory") != std::string::npos;
        EXPECT_EQ(bd.run(qpst), dir ? 1 : 0) << bd.con.shown;
        EXPECT_EQ(readfile(bd.secret), "99999999999\n");
        EXPECT_EQ(netnames(bd), (std::vector<std::string>{"2.msg"}));
        EXPECT_NE(bd.con.shown.find("qpst.ser: " + e.why), std::string::npos) << bd.con.shown;
    }
}
#endif

}  // namespace
}  // namespace qp::test
