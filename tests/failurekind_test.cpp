// The kind of a failure, by which its remedy is chosen: what the host's own
// calls report, and what a test double that fails as the system would
// reports, is told back as the kind it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/os.h"
#include "tests/support/board.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

os::Disk& disk() { return os::hostsystem().disk; }

// Each kind's text, as a double gives it, is read back as that kind, and
// no two kinds share a text.
TEST(FailureKind, EveryKindsTextReadsBackAsIt) {
    const os::fault kinds[] = {os::fault::missing, os::fault::refused, os::fault::notafile,
                               os::fault::busy,    os::fault::taken,   os::fault::other};
    for (const os::fault k : kinds) {
        SCOPED_TRACE(os::faulttext(k));
        EXPECT_EQ(os::faultof(os::faulttext(k)), k);
    }
    EXPECT_EQ(os::faultof("No space left on device"), os::fault::other);
    EXPECT_EQ(os::faultof(""), os::fault::other);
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
        std::function<bool(std::string& why)> fail;  // false when the host could not be made to fail so
    };
    const std::string locked = dir.path() + "/locked";
    std::string holdwhy;
    bool holdbusy = false;
    std::unique_ptr<os::Held> first = disk().hold(locked, "me", holdbusy, holdwhy);
    ASSERT_TRUE(first) << holdwhy;
    const failcase cases[] = {
        {"missing file", os::fault::missing,
         [&](std::string& why) { return !disk().openread(dir.path() + "/none", why); }},
        {"missing directory", os::fault::missing,
         [&](std::string& why) { return !disk().openread(dir.path() + "/none/file", why); }},
        {"a directory opened as a shared file", os::fault::notafile,
         [&](std::string& why) { return !disk().openshared(dir.path(), false, why); }},
        {"a name taken", os::fault::taken,
         [&](std::string& why) {
             bool taken = false;
             return !disk().createheld(file, taken, why) && taken;
         }},
        {"a lock held by another", os::fault::busy,
         [&](std::string& why) {
             bool busy = false;
             return !disk().hold(locked, "you", busy, why) && busy;
         }},
#ifndef _WIN32
        {"a file of mode 000", os::fault::refused,
         [&](std::string& why) {
             const std::string shut = dir.path() + "/shut";
             std::ofstream(shut) << "x";
             fs::permissions(shut, fs::perms::none);
             return !disk().openread(shut, why);
         }},
#endif
    };
    for (const failcase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        if (!c.fail(why)) {
            EXPECT_EQ(c.kind, os::fault::refused) << "only a refusal may be out of reach";
            continue;
        }
        EXPECT_EQ(os::faultof(why), c.kind) << why;
    }
}

}  // namespace
}  // namespace qp::test
