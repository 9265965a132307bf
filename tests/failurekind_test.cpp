// The kind of a failure, by which its remedy is chosen: what the host's own
// calls report comes with the kind of the system's error, and what a test
// double that fails as the system would reports is of the kind it asked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "frame/remedy.h"
#include "platform/os.h"
#include "tests/support/board.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

os::Disk& disk() { return os::hostsystem().disk; }

// Each kind's failure, as a double gives it, is of that kind and has words
// of its own: no two kinds share a text.
TEST(FailureKind, EveryKindsFailureIsOfIt) {
    const os::fault kinds[] = {os::fault::missing, os::fault::refused, os::fault::notafile, os::fault::busy,
                               os::fault::exists,  os::fault::full,    os::fault::limit,    os::fault::other};
    std::set<std::string> texts;
    for (const os::fault k : kinds) {
        const os::failure f = os::failureof(k);
        SCOPED_TRACE(f.text);
        EXPECT_EQ(f.kind, k);
        EXPECT_FALSE(f.text.empty());
        EXPECT_TRUE(texts.insert(f.text).second) << "two kinds say the same";
    }
}

// Real failures of the host's calls, each of the kind its remedy is chosen
// by.  The refusal needs a user whom the rights bind (root reads a
// directory of mode 000): it is skipped for root.
TEST(FailureKind, HostFailuresHaveTheirKinds) {
    tempdir dir;
    const std::string file = dir.path() + "/file";
    std::ofstream(file) << "x";
    struct failcase {
        const char* name;
        os::fault kind;
        std::function<bool(os::failure& why)> fail;  // false when the host could not be made to fail so
    };
    const std::string locked = dir.path() + "/locked";
    os::failure holdwhy;
    bool holdbusy = false;
    std::unique_ptr<os::Held> first = disk().hold(locked, "me", holdbusy, holdwhy);
    ASSERT_TRUE(first) << holdwhy.text;
    const failcase cases[] = {
        {"missing file", os::fault::missing,
         [&](os::failure& why) { return !disk().openread(dir.path() + "/none", why); }},
        {"missing directory", os::fault::missing,
         [&](os::failure& why) { return !disk().openread(dir.path() + "/none/file", why); }},
        {"a directory opened as a shared file", os::fault::notafile,
         [&](os::failure& why) { return !disk().openshared(dir.path(), false, why); }},
        // Neither missing nor refused, whatever the system's own code is.
        {"a directory opened as a file", os::fault::other,
         [&](os::failure& why) { return !disk().openread(dir.path(), why); }},
        {"a path through a file", os::fault::other,
         [&](os::failure& why) { return !disk().openread(file + "/inside", why); }},
        {"a name taken", os::fault::exists,
         [&](os::failure& why) {
             bool exists = false;
             return !disk().createheld(file, exists, why) && exists;
         }},
        {"a lock held by another", os::fault::busy,
         [&](os::failure& why) {
             bool busy = false;
             return !disk().hold(locked, "you", busy, why) && busy;
         }},
#ifndef _WIN32
        // A write the device has no room for, as a full disk refuses it.
        {"no space left", os::fault::full,
         [&](os::failure& why) {
             std::unique_ptr<os::Stream> full = disk().openupdate("/dev/full", why);
             if (!full) return false;
             if (full->write("x") && full->sync()) return false;
             why = full->error();
             return true;
         }},
        {"a file of mode 000", os::fault::refused,
         [&](os::failure& why) {
             const std::string shut = dir.path() + "/shut";
             std::ofstream(shut) << "x";
             fs::permissions(shut, fs::perms::none);
             return !disk().openread(shut, why);
         }},
#endif
    };
    for (const failcase& c : cases) {
        SCOPED_TRACE(c.name);
        os::failure why;
        if (!c.fail(why)) {
            EXPECT_TRUE(c.kind == os::fault::refused || c.kind == os::fault::full)
                << "only a refusal, or a device that fills, may be out of reach";
            continue;
        }
        EXPECT_EQ(why.kind, c.kind) << why.text;
    }
}

// A limit of the base is mended by the board's packer, chosen by the
// failure's kind alone: the same words of another kind get no packer, and
// no file number left in the netmail directory has nothing to mend here.
TEST(FailureKind, BaseLimitRemedyIsChosenByKind) {
    tempdir t;
    const std::string mail = t / "mail";
    fs::create_directory(mail);
    writefile(mail + "/msghdr.bbs", "");
    const std::string full = "the base is full: its highest message number is 65534";
    const std::string packer = "Run the board's message base packer, then run qpstin again\n";
    struct remedycase {
        const char* what;
        os::fault kind;
        cfgpath where;
        std::string says;
    };
    const remedycase cases[] = {
        {"a limit of the base", os::fault::limit, cfgpath::mail, packer},
        {"the same words of another kind", os::fault::other, cfgpath::mail, ""},
        {"no number left in the netmail directory", os::fault::limit, cfgpath::netmail, ""},
    };
    for (const remedycase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(remedy(os::hostsystem().disk, mail + "/msghdr.bbs", {c.kind, full}, {c.where, mail}), c.says);
    }
}

}  // namespace
}  // namespace qp::test
