// How much of the base a run reads: qpst reads the header file once from
// start to end whatever it exports, netmail and echomail alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "exporter/qpst.h"
#include "fixture/hudson.h"
#include "tests/support/board.h"
#include "tests/support/fakes.h"
#include "tests/support/inprocess.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

// The real disk, counting the bytes read from msghdr.bbs and msgtxt.bbs:
// in order (read) and at a place (readat) apart.
class basereads final : public relaydisk {
public:
    using relaydisk::relaydisk;
    struct tally {
        std::uint64_t inorder = 0, at = 0, seekstostart = 0;
    };
    std::map<std::string, tally> files;  // by file name

    std::unique_ptr<os::Stream> openread(const std::string& p, os::failure& why) override {
        return counted(real_.openread(p, why), p);
    }
    std::unique_ptr<os::Stream> openupdate(const std::string& p, os::failure& why) override {
        return counted(real_.openupdate(p, why), p);
    }
    std::unique_ptr<os::Stream> openshared(const std::string& p, bool writable, os::failure& why) override {
        return counted(real_.openshared(p, writable, why), p);
    }

private:
    struct stream final : relaystream {
        stream(std::unique_ptr<os::Stream> real, tally& t) : relaystream(std::move(real)), t_(t) {}
        std::size_t read(void* b, std::size_t n) override {
            const std::size_t got = real_->read(b, n);
            t_.inorder += got;
            return got;
        }
        std::size_t readat(std::int64_t o, void* b, std::size_t n) override {
            const std::size_t got = real_->readat(o, b, n);
            t_.at += got;
            return got;
        }
        bool seek(std::int64_t o) override {
            if (o == 0) ++t_.seekstostart;
            return real_->seek(o);
        }
        tally& t_;
    };
    std::unique_ptr<os::Stream> counted(std::unique_ptr<os::Stream> s, const std::string& p) {
        const std::string name = fs::path(p).filename().string();
        if (!s || (name != "msghdr.bbs" && name != "msgtxt.bbs")) return s;
        return std::make_unique<stream>(std::move(s), files[name]);
    }
};

constexpr std::uint8_t posted = 0x60;  // Local and unsent echomail

// A board with netmail and the posts of two echo areas, interleaved.
struct areaboard : board {
    std::string tide = dir / "tide", harbour = dir / "harbour";
    areaboard() {
        fs::create_directory(tide);
        fs::create_directory(harbour);
        writefile(dir / "qpst.areas", "origin Tidewell BBS\n2 " + tide + "\n3 " + harbour + "\n");
        base b;
        for (int i = 0; i < 30; ++i) {
            b.add(hdr().to("Desk @2:250/" + std::to_string(i)).from("Bob").subject("net"), "netmail\r");
            b.add(hdr().board(static_cast<std::uint8_t>(2 + i % 2)).attr(posted).to("All").from("Ann").subject("post"),
                  "post\r");
            b.add(hdr().board(4).attr(posted).to("All").from("Cy").subject("unlisted"), "other\r");
        }
        putboard(b);
    }
};

// With echo areas, every run reads the header file once in order, from its
// start to its end: a real run, a dry run, a run with nothing left to
// export, and a run stopped before its first message (the index agreement
// reads what the scan left).  What else it reads of it is one header for
// each message it marks, under the board's lock.
TEST(BaseReads, HeaderFileReadOnceWithAreas) {
    struct readcase {
        const char* what;
        std::vector<std::string> args;
        int stopduring;  // the fake stop request (-1: none)
        int status;
    };
    const readcase cases[] = {
        {"a run that exports both", {"3:4600/17"}, -1, exitok},
        {"a dry run", {"--dry-run", "3:4600/17"}, -1, exitok},
        {"a stopped run", {"3:4600/17"}, 0, exitstopped},
    };
    for (const readcase& c : cases) {
        SCOPED_TRACE(c.what);
        areaboard b;
        const std::uint64_t size = fs::file_size(b.hdrpath());
        for (const bool again : {false, true}) {
            SCOPED_TRACE(again ? "the next run" : "the first run");
            basereads disk(os::hostsystem().disk);
            inprocess p;
            fakestops stops;
            stops.during = again ? -1 : c.stopduring;
            ASSERT_EQ(p.run(qpst, b.dir.path(), c.args, disk, stops), again ? exitok : c.status) << p.con.shown;
            const basereads::tally& h = disk.files["msghdr.bbs"];
            EXPECT_EQ(h.inorder, size);
            EXPECT_LE(h.seekstostart, 1u);
            EXPECT_EQ(h.at % sizeof(msghdrs), 0u);
            EXPECT_LE(h.at, 60 * sizeof(msghdrs));
        }
        // The posts went out on a run that writes, every one.
        std::size_t posts = 0;
        for (const std::string& area : {b.tide, b.harbour})
            for (const auto& e : fs::directory_iterator(area)) posts += e.path().extension() == ".msg";
        EXPECT_EQ(posts, c.args.size() == 1 ? 30u : 0u);
    }
}

}  // namespace
}  // namespace qp::test
