// Paths as the programs take them apart and show them: the directory part,
// the last name, and the empty path, which is the current directory.
#include <gtest/gtest.h>

#include <string>

#include "platform/os.h"

namespace qp::test {
namespace {

TEST(Paths, DirectoryPartAndLastName) {
    if (os::pathsep() != '/') GTEST_SKIP() << "the Windows spellings are in the Windows tests";
    struct pathcase {
        std::string path, dir, last;
    };
    const pathcase cases[] = {
        {"net/2.msg", "net", "2.msg"}, {"/var/net/2.msg", "/var/net", "2.msg"},
        {"/2.msg", "/", "2.msg"},      {"2.msg", "", "2.msg"},
        {"net/", "net", ""},           {"", "", ""},
    };
    for (const pathcase& c : cases) {
        EXPECT_EQ(os::dirof(c.path), c.dir) << c.path;
        EXPECT_EQ(os::lastname(c.path), c.last) << c.path;
    }
}

// What a sysop reads for a directory: the empty path is named by the full
// path of the current directory, never as nothing.
TEST(Paths, EmptyDirectoryIsShownAsTheCurrentOne) {
    EXPECT_EQ(os::showndir(""), os::currentdir());
    EXPECT_NE(os::showndir(""), "");
    EXPECT_EQ(os::showndir("net/"), "net/");
}

}  // namespace
}  // namespace qp::test
