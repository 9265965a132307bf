// Echomail export: which posts of the echo boards go out, the *.msg files
// they become in their areas' directories, the one bit of the base that
// changes, and qpst.areas files that both programs refuse before they
// touch anything.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ftn/netmsg.h"
#include "hudson/records.h"
#include "exporter/echomail.h"
#include "exporter/qpst.h"
#include "platform/os.h"
#include "fixture/hudson.h"
#include "fixture/storedmsg.h"
#include "tests/support/fakes.h"
#include "tests/support/inprocess.h"
#include "tests/support/msgtext.h"
#include "tests/support/runprog.h"
#include "tests/support/tmpfs.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

const std::string origin = "3:4600/17";
const std::string failurebells(5, '\a');
constexpr std::uint8_t posted = 0x60;  // Local and unsent echomail, as the board marks a new post

// A board with two echo areas: board 2 in tide/, board 3 in "harbour chat/".
struct echoboard {
    tempdir t;
    std::string mail = t / "mail";
    std::string net = t / "net";
    std::string tide = t / "tide";
    std::string harbour = t / "harbour chat";

    echoboard() {
        for (const std::string& d : {mail, net, tide, harbour}) fs::create_directory(d);
        writeconfig(t.path(), net + "/", mail + "/");
        areas("# the echo boards\norigin Tidewell BBS, on the harbour\n2 " + tide + "/\n3 " + harbour + "\n");
    }
    void areas(const std::string& text) const { writefile(t / "qpst.areas", text); }
    std::string hdrfile() const { return readfile(mail + "/msghdr.bbs"); }
    ran run(const std::string& exe) const { return runprog(exe, {origin}, t.path(), "", {"TZ=UTC0"}); }
    // Every file under the board's directory with its bytes.
    std::map<std::string, std::string> tree() const {
        std::map<std::string, std::string> all;
        for (const auto& e : fs::recursive_directory_iterator(t.path()))
            all[e.path().string()] = e.is_regular_file() ? readfile(e.path().string()) : "<dir>";
        return all;
    }
};

// The header file with the unsent-echomail bit of the given records cleared.
std::string cleared(const base& b, std::initializer_list<std::size_t> recs) {
    std::string s = b.hdrfile();
    for (std::size_t r : recs) s[r * sizeof(msghdrs) + msgattroffset] &= static_cast<char>(~0x20);
    return s;
}

std::string tail(const std::string& address = origin) {
    return "--- Quillpost 2.01\r * Origin: Tidewell BBS, on the harbour (" + address + ")\r";
}

