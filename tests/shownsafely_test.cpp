// What the built qpst shows of outside input (paths from qpst.cfg, names
// from the base) cannot drive the terminal, and the box is drawn in the
// character set the locale names.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/os.h"
#include "fixture/hudson.h"
#include "tests/support/board.h"
#include "tests/support/exportrun.h"
#include "tests/support/runprog.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

// A path from qpst.cfg is outside input too: shown in a failure message, it
// must not drive the terminal.
TEST(ShownSafely, PathsInMessagesShownSafely) {
    board b;
    writeconfig(b.dir.path(), b.net + "/", "\x1b[2J\x1b]0;x\a/");
    ran r = b.qpst();
#ifdef _WIN32
    const std::string why = "Invalid file name";  // control characters are no part of a name there
#else
    const std::string why = "No such file or directory";
#endif
    const std::string shownpath = os::joinpath(b.dir.path(), "?[2J?]0;x?/");
    EXPECT_EQ(r.out, screen() + origin3 + failurebells + "\nCould not open " + shownpath + "msghdr.bbs: " + why +
                         "\nThe mail path in qpst.cfg names " + shownpath + ", which does not exist: run qpstcfg in " +
                         b.dir.path() + " to name the board's mail directory\n");
    EXPECT_EQ(r.status, 1);
}

TEST(ShownSafely, FoundLineShowsNamesSafely) {
    const std::string to = "J\x81rgen\x07 @1:2/3", from = "Bj\x94rn\x1b[2J",
                      subject = "Gr\x81\xE1"
                                "e\x01";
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
TEST(ShownSafely, LocaleNamesTheCharacterSet) {
    const std::pair<const char*, bool> cases[] = {{"LC_ALL=en_US.UTF-8", true},
                                                  {"LC_ALL=de_DE.utf8", true},
                                                  {"LC_ALL=de_DE.ISO-8859-1", false},
                                                  {"LC_ALL=C", false}};
    for (const auto& [env, utf8] : cases) {
        SCOPED_TRACE(env);
        tempdir dir;
        ran r = runprog(qpstexe(), {}, dir.path(), "", {env});
        EXPECT_EQ(r.out, screen(utf8) + usage + "No address was given\n");
    }
}

}  // namespace
}  // namespace qp::test
