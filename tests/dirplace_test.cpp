// Where a directory is: one place for every path that leads to it, made or
// not made yet, and the system's identity of a file beneath that, on the
// real disk of the system the suite runs on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frame/dirplace.h"
#include "fixture/hudson.h"
#include "platform/os.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

TEST(DirPlace, IdentityTellsFilesApart) {
    tempdir t;
    fs::create_directory(t / "echo");
    fs::create_directory(t / "net");
    writefile(t / "echo/2.msg", "x");
    os::Disk& disk = os::hostsystem().disk;
    const std::optional<os::Identity> echo = disk.identify(t / "echo");
    ASSERT_TRUE(echo);
    EXPECT_EQ(disk.identify(t / "echo/."), echo);
    EXPECT_EQ(disk.identify(t / "net/../echo/"), echo);
    EXPECT_NE(disk.identify(t / "net"), echo);
    EXPECT_NE(disk.identify(t / "echo/2.msg"), echo);
    EXPECT_FALSE(disk.identify(t / "none"));
    EXPECT_FALSE(disk.identify(t / "echo/2.msg/x"));
}

TEST(DirPlace, OnePlaceHoweverSpelled) {
    struct placecase {
        const char* a;
        const char* b;
        bool same;
    };
    std::vector<placecase> cases = {
        {"echo", "echo", true},
        {"echo", "./echo/", true},
        {"echo", "echo//", true},
        {"echo", "net/../echo", true},
        {"echo", "net", false},
        {"echo", "echo/new", false},
        {"echo/new", "./echo/new/", true},
        {"echo/new", "echo/./x/../new", true},
        {"echo/new", "echo/new/./", true},
        {"echo/new", "echo/new/x/..", true},
        {"echo/new", "net/new", false},
        {"echo/new/deeper", "echo//new/deeper/", true},
    };
#ifdef _WIN32
    // Names on a Windows disk ignore letter case.
    cases.push_back({"echo", "ECHO", true});
#else
    cases.insert(cases.end(), {{"echo", "link", true}, {"link/new", "echo/new", true}, {"link", "net", false}});
#endif
    tempdir t;
    fs::create_directory(t / "echo");
    fs::create_directory(t / "net");
#ifndef _WIN32
    fs::create_directory_symlink(t / "echo", t / "link");
#endif
    os::Disk& disk = os::hostsystem().disk;
    const fs::path old = fs::current_path();
    fs::current_path(t.path());
    for (const placecase& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " and " + c.b);
        // Relative, and full.
        EXPECT_EQ(placeof(disk, c.a) == placeof(disk, c.b), c.same);
        EXPECT_EQ(placeof(disk, t / c.a) == placeof(disk, c.b), c.same);
    }
    fs::current_path(old);
}

}  // namespace
}  // namespace qp::test