// Which posts go out and where; the rest of the base stays as it was, and a
// second run finds nothing.
TEST(EchoExport, WhichPostsGoOut) {
    echoboard bd;
    base b;
    const std::size_t tide1 = b.add(hdr().board(2).attr(posted).to("All").from("Ann").subject("first"), "one\r");
    b.add(hdr().board(2).attr(0x40).to("All").from("Ann").subject("sent before"), "old\r");
    b.add(hdr().board(2).attr(posted | attrdeleted).to("All").from("Ann").subject("deleted"), "gone\r");
    b.add(hdr().board(2).attr(0x20).to("All").from("Far").subject("bit without Local"), "x\r");
    b.add(hdr().board(5).attr(posted).to("All").from("Ann").subject("unlisted board"), "five\r");
    const std::size_t net = b.add(hdr().to("Mail Desk @2:250/1").from("Bob").subject("netmail"), "net\r");
    const std::size_t harbour = b.add(hdr().board(3).attr(posted).to("Ben").from("Cy").subject("second"), "two\r");
    b.add(hdr().board(1).attr(posted).to("All").from("Ann").subject("board 1 is netmail"), "net\r");
    b.write(bd.mail);
    const std::string txtbefore = readfile(bd.mail + "/msgtxt.bbs");

    ran r = bd.run(qpstexe());
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string expect = "\nFound a message to Mail Desk @2:250/1 from Bob\nWritten as 2.msg\n"
                               "\nFound a message in board 2 to All from Ann\nWritten as " +
                               bd.tide +
                               "/2.msg\n"
                               "\nFound a message in board 2 to All from Far\nWritten as " +
                               bd.tide +
                               "/3.msg\n"
                               "\nFound a message in board 3 to Ben from Cy\nWritten as " +
                               os::joinpath(bd.harbour, "2.msg") +
                               "\n"
                               "\nExported 1 netmail message: 2.msg; exported 3 echomail messages\n";
    EXPECT_NE(r.out.find(expect), std::string::npos) << r.out;
    EXPECT_EQ(listing(bd.tide), (std::vector<std::string>{"2.msg", "3.msg"}));
    EXPECT_EQ(listing(bd.harbour), std::vector<std::string>{"2.msg"});
    storedmsg m;
    ASSERT_TRUE(readstored(readfile(bd.tide + "/2.msg"), m));
    EXPECT_EQ(m.subject, "first");
    ASSERT_TRUE(readstored(readfile(bd.harbour + "/2.msg"), m));
    EXPECT_EQ(m.subject, "second");

    std::string expecthdr = cleared(b, {tide1, 3, harbour});
    expecthdr[net * sizeof(msghdrs) + msgattroffset] = static_cast<char>(exported);
    EXPECT_EQ(bd.hdrfile(), expecthdr);
    EXPECT_EQ(readfile(bd.mail + "/msgtxt.bbs"), txtbefore);

    ran again = bd.run(qpstexe());
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_NE(again.out.find("\nNo new netmail; no new echomail\n"), std::string::npos) << again.out;
    EXPECT_EQ(listing(bd.tide), (std::vector<std::string>{"2.msg", "3.msg"}));
    EXPECT_EQ(bd.hdrfile(), expecthdr);
}

// The file of a post: its header, its control lines, its text with the
// tear and origin lines, or as it stands where it ends with its origin.
TEST(EchoExport, TheWrittenFile) {
    struct textcase {
        const char* what;
        std::string text;
        std::string sent;  // the text part of the file
    };
    const textcase cases[] = {
        {"last line ended", "Hello all\rsee you\r", "Hello all\rsee you\r" + tail()},
        {"last line not ended", "no end", "no end\r" + tail()},
        {"soft line end", "soft\x8d", "soft\x8d" + tail()},
        {"empty text", "", tail()},
        {"its own origin line", "hi\r--- Board 1.0\r * Origin: Elsewhere (3:4600/17)\r",
         "hi\r--- Board 1.0\r * Origin: Elsewhere (3:4600/17)\r"},
        {"its own origin, blank lines after it", "hi\r * Origin: Elsewhere (3:4600/17)\r\r  \r",
         "hi\r * Origin: Elsewhere (3:4600/17)\r\r  \r"},
        {"an origin line quoted inside the text", " * Origin: quoted (1:2/3)\rmy answer\r",
         " * Origin: quoted (1:2/3)\rmy answer\r" + tail()},
        {"over two blocks", std::string(300, 'z') + "\r", std::string(300, 'z') + "\r" + tail()},
    };
    for (const textcase& c : cases) {
        SCOPED_TRACE(c.what);
        echoboard bd;
        base b;
        b.add(hdr()
                  .board(2)
                  .attr(posted)
                  .to("All")
                  .from("Ann Reader")
                  .subject("Tide tables")
                  .date("12-24-26")
                  .time("09:30"),
              c.text);
        b.write(bd.mail);
        ran r = bd.run(qpstexe());
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string file = readfile(bd.tide + "/2.msg");
        storedmsg m;
        ASSERT_TRUE(readstored(file, m));
        EXPECT_EQ(m.from, "Ann Reader");
        EXPECT_EQ(m.to, "All");
        EXPECT_EQ(m.subject, "Tide tables");
        EXPECT_EQ(m.datetime, "24 Dec 26  09:30:00");
        EXPECT_EQ(attrof(file), 0x0100);  // Local alone
        EXPECT_EQ(m.header.originet.get(), 4600);
        EXPECT_EQ(m.header.originode.get(), 17);
        EXPECT_EQ(m.header.destnet.get(), 0);
        EXPECT_EQ(m.header.destnode.get(), 0);
        msgtext t = splittext(m.text);
        ASSERT_EQ(t.heads.size(), 4u) << shown(m.text);
        EXPECT_TRUE(t.heads[0].starts_with("MSGID: 3:4600/17@QPST-NET ") && ishex8(t.heads[0].substr(26)))
            << t.heads[0];
        EXPECT_EQ(t.heads[1], "PID: Quillpost 2.01");
        EXPECT_EQ(t.heads[2], "CHRS: CP437 2");
        EXPECT_EQ(t.heads[3], "TZUTC: 0000");
        EXPECT_EQ(shown(t.body), shown(c.sent));
        EXPECT_EQ(m.text.find("INTL"), std::string::npos);
    }
}

