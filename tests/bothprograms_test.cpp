// What the exporter and the importer both promise a sysop, tried on each of
// them as built: the reason a command line is wrong, silence under -q when
// there is nothing to do, and failure texts that say what to do.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#endif

#include "frame/remedy.h"
#include "ownfiles/usedaddresses.h"
#include "exporter/qpst.h"
#include "importer/badfiles.h"
#include "importer/qpstin.h"
#include "platform/os.h"
#include "fixture/hudson.h"
#include "fixture/storedmsg.h"
#include "tests/support/board.h"
#include "tests/support/fakes.h"
#include "tests/support/inprocess.h"
#include "tests/support/runprog.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

struct program {
    const char* name;
    std::string exe;
};
const program programs[] = {{"qpst", qpstexe()}, {"qpstin", qpstinexe()}};

// A run of p on the board b.
ran run(const program& p, const board& b, const std::vector<std::string>& args) {
    return runprog(p.exe, args, b.dir.path());
}

TEST(BothPrograms, UsageSaysWhatIsWrong) {
    const std::string usage = std::string(8, '\a') + "\nYou must specify a valid network ID  EX: 3:4600/17\n";
    const struct {
        std::vector<std::string> args;
        std::string reason;
    } cases[] = {
        {{}, "No address was given\n"},
        {{"3:4600/17", "2:250/1"}, "More than one address was given: 3:4600/17 2:250/1\n"},
        {{"3:4600/70000"}, "The address \"3:4600/70000\" is out of range: its node 70000 passes 65535\n"},
        {{"3:4600"}, "The address \"3:4600\" is not of the form ZONE:NET/NODE or ZONE:NET/NODE.POINT\n"},
    };
    for (const program& p : programs)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(p.name) + " " + c.reason);
            board b{base()};
            ran r = run(p, b, c.args);
            EXPECT_EQ(r.status, 2);
            EXPECT_TRUE(r.out.ends_with(usage + c.reason)) << r.out;
        }
}

// For cron: a quiet run with nothing to do says nothing at all, not even a
// line end; one that did work, or failed, still says so.
TEST(BothPrograms, QuietRunWithNothingToDoIsSilent) {
    for (const program& p : programs) {
        SCOPED_TRACE(p.name);
        board b{base()};
        for (const char* quiet : {"-q", "--quiet"}) {
            ran r = run(p, b, {quiet, "3:4600/17"});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "");
        }
        // Without -q the same run says there was nothing.
        ran loud = run(p, b, {"3:4600/17"});
        EXPECT_TRUE(loud.out.ends_with("\nNo new netmail\n")) << loud.out;

        // A failure is never silent.
        fs::remove(b.dir / "qpst.cfg");
        ran failed = run(p, b, {"-q", "3:4600/17"});
        EXPECT_EQ(failed.status, 1);
        EXPECT_NE(failed.out.find("There is no qpst.cfg"), std::string::npos) << failed.out;
    }
}

