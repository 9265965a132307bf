// What the run after a kill between a file placed and its record marked
// says and does: it marks the record, writes nothing for it, and says so in
// the message's own lines; the closing line counts only the files it wrote
// itself.  A dry run says what it would mark and leaves everything as it
// is.  A journal that is not a regular file is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "common/messagebase.h"
#include "exporter/qpst.h"
#include "fixture/hudson.h"
#include "platform/os.h"
#include "tests/support/board.h"
#include "tests/support/inprocess.h"
#include "tests/support/killdisk.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

// Everything a run could change: the base, the journal, and every outbox.
std::string everything(const board& b, const std::vector<std::string>& dirs) {
    std::string all = b.snapshot();
    for (const std::string& d : dirs)
        for (const std::string& name : listing(d)) all += d + "/" + name + ":" + readfile(d + "/" + name) + "\n";
    return all;
}

std::size_t placedin(const std::vector<std::string>& dirs) {
    std::size_t n = 0;
    for (const std::string& d : dirs)
        for (const std::string& name : listing(d)) n += name.ends_with(".msg");
    return n;
}

TEST(ExportJournal, RunAfterTheKillMarksWhatWasPlaced) {
    struct journalcase {
        const char* what;
        bool echo;
        std::string recovered, wouldbe;  // its lines after the "Found" line, real and dry
        std::string closing;
    };
    const journalcase cases[] = {
        {"netmail", false, "Written as 2.msg by a run that was cut off: marked as exported now\n",
         "Written as 2.msg by a run that was cut off: it would be marked as exported\n",
         "\nExported 2 messages: 3.msg to 4.msg\n"},
        {"echomail", true, "Written as <area>/2.msg by a run that was cut off: marked as sent now\n",
         "Written as <area>/2.msg by a run that was cut off: it would be marked as sent\n",
         "\nNo new netmail; exported 2 echomail messages\n"},
    };
    for (const journalcase& c : cases) {
        SCOPED_TRACE(c.what);
        // The first kill that leaves one file placed and its record unmarked.
        for (long at = 0; at < 1000; ++at) {
            board b;
            const std::string area = b.dir / "tide";
            fs::create_directory(area);
            base bs;
            for (int i = 0; i < 3; ++i) {
                hdr h = c.echo ? hdr().board(2).attr(0x60).to("All") : hdr().to("Desk @2:250/1");
                bs.add(h.from("Sysop").subject("msg " + std::to_string(i)), board::text("msg", static_cast<std::size_t>(i)));
            }
            b.putboard(bs);
            if (c.echo) writefile(b.dir / "qpst.areas", "origin Tidewell BBS\n2 " + area + "\n");
            const std::vector<std::string> dirs{b.net, area};
            killdisk disk(os::hostsystem().disk, at);
            inprocess first;
            first.run(qpst, b.dir.path(), {"3:4600/17"}, disk);
            ASSERT_TRUE(disk.killed()) << "no kill left a file placed and its record unmarked";
            const boardfiles f = b.files();
            const bool unmarked = c.echo ? (f.hdrs[0].msgattr & attrunsentechomail) != 0 : !isdeleted(f.hdrs[0]);
            if (placedin(dirs) != 1 || !unmarked) continue;
            auto withpath = [&](std::string text) {
                const std::string placeholder = "<area>/2.msg";
                if (const auto cut = text.find(placeholder); cut != std::string::npos)
                    text.replace(cut, placeholder.size(), os::joinpath(area, "2.msg"));
                return text;
            };

            const std::string before = everything(b, dirs);
            inprocess dry;
            ASSERT_EQ(dry.run(qpst, b.dir.path(), {"-n", "3:4600/17"}), exitok) << dry.con.shown;
            EXPECT_NE(dry.con.shown.find(" from Sysop\n" + withpath(c.wouldbe)), std::string::npos) << dry.con.shown;
            EXPECT_EQ(everything(b, dirs), before) << "the dry run wrote";

            inprocess again;
            ASSERT_EQ(again.run(qpst, b.dir.path(), {"3:4600/17"}), exitok) << again.con.shown;
            EXPECT_NE(again.con.shown.find(" from Sysop\n" + withpath(c.recovered)), std::string::npos) << again.con.shown;
            EXPECT_TRUE(again.con.shown.ends_with(c.closing)) << again.con.shown;
            EXPECT_EQ(placedin(dirs), 3u);
            EXPECT_FALSE(exists(b.mail + "/qpst.jnl"));
            break;
        }
    }
}

#ifndef _WIN32
// A journal that is a FIFO is not ours: the run neither waits on it nor
// writes anything, and says what it found.
TEST(ExportJournal, JournalThatIsNoFileIsRefused) {
    board b;
    b.put(2);
    const std::string journal = b.mail + "/qpst.jnl";
    ASSERT_EQ(::mkfifo(journal.c_str(), 0666), 0);
    ran r = b.qpst();
    EXPECT_EQ(r.status, exitfailed);
    EXPECT_NE(r.out.find("Could not open " + journal + ": it is a FIFO, not a regular file\n"), std::string::npos)
        << r.out;
    EXPECT_TRUE(b.marked().empty());
    EXPECT_EQ(listing(b.net).size(), 0u);
}
#endif

}  // namespace
}  // namespace qp::test