// Each area numbers on its own, above its tosser's 1.msg mark and its own
// files, and never touches 1.msg; MSGID serials come from the one counter.
TEST(EchoExport, NumberingPerDirectory) {
    echoboard bd;
    storedfile mark;
    mark.body = "";
    std::string markbytes = mark.bytes();
    markbytes[184] = 40;  // the tosser's highwater mark: 40
    writefile(bd.tide + "/1.msg", markbytes);
    writefile(bd.harbour + "/7.msg", storedfile().bytes());
    base b;
    b.add(hdr().board(2).attr(posted).to("All").from("A").subject("t1"), "a\r");
    b.add(hdr().board(3).attr(posted).to("All").from("B").subject("h1"), "b\r");
    b.add(hdr().board(2).attr(posted).to("All").from("C").subject("t2"), "c\r");
    b.add(hdr().to("Desk @2:250/1").from("D").subject("n1"), "d\r");
    b.write(bd.mail);
    ran r = bd.run(qpstexe());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(listing(bd.tide), (std::vector<std::string>{"1.msg", "41.msg", "42.msg"}));
    EXPECT_EQ(readfile(bd.tide + "/1.msg"), markbytes);
    EXPECT_EQ(listing(bd.harbour), (std::vector<std::string>{"7.msg", "8.msg"}));
    EXPECT_EQ(listing(bd.net), std::vector<std::string>{"2.msg"});
    std::vector<std::string> ids;
    for (const std::string& f : {bd.net + "/2.msg", bd.tide + "/41.msg", bd.tide + "/42.msg", bd.harbour + "/8.msg"}) {
        storedmsg m;
        ASSERT_TRUE(readstored(readfile(f), m));
        ids.push_back(*controlline(m.text, "MSGID: "));
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
}

// A directory that is not there, or a file in its place, is reported with
// what to do, and one with no file number left with the number in the way;
// the other areas go on, and the failed one's posts wait with their bit
// set for a run that can write them.
TEST(EchoExport, UnusableDirectory) {
    struct dircase {
        const char* what;
        std::function<void(const std::string&)> spoil;
        std::string says;
    };
    const dircase cases[] = {
        {"missing", [](const std::string& d) { fs::remove(d); },
         "Make the directory (mkdir), or mend the line of board 2 in qpst.areas\n"},
        {"a file",
         [](const std::string& d) {
             fs::remove(d);
             writefile(d, "not a directory");
         },
         "Mend the line of board 2 in qpst.areas\n"},
        {"no number left", [](const std::string& d) { writefile(d + "/2147483647.msg", "there before"); },
         " of board 2: no file number is left: 2147483647.msg or a higher one is there\n"
         "The posts of board 2 go out on the next run\n"},
    };
    for (const dircase& c : cases) {
        SCOPED_TRACE(c.what);
        echoboard bd;
        c.spoil(bd.tide);
        base b;
        b.add(hdr().board(2).attr(posted).to("All").from("A").subject("t1"), "a\r");
        const std::size_t h = b.add(hdr().board(3).attr(posted).to("All").from("B").subject("h1"), "b\r");
        b.add(hdr().board(2).attr(posted).to("All").from("C").subject("t2"), "c\r");
        b.write(bd.mail);
        ran r = bd.run(qpstexe());
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(failurebells + "\nCannot write into the echomail directory " + bd.tide + "/ of board 2: "),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("from C"), std::string::npos) << "a failed area is not tried again in the same run";
        EXPECT_NE(r.out.find("No new netmail; exported 1 echomail message\n"), std::string::npos) << r.out;
        EXPECT_EQ(listing(bd.harbour), std::vector<std::string>{"2.msg"});
        EXPECT_EQ(bd.hdrfile(), cleared(b, {h}));

        fs::remove_all(bd.tide);
        fs::create_directory(bd.tide);
        ran again = bd.run(qpstexe());
        EXPECT_EQ(again.status, 0) << again.out;
        EXPECT_EQ(listing(bd.tide), (std::vector<std::string>{"2.msg", "3.msg"}));
        EXPECT_EQ(bd.hdrfile(), cleared(b, {0, 1, 2}));
    }
}

