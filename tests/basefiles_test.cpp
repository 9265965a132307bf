// The message base's files as the built qpst meets them: missing, not
// writable, with a partial record at the end, named in any letter case.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/os.h"
#include "fixture/hudson.h"
#include "tests/support/board.h"
#include "tests/support/exportrun.h"
#include "tests/support/runprog.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

// Each pass deletes one of the two files and keeps the other. The run has to stop with status 1
// and name the missing file.
TEST(BaseFiles, MessageBaseFileMissing) {
    for (const char* gone : {"msghdr.bbs", "msgtxt.bbs"}) {
        SCOPED_TRACE(gone);
        board b;
        b.put(onemessage());
        const std::string other = std::string(gone) == "msghdr.bbs" ? "msgtxt.bbs" : "msghdr.bbs";
        const std::string kept = readfile(b.mail + "/" + other);
        fs::remove(b.mail + "/" + gone);
        ran r = b.qpst();
        EXPECT_EQ(r.out, screen() + origin3 + failurebells + "\nCould not open " + b.mail + "/" + gone +
                             ": No such file or directory\nThe mail path in qpst.cfg names " + b.mail +
                             "/, which holds no " + gone + ": run qpstcfg in " + b.dir.path() +
                             " if the board's base is elsewhere\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(readfile(b.mail + "/" + other), kept);
        // The listing holds the surviving file alone, so the run neither created an empty file in
        // place of the missing one nor left a file of its own beside it.
        EXPECT_EQ(listing(b.mail), std::vector<std::string>{other});
        EXPECT_TRUE(b.netnames().empty());
    }
}

TEST(BaseFiles, HeaderFileNotWritable) {
    board b;
    b.put(onemessage());
    const std::string hdrpath = b.mail + "/msghdr.bbs";
    const std::string before = b.hdrfile();
    // Every write bit goes but the read bits stay, so the refusal can come only from opening the
    // header file for writing.
    fs::permissions(hdrpath, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    // Permission bits do not stop root, so as root the program runs as
    // nobody, who may read everything but write no header file.
    std::string exe = qpstexe();
    std::vector<std::string> args{"3:4600/17"};
#ifndef _WIN32
    if (::geteuid() == 0) {
        const std::string setpriv = "/usr/bin/setpriv";
        if (!exists(setpriv)) GTEST_SKIP() << "running as root and " << setpriv << " is missing: cannot run as nobody";
        // Mode 0755 lets nobody enter and list these directories while writing in them stays with
        // root, so the run gets as far as the header file.
        for (const std::string& d : {b.dir.path(), b.mail, b.net}) ASSERT_EQ(::chmod(d.c_str(), 0755), 0);
        exe = setpriv;
        // The program and its own argument now follow the options of setpriv. Clearing the groups
        // matters because root's supplementary groups would otherwise stay with the process and
        // could still grant access.
        args = {"--reuid=65534", "--regid=65534", "--clear-groups", qpstexe(), "3:4600/17"};
    }
#else
    // Opening with both in and out neither truncates nor creates the file, so this probe leaves
    // the bytes that are later compared with before as they were.
    if (std::ofstream(hdrpath, std::ios::binary | std::ios::in | std::ios::out))
        GTEST_SKIP() << "the read-only attribute does not stop this user (wine run by root)";
#endif
    ran r = runprog(exe, args, b.dir.path());
    // A message starting with setpriv means the switch of user failed and qpst never ran, so there
    // is no result to judge.
    if (r.err.starts_with("setpriv")) GTEST_SKIP() << "cannot run as nobody: " << r.err;
    // As root the run is nobody's, and root owns the file; elsewhere the
    // user owns it and has taken the right away.
    const std::string rights =
#ifdef _WIN32
        "Check the permissions of " + hdrpath;
#else
        ::geteuid() == 0
            ? "This runs as nobody and " + hdrpath + " belongs to root, and more of " + b.mail +
                  " is not writable for it: chown -R nobody " + b.mail + "\n"
            : "This runs as " + os::username() + ", who owns " + hdrpath + ": chmod u+rw " + hdrpath + "\n";
#endif
    const std::string front =
        screen() + origin3 + failurebells + "\nCould not open " + hdrpath + ": Permission denied\n";
    // Only the start is compared: the Windows text stops in mid-line, and on every platform more
    // may follow.
    EXPECT_TRUE(r.out.starts_with(front + rights)) << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(b.hdrfile(), before);
    EXPECT_TRUE(b.netnames().empty());
}

TEST(BaseFiles, PartialRecordAtTheEndIsIgnored) {
    board b;
    base m;
    m.add(hdr().to("A @1:2/3").from("Al"), "a");
    // The message on board 2 is not exported here. It sits between the two that are, so a mark put
    // on the wrong record would show.
    m.add(hdr().to("B @1:2/3").from("Bo").board(2), "b");
    m.add(hdr().to("C @1:2/3").from("Cy"), "c");
    // The front of a record that would be picked, were it whole.
    const std::string piece = bytes(hdr().to("D @1:2/3").from("Di").rec).substr(0, 100);
    b.put(m, piece);
    const std::string before = b.hdrfile();
    // Three whole records of 187 bytes and the piece make 661 bytes. This makes sure the partial
    // record really is in the file before the run.
    ASSERT_EQ(before.size(), 3u * 187 + 100);

    ran r = b.qpst();
    EXPECT_EQ(r.out, screen() + origin3 + foundline("A @1:2/3", "Al") + writtenline(2) + foundline("C @1:2/3", "Cy") +
                         writtenline(3) + "\nExported 2 messages: 2.msg to 3.msg\n");
    EXPECT_EQ(r.status, 0);
    // Records count from 0, so the first and third are marked. The expected bytes derive from
    // before, piece included, so the tail must be neither cut off nor completed.
    EXPECT_EQ(b.hdrfile(), markedexported(before, {0, 2}));
    EXPECT_EQ(b.netnames().size(), 2u);
}

TEST(BaseFiles, FileNamesIgnoreLetterCase) {
    // As copied from a DOS machine.
    {
        board b;
        fs::remove(b.dir / "qpst.cfg");
        writeconfig(b.dir.path(), b.net + "/", b.mail + "/");
        fs::rename(b.dir / "qpst.cfg", b.dir / "QPST.CFG");
        base m = onemessage();
        writefile(b.mail + "/MSGHDR.BBS", m.hdrfile());
        writefile(b.mail + "/MSGTXT.BBS", m.txtfile());
        ran r = b.qpst();
        EXPECT_EQ(r.out, screen() + origin3 + exportedone("Sysop @1:2/3", "Me"));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(readfile(b.mail + "/MSGHDR.BBS"), markedexported(m.hdrfile(), {0}));
        // The names keep their capitals, and no lower-case twin appears beside them: the run
        // updated the files it found.
        EXPECT_EQ(mailnames(b.mail), (std::vector<std::string>{"MSGHDR.BBS", "MSGTXT.BBS"}));
        EXPECT_EQ(b.netnames().size(), 1u);
    }
#ifndef _WIN32  // where two such names cannot both exist
    // The exact name comes first.
    {
        board b;
        // This decoy is filler without a usable setting, so a run that preferred it to qpst.cfg
        // would not find the base.
        writefile(b.dir / "QPST.CFG", std::string(160, 'x'));
        base exact, upper;
        exact.add(hdr().to("Exact @1:2/3").from("Me"), "e");
        upper.add(hdr().to("Upper @1:2/3").from("Me"), "u");
        exact.write(b.mail);
        // Only the header file gets an upper-case twin. The addressee differs between the two, so
        // the output tells which one was read.
        writefile(b.mail + "/MSGHDR.BBS", upper.hdrfile());
        ran r = b.qpst();
        EXPECT_EQ(r.out, screen() + origin3 + exportedone("Exact @1:2/3", "Me"));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(b.hdrfile(), markedexported(exact.hdrfile(), {0}));
        // The twin must stay unmarked, which shows that writing, like reading, went to the exact
        // name.
        EXPECT_EQ(readfile(b.mail + "/MSGHDR.BBS"), upper.hdrfile());
    }
#endif
}

}  // namespace
}  // namespace qp::test
