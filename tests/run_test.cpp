// Whole runs of the built qpst in a directory of its own, as a sysop or a
// scheduler starts it: its exact output (standard output is a pipe here, so
// the box comes as plain lines), its exit status and what it leaves on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "common/cp437.h"
#include "common/screen.h"
#include "exporter/msgbase.h"
#include "exporter/qpst.h"
#include "platform/os.h"
#include "tests/fixture/hudson.h"
#include "tests/support/board.h"
#include "tests/support/runprog.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

const std::string bel5(5, '\a');
const std::string usage = std::string(8, '\a') + "\nYou must specify a valid network ID  EX: 3:4600/17\n";
const std::string nocfg = bel5 + "\nThis program must be run from the directory\nwhere the configuration program resides\n";
const std::string damaged =
    bel5 + "\nThe configuration file qpst.cfg is damaged: please re-run the configuration program\n";

std::string originline(const std::string& shown) {
    return "\n\a\aUsing " + shown + " as the origin for message base 1\n";
}
const std::string origin3 = originline("3:4600/17");

// The box as plain lines.  Its bytes are pinned down in screen_test.
std::string screen(bool utf8 = true) {
    std::string s;
    for (const std::string& row : screenrows(qpsttitle)) s += showtext(row, utf8) + "\n";
    return s;
}

// The whole report of a run that exports one message.
std::string exportedone(const std::string& to, const std::string& from, int number = 2) {
    const std::string name = std::to_string(number) + ".msg";
    return foundline(to, from) + "Written as " + name + "\n\nExported 1 message: " + name + "\n";
}
const std::string nothingnew = "\nNo new netmail\n";

// The zero-terminated text of a fixed field of a netmail header.
std::string field(const std::string& file, std::size_t offset, std::size_t size) {
    std::string f = file.substr(offset, size);
    return f.substr(0, f.find('\0'));
}
int word(const std::string& file, std::size_t offset) {
    return static_cast<unsigned char>(file[offset]) | static_cast<unsigned char>(file[offset + 1]) << 8;
}

base onemessage() {
    base b;
    b.add(hdr().to("Sysop @1:2/3").from("Me").subject("Hi"), "Hello\r");
    return b;
}

// The usage message, then the line that says which way the operands are wrong.
TEST(Run, WrongArgumentsGetTheUsageMessage) {
    const std::string range = " is out of range: the zone runs from 1 to 9999, net, node and point from 0 to 32767\n";
    const std::string form = " is not of the form ZONE:NET/NODE or ZONE:NET/NODE.POINT\n";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "No address was given\n"},
        {{"3:4600/17", "1:2/3"}, "More than one address was given: 3:4600/17 1:2/3\n"},
        {{"3:4600/17", "3:4600/17"}, "More than one address was given: 3:4600/17 3:4600/17\n"},
        {{"3:4600/17x"}, "The address \"3:4600/17x\"" + form},
        {{"3:4600"}, "The address \"3:4600\"" + form},
        {{"0:1/2"}, "The address \"0:1/2\"" + range},
        {{"1:2/32768"}, "The address \"1:2/32768\"" + range},
        {{"1:2/3.99999"}, "The address \"1:2/3.99999\"" + range},
        {{"10000:1/1"}, "The address \"10000:1/1\"" + range},
        {{" 3:4600/17"}, "The address \" 3:4600/17\"" + form},
        {{"3:4600/17@fidonet"}, "The address \"3:4600/17@fidonet\"" + form},
        {{""}, "The address \"\"" + form},
    };
    for (const auto& [args, reason] : cases) {
        const std::string said = usage + reason;
        SCOPED_TRACE(args.empty() ? "no argument" : '"' + args[0] + '"' + (args.size() > 1 ? " and more" : ""));
        // No configuration is needed to be told the command line is wrong...
        tempdir empty;
        ran r = runprog(qpstexe(), args, empty.path());
        EXPECT_EQ(r.out, screen() + said);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(listing(empty.path()).empty());

        // ...and where there is one, nothing is touched.
        board b;
        b.put(onemessage());
        const std::string before = b.hdrfile();
        r = b.qpst(args);
        EXPECT_EQ(r.out, screen() + said);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(b.hdrfile(), before);
        EXPECT_TRUE(b.netnames().empty());
    }
}