#ifndef _WIN32
// Each directory is given up alone: a netmail directory whose disk is full
// keeps no echomail back, and an echo area's no netmail.  What was not
// written goes out on the next run, once there is room, and nothing twice.
TEST(EchoExport, AFullDirectoryKeepsNoOtherMailBack) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    for (const bool netmailfull : {true, false}) {
        SCOPED_TRACE(netmailfull ? "the netmail directory full" : "an echo area full");
        echoboard bd;
        const std::string fulldir = netmailfull ? bd.net : bd.tide;
        base b;
        const std::string big(400 * 255, 'L');  // 100 KB, for a 64 KB file system
        b.add(hdr().to("Ann @2:250/1").from("Bob").subject("netmail"), netmailfull ? big : "short\r");
        b.add(hdr().board(2).attr(posted).to("All").from("Cy").subject("tide"), netmailfull ? "short\r" : big);
        b.add(hdr().board(3).attr(posted).to("All").from("Di").subject("harbour"), "short\r");
        b.write(bd.mail);
        {
            tmpfsmount small(fulldir);
            if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs on " << fulldir << ": " << small.why();
            ran r = bd.run(qpstexe());
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_NE(r.out.find("No space left on device\nFree space on the file system that holds " + fulldir),
                      std::string::npos)
                << r.out;
            EXPECT_EQ(listing(bd.harbour), std::vector<std::string>{"2.msg"}) << r.out;
            if (netmailfull) {
                EXPECT_EQ(listing(bd.tide), std::vector<std::string>{"2.msg"}) << r.out;
                EXPECT_EQ(listing(bd.net), std::vector<std::string>{});
                EXPECT_NE(r.out.find("\nNo netmail went out; exported 2 echomail messages\n"), std::string::npos)
                    << r.out;
            } else {
                EXPECT_EQ(listing(bd.net), std::vector<std::string>{"2.msg"}) << r.out;
                EXPECT_EQ(listing(bd.tide), std::vector<std::string>{});
                EXPECT_NE(r.out.find("\nExported 1 netmail message: 2.msg; exported 1 echomail message\n"),
                          std::string::npos)
                    << r.out;
            }
        }
        // Room again (the small file system gone): the rest goes out, once.
        ran again = bd.run(qpstexe());
        EXPECT_EQ(again.status, 0) << again.out;
        EXPECT_EQ(listing(bd.net), std::vector<std::string>{"2.msg"});
        EXPECT_EQ(listing(bd.tide), std::vector<std::string>{"2.msg"});
        EXPECT_EQ(listing(bd.harbour), std::vector<std::string>{"2.msg"});
    }
}
#endif

