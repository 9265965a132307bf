// The netmail directory as qpst finds it and leaves it: one it cannot use,
// a path without its separator, temporary files left over, files that
// appear meanwhile, and the mode the files get.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "exporter/qpst.h"
#include "platform/os.h"
#include "fixture/hudson.h"
#include "tests/support/board.h"
#include "tests/support/exportrun.h"
#include "tests/support/fakes.h"
#include "tests/support/inprocess.h"
#include "tests/support/runprog.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

// A netmail directory that cannot take a file: the message names it with
// the system's reason, then says what to do: make the directory, give the
// run its rights, or run qpstcfg again where qpst.cfg names something that
// is no directory.
TEST(NetmailDirectory, NetmailDirectoryUnusable) {
    const std::string rerun = "\nInvalid netmail path name\n\nPlease re-run the configuration program\n";
#ifdef _WIN32
    const std::string notdir = "";  // Windows has no word of its own for a path through a file
#else
    const std::string notdir = "Not a directory";
#endif
    struct dircase {
        const char* what;
        // Spoils the board's netmail directory; gives the path qpst.cfg holds.
        std::function<std::string(const board&)> spoil;
        failcall failing;  // for a directory that refuses files, with a refusal
        std::string why;
        // What follows the reason, for the board's directory and the path
        // qpst.cfg holds.
        std::function<std::string(const board&, const std::string&)> advice;
        std::vector<std::string> left;  // in the board's directory (no serial is taken before the listing)
    };
    const auto names = [](const std::string& netpath) {
        return "The netmail path in qpst.cfg names " + netpath + ", which ";
    };
    const auto mkdir = [names](const board& bd, const std::string& netpath) {
        return names(netpath) + "does not exist: " + (dos ? "mkdir \"" + netpath + "\"" : "mkdir -p " + netpath) +
               ", or run qpstcfg in " + bd.dir.path() + " if the path is mistyped\n";
    };
    const dircase cases[] = {
        {"missing",
         [](const board& bd) {
             fs::remove(bd.net);
             return bd.net + "/";
         },
         failcall::none,
         "No such file or directory",
         mkdir,
         {"mail", "qpst.adr", "qpst.cfg"}},
        {"missing with its parent",
         [](const board& bd) {
             fs::remove(bd.net);
             writeconfig(bd.dir.path(), bd.net + "/sub/", bd.mail + "/");
             return bd.net + "/sub/";
         },
         failcall::none,
         "No such file or directory",
         mkdir,
         {"mail", "qpst.adr", "qpst.cfg"}},
        {"a file",
         [](const board& bd) {
             fs::remove(bd.net);
             writefile(bd.net, "not a directory");
             return bd.net + "/";
         },
         failcall::none,
         notdir,
         [names, rerun](const board& bd, const std::string& netpath) {
             return names(netpath) + "is no directory: run qpstcfg in " + bd.dir.path() + "\n" + rerun;
         },
         {"mail", "net", "qpst.adr", "qpst.cfg"}},
        // The run's user owns the directory here; the table of both
        // programs tries another owner.
        {"not writable",
         [](const board& bd) { return bd.net + "/"; },
         failcall::create,
         os::failureof(os::fault::refused).text,
         [](const board&, const std::string& netpath) {
             return dos ? "Check the permissions of " + netpath
                        : "This runs as " + os::username() + ", who owns " + netpath + ": chmod u+rwx " + netpath +
                              "\n";
         },
         {"mail", "net", "qpst.adr", "qpst.cfg", "qpst.ser"}},
    };
    for (const dircase& c : cases) {
        SCOPED_TRACE(c.what);
        board bd;
        const std::string netpath = c.spoil(bd);
        base b;
        b.add(hdr().to("Mail Desk @2:250/1").from("Bob Jones").subject("s"), "text");
        b.add(hdr().to("Ann @2:250/2").from("Carl").subject("s"), "more");
        b.write(bd.mail);
        failingdisk disk(os::hostsystem().disk);
        disk.failing = c.failing;
        disk.reason = os::failureof(os::fault::refused);
        disk.only = bd.net;  // the netmail directory, not the serial counter
        inprocess p;
        EXPECT_EQ(runqpst(p, bd, disk), 1);
        const std::string front = foundline("Mail Desk @2:250/1", "Bob Jones") + failurebells +
                                  "\nCannot write into the netmail directory " + netpath + ": ";
        const std::string shown = afterorigin(p.con.shown);
        const std::string advice = c.advice(bd, netpath);
        if (c.why.empty()) {  // whatever the reason, the advice follows it
            EXPECT_TRUE(shown.starts_with(front) && shown.ends_with("\n" + advice)) << shown;
        } else if (dos && c.failing == failcall::create) {  // who owns what is the system's own
            EXPECT_TRUE(shown.starts_with(front + c.why + "\n" + advice)) << shown;
        } else {
            EXPECT_EQ(shown, front + c.why + "\n" + advice);
        }
        EXPECT_EQ(bd.hdrfile(), b.hdrfile());
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(bd.dir.path())) left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.left);
        if (fs::is_directory(bd.net)) {
            EXPECT_TRUE(fs::is_empty(bd.net));
        }
    }
}

