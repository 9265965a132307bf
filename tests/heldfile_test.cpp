// Files that one run holds against every other: the lock of a message base,
// and temporary files, which another run's sweep must leave alone while
// they are written and remove once their writer is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>

#include "ownfiles/baselock.h"
#include "ownfiles/tempfile.h"
#include "fixture/hudson.h"
#include "tests/support/fakes.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

os::Disk& disk() { return os::hostsystem().disk; }

TEST(BaseLock, OneHolderAtATime) {
    tempdir dir;
    const std::string holder = holdername("qpst", 4242, {2026, 12, 25, 23, 8, 7});
    EXPECT_EQ(holder, "qpst, process 4242, started 2026-12-25 23:08:07");
    baselock first = lockbase(disk(), dir.path() + "/", holder);
    ASSERT_TRUE(first.held) << first.why.text;
    EXPECT_EQ(first.path, dir / lockname);
    EXPECT_TRUE(exists(first.path));

    // A second try, through a file of its own, finds it busy, waits for
    // nothing and reads who holds it.
    baselock second = lockbase(disk(), dir.path() + "/");
    EXPECT_FALSE(second.held);
    EXPECT_TRUE(second.busy);
    EXPECT_EQ(second.holder, holder);
    EXPECT_EQ(lockfailure(second, "msghdr.bbs"), "\nThe message base msghdr.bbs is in use by another run: " + holder +
                                                     "\nNothing was done: what is waiting goes on the next run\n");

    // Let go: the file stays, its holder line cleared, and the next run
    // gets the lock on the same file, not one made anew.
    const std::optional<os::Identity> kept = disk().identify(first.path);
    ASSERT_TRUE(kept);
    first.held.reset();
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{lockname});
    EXPECT_EQ(readfile(first.path), "");
    baselock third = lockbase(disk(), dir.path(), holder);
    EXPECT_TRUE(third.held) << third.why.text;
    EXPECT_EQ(disk().identify(third.path), kept);
    EXPECT_EQ(readfile(third.path), holder + "\n");
}

TEST(BaseLock, LockFileLeftOrRemovedMeanwhile) {
    // A run killed outright leaves its file, in any letter case, with its
    // line; the next run takes it over and names itself over that line
    // alone, whether longer or shorter.
    tempdir dir;
    const std::string longer = "qpstin, process 4294967295, started 2026-12-25 23:08:07\n";
    for (const std::string& left : {longer, std::string("qpst, process 1, started 2026-12-25 23:08:07\n")}) {
        SCOPED_TRACE(left);
        writefile(dir / "QPST.LCK", left);
        baselock stale = lockbase(disk(), dir.path(), "qpst, process 42, started 2027-01-04 19:00:00");
        ASSERT_TRUE(stale.held) << stale.why.text;
        EXPECT_EQ(stale.path, os::joinpath(dir.path(), "QPST.LCK"));
        EXPECT_EQ(readfile(stale.path), "qpst, process 42, started 2027-01-04 19:00:00\n");
        stale.held.reset();
        EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"QPST.LCK"});
        EXPECT_EQ(readfile(dir / "QPST.LCK"), "");
    }
    fs::remove(dir / "QPST.LCK");

#ifndef _WIN32  // where a lock file cannot be removed while it is held
    // Removed by hand while held: the holder no longer has the name, a new
    // run gets a new file, and the first run's end does not take that away.
    baselock first = lockbase(disk(), dir.path());
    ASSERT_TRUE(first.held);
    fs::remove(first.path);
    baselock second = lockbase(disk(), dir.path());
    ASSERT_TRUE(second.held) << second.why.text;
    first.held.reset();
    EXPECT_TRUE(exists(second.path));
    EXPECT_TRUE(lockbase(disk(), dir.path()).busy);
#endif
}

// What a lock file holds is read from a directory others write into: only
// a holder's line of our own shape is named, anything else not at all.
TEST(BaseLock, OnlyAHolderLineIsNamed) {
    const std::string line = "qpstin, process 17, started 2026-01-02 03:04:05";
    EXPECT_EQ(holderof(line + "\n"), line);
    const std::vector<std::string> others = {std::string(),
                                             line,
                                             line + "\n\n",
                                             "\n",
                                             "QPST, process 17, started 2026-01-02 03:04:05\n",
                                             "qpst, process 17x, started 2026-01-02 03:04:05\n",
                                             "qpst, process , started 2026-01-02 03:04:05\n",
                                             "qpst, process 12345678901, started 2026-01-02 03:04:05\n",
                                             "qpst, process 17, started 2026-01-02 03:04\n",
                                             "qpst, process 17, started 2026-01-02 03:04:05 and more\n",
                                             "qpst\a, process 17, started 2026-01-02 03:04:05\n",
                                             "qpst, started 2026-01-02 03:04:05, process 17\n",
                                             std::string(200, 'q') + ", process 1, started 2026-01-02 03:04:05\n"};
    for (const std::string& content : others) {
        SCOPED_TRACE(content);
        EXPECT_EQ(holderof(content), "");
    }
}