// An area's directory is listed before its first post, as the netmail
// directory is, by a dry run and a run alike: one whose listing is refused
// takes no file (a number made up without the listing could fall below the
// tosser's mark, where the tosser never looks), and a mark that cannot be
// read is said.
TEST(EchoExport, AreaListedBeforeItsFirstPost) {
    // Refuses the listing of one directory, as the system does for a
    // directory of mode 0300 (root lists those); files can still be made.
    struct refusinglisting final : relaydisk {
        refusinglisting(os::Disk& real, std::string dir) : relaydisk(real), dir_(std::move(dir)) {}
        bool search(const std::string& d, std::string_view pat, std::vector<std::string>& found,
                    os::failure& why) override {
            if (!d.starts_with(dir_)) return relaydisk::search(d, pat, found, why);
            why = os::failureof(os::fault::refused);
            return false;
        }
        const std::string dir_;
    };
    struct listcase {
        const char* what;
        bool refused;  // the listing of tide/ is refused; else its 1.msg is a directory
        int status;
        std::string says;
        std::vector<std::string> tide;  // after a run that writes
    };
    const listcase cases[] = {
        {"listing refused", true, 1, failurebells + "\nCannot write into the echomail directory ", {"1.msg"}},
        {"the tosser's mark a directory", false, 0, "\nSkipped the tosser's mark ", {"1.msg", "2.msg"}},
    };
    for (const listcase& c : cases) {
        for (const bool dryrun : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (dryrun ? ", dry run" : ""));
            echoboard bd;
            if (c.refused)
                writefile(bd.tide + "/1.msg", std::string(184, '\0') + "\x28" + std::string(5, '\0'));  // mark 40
            else
                fs::create_directory(bd.tide + "/1.msg");
            base b;
            b.add(hdr().board(2).attr(posted).to("All").from("A").subject("t1"), "a\r");
            const std::size_t h = b.add(hdr().board(3).attr(posted).to("All").from("B").subject("h1"), "b\r");
            b.write(bd.mail);
            inprocess p;
            refusinglisting refusing(os::hostsystem().disk, bd.tide);
            os::Disk& disk = c.refused ? static_cast<os::Disk&>(refusing) : os::hostsystem().disk;
            std::vector<std::string> args{origin};
            if (dryrun) args.insert(args.begin(), "-n");
            EXPECT_EQ(p.run(qpst, bd.t.path(), args, disk), c.status) << p.con.shown;
            EXPECT_NE(p.con.shown.find(c.says + bd.tide + (c.refused ? "/ of board 2: " : "/1.msg: ")),
                      std::string::npos)
                << p.con.shown;
            if (c.refused) {
                EXPECT_NE(p.con.shown.find("of board 2: " + os::failureof(os::fault::refused).text), std::string::npos)
                    << p.con.shown;
            }
            EXPECT_EQ(listing(bd.tide), dryrun ? std::vector<std::string>{"1.msg"} : c.tide);
            EXPECT_EQ(listing(bd.harbour), dryrun ? std::vector<std::string>{} : std::vector<std::string>{"2.msg"});
            if (dryrun)
                EXPECT_EQ(bd.hdrfile(), b.hdrfile());
            else
                EXPECT_EQ(bd.hdrfile(), c.refused ? cleared(b, {h}) : cleared(b, {0, h}));
        }
    }
}

