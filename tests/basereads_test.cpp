// How much of the base a run reads: qpst reads the header file once from
// start to end whatever it exports, netmail and echomail alike; qpstin with
// nothing to take in reads none of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "exporter/qpst.h"
#include "importer/qpstin.h"
#include "fixture/hudson.h"
#include "tests/support/board.h"
#include "tests/support/fakes.h"
#include "tests/support/inprocess.h"
#include "tests/support/readerview.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

// The real disk, counting the bytes read from each file of the base: in
// order (read) and at a place (readat) apart.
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
        if (!s || !name.ends_with(".bbs")) return s;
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

// qpstin with nothing to take in (no file waiting in the netmail directory
// or an area's but Local or Received ones, no journal of a run cut off, its
// own or qpst's) reads nothing of the base where the sizes of its files
// agree with the headers, and writes nothing there, while -v says of the
// files it passes over what any run says; anything waiting, or a file of
// the wrong size, has it read the headers and repair the base.
TEST(BaseReads, IdleImportReadsNothingOfTheBase) {
    struct idlecase {
        const char* what;
        std::function<void(const areaboard&)> set;
        bool reads;
        std::string says = "";  // with -v
    };
    const auto marked = [](std::uint16_t attr) {
        storedfile m;
        m.attr = attr;
        return m.bytes();
    };
    // The netmail directory's 2.msg is a bad file, which a run has said;
    // then, where given, the tosser writes it anew.
    const auto saybad = [](const areaboard& b, const std::string& bytes, const std::string& anew) {
        writefile(b.netpath("2.msg"), bytes);
        inprocess first;
        EXPECT_EQ(first.run(qpstin, b.dir.path(), {"3:4600/17"}), exitfailed) << first.con.shown;
        if (!anew.empty()) writefile(b.netpath("2.msg"), anew);
    };
    const idlecase cases[] = {
        {"nothing waiting", [](const areaboard&) {}, false},
        {"only files written here or taken in before",
         [&](const areaboard& b) {
             writefile(b.netpath("2.msg"), marked(0x0209 | 0x0004));
             writefile(b.netpath("3.msg"), marked(0x0100));
             writefile(b.tide + "/4.msg", marked(0x0004));
         },
         false, "2.msg: taken in before (Received)"},
        {"a file taken in before beside one to take",
         [&](const areaboard& b) {
             writefile(b.netpath("2.msg"), marked(0x0209 | 0x0004));
             writefile(b.netpath("3.msg"), storedfile().bytes());
         },
         true, "2.msg: taken in before (Received)"},
        {"the journal of an export cut off",
         [](const areaboard& b) { writefile(b.mail + "/qpst.jnl", "qpst journal\n"); }, true},
        {"only the tosser's 1.msg", [](const areaboard& b) { writefile(b.netpath("1.msg"), std::string(190, '\0')); },
         false},
        // A bad file, said by the run before, passes for nothing to take in
        // as long as it stays as it was; changed, it is read again.
        {"a bad file said before", [&](const areaboard& b) { saybad(b, "too short", ""); }, false,
         "2.msg: reported before, and not changed since"},
        {"a bad file said before and changed since",
         [&](const areaboard& b) { saybad(b, "too short", storedfile().bytes()); }, true},
        {"a file for another node", [](const areaboard& b) { b.putforanother(); }, true},
        {"a post in an area", [](const areaboard& b) { writefile(b.tide + "/5.msg", storedfile().bytes()); }, true},
        {"the journal of a run cut off",
         [](const areaboard& b) { writefile(b.mail + "/qpstin.jnl", "qpstin journal\n"); }, true},
        {"msgidx.bbs a record short",
         [](const areaboard& b) { fs::resize_file(b.mail + "/msgidx.bbs", fs::file_size(b.mail + "/msgidx.bbs") - 3); },
         true},
        {"msgtoidx.bbs a record long",
         [](const areaboard& b) {
             writefile(b.mail + "/msgtoidx.bbs", readfile(b.mail + "/msgtoidx.bbs") + std::string(36, 'x'));
         },
         true},
        {"msginfo.bbs missing", [](const areaboard& b) { fs::remove(b.mail + "/msginfo.bbs"); }, true},
        {"msginfo.bbs a byte long",
         [](const areaboard& b) { writefile(b.mail + "/msginfo.bbs", readfile(b.mail + "/msginfo.bbs") + "x"); }, true},
        {"a partial header", [](const areaboard& b) { writefile(b.hdrpath(), b.hdrfile() + "x"); }, true},
        {"a partial text block", [](const areaboard& b) { writefile(b.txtpath(), b.txtfile() + "x"); }, true},
    };
    for (const idlecase& c : cases) {
        SCOPED_TRACE(c.what);
        areaboard b;
        c.set(b);
        const std::string before = b.snapshot();
        const std::uint64_t whole = fs::file_size(b.hdrpath()) / sizeof(msghdrs) * sizeof(msghdrs);
        basereads disk(os::hostsystem().disk);
        inprocess p;
        ASSERT_EQ(p.run(qpstin, b.dir.path(), {"-v", "3:4600/17"}, disk), exitok) << p.con.shown;
        EXPECT_NE(p.con.shown.find(c.says), std::string::npos) << p.con.shown;
        std::uint64_t read = 0;
        for (const auto& [name, t] : disk.files) read += t.inorder + t.at;
        if (c.reads) {
            EXPECT_GE(disk.files["msghdr.bbs"].inorder, whole);
            EXPECT_EQ(readerfaults(b.mail), "");
        } else {
            EXPECT_EQ(read, 0u);
            EXPECT_EQ(b.snapshot(), before);
        }
    }
}

}  // namespace
}  // namespace qp::test
