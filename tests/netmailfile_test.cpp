// How far qpstin reads a netmail file: to the zero that ends its text and
// never beyond what the base can hold, so that a huge file is reported
// rather than read whole, and a file still being written waits for a later
// run.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "importer/netmailfile.h"
#include "importer/qpstin.h"
#include "fixture/hudson.h"
#include "fixture/storedmsg.h"
#include "tests/support/board.h"
#include "tests/support/fakes.h"
#include "tests/support/inprocess.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

std::uint64_t realnow() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// The real disk, counting the bytes read from the netmail files.
class countingdisk final : public relaydisk {
  public:
    using relaydisk::relaydisk;
    std::uint64_t bytesread = 0;
    std::unique_ptr<os::Stream> openshared(const std::string& p, bool writable, os::failure& why) override {
        auto s = real_.openshared(p, writable, why);
        if (!s) return s;
        return std::make_unique<counted>(std::move(s), bytesread);
    }

  private:
    class counted final : public relaystream {
      public:
        counted(std::unique_ptr<os::Stream> real, std::uint64_t& total) : relaystream(std::move(real)), total_(total) {}
        std::size_t read(void* b, std::size_t n) override {
            const std::size_t got = real_->read(b, n);
            total_ += got;
            return got;
        }

      private:
        std::uint64_t& total_;
    };
};

struct importboard : board, inprocess {
    importboard() : board(base()) { clock.now = realnow(); }
    int run(os::Disk& disk) { return inprocess::run(qp::qpstin, dir.path(), {"3:4600/17"}, disk); }
    int run() { return run(os::hostsystem().disk); }
};

// The reading stops at the zero, or where the text could no longer fit:
// 65535 blocks of 255 bytes fit, one byte more does not.
TEST(NetmailFile, ReadUpToTheLimit) {
    struct readcase {
        const char* what;
        std::int64_t text;
        bool zero;
        netmailread want;
    };
    const readcase cases[] = {
        {"65535 blocks' worth", mosttextbytes, true, netmailread::whole},
        {"65535 blocks' worth, no zero", mosttextbytes, false, netmailread::whole},
        {"one byte more", mosttextbytes + 1, true, netmailread::toobig},
        {"an empty text", 0, true, netmailread::whole},
        {"a bare header", 0, false, netmailread::whole},
    };
    for (const readcase& c : cases) {
        SCOPED_TRACE(c.what);
        tempdir t;
        storedfile m;
        m.controllines = "";
        m.body = std::string(static_cast<std::size_t>(c.text), 'x');
        m.zero = c.zero;
        writefile(t / "2.msg", m.bytes());
        os::failure why;
        auto in = os::hostsystem().disk.openshared(t / "2.msg", false, why);
        ASSERT_TRUE(in) << why.text;
        std::string bytes;
        // The clock far past the file's change.
        EXPECT_EQ(readnetmail(*in, realnow() + 3600 * 1000, bytes, why), c.want);
        if (c.want == netmailread::whole) {
            EXPECT_EQ(bytes.size(), 190 + static_cast<std::size_t>(c.text) + c.zero);
        }
    }
    std::string bytes;
    os::failure why;
    tempdir t;
    writefile(t / "short.msg", std::string(189, 'x'));
    auto in = os::hostsystem().disk.openshared(t / "short.msg", false, why);
    ASSERT_TRUE(in) << why.text;
    EXPECT_EQ(readnetmail(*in, realnow(), bytes, why), netmailread::tooshort);
}