// The run log has a line for each post written, with its area's file and
// its MSGID.
TEST(EchoExport, LogLines) {
    echoboard bd;
    base b;
    b.add(hdr().board(3).attr(posted).to("Ben").from("Cy").subject("s"), "x\r");
    b.write(bd.mail);
    const std::string log = bd.t / "qpst.log";
    ran r = runprog(qpstexe(), {"-q", "--log", log, origin}, bd.t.path(), "", {"TZ=UTC0"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find('\a'), std::string::npos);
    const std::string text = readfile(log);
    const std::string line =
        "exported " + os::joinpath(bd.harbour, "2.msg") + " from board 3 to Ben from Cy, MSGID 3:4600/17@QPST-NET ";
    EXPECT_NE(text.find(line), std::string::npos) << text;
}

// A stop request while a post is placed lets it finish, bit cleared, then
// the run stops; the posts after it wait for the next run.
TEST(EchoExport, StopRequestBetweenPosts) {
    struct stopcase {
        int during;         // the message being placed when the request comes: 1 is the netmail
        std::size_t posts;  // echomail posts out by then
    };
    const stopcase cases[] = {{1, 0}, {2, 1}, {3, 2}};
    for (const stopcase& c : cases) {
        SCOPED_TRACE(c.during);
        echoboard bd;
        base b;
        b.add(hdr().board(2).attr(posted).to("All").from("A").subject("t1"), "a\r");
        b.add(hdr().to("Desk @2:250/1").from("D").subject("n1"), "d\r");
        b.add(hdr().board(3).attr(posted).to("All").from("B").subject("h1"), "b\r");
        b.write(bd.mail);
        fakeconsole con;
        fakeclock clock;
        fakestops stops;
        stops.during = c.during;
        os::System sys{os::hostsystem().disk, con, clock, os::noenvironment(), stops};
        const int status = [&] {
            indir in(bd.t.path());
            return qpst({origin}, sys);
        }();
        EXPECT_EQ(status, exitstopped) << con.shown;
        const std::size_t sent = 1 + c.posts;
        EXPECT_TRUE(con.shown.ends_with("\nStopped on request: " + std::to_string(sent) +
                                        (sent == 1 ? " message" : " messages") +
                                        " went out, the rest goes on the next run\n"))
            << con.shown;
        EXPECT_EQ(listing(bd.tide).size(), c.posts >= 1 ? 1u : 0u);
        EXPECT_EQ(listing(bd.harbour).size(), c.posts >= 2 ? 1u : 0u);
        const std::string hdrs = bd.hdrfile();
        EXPECT_EQ(hdrs[msgattroffset] & 0x20, c.posts >= 1 ? 0 : 0x20);
        EXPECT_EQ(hdrs[2 * sizeof(msghdrs) + msgattroffset] & 0x20, c.posts >= 2 ? 0 : 0x20);
    }
}

// A wrong qpst.areas is refused by both programs before anything is
// touched: not the base, not a directory, not a lock.  A directory is one
// however it is spelled: relative or full, by way of "." or "..", through a
// link, made or not made yet.
TEST(EchoExport, RefusedAreasChangeNothing) {
    struct refusal {
        const char* what;
        std::function<std::string(const echoboard&)> text;  // may write qpst.cfg or links too
        std::string says;                                   // after the bells
        std::string more = "";                              // further on in the line
    };
    std::vector<refusal> cases = {
        {"board 1", [](const echoboard& bd) { return "origin T\n1 " + bd.tide + "\n"; },
         "qpst.areas, line 2: board 1 is the netmail board"},
        {"no origin", [](const echoboard& bd) { return "\n2 " + bd.tide + "\n"; },
         "qpst.areas, line 2: there is no origin line"},
        {"a board twice", [](const echoboard& bd) { return "origin T\n2 " + bd.tide + "\n2 " + bd.harbour + "\n"; },
         "qpst.areas, line 3: board 2 is given twice"},
        {"the netmail directory", [](const echoboard& bd) { return "origin T\n2 " + bd.net + "\n"; },
         "qpst.areas, line 2: the directory "},
        {"the netmail directory, which qpst.cfg names by a relative path",
         [](const echoboard& bd) {
             writeconfig(bd.t.path(), "net/", bd.mail + "/");
             return "origin T\n2 " + bd.net + "\n";
         },
         "qpst.areas, line 2: the directory ",
         " is the netmail directory of qpst.cfg, as net/: an echo area needs a directory of its own\n"},
        {"the mail directory by a relative path", [](const echoboard&) { return "origin T\n2 ./mail\n"; },
         "qpst.areas, line 2: the directory ./mail is the mail directory of qpst.cfg, as ",
         "/mail/: an echo area needs a directory of its own\n"},
        {"a directory twice, once relative", [](const echoboard&) { return "origin T\n2 tide\n3 ./tide/\n"; },
         "qpst.areas, line 3: the directory ./tide/ is given twice (the first is on line 2, as tide)"},
        {"a directory twice, once by way of ..",
         [](const echoboard& bd) { return "origin T\n2 " + bd.tide + "\n3 harbour chat/../tide\n"; },
         "qpst.areas, line 3: the directory harbour chat/../tide is given twice (the first is on line 2, as ",
         "/tide)\n"},
        {"a directory not made yet, twice", [](const echoboard&) { return "origin T\n2 tide/new\n3 ./tide//new/\n"; },
         "qpst.areas, line 3: the directory ./tide//new/ is given twice (the first is on line 2, as tide/new)"},
    };
#ifndef _WIN32
    const auto link = [](const echoboard& bd, const std::string& to, const std::string& name) {
        fs::create_directory_symlink(to, bd.t / name);
    };
    const std::vector<refusal> links = {
        {"a directory twice, once through a link",
         [link](const echoboard& bd) {
             link(bd, bd.tide, "tidelink");
             return "origin T\n2 tide\n3 tidelink\n";
         },
         "qpst.areas, line 3: the directory tidelink is given twice (the first is on line 2, as tide)"},
        {"the netmail directory through a link",
         [link](const echoboard& bd) {
             link(bd, "net", "netlink");
             return "origin T\n2 netlink\n";
         },
         "qpst.areas, line 2: the directory netlink is the netmail directory of qpst.cfg, as ", "/net/: an echo"},
        {"a directory not made yet, twice, once under a link",
         [link](const echoboard& bd) {
             link(bd, bd.tide, "tidelink");
             return "origin T\n3 tidelink/new\n2 tide/new\n";
         },
         "qpst.areas, line 3: the directory tide/new is given twice (the first is on line 2, as tidelink/new)"},
    };
    cases.insert(cases.end(), links.begin(), links.end());
#endif
    for (const char* program : {"qpst", "qpstin"}) {
        for (const refusal& c : cases) {
            SCOPED_TRACE(std::string(program) + ": " + c.what);
            echoboard bd;
            bd.areas(c.text(bd));
            base b;
            b.add(hdr().board(2).attr(posted).to("All").from("A").subject("post"), "a\r");
            b.add(hdr().to("Desk @2:250/1").from("D").subject("netmail out"), "d\r");
            b.writeboard(bd.mail);
            writefile(bd.net + "/5.msg", storedfile().bytes());  // netmail for us, to be taken in
            const auto before = bd.tree();
            ran r = bd.run(std::string(program) == "qpst" ? qpstexe() : qpstinexe());
            EXPECT_EQ(r.status, 1) << r.out;
            const std::size_t at = r.out.find(failurebells + "\n" + c.says);
            EXPECT_NE(at, std::string::npos) << r.out;
            if (at != std::string::npos && !c.more.empty()) {
                EXPECT_NE(r.out.find(c.more, at), std::string::npos) << r.out;
            }
            EXPECT_NE(r.out.find("qpst.areas, then run the program again; nothing has been changed\n"),
                      std::string::npos)
                << r.out;
            EXPECT_EQ(bd.tree(), before);
        }
    }
}

// The pieces on their own: the selection and the end of a text.
TEST(EchoExport, SelectionAndTail) {
    std::vector<int> areaofboard(201, -1);
    areaofboard[2] = 0;
    areaofboard[200] = 1;
    struct selectcase {
        std::uint8_t board, attr;
        bool selected;
    };
    const selectcase cases[] = {
        {2, 0x60, true},  {2, 0x20, true},  {200, 0x60, true}, {2, 0x40, false},
        {2, 0x61, false}, {3, 0x60, false}, {0, 0x60, false},  {255, 0x60, false},
    };
    for (const selectcase& c : cases) {
        SCOPED_TRACE(std::to_string(c.board) + "/" + std::to_string(c.attr));
        EXPECT_EQ(isechomailtoexport(hdr().board(c.board).attr(c.attr).rec, areaofboard), c.selected);
    }
    textending text;
    text.add("x\r");
    EXPECT_EQ(echotail(text, "T", "3:4600/17.2"), "--- Quillpost 2.01\r * Origin: T (3:4600/17.2)\r");
    EXPECT_TRUE(endswithorigin("x\r* Origin: no leading blank (1:2/3)\r"));
    EXPECT_FALSE(endswithorigin("x\r * Origin: then more\rtext\r"));
}

}  // namespace
}  // namespace qp::test
