// A message placed whose mark cannot be written into msghdr.bbs: the
// netmail record's exported mark, or an echomail post's cleared unsent bit.
// The file is out and the record still says it is not: the run says so,
// with the file's name, and fails.  The journal still names the file, so
// the next run marks the record and does not send it again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hudson/records.h"
#include "exporter/qpst.h"
#include "fixture/hudson.h"
#include "tests/support/board.h"
#include "tests/support/exportrun.h"
#include "tests/support/fakes.h"
#include "tests/support/inprocess.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

// The marks of the run fail: both messages went out as one batch, each
// file is named with its failure, the run fails with status 1, and the
// records are left unmarked, every other byte of the base as it was.
TEST(MarkWrite, FailedMarkIsReportedWithTheFilesName) {
    struct markcase {
        const char* what;
        bool echo;  // posts of an echo area, else netmail
    };
    const markcase cases[] = {{"netmail", false}, {"echomail", true}};
    for (const markcase& c : cases) {
        SCOPED_TRACE(c.what);
        board bd;
        const std::string area = bd.dir / "tide";
        fs::create_directory(area);
        writefile(bd.dir / "qpst.areas", "origin Tidewell BBS\n2 " + area + "/\n");
        base b;
        if (c.echo) {
            b.add(hdr().board(2).attr(0x60).to("All").from("Ann").subject("first"), "one\r");
            b.add(hdr().board(2).attr(0x60).to("All").from("Bob").subject("second"), "two\r");
        } else {
            b.add(hdr().to("Ann @2:250/1").from("Bob").subject("first"), "one\r");
            b.add(hdr().to("Carl @2:250/2").from("Dora").subject("second"), "two\r");
        }
        b.write(bd.mail);
        failingdisk disk(os::hostsystem().disk);
        disk.failing = failcall::write;
        disk.only = bd.hdrpath();
        disk.updatescount = true;
        inprocess p;
        EXPECT_EQ(runqpst(p, bd, disk), 1);
        ASSERT_TRUE(disk.tripped()) << "no write of msghdr.bbs";

        const std::string dir = c.echo ? area : bd.net;
        const std::string placed[] = {dir + "/2.msg", dir + "/3.msg"};
        std::string expect;
        for (int i = 0; i < 2; ++i)
            expect += c.echo ? "\nFound a message in board 2 to All from " + std::string(i == 0 ? "Ann" : "Bob") +
                                   "\nWritten as " + placed[i] + "\n" + failurebells +
                                   "\nCould not mark the message in board 2 to All as sent in " + bd.hdrpath() +
                                   ": Input/output error\nIt has been written as " + placed[i] + "\n"
                             : foundline(i == 0 ? "Ann @2:250/1" : "Carl @2:250/2", i == 0 ? "Bob" : "Dora") +
                                   writtenline(static_cast<std::size_t>(2 + i)) + failurebells +
                                   "\nCould not mark the message to " + (i == 0 ? "Ann @2:250/1" : "Carl @2:250/2") +
                                   " as exported in " + bd.hdrpath() + ": Input/output error\nIt has been written as " +
                                   placed[i] + "\n";
        expect += c.echo ? "\nNo new netmail; exported 2 echomail messages\n"
                         : "\nExported 2 netmail messages: 2.msg to 3.msg; no new echomail\n";
        EXPECT_EQ(afterorigin(p.con.shown), expect);
        EXPECT_EQ(listing(dir), (std::vector<std::string>{"2.msg", "3.msg"}));
        EXPECT_EQ(listing(c.echo ? bd.net : area), std::vector<std::string>{});
        EXPECT_EQ(bd.hdrfile(), b.hdrfile());

        // The journal still names the files: the next run marks the records
        // and writes nothing for them.
        inprocess next;
        EXPECT_EQ(next.run(qpst, bd.dir.path(), {"3:4600/17"}), 0) << next.con.shown;
        for (int i = 0; i < 2; ++i)
            EXPECT_NE(next.con.shown.find("Written as " + (c.echo ? placed[i] : std::to_string(2 + i) + ".msg") +
                                          " by a run that was cut off: marked as " + (c.echo ? "sent" : "exported") +
                                          " now\n"),
                      std::string::npos)
                << next.con.shown;
        EXPECT_EQ(listing(dir), (std::vector<std::string>{"2.msg", "3.msg"}));
        const std::string marked = bd.hdrfile();
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_EQ(static_cast<std::uint8_t>(marked[i * sizeof(msghdrs) + msgattroffset]), c.echo ? 0x40 : 0x49);
    }
}

}  // namespace
}  // namespace qp::test
