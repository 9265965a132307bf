// qpst.cfg as the built programs read it: missing, unreadable, damaged
// (short or empty among them), and the forms its mail path may take.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os.h"
#include "fixture/hudson.h"
#include "tests/support/board.h"
#include "tests/support/exportrun.h"
#include "tests/support/runprog.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

TEST(ConfigFile, NoConfigurationFile) {
    const std::pair<const char*, const char*> origins[] = {{"3:4600/17", "3:4600/17"},
                                                           {"1:2/3.4", "1:2/3.4"},
                                                           {"1:2/3.0", "1:2/3"},
                                                           {"9999:32767/32767", "9999:32767/32767"}};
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
TEST(ConfigFile, ConfigurationFileThatCannotBeRead) {
    tempdir dir;
    onemessage().write(dir.path());
    fs::create_directory(dir / "qpst.cfg");
    ran r = runprog(qpstexe(), {"3:4600/17"}, dir.path());
    EXPECT_EQ(r.out, screen() + origin3 + failurebells + "\nCannot open " + os::joinpath(dir.path(), "qpst.cfg") +
                         ": Is a directory\n");
    EXPECT_EQ(r.status, 1);
}

// A qpst.cfg that is not one whole record: its full path, what is wrong
// and qpstcfg to mend it, and nothing touched.  A short or empty one is
// damaged too: read as it stands, it would name the current directory as
// the mail and the netmail directory.
TEST(ConfigFile, DamagedConfigurationFile) {
    const std::string zeros(80, '\0');
    std::string netonly = "/srv/net/";
    netonly.resize(80, '\0');
    const struct {
        const char* what;
        std::string cfg;
        const char* damage;
    } cases[] = {
        {"netpath without its zero", std::string(80, 'n') + zeros, "its netmail path has no end"},
        {"mailpath without its zero", zeros + std::string(80, 'm'), "its mail path has no end"},
        {"empty", "", "it is empty"},
        {"cut to 100 bytes", (zeros + zeros).substr(0, 100), "it holds 100 of the 160 bytes of its record"},
        {"netpath only", netonly, "it holds 80 of the 160 bytes of its record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tempdir dir;
        onemessage().write(dir.path());
        writefile(dir / "qpst.cfg", c.cfg);
        const std::string before = readfile(dir / "msghdr.bbs");
        for (const std::string& exe : {qpstexe(), qpstinexe()}) {
            ran r = runprog(exe, {"3:4600/17"}, dir.path());
            EXPECT_TRUE(r.out.ends_with(failurebells + "\nThe configuration file " +
                                        os::joinpath(dir.path(), "qpst.cfg") + " is damaged: " + c.damage +
                                        "\nRun qpstcfg in " + dir.path() + " to write it anew\n"))
                << exe << "\n"
                << r.out;
            EXPECT_EQ(r.status, 1);
        }
        EXPECT_EQ(readfile(dir / "msghdr.bbs"), before);
        EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"msghdr.bbs", "msgtxt.bbs", "qpst.cfg"}));
    }
}

TEST(ConfigFile, MailpathForms) {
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

}  // namespace
}  // namespace qp::test