TEST(NetmailDirectory, NetpathWithoutTrailingSeparator) {
    board bd;
    writeconfig(bd.dir.path(), bd.net, bd.mail + "/");
    writefile(bd.net + "/7.msg", "earlier");
    writefile(bd.dir / "net9.msg", "a neighbour of the directory");
    base b;
    b.add(hdr().to("Mail Desk @2:250/1").from("Bob").subject("s"), "text");
    b.write(bd.mail);
    ran r = bd.qpst({origin}, {"TZ=UTC0"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(bd.netnames(), (std::vector<std::string>{"7.msg", "8.msg"}));
    EXPECT_EQ(split(bd.netfile("8.msg")).text, "text");
}

TEST(NetmailDirectory, LeftoverTemporaryFileIsRemoved) {
    board bd;
    writefile(bd.net + "/.qpst-123.tmp", "half a message from a run that died");
    writefile(bd.net + "/.qpst-notes", "not ours");
    writefile(bd.net + "/keep.tmp", "not ours");
    writefile(bd.net + "/4.msg", "earlier");
    base b;
    b.add(hdr().to("Mail Desk @2:250/1").from("Bob").subject("s"), "text");
    b.write(bd.mail);
    ran r = bd.qpst({origin}, {"TZ=UTC0"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(bd.netnames(), (std::vector<std::string>{".qpst-notes", "4.msg", "5.msg", "keep.tmp"}));
}

// The real disk, but its search does not list one name: a file that another
// program wrote after the directory was searched.
class hidingdisk final : public relaydisk {
  public:
    hidingdisk(os::Disk& real, std::string hidden) : relaydisk(real), hidden_(std::move(hidden)) {}
    bool search(const std::string& d, std::string_view pat, std::vector<std::string>& names,
                os::failure& why) override {
        if (!real_.search(d, pat, names, why)) return false;
        names.erase(std::remove(names.begin(), names.end(), hidden_), names.end());
        return true;
    }

  private:
    std::string hidden_;
};

// The real disk, but its search does not list 5.msg, the file 6.msg cannot
// be placed, and the run is killed as it comes to remove its journal.
class takenthenfailingdisk final : public relaydisk {
  public:
    struct killed {};
    explicit takenthenfailingdisk(os::Disk& real) : relaydisk(real) {}
    bool search(const std::string& d, std::string_view pat, std::vector<std::string>& names,
                os::failure& why) override {
        if (!real_.search(d, pat, names, why)) return false;
        names.erase(std::remove(names.begin(), names.end(), "5.msg"), names.end());
        return true;
    }
    os::Placed placenew(const std::string& f, const std::string& t, os::failure& why) override {
        if (fs::path(t).filename() == "6.msg") {
            why = {os::fault::other, "Input/output error"};
            return os::Placed::failed;
        }
        return real_.placenew(f, t, why);
    }
    bool remove(const std::string& f, os::failure& why) override {
        if (fs::path(f).filename() == "qpst.jnl") throw killed{};
        return real_.remove(f, why);
    }
};

// A file named in the journal for a number another program took, then for
// the next, which it could not get, and withdrawn: the run killed before
// it removed its journal leaves all three lines, and the next run takes
// the withdrawal for the file as it was last named, not the first name for
// a placement: the message goes out.
TEST(NetmailDirectory, FileWithdrawnAfterANumberTakenGoesOut) {
    board bd;
    writefile(bd.net + "/4.msg", "earlier");
    writefile(bd.net + "/5.msg", "written by a mailer meanwhile");
    base b;
    b.add(hdr().to("Mail Desk @2:250/1").from("Bob").subject("s"), "first");
    b.write(bd.mail);
    takenthenfailingdisk disk(os::hostsystem().disk);
    inprocess p;
    EXPECT_THROW(runqpst(p, bd, disk), takenthenfailingdisk::killed);
    EXPECT_EQ(bd.netnames(), (std::vector<std::string>{"4.msg", "5.msg"})) << p.con.shown;
    inprocess again;
    ASSERT_EQ(runqpst(again, bd, os::hostsystem().disk), 0) << again.con.shown;
    EXPECT_EQ(bd.netnames(), (std::vector<std::string>{"4.msg", "5.msg", "6.msg"})) << again.con.shown;
    EXPECT_EQ(split(bd.netfile("6.msg")).text, "first");
    EXPECT_EQ(bd.netfile("5.msg"), "written by a mailer meanwhile");
    EXPECT_EQ(bd.hdrfile(), markedexported(b.hdrfile(), {0}));
}

TEST(NetmailDirectory, FileThatAppearedMeanwhileIsNotOverwritten) {
    board bd;
    writefile(bd.net + "/4.msg", "earlier");
    writefile(bd.net + "/5.msg", "written by a mailer meanwhile");
    base b;
    b.add(hdr().to("Mail Desk @2:250/1").from("Bob").subject("s"), "first");
    b.add(hdr().to("Mail Desk @2:250/1").from("Bob").subject("s"), "second");
    b.write(bd.mail);
    hidingdisk disk(os::hostsystem().disk, "5.msg");
    inprocess p;
    ASSERT_EQ(runqpst(p, bd, disk), 0) << p.con.shown;
    EXPECT_EQ(bd.netnames(), (std::vector<std::string>{"4.msg", "5.msg", "6.msg", "7.msg"}));
    EXPECT_EQ(bd.netfile("5.msg"), "written by a mailer meanwhile");
    EXPECT_EQ(split(bd.netfile("6.msg")).text, "first");
    EXPECT_EQ(split(bd.netfile("7.msg")).text, "second");
    EXPECT_EQ(bd.hdrfile(), markedexported(b.hdrfile(), {0, 1}));
}

#ifndef _WIN32
// The sysop's umask decides who may write a netmail file.  A tosser that
// runs as another user of the board's group sets Sent in the file it has
// packed; where it cannot, it packs the same message again at every scan.
TEST(NetmailDirectory, NetmailFileModeFollowsTheUmask) {
    struct modecase {
        const char* what;
        mode_t mask, mode;
    };
    const modecase cases[] = {{"umask 002", 002, 0664}, {"umask 022", 022, 0644}, {"umask 077", 077, 0600}};
    for (const auto& [what, mask, mode] : cases) {
        SCOPED_TRACE(what);
        board bd;
        base b;
        b.add(hdr().to("Mail Desk @2:250/1").from("Bob").subject("s"), "text");
        b.write(bd.mail);
        const mode_t before = ::umask(mask);
        ran r = bd.qpst({origin}, {"TZ=UTC0"});
        ::umask(before);
        ASSERT_EQ(r.status, 0) << r.out;
        struct stat st {};
        ASSERT_EQ(::stat((bd.net + "/2.msg").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, mode);
    }
}
#endif

}  // namespace
}  // namespace qp::test