TEST(Run, NoConfigurationFile) {
    const std::pair<const char*, const char*> origins[] = {
        {"3:4600/17", "3:4600/17"}, {"1:2/3.4", "1:2/3.4"}, {"1:2/3.0", "1:2/3"}, {"9999:32767/32767", "9999:32767/32767"}};
    for (const auto& [arg, shown] : origins) {
        SCOPED_TRACE(arg);
        // The message base lies right here, where an empty configuration
        // would look for it: it must stay as it is.
        tempdir dir;
        onemessage().write(dir.path());
        const std::string before = readfile(dir / "msghdr.bbs");
        ran r = runprog(qpstexe(), {arg}, dir.path());
        EXPECT_EQ(r.out, screen() + originline(shown) + nocfg + "There is no qpst.cfg in " + dir.path() +
                             ": run qpstcfg in " + dir.path() + " (or cd to the board's directory) to make one\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(readfile(dir / "msghdr.bbs"), before);
        EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"msghdr.bbs", "msgtxt.bbs"}));
    }
}

// A qpst.cfg that is there but cannot be read: the path and the reason,
// not the advice for a missing file.
TEST(Run, ConfigurationFileThatCannotBeRead) {
    tempdir dir;
    onemessage().write(dir.path());
    fs::create_directory(dir / "qpst.cfg");
    ran r = runprog(qpstexe(), {"3:4600/17"}, dir.path());
    EXPECT_EQ(r.out, screen() + origin3 + bel5 + "\nCannot open " + os::joinpath(dir.path(), "qpst.cfg") +
                         ": Is a directory\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Run, DamagedConfigurationFile) {
    const std::string zeros(80, '\0');
    const std::pair<const char*, std::string> cases[] = {
        {"netpath without its zero", std::string(80, 'n') + zeros},
        {"mailpath without its zero", zeros + std::string(80, 'm')},
    };
    for (const auto& [what, cfg] : cases) {
        SCOPED_TRACE(what);
        tempdir dir;
        onemessage().write(dir.path());
        writefile(dir / "qpst.cfg", cfg);
        const std::string before = readfile(dir / "msghdr.bbs");
        ran r = runprog(qpstexe(), {"3:4600/17"}, dir.path());
        EXPECT_EQ(r.out, screen() + origin3 + damaged);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(readfile(dir / "msghdr.bbs"), before);
        EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"msghdr.bbs", "msgtxt.bbs", "qpst.cfg"}));
    }
}

TEST(Run, EmptyOrShortConfigurationFile) {
    // An empty file gives two empty paths: the message base and the netmail
    // go in the current directory.  A file that ends after netpath leaves
    // mailpath empty.
    struct cfgcase {
        const char* what;
        bool withnetpath;
    };
    for (const cfgcase c : {cfgcase{"empty", false}, cfgcase{"netpath only", true}}) {
        SCOPED_TRACE(c.what);
        tempdir dir;
        onemessage().write(dir.path());
        const std::string before = readfile(dir / "msghdr.bbs");
        std::string netdir = dir.path();
        if (c.withnetpath) {
            netdir = dir / "net";
            fs::create_directory(netdir);
            std::string cfg = netdir + "/";
            cfg.resize(80, '\0');
            writefile(dir / "qpst.cfg", cfg);
        } else {
            writefile(dir / "qpst.cfg", "");
        }
        ran r = runprog(qpstexe(), {"3:4600/17"}, dir.path());
        EXPECT_EQ(r.out, screen() + origin3 + exportedone("Sysop @1:2/3", "Me"));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(readfile(dir / "msghdr.bbs"), markedexported(before, {0}));
        std::vector<std::string> names = listing(netdir);
        EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.ends_with(".msg"); }),
                  1);
    }
}