TEST(BaseLock, CannotBeTaken) {
    tempdir dir;
    baselock lock = lockbase(disk(), dir / "missing/");
    EXPECT_FALSE(lock.held);
    EXPECT_FALSE(lock.busy);
    EXPECT_EQ(lock.why.kind, os::fault::missing);
    EXPECT_EQ(lock.why.text, "No such file or directory");
    EXPECT_EQ(lock.path, dir / "missing/qpst.lck");
}

TEST(TempFile, NamesAreHiddenRandomAndNew) {
    tempdir dir;
    std::set<std::string> names;
    std::vector<tempfile> files(8);
    for (tempfile& f : files) {
        os::failure why;
        ASSERT_TRUE(maketemp(disk(), dir.path(), ".qpst-", f, why)) << why.text;
        std::string name = fs::path(f.path).filename().string();
        EXPECT_TRUE(name.starts_with(".qpst-") && name.ends_with(".tmp")) << name;
        EXPECT_EQ(name.size(), 6u + 16u + 4u) << name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), files.size());
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>(names.begin(), names.end()));
}

// A disk on which the first names tried are in use: the files under them
// are not touched, and other names are tried.
class crowdeddisk final : public relaydisk {
  public:
    crowdeddisk(os::Disk& real, int crowd) : relaydisk(real), crowd_(crowd) {}
    std::vector<std::string> tried;
    int removals = 0;
    std::unique_ptr<os::Stream> createheld(const std::string& p, bool& exists, os::failure& why) override {
        tried.push_back(p);
        if (static_cast<int>(tried.size()) <= crowd_) {
            exists = true;
            why = os::failureof(os::fault::exists);
            return nullptr;
        }
        return real_.createheld(p, exists, why);
    }
    bool remove(const std::string& p, os::failure& why) override {
        ++removals;
        return real_.remove(p, why);
    }
    bool removeunheld(const std::string& p) override {
        ++removals;
        return real_.removeunheld(p);
    }

  private:
    int crowd_;
};

TEST(TempFile, NameInUseIsNeverTaken) {
    for (int crowd : {1, 3, 1000}) {
        SCOPED_TRACE(crowd);
        tempdir dir;
        crowdeddisk d(disk(), crowd);
        tempfile f;
        os::failure why;
        bool made = maketemp(d, dir.path(), ".qpst-", f, why);
        EXPECT_EQ(d.removals, 0);
        std::set<std::string> distinct(d.tried.begin(), d.tried.end());
        EXPECT_EQ(distinct.size(), d.tried.size());
        if (crowd < 10) {
            ASSERT_TRUE(made) << why.text;
            EXPECT_EQ(f.path, d.tried.back());
            EXPECT_EQ(d.tried.size(), static_cast<std::size_t>(crowd) + 1);
        } else {
            // Not for ever: a run gives up, saying why.
            EXPECT_FALSE(made);
            EXPECT_EQ(why.kind, os::fault::exists);
            EXPECT_EQ(why.text, "File exists");
            EXPECT_TRUE(listing(dir.path()).empty());
        }
    }
}

TEST(TempFile, ExistingNameIsTakenNotOverwritten) {
    tempdir dir;
    writefile(dir / "x.tmp", "another run's");
    bool exists = false;
    os::failure why;
    EXPECT_EQ(disk().createheld(dir / "x.tmp", exists, why), nullptr);
    EXPECT_TRUE(exists);
    EXPECT_EQ(readfile(dir / "x.tmp"), "another run's");
    EXPECT_EQ(disk().createheld(dir / "missing/x.tmp", exists, why), nullptr);
    EXPECT_FALSE(exists);
}

// The sweep removes left-overs of this prefix only, and never a file that a
// live run writes, nor one placed under its final name while held.
TEST(TempFile, SweepLeavesLiveFilesAlone) {
    tempdir dir;
    writefile(dir / ".qpst-0123456789abcdef.tmp", "left by a run that died");
    writefile(dir / ".qpst-4242.tmp", "left by an older version");
    writefile(dir / ".qpst-notes", "not ours");
    writefile(dir / ".other-1.tmp", "not ours");
    tempfile live, placed;
    os::failure why;
    ASSERT_TRUE(maketemp(disk(), dir.path(), ".qpst-", live, why));
    ASSERT_TRUE(live.fp->write("being written"));
    ASSERT_TRUE(maketemp(disk(), dir.path(), ".qpst-", placed, why));
    ASSERT_EQ(disk().placenew(placed.path, dir / "2.msg", why), os::Placed::done);

    sweeptemps(disk(), dir.path(), ".qpst-");
    const std::string livename = fs::path(live.path).filename().string();
    std::vector<std::string> expect{".other-1.tmp", ".qpst-notes", "2.msg", livename};
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(listing(dir.path()), expect);

    // Once its writer is gone, the file is a left-over like any other.
    live.fp.reset();
    placed.fp.reset();
    sweeptemps(disk(), dir.path(), ".qpst-");
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{".other-1.tmp", ".qpst-notes", "2.msg"}));
}

}  // namespace
}  // namespace qp::test