// Work done under -q is reported.
TEST(BothPrograms, QuietRunThatDidWorkSaysSo) {
    board b{base()};
    base m;
    m.add(hdr().to("Ann @2:250/1").from("Bob"), "one");
    m.writeboard(b.mail);
    ran r = run(programs[0], b, {"-q", "3:4600/17"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\nFound a message to Ann @2:250/1 from Bob\nWritten as 2.msg\n\nExported 1 message: 2.msg\n");

    writefile(b.net + "/5.msg", storedfile().bytes());
    r = run(programs[1], b, {"-q", "3:4600/17"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\nImported a message to Sysop One from Bob Uplink\n\nImported 1 message into board 1\n");
}

// What a run says of an address the board's runs have not used before.
std::string newaddress(const std::string& address, const std::string& before, bool dryrun = false) {
    return "\nThe address " + address + " is new to this board: its runs have used " + before + " before\nIf " +
           address + " is a typo, mend the command line that gives it" +
           (dryrun ? "" : "; the next run with it says nothing of it") + "\n";
}

// A typo in the address that cron repeats is said, even under -q, by the
// first run that uses it, and the run goes on; the next run with it is
// quiet, and so is a board's first run.  The record is the board's, for
// both programs; a dry run says it and records nothing.
TEST(BothPrograms, NewAddressIsSaidOnce) {
    for (const program& p : programs) {
        const program& other = &p == &programs[0] ? programs[1] : programs[0];
        SCOPED_TRACE(std::string(p.name) + ", then " + other.name);
        board b{base()};
        fs::remove(b.dir / addressesname);  // a new board
        const struct {
            const program& by;
            std::vector<std::string> args;
            std::string said;
            std::vector<std::string> recorded;  // after the run
        } runs[] = {
            {p, {"-q", "3:4600/17"}, "", {"3:4600/17"}},
            {p, {"-q", "3:4600/71"}, newaddress("3:4600/71", "3:4600/17"), {"3:4600/17", "3:4600/71"}},
            {p, {"-q", "3:4600/71"}, "", {"3:4600/17", "3:4600/71"}},
            {other, {"-q", "3:4600/071"}, "", {"3:4600/17", "3:4600/71"}},
            // An AKA is an address of the runs as the main one is.
            {p,
             {"-q", "--aka", "21:1/100", "3:4600/17"},
             newaddress("21:1/100", "3:4600/17 and 3:4600/71"),
             {"3:4600/17", "3:4600/71", "21:1/100"}},
            {other, {"-q", "--aka=21:1/0100", "3:4600/71"}, "", {"3:4600/17", "3:4600/71", "21:1/100"}},
            {p, {"-q", "21:1/100"}, "", {"3:4600/17", "3:4600/71", "21:1/100"}},
            {p,
             {"-q", "-n", "2:250/1.1"},
             newaddress("2:250/1.1", "3:4600/17, 3:4600/71 and 21:1/100", true),
             {"3:4600/17", "3:4600/71", "21:1/100"}},
            {other,
             {"-q", "--aka", "92:1/1", "2:250/1.1"},
             newaddress("2:250/1.1", "3:4600/17, 3:4600/71 and 21:1/100") +
                 newaddress("92:1/1", "3:4600/17, 3:4600/71 and 21:1/100"),
             {"3:4600/17", "3:4600/71", "21:1/100", "2:250/1.1", "92:1/1"}},
            {p, {"-q", "2:250/1.1"}, "", {"3:4600/17", "3:4600/71", "21:1/100", "2:250/1.1", "92:1/1"}},
        };
        for (const auto& r : runs) {
            SCOPED_TRACE(std::string(r.by.name) + " " + r.args.back());
            ran done = run(r.by, b, r.args);
            EXPECT_EQ(done.status, 0);
            EXPECT_EQ(done.out, r.said);
            EXPECT_EQ(readaddresses(readfile(b.dir / addressesname)), r.recorded);
        }
        // Without -q the line stands after the address line.
        ran loud = run(p, b, {"1:2/3"});
        EXPECT_NE(loud.out.find(" for message base 1\n" +
                                newaddress("1:2/3", "3:4600/17, 3:4600/71, 21:1/100, 2:250/1.1 and 92:1/1")),
                  std::string::npos)
            << loud.out;
    }
}

// The record holds any number of addresses: a run with 3000 new ones (an
// AKA each) says each once, and the next run with them says nothing and
// leaves the record as it is.
TEST(BothPrograms, ThreeThousandAddressesAreEachSaidOnce) {
    for (const programbody body : {qpst, qpstin}) {
        SCOPED_TRACE(body == qpst ? "qpst" : "qpstin");
        board b{base()};
        std::vector<std::string> args{"-q"};
        for (int i = 0; i < 3000; ++i) {
            args.push_back("--aka");
            args.push_back("5:" + std::to_string(100 + i / 100) + "/" + std::to_string(i % 100 + 1));
        }
        args.push_back("3:4600/17");
        inprocess first;
        EXPECT_EQ(first.run(body, b.dir.path(), args), exitok);
        std::size_t said = 0;
        for (std::size_t at = first.con.shown.find(" is new to this board: its runs have used 3:4600/17 before\n");
             at != std::string::npos; at = first.con.shown.find(" is new to this board", at + 1))
            ++said;
        EXPECT_EQ(said, 3000u);
        EXPECT_NE(first.con.shown.find(newaddress("5:129/100", "3:4600/17")), std::string::npos);
        const std::string record = readfile(b.dir / addressesname);
        EXPECT_EQ(readaddresses(record).size(), 3001u);
        EXPECT_GT(record.size(), 16u * 1024) << "more than one read of old took";
        inprocess again;
        EXPECT_EQ(again.run(body, b.dir.path(), args), exitok);
        EXPECT_EQ(again.con.shown, "");
        EXPECT_EQ(readfile(b.dir / addressesname), record);
    }
}

// A record that cannot be written is said, with what to do, and the run
// goes on; the next run says the address again.
TEST(BothPrograms, AddressThatCannotBeRecorded) {
    for (const programbody body : {qpst, qpstin}) {
        board b{base()};
        failingdisk disk(os::hostsystem().disk);
        disk.failing = failcall::create;
        disk.reason = os::failureof(os::fault::refused);
        disk.only = ".qpst.adr.";  // its temporary file, beside it in the board's directory
        const std::string before = readfile(b.dir / addressesname);
        for (int again = 0; again < 2; ++again) {
            inprocess p;
            EXPECT_EQ(p.run(body, b.dir.path(), {"-q", "3:4600/71"}, disk), 0);
            EXPECT_EQ(p.con.shown, newaddress("3:4600/71", "3:4600/17") +
                                       "\nCould not record the address 3:4600/71 in " +
                                       os::joinpath(b.dir.path(), addressesname) + ": Permission denied\n" +
                                       rightsremedy(b.dir.path(), true));
            EXPECT_EQ(readfile(b.dir / addressesname), before);
        }
    }
}

// A file of the runs' own that is there but may not be read is said as
// such, never taken for a missing one: a journal ends the run (what an
// interrupted run left in it cannot be known), the rest is said and the
// run goes on without it.
TEST(BothPrograms, OwnFileThatMayNotBeReadIsSaid) {
    // As the system refuses a file this user may not read.
    struct refusingdisk final : relaydisk {
        using relaydisk::relaydisk;
        std::string refused;  // the name refused, in whatever directory
        std::unique_ptr<os::Stream> openshared(const std::string& p, bool writable, os::failure& why) override {
            if (os::lastname(p) != refused) return real_.openshared(p, writable, why);
            why = os::failureof(os::fault::refused);
            return nullptr;
        }
    };
    struct refusedcase {
        programbody body;
        const char* name;
        std::function<std::string(const board&)> place;  // where the file lies
        std::function<std::string(const board&, const std::string& path)> said;
        int status;
        bool echo = false;  // with an echo area, a post to go out and a message to come in
    };
    const auto inmail = [](const board& b) { return b.mail + "/"; };
    const auto inboard = [](const board& b) { return b.dir.path() + "/"; };
    const auto innet = [](const board& b) { return b.net + "/"; };
    const auto opened = [](const board&, const std::string& path) {
        return "\nCould not open " + path + ": Permission denied\n";
    };
    const auto addresses = [](const board& b, const std::string&) {
        return "\nCannot read the record of this board's addresses " + os::joinpath(b.dir.path(), addressesname) +
               ": Permission denied\n";
    };
    const refusedcase cases[] = {
        {qpst, "qpst.jnl", inmail, opened, 1},
        {qpstin, "qpstin.jnl", inmail, opened, 1},
        {qpst, "qpst.adr", inboard, addresses, 0},
        {qpstin, "qpst.adr", inboard, addresses, 0},
        {qpst, "qpst.ser", inboard,
         [](const board&, const std::string&) { return "Cannot use the MSGID counter qpst.ser: Permission denied\n"; },
         0},
        {qpst, "1.msg", innet,
         [](const board&, const std::string& path) {
             return "\nSkipped the tosser's mark " + path + ": Permission denied\n";
         },
         0},
        {qpstin, "qpstin.bad", inboard,
         [](const board& b, const std::string&) {
             return "\nCould not read the record of bad files " + os::joinpath(b.dir.path(), badfilesname) +
                    ": Permission denied\n";
         },
         1},
        {qpstin, "qpst.ids", inboard,
         [](const board&, const std::string&) {
             return "\nCould not read qpst.ids: Permission denied\nReplies to the board's own posts are not linked\n";
         },
         1, true},
        {qpst, "qpst.ids", inboard,
         [](const board&, const std::string&) {
             return "\nCould not keep the MSGID of the message in board 2 in qpst.ids: Permission denied\n";
         },
         1, true},
    };
    for (const refusedcase& c : cases) {
        SCOPED_TRACE(std::string(c.body == qpst ? "qpst: " : "qpstin: ") + c.name);
        board b{base()};
        if (c.echo) {
            const std::string area = b.dir / "tide/";
            fs::create_directories(area);
            writefile(b.dir / "qpst.areas", "origin Tide Board\n2 " + area + "\n");
            base posts;
            posts.add(hdr().board(2).to("All").from("Sysop").attr(attrlocal | attrunsentechomail), "post\r");
            posts.writeboard(b.mail);
            storedfile m;  // a reply, which the run looks up among the board's own posts
            m.attr = 0x0008;
            m.controllines = "\x01REPLY: 3:4600/17 00000001\r";
            writefile(area + "2.msg", m.bytes());
        } else {
            b.put(2);
            b.putreplies(1);
        }
        refusingdisk disk(os::hostsystem().disk);
        disk.refused = c.name;
        const std::string path = c.place(b) + c.name;
        writefile(path, std::string(256, 'x'));  // there, whatever it holds
        inprocess p;
        EXPECT_EQ(p.run(c.body, b.dir.path(), {"3:4600/17"}, disk), c.status) << p.con.shown;
        EXPECT_NE(p.con.shown.find(c.said(b, path)), std::string::npos) << p.con.shown;
    }
}

// Each failure that the sysop can mend says how, in the line after the
// system's reason, in both programs alike.
TEST(BothPrograms, FailureSaysWhatToDo) {
    struct failcase {
        const char* what;
        std::function<void(const board&)> spoil;
        // The line after the reason, for the board.
        std::function<std::string(const board&)> remedy;
    };
    const failcase cases[] = {
        {"no mail directory", [](const board& b) { fs::remove_all(b.mail); },
         [](const board& b) {
             return "The mail path in qpst.cfg names " + b.mail + "/, which does not exist: run qpstcfg in " +
                    b.dir.path() + " to name the board's mail directory\n";
         }},
        {"no header file", [](const board& b) { fs::remove(b.mail + "/msghdr.bbs"); },
         [](const board& b) {
             return "The mail path in qpst.cfg names " + b.mail + "/, which holds no msghdr.bbs: run qpstcfg in " +
                    b.dir.path() + " if the board's base is elsewhere\n";
         }},
        {"a mail path that names a file",
         [](const board& b) {
             fs::remove_all(b.mail);
             writefile(b.mail, "a file");
         },
         [](const board& b) {
             return "The mail path in qpst.cfg names " + b.mail + "/, which is no directory: run qpstcfg in " +
                    b.dir.path() + "\n";
         }},
        {"no qpst.cfg", [](const board& b) { fs::remove(b.dir / "qpst.cfg"); },
         [](const board& b) {
             return "There is no qpst.cfg in " + b.dir.path() + ": run qpstcfg in " + b.dir.path() +
                    " (or cd to the board's directory) to make one\n";
         }},
    };
    for (const program& p : programs)
        for (const failcase& c : cases) {
            SCOPED_TRACE(std::string(p.name) + ": " + c.what);
            board b{base()};
            c.spoil(b);
            ran r = run(p, b, {"-q", "3:4600/17"});
            EXPECT_EQ(r.status, 1);
            const std::string remedy = c.remedy(b);
            ASSERT_TRUE(r.out.ends_with(remedy)) << r.out;
            // Right after the line with the system's reason.
            const std::string before = r.out.substr(0, r.out.size() - remedy.size());
            EXPECT_TRUE(before.ends_with("\n")) << r.out;
        }
}

// A log whose directory is not there: said with the way to make it, even
// under -q, and the run does its work all the same.
TEST(BothPrograms, LogThatCannotBeOpenedSaysWhatToDo) {
    for (const program& p : programs) {
        SCOPED_TRACE(p.name);
        board b{base()};
        const std::string dir = b.dir / "no/log";
        ran r = run(p, b, {"-q", "--log", dir + "/qpst.log", "3:4600/17"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "\nCannot open the log file " + dir +
                             "/qpst.log: No such file or directory\nMake its directory: " +
                             (os::pathsep() == '\\' ? "mkdir \"" + dir + "\"" : "mkdir -p " + dir) + "\n");
    }
}

// A qpst.cfg of relative paths, as qpstcfg takes them: the log still says
// which board and which files, in full.
TEST(BothPrograms, LogLinesCarryFullPathsAndTheBase) {
    board b{base()};
    writeconfig(b.dir.path(), "net" + std::string(1, os::pathsep()), "mail" + std::string(1, os::pathsep()));
    const std::string mail = os::joinpath(b.dir.path(), "mail") + os::pathsep();
    const std::string net = os::joinpath(b.dir.path(), "net") + os::pathsep();
    base m;
    m.add(hdr().to("Ann @2:250/1").from("Bob"), "one");
    m.writeboard(b.mail);
    const std::string log = b.dir / "qpst.log";
    ran r = run(programs[0], b, {"--log", log, "-q", "3:4600/17"});
    ASSERT_EQ(r.status, 0) << r.out;
    fs::remove(b.net + "/2.msg");
    writefile(b.net + "/5.msg", storedfile().bytes());
    r = run(programs[1], b, {"--log", log, "-q", "3:4600/17"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string text = readfile(log);
    const std::string baseline = "] message base " + mail + ", netmail directory " + net + "\n";
    std::size_t first = text.find(baseline);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find(baseline, first + 1), std::string::npos) << "both runs name the base\n" << text;
    EXPECT_NE(text.find("] exported " + net + "2.msg to Ann @2:250/1"), std::string::npos) << text;
    EXPECT_NE(text.find("] imported " + net + "5.msg as message 2 "), std::string::npos) << text;
}

#ifndef _WIN32
// Where the rights are missing: who the run is, who owns the path, and
// what to do, never to run as root; where more of the directory lacks them,
// one line for the whole directory.  Permission bits do not stop root, so
// the programs run as nobody on a board that root owns.
TEST(BothPrograms, RefusalNamesTheUserAndTheOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "not root: cannot run as another user than the file's owner";
    const std::string setpriv = "/usr/bin/setpriv";
    if (!exists(setpriv)) GTEST_SKIP() << setpriv << " is missing: cannot run as nobody";
    const fs::perms readonly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const fs::perms everyone = readonly | fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    auto openall = [&](const board& b) {
        for (const auto& e : fs::directory_iterator(b.mail)) fs::permissions(e.path(), everyone);
    };
    // One file of the base refused, the rest everyone's: the line for it alone.
    auto readonlyfile = [&](const char* name) {
        return [=](const board& b) {
            openall(b);
            fs::permissions(b.mail + "/" + name, readonly);
            return b.mail + "/" + name;
        };
    };
    auto alone = [](const board&, const std::string& refused) {
        return " belongs to root: chown nobody " + refused + "\n";
    };
    const struct {
        const char* what;
        std::function<std::string(const board&)> spoil;  // gives the path refused
        std::function<std::string(const board&, const std::string&)> mend;
    } cases[] = {
        {"the base's files root's, not writable", [&](const board& b) { return b.mail + "/msghdr.bbs"; },
         [](const board& b, const std::string&) {
             return " belongs to root, and more of " + b.mail + " is not writable for it: chown -R nobody " + b.mail +
                    "\n";
         }},
        // The base the board's user's (daemon here), as a board that runs as
        // its own user keeps it: never to run as that user, but one group.
        {"the base's files another user's",
         [&](const board& b) {
             for (const auto& e : fs::directory_iterator(b.mail)) {
                 fs::permissions(e.path(), readonly);
                 if (::chown(e.path().c_str(), 1, 1) != 0)
                     throw std::runtime_error("cannot chown " + e.path().string());
             }
             return b.mail + "/msghdr.bbs";
         },
         [](const board& b, const std::string&) {
             return " belongs to daemon, and more of " + b.mail + " is not writable for it: chown -R nobody " + b.mail +
                    ", or put nobody and daemon in one group and give it the rights: chgrp -R GROUP " + b.mail +
                    " && chmod -R g+rwX " + b.mail + "\n";
         }},
        {"a header file not writable", readonlyfile("msghdr.bbs"), alone},
        {"an index file not writable", readonlyfile("msgidx.bbs"), alone},
        // The files are everyone's, but no lock file can be made beside them.
        {"a mail directory not writable",
         [&](const board& b) {
             openall(b);
             fs::permissions(b.mail, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
             return b.mail;
         },
         alone},
    };
    for (const program& p : programs)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(p.name) + ": " + c.what);
            board b{base()};
            for (const std::string& d : {b.dir.path(), b.mail, b.net}) fs::permissions(d, fs::perms::all);
            const std::string refused = c.spoil(b);
            // qpstin opens the index files to write them on a run with a file waiting.
            if (p.name == std::string("qpstin")) b.putforanother();
            ran r = runprog(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", p.exe, "-q", "3:4600/17"},
                            b.dir.path());
            if (r.err.starts_with("setpriv")) GTEST_SKIP() << "cannot run as nobody: " << r.err;
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(r.out.ends_with(": Permission denied\nThis runs as nobody and " + refused + c.mend(b, refused)))
                << r.out;
            EXPECT_EQ(r.out.find("run it as root"), std::string::npos) << r.out;
        }
}

// A run as root (cron's root, a sysop's sudo) leaves nothing the tosser and
// the board cannot change: each file it makes in the netmail directory, the
// mail directory and the board's own directory gets the owner and group of
// its directory, and a file of root's that was there stays root's.
TEST(BothPrograms, ARunAsRootGivesItsFilesTheDirectorysOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "not root";
    const uid_t user = 65534;
    const gid_t group = 65534;
    const struct {
        const program& prog;
        std::vector<std::string> makes;  // among what it makes
    } cases[] = {
        {programs[0], {"2.msg", "3.msg", "qpst.ser", "run.log"}},
        {programs[1], {"msgidx.bbs", "msgtoidx.bbs", "msginfo.bbs", "run.log"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prog.name);
        board b;
        if (c.prog.name == std::string("qpstin")) {
            // A base of two files that qpstin makes the other three of, and
            // mail for it.
            b.put(base());
            for (const char* name : {"msgidx.bbs", "msgtoidx.bbs", "msginfo.bbs"}) fs::remove(b.mail + "/" + name);
            b.putreplies(2);
        } else {
            b.put(2);
        }
        const std::string rootsown = b.dir / "root.txt";
        writefile(rootsown, "root's");
        std::set<std::string> before;
        for (const auto& e : fs::recursive_directory_iterator(b.dir.path())) {
            before.insert(e.path().string());
            if (e.path() != rootsown && ::chown(e.path().c_str(), user, group) != 0)
                throw std::runtime_error("cannot chown " + e.path().string());
        }
        if (::chown(b.dir.path().c_str(), user, group) != 0) throw std::runtime_error("cannot chown the board");
        ran r = runprog(c.prog.exe, {"-q", "--log", b.dir / "run.log", "3:4600/17"}, b.dir.path());
        ASSERT_EQ(r.status, 0) << r.out;
        std::vector<std::string> made;
        for (const auto& e : fs::recursive_directory_iterator(b.dir.path())) {
            struct stat st {};
            ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
            if (e.path() == rootsown) {
                EXPECT_EQ(st.st_uid, 0u) << "a file that was there is not given away";
                continue;
            }
            EXPECT_EQ(st.st_uid, user) << e.path();
            EXPECT_EQ(st.st_gid, group) << e.path();
            if (!before.contains(e.path().string())) made.push_back(e.path().filename().string());
        }
        for (const std::string& name : c.makes)
            EXPECT_NE(std::find(made.begin(), made.end(), name), made.end())
                << name << " among " << testing::PrintToString(made);
    }
}

// An echo area that the run may not use: behind a directory that it may
// not search, each program says that it cannot reach the area and that the
// rights of the directories above it are to be looked at, not that the line
// of qpst.areas is wrong; where the area's own rights are missing, that the
// directory wants all three of them.  The other area goes on.  As root the
// programs run as nobody, who may not search a directory of root's that
// only its owner may.
TEST(BothPrograms, AreaThatMayNotBeUsed) {
    std::vector<std::string> as;
    std::string user = os::username();
    if (::geteuid() == 0) {
        const std::string setpriv = "/usr/bin/setpriv";
        if (!exists(setpriv)) GTEST_SKIP() << setpriv << " is missing: cannot run as nobody";
        as = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
        user = "nobody";
    }
    const std::string qpstsays = "\nCannot write into the echomail directory ";
    const std::string qpstinsays = "\nCannot read the echomail directory ";
    const std::string qpstrest = "The posts of board 2 go out on the next run\n";
    const std::string qpstinrest = "The messages of board 2 come in on the next run\n";
    const auto above = [&](const std::string& area) {
        return "This runs as " + user + ", who may not reach " + area +
               ": check its rights and those of the directories above it (chmod, chown)\n";
    };
    const auto own = [&](const std::string& area) {
        return "This runs as " + user + ", who owns " + area + ": chmod u+rwx " + area + "\n";
    };
    const fs::perms readsearch = fs::perms::owner_read | fs::perms::owner_exec;
    const fs::perms writesearch = fs::perms::owner_write | fs::perms::owner_exec;
    const struct {
        const program& p;
        const char* what;
        std::optional<fs::perms> areamode;  // the area's own rights, the run's user its owner; else its parent's taken
        std::string says;                   // before the area's path
        std::function<std::string(const std::string&)> remedy;
        std::string rest;   // for the area's board
        std::string other;  // what the other area's post came to
    } cases[] = {
        {programs[0], "behind a directory", std::nullopt, qpstsays, above, qpstrest, "; exported 1 echomail message\n"},
        {programs[1], "behind a directory", std::nullopt, qpstinsays, above, qpstinrest,
         "; imported 1 echomail message\n"},
        {programs[0], "not writable", readsearch, qpstsays, own, qpstrest, "; exported 1 echomail message\n"},
        {programs[1], "not readable", writesearch, qpstinsays, own, qpstinrest, "; imported 1 echomail message\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.p.name) + ": " + c.what);
        board b{base()};
        const std::string locked = b.dir / "locked", area = locked + "/tide/", open = b.dir / "open";
        for (const std::string& d : {area, open}) fs::create_directories(d);
        writefile(b.dir / "qpst.areas", "origin Locked Board\n2 " + area + "\n3 " + open + "\n");
        base posts;
        posts.add(hdr().board(2).to("All").from("Sysop").attr(attrlocal | attrunsentechomail), "behind\r");
        posts.add(hdr().board(3).to("All").from("Sysop").attr(attrlocal | attrunsentechomail), "open\r");
        posts.writeboard(b.mail);
        storedfile m;
        m.attr = 0x0008;
        m.controllines = "";
        writefile(open + "/2.msg", m.bytes());
        writefile(area + "/2.msg", m.bytes());
        // Everything the run's user's to use, but the one directory.
        for (const auto& e : fs::recursive_directory_iterator(b.dir.path()))
            fs::permissions(e.path(), e.is_directory() ? fs::perms::all
                                                       : fs::perms::all & ~fs::perms::owner_exec &
                                                             ~fs::perms::group_exec & ~fs::perms::others_exec);
        fs::permissions(b.dir.path(), fs::perms::all);
        if (c.areamode) {
            if (::geteuid() == 0) {
                ASSERT_EQ(::chown(area.c_str(), 65534, 65534), 0);
            }
            fs::permissions(area, *c.areamode);
        } else {
            fs::permissions(locked, ::geteuid() == 0 ? fs::perms::owner_all : fs::perms::none);
        }
        std::vector<std::string> args = as;
        args.insert(args.end(), {c.p.exe, "3:4600/17"});
        const ran r = runprog(args.front(), {args.begin() + 1, args.end()}, b.dir.path());
        fs::permissions(locked, fs::perms::owner_all);
        fs::permissions(area, fs::perms::owner_all);
        if (r.err.starts_with("setpriv")) GTEST_SKIP() << "cannot run as nobody: " << r.err;
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(c.says + area + " of board 2: Permission denied\n" + c.remedy(area) + c.rest),
                  std::string::npos)
            << r.out;
        EXPECT_TRUE(r.out.ends_with(c.other)) << r.out;
    }
}
#endif

}  // namespace
}  // namespace qp::test