// A text too big for the base is reported and left alone, whether the file
// goes on after it or not, and however far; a short text before a huge
// hole comes in.
TEST(NetmailFile, TooBigLeftAlone) {
    struct sizecase {
        const char* what;
        std::int64_t text;      // bytes of text before the zero
        bool zero;              // the zero is there
        std::int64_t sparseto;  // the file's length, made with a hole; 0: as written
        bool taken;
    };
    const sizecase cases[] = {
        {"one byte more", mosttextbytes + 1, true, 0, false},
        {"one byte more, with no zero", mosttextbytes + 1, false, 0, false},
#ifndef _WIN32  // a hole of 3 GiB is a file of 3 GiB on some of the disks wine runs on
        {"one byte more, then 3 GiB of hole", mosttextbytes + 1, false, std::int64_t{3} << 30, false},
        {"a short text, then 3 GiB of hole", 10, true, std::int64_t{3} << 30, true},
#endif
    };
    for (const sizecase& c : cases) {
        SCOPED_TRACE(c.what);
        importboard bd;
        storedfile m;
        m.controllines = "";
        m.body = std::string(static_cast<std::size_t>(c.text), 'x');
        m.zero = c.zero;
        const std::string path = bd.net + "/2.msg";
        writefile(path, m.bytes());
        if (c.sparseto) fs::resize_file(path, static_cast<std::uintmax_t>(c.sparseto));
        fs::last_write_time(path, fs::last_write_time(path) - std::chrono::minutes(5));
        const std::string front = m.bytes().substr(0, 190);
        countingdisk disk(os::hostsystem().disk);
        EXPECT_EQ(bd.run(disk), c.taken ? 0 : 1) << bd.con.shown.substr(0, 2000);
        // Never more than the header, the most text and one chunk.
        EXPECT_LE(disk.bytesread, 190u + static_cast<std::uint64_t>(mosttextbytes) + 65536u);
        const boardfiles f = readboard(bd.mail);
        EXPECT_EQ(f.hdrs.size(), c.taken ? 1u : 0u);
        if (c.taken) {
            ASSERT_EQ(f.hdrs.size(), 1u);
            EXPECT_EQ(f.text(f.hdrs[0]).size(), static_cast<std::size_t>(c.text));
        } else {
            EXPECT_NE(bd.con.shown.find("\n" + path +
                                        " is too big for the message base: its text passes 65535 blocks of 255 "
                                        "bytes\nIt is left as it is, and not named again until it changes\n"),
                      std::string::npos)
                << bd.con.shown.substr(0, 2000);
            std::ifstream in(path, std::ios::binary);
            std::string now(190, '\0');
            in.read(now.data(), 190);
            EXPECT_EQ(now, front);  // not marked
        }
    }
}

// A file without its closing zero is still being written where it changed
// in the last two minutes: left with a line, and taken once it is older.
TEST(NetmailFile, FileStillBeingWritten) {
    struct agecase {
        const char* what;
        bool zero;
        std::chrono::seconds age;
        bool taken;
    };
    const agecase cases[] = {
        {"no zero, changed just now", false, std::chrono::seconds(0), false},
        {"no zero, changed 100 s ago", false, std::chrono::seconds(100), false},
        {"no zero, changed 3 minutes ago", false, std::chrono::seconds(180), true},
        {"its zero, changed just now", true, std::chrono::seconds(0), true},
    };
    for (const agecase& c : cases) {
        SCOPED_TRACE(c.what);
        importboard bd;
        storedfile m;
        m.zero = c.zero;
        const std::string path = bd.net + "/2.msg";
        // 300 of the file's bytes, as a tosser leaves them midway.
        const std::string whole = m.bytes() + std::string(600, 'y');
        writefile(path, c.zero ? m.bytes() : whole.substr(0, 300));
        fs::last_write_time(path, fs::last_write_time(path) - c.age);
        const std::string before = readfile(path);
        EXPECT_EQ(bd.run(), 0) << bd.con.shown;
        EXPECT_EQ(readboard(bd.mail).hdrs.size(), c.taken ? 1u : 0u);
        if (!c.taken) {
            EXPECT_NE(bd.con.shown.find("\nLeft " + path +
                                        " for a later run: it has no end yet and was changed in the last two "
                                        "minutes\n"),
                      std::string::npos)
                << bd.con.shown;
            EXPECT_EQ(readfile(path), before);
        }
    }
}

}  // namespace
}  // namespace qp::test