TEST(Run, MailpathForms) {
    // With or without its separator, and as long as the field holds.
    board b;
    std::string longdir = b.dir.path() + "/";
    longdir += std::string(78 - longdir.size(), 'd');
    ASSERT_EQ(longdir.size(), 78u);
    fs::create_directory(longdir);
    const std::string forms[] = {b.mail + "/", b.mail, longdir + "/"};
    int number = 2;
    for (const std::string& mailpath : forms) {
        SCOPED_TRACE(mailpath);
        const std::string where = mailpath.ends_with('/') ? mailpath : mailpath + "/";
        onemessage().write(where);
        writeconfig(b.dir.path(), b.net + "/", mailpath);
        const std::string before = readfile(where + "msghdr.bbs");
        ran r = b.qpst();
        EXPECT_EQ(r.out, screen() + origin3 + exportedone("Sysop @1:2/3", "Me", number++));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(readfile(where + "msghdr.bbs"), markedexported(before, {0}));
    }
    EXPECT_EQ(b.netnames().size(), 3u);
}

TEST(Run, MessageBaseFileMissing) {
    for (const char* gone : {"msghdr.bbs", "msgtxt.bbs"}) {
        SCOPED_TRACE(gone);
        board b;
        b.put(onemessage());
        const std::string other = std::string(gone) == "msghdr.bbs" ? "msgtxt.bbs" : "msghdr.bbs";
        const std::string kept = readfile(b.mail + "/" + other);
        fs::remove(b.mail + "/" + gone);
        ran r = b.qpst();
        EXPECT_EQ(r.out, screen() + origin3 + bel5 + "\nCannot open " + b.mail + "/" + gone +
                             ": No such file or directory\nThe mail path in qpst.cfg names " + b.mail +
                             "/, which holds no " + gone + ": run qpstcfg in " + b.dir.path() +
                             " if the board's base is elsewhere\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(readfile(b.mail + "/" + other), kept);
        EXPECT_EQ(listing(b.mail), std::vector<std::string>{other});
        EXPECT_TRUE(b.netnames().empty());
    }
}

// A path from qpst.cfg is outside input too: shown in a failure message, it
// must not drive the terminal.
TEST(Run, PathsInMessagesShownSafely) {
    board b;
    writeconfig(b.dir.path(), b.net + "/", "\x1b[2J\x1b]0;x\a/");
    ran r = b.qpst();
#ifdef _WIN32
    const std::string why = "Invalid file name";  // control characters are no part of a name there
#else
    const std::string why = "No such file or directory";
#endif
    const std::string shownpath = os::joinpath(b.dir.path(), "?[2J?]0;x?/");
    EXPECT_EQ(r.out, screen() + origin3 + bel5 + "\nCannot open " + shownpath + "msghdr.bbs: " + why +
                         "\nThe mail path in qpst.cfg names " + shownpath + ", which does not exist: run qpstcfg in " +
                         b.dir.path() + " to name the board's mail directory\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Run, HeaderFileNotWritable) {
    board b;
    b.put(onemessage());
    const std::string hdrpath = b.mail + "/msghdr.bbs";
    const std::string before = b.hdrfile();
    fs::permissions(hdrpath, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    // Permission bits do not stop root, so as root the program runs as
    // nobody, who may read everything but write no header file.
    std::string exe = qpstexe();
    std::vector<std::string> args{"3:4600/17"};
#ifndef _WIN32
    if (::geteuid() == 0) {
        const std::string setpriv = "/usr/bin/setpriv";
        if (!exists(setpriv)) GTEST_SKIP() << "running as root and " << setpriv << " is missing: cannot run as nobody";
        for (const std::string& d : {b.dir.path(), b.mail, b.net}) ASSERT_EQ(::chmod(d.c_str(), 0755), 0);
        exe = setpriv;
        args = {"--reuid=65534", "--regid=65534", "--clear-groups", qpstexe(), "3:4600/17"};
    }
#else
    if (std::ofstream(hdrpath, std::ios::binary | std::ios::in | std::ios::out))
        GTEST_SKIP() << "the read-only attribute does not stop this user (wine run by root)";
#endif
    ran r = runprog(exe, args, b.dir.path());
    if (r.err.starts_with("setpriv")) GTEST_SKIP() << "cannot run as nobody: " << r.err;
    // As root the run is nobody's, and root owns the file; elsewhere the
    // user owns it and has taken the right away.
    const std::string rights =
#ifdef _WIN32
        "Check the permissions of " + hdrpath;
#else
        ::geteuid() == 0 ? "This runs as nobody and " + hdrpath + " belongs to root: chown nobody " + hdrpath +
                               ", or run it as root\n"
                         : "This runs as " + os::username() + ", who owns " + hdrpath + ": chmod u+rw " + hdrpath + "\n";
#endif
    const std::string front = screen() + origin3 + bel5 + "\nCannot open " + hdrpath + ": Permission denied\n";
    EXPECT_TRUE(r.out.starts_with(front + rights)) << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(b.hdrfile(), before);
    EXPECT_TRUE(b.netnames().empty());
}

TEST(Run, PartialRecordAtTheEndIsIgnored) {
    board b;
    base m;
    m.add(hdr().to("A @1:2/3").from("Al"), "a");
    m.add(hdr().to("B @1:2/3").from("Bo").board(2), "b");
    m.add(hdr().to("C @1:2/3").from("Cy"), "c");
    // The front of a record that would be picked, were it whole.
    const std::string piece = bytes(hdr().to("D @1:2/3").from("Di").rec).substr(0, 100);
    b.put(m, piece);
    const std::string before = b.hdrfile();
    ASSERT_EQ(before.size(), 3u * 187 + 100);

    ran r = b.qpst();
    EXPECT_EQ(r.out, screen() + origin3 + foundline("A @1:2/3", "Al") + writtenline(2) + foundline("C @1:2/3", "Cy") + writtenline(3) +
                         "\nExported 2 messages: 2.msg to 3.msg\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(b.hdrfile(), markedexported(before, {0, 2}));
    EXPECT_EQ(b.netnames().size(), 2u);
}

TEST(Run, MixOfRecords) {
    struct rec {
        hdr h;
        bool picked;
    };
    const rec recs[] = {
        {hdr().to("Sysop @1:2/3").from("One").attr(0x48), true},
        {hdr().to("Sysop @1:2/3").from("Two").board(2), false},
        {hdr().to("Sysop @1:2/3").from("Three").attr(0x81), false},
        {hdr().to("Mail Desk @2:250/1").from("Four").attr(0x80), true},
        {hdr().to("Sysop @ 1:2/3").from("Five"), false},
        {hdr().to("Sysop", 5, "@1:2/3").from("Six"), false},
        {hdr().to("@1:2/3").from("Seven"), true},
        {hdr().to("Sysop").from("Eight @1:2/3").subject("@1"), false},
        {hdr().to("Sysop @\xB1").from("Nine"), false},
        {hdr().to("Sysop @1:2/3").from("Ten").attr(0x49), false},
        {hdr().to("Sysop @@1:2/3").from("Eleven"), false},
        {hdr().to("A. N. Other @21:1/101 (home)").from("Twelve"), true},
    };
    board b;
    base m;
    std::string want = screen() + origin3;
    std::vector<std::size_t> picked;
    for (const rec& r : recs) {
        std::size_t k = m.add(r.h, "text of " + ptoc(r.h.rec.whofrom) + "\r");
        if (!r.picked) continue;
        picked.push_back(k);
        want += foundline(ptoc(r.h.rec.whoto), ptoc(r.h.rec.whofrom)) + writtenline(picked.size() + 1);
    }
    b.put(m);
    const std::string before = b.hdrfile(), text = b.txtfile();

    ran r = b.qpst();
    EXPECT_EQ(r.out, want + "\nExported 4 messages: 2.msg to 5.msg\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::string after = before;
    for (std::size_t k : picked) after = markedexported(after, {k});
    EXPECT_EQ(b.hdrfile(), after);
    EXPECT_EQ(b.txtfile(), text);
    EXPECT_EQ(b.netnames().size(), picked.size());

    // A second run finds nothing left to export.
    r = b.qpst();
    EXPECT_EQ(r.out, screen() + origin3 + nothingnew);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(b.hdrfile(), after);
    EXPECT_EQ(b.netnames().size(), picked.size());
}

TEST(Run, FileNamesIgnoreLetterCase) {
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
        EXPECT_EQ(listing(b.mail), (std::vector<std::string>{"MSGHDR.BBS", "MSGTXT.BBS"}));
        EXPECT_EQ(b.netnames().size(), 1u);
    }
#ifndef _WIN32  // where two such names cannot both exist
    // The exact name comes first.
    {
        board b;
        writefile(b.dir / "QPST.CFG", std::string(160, 'x'));
        base exact, upper;
        exact.add(hdr().to("Exact @1:2/3").from("Me"), "e");
        upper.add(hdr().to("Upper @1:2/3").from("Me"), "u");
        exact.write(b.mail);
        writefile(b.mail + "/MSGHDR.BBS", upper.hdrfile());
        ran r = b.qpst();
        EXPECT_EQ(r.out, screen() + origin3 + exportedone("Exact @1:2/3", "Me"));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(b.hdrfile(), markedexported(exact.hdrfile(), {0}));
        EXPECT_EQ(readfile(b.mail + "/MSGHDR.BBS"), upper.hdrfile());
    }
#endif
}

TEST(Run, FoundLineShowsNamesSafely) {
    const std::string to = "J\x81rgen\x07 @1:2/3", from = "Bj\x94rn\x1b[2J", subject = "Gr\x81\xE1" "e\x01";
    struct localecase {
        const char* lcall;
        bool utf8;
        std::string to, from;
    };
    const localecase cases[] = {
        {"C.UTF-8", true, "Jürgen? @1:2/3", "Björn?[2J"},
        {"C", false, "J?rgen? @1:2/3", "Bj?rn?[2J"},
    };
    for (const localecase& c : cases) {
        SCOPED_TRACE(c.lcall);
        board b;
        base m;
        m.add(hdr().to(to).from(from).subject(subject), "text");
        b.put(m);
        ran r = b.qpst({"3:4600/17"}, {std::string("LC_ALL=") + c.lcall});
        EXPECT_EQ(r.out, screen(c.utf8) + origin3 + exportedone(c.to, c.from));
        EXPECT_EQ(r.status, 0);
        // The netmail file keeps the bytes as the board stored them.
        const std::string msg = b.onlynetmail();
        EXPECT_EQ(field(msg, 0, 36), from);
        EXPECT_EQ(field(msg, 36, 36), "J\x81rgen\x07");
        EXPECT_EQ(field(msg, 72, 72), subject);
    }
}

// Only C.UTF-8 comes with a fresh Debian; a sysop's LANG may well name a
// UTF-8 locale that is not installed, and the box must still be drawn in
// UTF-8 then.  A Latin-1 locale gets the CP437 bytes.
TEST(Run, LocaleNamesTheCharacterSet) {
    const std::pair<const char*, bool> cases[] = {
        {"LC_ALL=en_US.UTF-8", true}, {"LC_ALL=de_DE.utf8", true}, {"LC_ALL=de_DE.ISO-8859-1", false}, {"LC_ALL=C", false}};
    for (const auto& [env, utf8] : cases) {
        SCOPED_TRACE(env);
        tempdir dir;
        ran r = runprog(qpstexe(), {}, dir.path(), "", {env});
        EXPECT_EQ(r.out, screen(utf8) + usage + "No address was given\n");
    }
}

TEST(Run, RecipientNameAndAddress) {
    const std::pair<const char*, const char*> cases[] = {
        {"Mail Desk @2:250/1", "Mail Desk"},
        {"Mail Desk@2:250/1", "Mail Desk"},
        {"Mail Desk   @2:250/1", "Mail Desk"},
        {"@2:250/1", ""},
        {" @2:250/1", ""},
        {"Mail  Desk @2:250/1 (hub)", "Mail  Desk"},
    };
    for (const auto& [whoto, name] : cases) {
        SCOPED_TRACE(whoto);
        board b;
        base m;
        m.add(hdr().to(whoto).from("Sysop"), "text");
        b.put(m);
        ran r = b.qpst();
        EXPECT_EQ(r.out, screen() + origin3 + exportedone(whoto, "Sysop"));
        EXPECT_EQ(r.status, 0);
        const std::string msg = b.onlynetmail();
        EXPECT_EQ(field(msg, 36, 36), name);
        // destnode, originode, originet, destnet
        EXPECT_EQ(word(msg, 166), 1);
        EXPECT_EQ(word(msg, 168), 17);
        EXPECT_EQ(word(msg, 172), 4600);
        EXPECT_EQ(word(msg, 174), 250);
    }
}


bool hasbell(const std::string& s) { return s.find('\a') != std::string::npos; }

// --help and --version say what they are asked and nothing else: no box, no
// bells, no file opened, not even the log.  Any other option is a usage
// error that touches nothing either.
TEST(Run, HelpVersionAndUnknownOptions) {
    const std::string unknown = "Usage: qpst [-q] [--log FILE] ZONE:NET/NODE\nTry 'qpst --help' for more information.\n";
    struct optioncase {
        std::vector<std::string> args;
        int status;
        std::string begins;  // the output's first line
        std::string whole;   // the whole output, where it is pinned down
    };
    const optioncase cases[] = {
        {{"--help"}, 0, "Usage: qpst [-q] [--log FILE] ZONE:NET/NODE\n", ""},
        {{"-h", "3:4600/17"}, 0, "Usage: qpst [-q] [--log FILE] ZONE:NET/NODE\n", ""},
        {{"3:4600/17", "--version"}, 0, "qpst (Quillpost) 2.01\n", ""},
        {{"-V"}, 0, "qpst (Quillpost) 2.01\n", ""},
        {{"--bogus", "3:4600/17"}, 2, "", "qpst: unknown option --bogus\n" + unknown},
        {{"-q", "-x"}, 2, "", "qpst: unknown option -x\n" + unknown},
        {{"3:4600/17", "--log"}, 2, "", "qpst: option --log needs the name of the log file\n" + unknown},
        {{"-3:4600/17"}, 2, "", "qpst: unknown option -3:4600/17\n" + unknown},
    };
    for (const optioncase& c : cases) {
        SCOPED_TRACE(c.args[0]);
        board b;
        b.put(onemessage());
        const std::string before = b.hdrfile();
        ran r = b.qpst(c.args, {"QPST_LOG=" + (b.dir / "qpst.log")});
        EXPECT_EQ(r.status, c.status);
        if (!c.whole.empty()) {
            EXPECT_EQ(r.out, c.whole);
        }
        EXPECT_TRUE(r.out.starts_with(c.begins)) << r.out;
        EXPECT_FALSE(hasbell(r.out));
        EXPECT_EQ(r.out.find("Quillpost Version"), std::string::npos) << "no box";
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(b.hdrfile(), before);
        EXPECT_TRUE(b.netnames().empty());
        EXPECT_EQ(listing(b.dir.path()), (std::vector<std::string>{"mail", "net", "qpst.cfg"})) << "no log";
    }
    // The help says what the program is for and how it ends.
    tempdir empty;
    ran r = runprog(qpstexe(), {"--help"}, empty.path());
    for (const char* part : {"Hudson message base", "qpst.cfg", "qpstcfg", "-q, --quiet", "--log FILE", "QPST_LOG",
                             "-h, --help", "-V, --version", "Exit status"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
}

// Quiet, as from cron: the Found and Written lines, failures and the
// closing line, without the box, the origin line or a single bell; and not
// a word from a run that had nothing to do.
TEST(Run, Quiet) {
    board b;
    base m;
    m.add(hdr().to("Ann @2:250/1").from("Bob"), "one");
    m.add(hdr().to("Carl @2:250/2").from("Dora").board(2), "echo");
    m.add(hdr().to("Emil @2:250/3").from("Fay"), "two");
    b.put(m);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-q", "3:4600/17"}, std::vector<std::string>{"3:4600/17", "--quiet"}}) {
        SCOPED_TRACE(args[0]);
        fs::remove_all(b.net);
        fs::create_directory(b.net);
        b.put(m);
        ran r = b.qpst(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, foundline("Ann @2:250/1", "Bob") + writtenline(2) + foundline("Emil @2:250/3", "Fay") + writtenline(3) +
                             "\nExported 2 messages: 2.msg to 3.msg\n");
        r = b.qpst(args);
        EXPECT_EQ(r.out, "") << "nothing to do: not a word, for cron";
        EXPECT_EQ(r.status, 0);
    }
    const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string shown;
    } failures[] = {
        {"a wrong address", {"-q", "3:4600"}, 2,
         "\nYou must specify a valid network ID  EX: 3:4600/17\nThe address \"3:4600\" is not of the form "
         "ZONE:NET/NODE or ZONE:NET/NODE.POINT\n"},
        {"no qpst.cfg", {"-q", "3:4600/17"}, 1,
         "\nThis program must be run from the directory\nwhere the configuration program resides\n"},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.what);
        tempdir dir;
        ran r = runprog(qpstexe(), c.args, dir.path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.out.starts_with(c.shown)) << r.out;
        EXPECT_FALSE(hasbell(r.out)) << r.out;
    }
}

// One line of a log: its mark, the program and its pid, what happened.
struct logline {
    char mark;
    std::string pid, text;
};

std::vector<logline> loglines(const std::string& log) {
    static const std::regex form(R"(([+!]) \d{4}-\d\d-\d\d \d\d:\d\d:\d\d qpst\[(\d+)\] (.*))");
    std::vector<logline> lines;
    std::size_t from = 0;
    while (from < log.size()) {
        std::size_t end = log.find('\n', from);
        if (end == std::string::npos) {
            ADD_FAILURE() << "the log's last line has no line end: " << log.substr(from);
            break;
        }
        const std::string line = log.substr(from, end - from);
        std::smatch m;
        if (std::regex_match(line, m, form))
            lines.push_back({m[1].str()[0], m[2].str(), m[3].str()});
        else
            ADD_FAILURE() << "not a log line: " << line;
        from = end + 1;
    }
    return lines;
}

// text matched as it stands in a regular expression (a path with backslashes).
std::string literal(std::string_view text) {
    std::string quoted;
    for (char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) quoted += '\\';
        quoted += c;
    }
    return quoted;
}

// What a run logged, its pid checked to be one: "+ text" and "! text".
std::vector<std::string> logged(const std::string& log) {
    std::vector<std::string> out;
    const std::vector<logline> lines = loglines(log);
    for (const logline& l : lines) {
        EXPECT_EQ(l.pid, lines.front().pid) << "one run, one pid";
        out.push_back(std::string(1, l.mark) + " " + l.text);
    }
    return out;
}

TEST(Run, Log) {
    board b;
    base m;
    m.add(hdr().to("Ann Smith @2:250/1").from("Bob Jones"), "one");
    m.add(hdr().to("J\x81rgen @2:250/3.4").from("Fay"), "two");
    b.put(m);
    const std::string log = b.dir / "qpst.log";
    const std::string earlier = "+ a line from before\n";
    writefile(log, earlier);

    ran r = b.qpst({"--log", log, "-q", "3:4600/17"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> lines = logged(readfile(log).substr(earlier.size()));
    ASSERT_EQ(lines.size(), 5u) << readfile(log);
    EXPECT_EQ(lines[0], "+ run started with address 3:4600/17");
    const std::string baseline = "+ message base " + b.mail + "/, netmail directory " + b.net + "/";
    EXPECT_EQ(lines[1], baseline);
    lines.erase(lines.begin() + 1);
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("\\+ exported " + literal(b.net) +
                                                      "/2\\.msg to Ann Smith @2:250/1 from Bob Jones, "
                                                      "MSGID 3:4600/17@QPST-NET [0-9a-f]{8}")))
        << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex("\\+ exported " + literal(b.net) +
                                                      "/3\\.msg to Jürgen @2:250/3\\.4 from Fay, "
                                                      "MSGID 3:4600/17@QPST-NET [0-9a-f]{8}")))
        << lines[2];
    EXPECT_EQ(lines[3], "+ run ended with status 0");
    EXPECT_TRUE(readfile(log).starts_with(earlier)) << "appended, not replaced";

    // Nothing to do, the log named by the environment, and a second run's
    // lines after the first's.
    std::string before = readfile(log);
    r = b.qpst({"3:4600/17"}, {"QPST_LOG=" + log});
    ASSERT_EQ(r.status, 0) << r.out;
    lines = logged(readfile(log).substr(before.size()));
    EXPECT_EQ(lines, (std::vector<std::string>{"+ run started with address 3:4600/17", baseline,
                                               "+ run ended with status 0"}));

    // A failure, with --log winning over the environment.
    fs::remove_all(b.net);
    m.add(hdr().to("Carl @2:250/2").from("Dora"), "three");
    b.put(m);
    before = readfile(log);
    r = b.qpst({"3:4600/17", "--log=" + log}, {"QPST_LOG=" + (b.dir / "other.log")});
    EXPECT_EQ(r.status, 1);
    lines = logged(readfile(log).substr(before.size()));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "+ run started with address 3:4600/17", baseline,
                         "! Cannot write into the netmail directory " + b.net + "/: No such file or directory / The "
                         "netmail path in qpst.cfg names " + b.net + "/, which does not exist: " +
                             (os::pathsep() == '\\' ? "mkdir \"" + b.net + "/\"" : "mkdir -p " + b.net + "/"),
                         "+ run ended with status 1"}));
    EXPECT_FALSE(exists(b.dir / "other.log"));

    // A wrong address is a failure too.
    before = readfile(log);
    r = b.qpst({"3:4600", "--log", log});
    EXPECT_EQ(r.status, 2);
    lines = logged(readfile(log).substr(before.size()));
    EXPECT_EQ(lines, (std::vector<std::string>{"+ run started with address 3:4600",
                                               "! You must specify a valid network ID  EX: 3:4600/17 / The "
                                               "address \"3:4600\" is not of the form ZONE:NET/NODE or "
                                               "ZONE:NET/NODE.POINT",
                                               "+ run ended with status 2"}));
}

// A log that cannot be opened is reported with what to do, and the run
// does its work all the same.
TEST(Run, LogThatCannotBeOpened) {
    board b;
    b.put(onemessage());
    const std::string log = b.dir / "no/such/dir/qpst.log";
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "with the box");
        fs::remove_all(b.net);
        fs::create_directory(b.net);
        b.put(onemessage());
        std::vector<std::string> args{"--log", log, "3:4600/17"};
        if (quiet) args.push_back("-q");
        ran r = b.qpst(args);
        EXPECT_EQ(r.status, 0);
        const std::string dir = b.dir / "no/such/dir";
        const std::string why = "\nCannot open the log file " + log + ": No such file or directory\nMake its directory: " +
                                (os::pathsep() == '\\' ? "mkdir \"" + dir + "\"" : "mkdir -p " + dir) + "\n";
        EXPECT_EQ(r.out, (quiet ? "" : screen()) + why + (quiet ? "" : origin3) + exportedone("Sysop @1:2/3", "Me"));
        EXPECT_EQ(b.netnames(), std::vector<std::string>{"2.msg"});
    }
}

}  // namespace
}  // namespace qp::test
