// The disk's sync of many streams at once (os::Disk::syncall): each stream
// synced once, and what each sync said given back at its own place, however
// many threads shared the work.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fixture/hudson.h"
#include "platform/os.h"
#include "tests/support/fakes.h"

namespace qp::test {
namespace {

// A file of the test whose sync fails where it is told to, and counts its
// syncs.
class countedstream : public relaystream {
  public:
    countedstream(std::unique_ptr<os::Stream> real, bool fails) : relaystream(std::move(real)), fails_(fails) {}
    bool sync() override {
        ++syncs;
        return !fails_ && real_->sync();
    }
    int syncs = 0;

  private:
    bool fails_;
};

TEST(SyncAll, EachStreamOnceAndItsOwnAnswer) {
    os::Disk& disk = os::hostsystem().disk;
    const struct {
        const char* what;
        std::size_t files;
        std::set<std::size_t> failing;
    } cases[] = {
        {"none", 0, {}},
        {"one", 1, {}},
        {"one that fails", 1, {0}},
        {"more files than threads", 37, {}},
        {"some failing among many", 37, {0, 8, 9, 36}},
    };
    for (const auto& c : cases) {
        tempdir dir;
        std::vector<std::unique_ptr<countedstream>> files;
        std::vector<os::Stream*> streams;
        for (std::size_t i = 0; i < c.files; ++i) {
            os::failure why;
            std::unique_ptr<os::Stream> real = disk.createnew(dir / (std::to_string(i) + ".msg"), why);
            ASSERT_TRUE(real) << why.text;
            ASSERT_TRUE(real->write("x", 1));
            files.push_back(std::make_unique<countedstream>(std::move(real), c.failing.count(i) > 0));
            streams.push_back(files.back().get());
        }
        std::vector<bool> synced;
        EXPECT_EQ(disk.syncall(streams, synced), c.failing.empty()) << c.what;
        ASSERT_EQ(synced.size(), c.files) << c.what;
        for (std::size_t i = 0; i < c.files; ++i) {
            EXPECT_EQ(files[i]->syncs, 1) << c.what << ": file " << i;
            EXPECT_EQ(synced[i], c.failing.count(i) == 0) << c.what << ": file " << i;
        }
    }
}

}  // namespace
}  // namespace qp::test
