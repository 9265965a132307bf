// Whole exporter runs over built message bases: the netmail files written,
// the records marked, and what is left behind when something fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "common/ftndate.h"
#include "exporter/msgbase.h"
#include "exporter/msgid.h"
#include "exporter/qpst.h"
#include "tests/fixture/hudson.h"
#include "tests/support/board.h"
#include "tests/support/fakes.h"
#include "tests/support/inprocess.h"
#include "tests/support/runprog.h"
#include "tests/support/tmpfs.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

const std::string origin = "3:4600/17";
const std::string bel5(5, '\a');
const std::string originline = "Using 3:4600/17 as the origin for message base 1\n";
const bool dos = os::pathsep() == '\\';

// What the exporter wrote after the start-up screen and the origin line.
std::string afterorigin(const std::string& out) {
    auto at = out.find(originline);
    return at == std::string::npos ? "<no origin line>" + out : out.substr(at + originline.size());
}

// A netmail file taken apart.
struct netmail {
    std::string header, intl, msgid;
    std::string closing;  // PID, CHRS and TZUTC
    std::string text;
};

netmail split(const std::string& file) {
    netmail m;
    m.header = file.substr(0, 190);
    // The control lines, SOH to CR each, up to the TZUTC line that ends them.
    std::vector<std::string> lines;
    std::size_t at = 190;
    while (at < file.size() && file[at] == '\x01' && (lines.empty() || !lines.back().starts_with("\x01TZUTC: "))) {
        std::size_t cr = file.find('\r', at);
        if (cr == std::string::npos) break;
        lines.push_back(file.substr(at, cr + 1 - at));
        at = cr + 1;
    }
    if (lines.size() < 5 || !lines.back().starts_with("\x01TZUTC: ")) {
        ADD_FAILURE() << "no INTL, MSGID, PID, CHRS and TZUTC lines";
        return m;
    }
    m.intl = lines.front();
    for (const std::string& l : lines)
        if (l.starts_with("\x01MSGID: ")) m.msgid = l;
    m.closing = lines[lines.size() - 3] + lines[lines.size() - 2] + lines.back();
    m.text = file.substr(at);
    return m;
}

// The serial of a MSGID line of this origin, or "" when the line is malformed.
std::string serialof(const std::string& msgid) {
    static const std::regex form("\x01MSGID: 3:4600/17@QPST-NET ([0-9a-f]{8})\r");
    std::smatch m;
    return std::regex_match(msgid, m, form) ? m[1].str() : "";
}

// Runs the exporter in-process in the board's directory.
int runqpst(inprocess& p, const board& bd, os::Disk& disk) { return p.run(qpst, bd.dir.path(), {origin}, disk); }

std::string nth(int i, const char* what) { return std::string(what) + " " + std::to_string(i); }

// Every exported message gets its own consecutive number and its own
// texts; passed-over records stay as they are; a second run exports nothing.
TEST(Export, FiftyMessagesThenNothing) {
    board bd;
    base b;
    std::vector<std::size_t> selected;
    std::vector<std::string> texts;
    for (int i = 1; i <= 50; ++i) {
        if (i % 10 == 0) b.add(hdr().board(2).to("Echo @1:2/3").from("Echo").subject("passed over"), "echo");
        if (i % 10 == 5) b.add(hdr().attr(0x49).to("Old @1:2/3").from("Old").subject("done before"), "old");
        std::string text = std::string(static_cast<std::size_t>(i * 13), static_cast<char>('a' + i % 26)) +
                           "\r" + nth(i, "end of message") + "\r";  // 1 to 3 blocks
        texts.push_back(text);
        selected.push_back(b.add(hdr()
                                     .to(nth(i, "Name") + " @2:" + std::to_string(200 + i) + "/" + std::to_string(i))
                                     .from(nth(i, "Sender"))
                                     .subject(nth(i, "Subject"))
                                     .date("12-24-26")
                                     .time("10:" + std::to_string(10 + i % 50)),
                                 text));
    }
    b.write(bd.mail);
    const std::string txtbefore = readfile(bd.txtpath());

    ran r = bd.qpst({origin}, {"TZ=UTC0"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::string expectout;
    for (int i = 1; i <= 50; ++i)
        expectout += foundline(nth(i, "Name") + " @2:" + std::to_string(200 + i) + "/" + std::to_string(i), nth(i, "Sender")) +
                     writtenline(static_cast<std::size_t>(i) + 1);
    EXPECT_EQ(afterorigin(r.out), expectout + "\nExported 50 messages: 2.msg to 51.msg\n");

    std::vector<std::string> names;
    for (int n = 2; n <= 51; ++n) names.push_back(std::to_string(n) + ".msg");
    std::sort(names.begin(), names.end());
    ASSERT_EQ(bd.netnames(), names);
    std::set<std::string> serials;
    for (int i = 1; i <= 50; ++i) {
        SCOPED_TRACE(i);
        netmail m = split(bd.netfile(std::to_string(i + 1) + ".msg"));
        EXPECT_EQ(std::string(m.header.c_str()), nth(i, "Sender"));
        EXPECT_EQ(std::string(m.header.c_str() + 36), nth(i, "Name"));
        EXPECT_EQ(std::string(m.header.c_str() + 72), nth(i, "Subject"));
        EXPECT_EQ(std::string(m.header.c_str() + 144), "24 Dec 26  10:" + std::to_string(10 + i % 50) + ":00");
        EXPECT_EQ(static_cast<unsigned char>(m.header[166]), i);        // destNode
        EXPECT_EQ(static_cast<unsigned char>(m.header[174]), 200 + i);  // destNet
        EXPECT_EQ(m.intl, "\x01INTL 2:" + std::to_string(200 + i) + "/" + std::to_string(i) + " 3:4600/17\r");
        serials.insert(serialof(m.msgid));
        EXPECT_EQ(m.text, texts[static_cast<std::size_t>(i - 1)]);
    }
    EXPECT_EQ(serials.size(), 50u);
    EXPECT_EQ(serials.count(""), 0u);

    std::string expecthdr = b.hdrfile();
    for (std::size_t rec : selected) expecthdr[rec * sizeof(msghdrs) + msgattroffset] = static_cast<char>(exported);
    EXPECT_EQ(bd.hdrfile(), expecthdr);
    EXPECT_EQ(readfile(bd.txtpath()), txtbefore);

    ran again = bd.qpst({origin}, {"TZ=UTC0"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(afterorigin(again.out), "\nNo new netmail\n");
    EXPECT_EQ(bd.netnames(), names);
    EXPECT_EQ(bd.hdrfile(), expecthdr);
}

void put(std::string& s, std::size_t at, std::string_view v) { s.replace(at, v.size(), v); }

TEST(Export, OneFileByteForByte) {
    board bd;
    base b;
    const std::string text = std::string(255, 'x') + "Second block\r\n\x8e\x01 as it stands";
    b.add(hdr().to("Mail Desk @2:250/1.5  ").from("Bob Jones").subject("Link request").date("12-31-26").time("23:59"),
          text);
    b.write(bd.mail);
    ran r = bd.qpst({origin}, {"TZ=UTC0"});
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(bd.netnames(), std::vector<std::string>{"2.msg"});

    std::string head(190, '\0');
    put(head, 0, "Bob Jones");
    put(head, 36, "Mail Desk");
    put(head, 72, "Link request");
    put(head, 144, "31 Dec 26  23:59:00");
    put(head, 166, std::string("\x01\x00\x11\x00\x00\x00\xf8\x11\xfa\x00", 10));  // node 1, 17; cost; net 4600, 250
    put(head, 186, "\x01\x03");
    std::string file = bd.netfile("2.msg");
    std::string lines = "\x01INTL 2:250/1 3:4600/17\r\x01TOPT 5\r\x01MSGID: 3:4600/17@QPST-NET ";
    std::string closing = "\x01PID: Quillpost 2.01\r\x01" "CHRS: CP437 2\r\x01TZUTC: 0000\r";
    ASSERT_EQ(file.size(), head.size() + lines.size() + 9 + closing.size() + text.size());
    EXPECT_EQ(file.substr(0, 190), head);
    EXPECT_EQ(file.substr(190, lines.size()), lines);
    EXPECT_EQ(file.substr(190 + lines.size() + 9, closing.size()), closing);
    EXPECT_NE(serialof(split(file).msgid), "");
    EXPECT_EQ(file.substr(file.size() - text.size()), text);  // the text, then nothing: no zero byte
    EXPECT_EQ(bd.hdrfile(), markedexported(b.hdrfile(), {0}));
}

// The date field carries the board's date and time in FTS-0001 form, the
// TZUTC line the offset of the zone at that date (its daylight saving time
// included); a date the board left unreadable gets the run's local time.
TEST(Export, DateAndZoneOffsetOfEachMessage) {
    struct zonecase {
        const char* what;
        std::string tz, postdate, posttime;
        const char* date;  // nullptr: the run's local time
        std::string tzutc;
        int offset = 0;  // of the zone, in minutes, for the run's local time
    };
    const std::string berlin = "TZ=CET-1CEST,M3.5.0,M10.5.0/3", newyork = "TZ=EST5EDT,M3.2.0,M11.1.0";
    const zonecase cases[] = {
        {"east in winter", berlin, "12-22-26", "14:05", "22 Dec 26  14:05:00", "0100"},
        {"east in summer", berlin, "07-01-26", "09:30", "01 Jul 26  09:30:00", "0200"},
        {"west in winter", newyork, "12-22-26", "14:05", "22 Dec 26  14:05:00", "-0500"},
        {"west in summer", newyork, "07-01-26", "09:30", "01 Jul 26  09:30:00", "-0400"},
        {"at UTC", "TZ=UTC0", "12-22-26", "14:05", "22 Dec 26  14:05:00", "0000"},
        {"half an hour west", "TZ=NST3:30", "01-15-95", "08:00", "15 Jan 95  08:00:00", "-0330"},
        {"an unreadable date, east", "TZ=XYZ-10", "13-45-26", "14:05", nullptr, "1000", 600},
        {"no date at all, at UTC", "TZ=UTC0", "", "", nullptr, "0000"},
    };
    for (const zonecase& c : cases) {
        SCOPED_TRACE(c.what);
        board bd;
        base b;
        b.add(hdr().to("Mail Desk @2:250/1").from("Bob").subject("s").date(c.postdate).time(c.posttime), "text");
        b.write(bd.mail);
        using namespace std::chrono;
        const auto before = floor<seconds>(system_clock::now());
        ran r = bd.qpst({origin}, {c.tz});
        const auto after = floor<seconds>(system_clock::now());
        ASSERT_EQ(r.status, 0) << r.out;
        netmail m = split(bd.netfile("2.msg"));
        EXPECT_EQ(m.closing, "\x01PID: Quillpost 2.01\r\x01" "CHRS: CP437 2\r\x01TZUTC: " + c.tzutc + "\r");
        const std::string date(m.header.c_str() + 144);
        if (c.date) {
            EXPECT_EQ(date, c.date);
            continue;
        }
        // Any second of the run, in the zone's local time.
        std::set<std::string> during;
        for (auto t = before; t <= after; t += seconds(1)) {
            const auto local = t + minutes(c.offset);
            const auto day = floor<days>(local);
            const year_month_day ymd(day);
            const hh_mm_ss hms(local - day);
            during.insert(fts1date({static_cast<int>(ymd.year()), static_cast<int>(unsigned(ymd.month())),
                                    static_cast<int>(unsigned(ymd.day())), static_cast<int>(hms.hours().count()),
                                    static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count())}));
        }
        EXPECT_TRUE(during.contains(date)) << date << " is not a time of the run, " << *during.begin();
    }
}

// The text copy: blocks as they stand, cut at a zero, ending with the text
// file, from wherever startblock points.
TEST(Export, TextBlocks) {
    struct textcase {
        const char* what;
        std::vector<std::string> blocks;  // the text file
        std::uint16_t start, count;
        std::string trailing;   // bytes after the blocks (a partial block)
        std::uint16_t farblock;  // 0, or where a sparse file puts "far text"
        std::string text;       // what the netmail file must hold
    };
    const textcase cases[] = {
        {"numblocks 0", {block("unused")}, 0, 0, "", 0, ""},
        {"a block of count 255 and one with a zero inside",
         {block(std::string(255, 'c')), block(std::string("abc\0def", 7)), block("next message")}, 0, 2, "", 0,
         std::string(255, 'c') + "abc"},
        {"a block with count 0", {block("hidden", 0), block("shown")}, 0, 2, "", 0, "shown"},
        {"starts in the middle of the file", {block("one"), block("two"), block("three")}, 1, 2, "", 0, "twothree"},
        {"text file ends early", {block("first"), block("second")}, 0, 5, std::string(100, 'p'), 0, "firstsecond"},
        {"startblock beyond the end of the text file", {block("only")}, 7, 1, "", 0, ""},
        {"startblock 65535 on a sparse text file", {block("near")}, 65535, 3, "", 65535, "far text"},
    };
    for (const textcase& c : cases) {
        SCOPED_TRACE(c.what);
        board bd;
        base b;
        for (const std::string& blk : c.blocks) b.addblock(blk);
        b.addraw(hdr().to("Mail Desk @2:250/1").from("Bob").subject("s").blocks(c.start, c.count));
        b.write(bd.mail);
        if (!c.trailing.empty()) std::ofstream(bd.txtpath(), std::ios::binary | std::ios::app) << c.trailing;
        if (c.farblock) {
            fs::resize_file(bd.txtpath(), std::uintmax_t{c.farblock} * blocksize);  // a hole, not data
            std::ofstream(bd.txtpath(), std::ios::binary | std::ios::app) << block("far text");
        }
        const std::string txtbefore = readfile(bd.txtpath());

        ran r = bd.qpst({origin}, {"TZ=UTC0"});
        ASSERT_EQ(r.status, 0) << r.out;
        ASSERT_EQ(bd.netnames(), std::vector<std::string>{"2.msg"});
        netmail m = split(bd.netfile("2.msg"));
        EXPECT_NE(serialof(m.msgid), "");
        EXPECT_EQ(m.text, c.text);
        EXPECT_EQ(bd.hdrfile(), markedexported(b.hdrfile(), {0}));
        EXPECT_EQ(readfile(bd.txtpath()), txtbefore);
    }
}

// A netmail directory that cannot take a file: the message names it with
// the system's reason, then says what to do: make the directory, give the
// run its rights, or run qpstcfg again where qpst.cfg names something that
// is no directory.
TEST(Export, NetmailDirectoryUnusable) {
    const std::string rerun = "\nInvalid netmail path name\n\nPlease re-run the configuration program\n";
#ifdef _WIN32
    const std::string notdir = "";  // Windows has no word of its own for a path through a file
#else
    const std::string notdir = "Not a directory";
#endif
    struct dircase {
        const char* what;
        // Spoils the board's netmail directory; gives the path qpst.cfg holds.
        std::function<std::string(const board&)> spoil;
        fault failing;  // for a directory that refuses files
        std::string why;
        // What follows the reason, for the board's directory and the path
        // qpst.cfg holds.
        std::function<std::string(const board&, const std::string&)> advice;
        std::vector<std::string> left;  // in the board's directory (no serial is taken before the listing)
    };
    const auto names = [](const std::string& netpath) {
        return "The netmail path in qpst.cfg names " + netpath + ", which ";
    };
    const auto mkdir = [names](const board&, const std::string& netpath) {
        return names(netpath) + "does not exist: " + (dos ? "mkdir \"" + netpath + "\"" : "mkdir -p " + netpath) +
               "\n";
    };
    const dircase cases[] = {
        {"missing",
         [](const board& bd) {
             fs::remove(bd.net);
             return bd.net + "/";
         },
         fault::none, "No such file or directory", mkdir, {"mail", "qpst.cfg"}},
        {"missing with its parent",
         [](const board& bd) {
             fs::remove(bd.net);
             writeconfig(bd.dir.path(), bd.net + "/sub/", bd.mail + "/");
             return bd.net + "/sub/";
         },
         fault::none, "No such file or directory", mkdir, {"mail", "qpst.cfg"}},
        {"a file",
         [](const board& bd) {
             fs::remove(bd.net);
             writefile(bd.net, "not a directory");
             return bd.net + "/";
         },
         fault::none, notdir,
         [names, rerun](const board& bd, const std::string& netpath) {
             return names(netpath) + "is no directory: run qpstcfg in " + bd.dir.path() + "\n" + rerun;
         },
         {"mail", "net", "qpst.cfg"}},
        // The run's user owns the directory here; the table of both
        // programs tries another owner.
        {"not writable", [](const board& bd) { return bd.net + "/"; }, fault::create, "Permission denied",
         [](const board&, const std::string& netpath) {
             return dos ? "Check the permissions of " + netpath
                        : "This runs as " + os::username() + ", who owns " + netpath + ": chmod u+rwx " + netpath + "\n";
         },
         {"mail", "net", "qpst.cfg", "qpst.ser"}},
    };
    for (const dircase& c : cases) {
        SCOPED_TRACE(c.what);
        board bd;
        const std::string netpath = c.spoil(bd);
        base b;
        b.add(hdr().to("Mail Desk @2:250/1").from("Bob Jones").subject("s"), "text");
        b.add(hdr().to("Ann @2:250/2").from("Carl").subject("s"), "more");
        b.write(bd.mail);
        faultdisk disk(os::hostsystem().disk);
        disk.failing = c.failing;
        disk.reason = c.why;
        disk.only = bd.net;  // the netmail directory, not the serial counter
        inprocess p;
        EXPECT_EQ(runqpst(p, bd, disk), 1);
        const std::string front =
            foundline("Mail Desk @2:250/1", "Bob Jones") + bel5 + "\nCannot write into the netmail directory " + netpath + ": ";
        const std::string shown = afterorigin(p.con.shown);
        const std::string advice = c.advice(bd, netpath);
        if (c.why.empty()) {  // whatever the reason, the advice follows it
            EXPECT_TRUE(shown.starts_with(front) && shown.ends_with("\n" + advice)) << shown;
        } else if (dos && c.failing == fault::create) {  // who owns what is the system's own
            EXPECT_TRUE(shown.starts_with(front + c.why + "\n" + advice)) << shown;
        } else {
            EXPECT_EQ(shown, front + c.why + "\n" + advice);
        }
        EXPECT_EQ(bd.hdrfile(), b.hdrfile());
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(bd.dir.path())) left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.left);
        if (fs::is_directory(bd.net)) {
            EXPECT_TRUE(fs::is_empty(bd.net));
        }
    }
}

TEST(Export, NetpathWithoutTrailingSeparator) {
    board bd;
    writeconfig(bd.dir.path(), bd.net, bd.mail + "/");
    writefile(bd.net + "/7.msg", "earlier");
    writefile(bd.dir / "net9.msg", "a neighbour of the directory");
    base b;
    b.add(hdr().to("Mail Desk @2:250/1").from("Bob").subject("s"), "text");
    b.write(bd.mail);
    ran r = bd.qpst({origin}, {"TZ=UTC0"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(bd.netnames(), (std::vector<std::string>{"7.msg", "8.msg"}));
    EXPECT_EQ(split(bd.netfile("8.msg")).text, "text");
}

TEST(Export, LeftoverTemporaryFileIsRemoved) {
    board bd;
    writefile(bd.net + "/.qpst-123.tmp", "half a message from a run that died");
    writefile(bd.net + "/.qpst-notes", "not ours");
    writefile(bd.net + "/keep.tmp", "not ours");
    writefile(bd.net + "/4.msg", "earlier");
    base b;
    b.add(hdr().to("Mail Desk @2:250/1").from("Bob").subject("s"), "text");
    b.write(bd.mail);
    ran r = bd.qpst({origin}, {"TZ=UTC0"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(bd.netnames(), (std::vector<std::string>{".qpst-notes", "4.msg", "5.msg", "keep.tmp"}));
}

// The real disk, but its search does not list one name: a file that another
// program wrote after the directory was searched.
class hidingdisk final : public relaydisk {
public:
    hidingdisk(os::Disk& real, std::string hidden) : relaydisk(real), hidden_(std::move(hidden)) {}
    bool search(const std::string& d, std::string_view pat, std::vector<std::string>& names,
                std::string& why) override {
        if (!real_.search(d, pat, names, why)) return false;
        names.erase(std::remove(names.begin(), names.end(), hidden_), names.end());
        return true;
    }

private:
    std::string hidden_;
};

TEST(Export, FileThatAppearedMeanwhileIsNotOverwritten) {
    board bd;
    writefile(bd.net + "/4.msg", "earlier");
    writefile(bd.net + "/5.msg", "written by a mailer meanwhile");
    base b;
    b.add(hdr().to("Mail Desk @2:250/1").from("Bob").subject("s"), "first");
    b.add(hdr().to("Mail Desk @2:250/1").from("Bob").subject("s"), "second");
    b.write(bd.mail);
    hidingdisk disk(os::hostsystem().disk, "5.msg");
    inprocess p;
    ASSERT_EQ(runqpst(p, bd, disk), 0) << p.con.shown;
    EXPECT_EQ(bd.netnames(), (std::vector<std::string>{"4.msg", "5.msg", "6.msg", "7.msg"}));
    EXPECT_EQ(bd.netfile("5.msg"), "written by a mailer meanwhile");
    EXPECT_EQ(split(bd.netfile("6.msg")).text, "first");
    EXPECT_EQ(split(bd.netfile("7.msg")).text, "second");
    EXPECT_EQ(bd.hdrfile(), markedexported(b.hdrfile(), {0, 1}));
}

// The real disk, noting in order what the run does with the files it
// writes: the netmail files, their names and the marks in the header file.
class journaldisk final : public relaydisk {
public:
    explicit journaldisk(os::Disk& real) : relaydisk(real) {}
    std::vector<std::string> log;
    std::vector<std::string> created;  // names of the files created

    std::unique_ptr<os::Stream> openupdate(const std::string& p, std::string& why) override {
        return wrap(real_.openupdate(p, why), "base");
    }
    std::unique_ptr<os::Stream> createnew(const std::string& p, std::string& why) override {
        log.push_back("create");
        created.push_back(fs::path(p).filename().string());
        return wrap(real_.createnew(p, why), "netmail");
    }
    std::unique_ptr<os::Stream> createheld(const std::string& p, bool& taken, std::string& why) override {
        std::string name = fs::path(p).filename().string();
        if (name.starts_with(".qpst.ser")) {  // the serial counter's new content
            log.push_back("counter create");
            return wrap(real_.createheld(p, taken, why), "counter");
        }
        log.push_back("create");
        created.push_back(name);
        return wrap(real_.createheld(p, taken, why), "netmail");
    }
    bool search(const std::string& d, std::string_view pat, std::vector<std::string>& names,
                std::string& why) override {
        log.push_back("search");
        return real_.search(d, pat, names, why);
    }
    os::Placed placenew(const std::string& f, const std::string& t, std::string& why) override {
        log.push_back("place " + fs::path(t).filename().string());
        return real_.placenew(f, t, why);
    }
    bool replace(const std::string& f, const std::string& t, std::string& why) override {
        log.push_back("replace " + fs::path(t).filename().string());
        return real_.replace(f, t, why);
    }
    bool syncdir(const std::string& d, std::string& why) override {
        log.push_back("syncdir");
        return real_.syncdir(d, why);
    }

private:
    class stream final : public os::Stream {
    public:
        stream(std::unique_ptr<os::Stream> real, std::vector<std::string>& log, std::string what)
            : real_(std::move(real)), log_(log), what_(std::move(what)) {}
        std::size_t read(void* b, std::size_t n) override { return real_->read(b, n); }
        bool readerror() const override { return real_->readerror(); }
        bool write(const void* b, std::size_t n) override {
            log_.push_back(what_ + " write");
            return real_->write(b, n);
        }
        bool writeat(std::int64_t o, const void* b, std::size_t n) override {
            log_.push_back(what_ + " write");
            return real_->writeat(o, b, n);
        }
        bool seek(std::int64_t o) override { return real_->seek(o); }
        bool sync() override {
            log_.push_back(what_ + " sync");
            return real_->sync();
        }
        std::int64_t size() override { return real_->size(); }
        bool truncate(std::int64_t length) override { return real_->truncate(length); }
        bool close() override {
            log_.push_back(what_ + " close");
            return real_->close();
        }
        std::string error() const override { return real_->error(); }

    private:
        std::unique_ptr<os::Stream> real_;
        std::vector<std::string>& log_;
        std::string what_;
    };
    std::unique_ptr<os::Stream> wrap(std::unique_ptr<os::Stream> s, const char* what) {
        if (!s) return nullptr;
        return std::make_unique<stream>(std::move(s), log, what);
    }
};

// A record is marked only once its netmail file's data and name are on the
// disk, and the marks are on the disk before the run ends.  The directory
// is searched once however many messages go out.  The MSGID serials are on
// record in the counter before the first file is written.
TEST(Export, DurableBeforeMarked) {
    board bd;
    base b;
    for (int i = 0; i < 3; ++i) b.add(hdr().to("Mail Desk @2:250/1").from("Bob").subject("s"), "text");
    b.write(bd.mail);
    journaldisk disk(os::hostsystem().disk);
    inprocess p;
    ASSERT_EQ(runqpst(p, bd, disk), 0) << p.con.shown;
    ASSERT_EQ(bd.hdrfile(), markedexported(b.hdrfile(), {0, 1, 2}));

    const std::vector<std::string>& log = disk.log;
    std::string all;
    for (const std::string& e : log) all += e + "; ";
    SCOPED_TRACE(all);
    auto find = [&](const std::string& e, std::size_t from) {
        return static_cast<std::size_t>(std::find(log.begin() + static_cast<std::ptrdiff_t>(from), log.end(), e) -
                                        log.begin());
    };
    // Once for the numbering, and once for the serials of earlier runs,
    // as there is no counter yet.
    EXPECT_EQ(std::count(log.begin(), log.end(), "search"), 2);
    // Written under a name that neither a mailer nor the numbering lists.
    EXPECT_EQ(disk.created.size(), 3u);
    for (const std::string& name : disk.created) {
        EXPECT_EQ(name.front(), '.') << name;
        EXPECT_FALSE(name.ends_with(".msg") || name.ends_with(".MSG")) << name;
    }
    std::size_t counter = find("counter create", 0), counterplaced = find("replace qpst.ser", counter);
    EXPECT_LT(find("counter sync", counter), counterplaced);
    EXPECT_LT(find("syncdir", counterplaced), find("create", 0));
    // One reservation for three serials; at the end of the run the counter
    // comes back to the last serial used.
    const std::size_t giveback = find("counter create", counter + 1);
    EXPECT_GT(giveback, find("base close", 0));
    EXPECT_EQ(find("counter create", giveback + 1), log.size());
    std::size_t mark = 0;
    for (int n = 2; n <= 4; ++n) {
        SCOPED_TRACE(n);
        std::size_t create = find("create", mark);
        std::size_t place = find("place " + std::to_string(n) + ".msg", create);
        std::size_t sync = find("netmail sync", create);
        std::size_t dirsync = find("syncdir", place);
        mark = find("base write", mark == 0 ? 0 : mark + 1);
        ASSERT_LT(place, log.size());
        EXPECT_LT(create, sync);
        EXPECT_LT(sync, place);
        EXPECT_LT(dirsync, mark);
        ASSERT_LT(mark, log.size());
    }
    EXPECT_EQ(find("base write", mark + 1), log.size());
    std::size_t basesync = find("base sync", mark);
    EXPECT_LT(basesync, find("base close", basesync));
    EXPECT_LT(find("base close", basesync), log.size());
}

// The serials of every netmail file in the board's netmail directory.
std::vector<std::string> allserials(const board& bd) {
    std::vector<std::string> found;
    for (const std::string& name : bd.netnames())
        if (name.ends_with(".msg")) found.push_back(serialof(split(bd.netfile(name)).msgid));
    return found;
}

bool alldiffer(const std::vector<std::string>& serials) {
    std::set<std::string> seen(serials.begin(), serials.end());
    return seen.size() == serials.size() && seen.count("") == 0;
}

// Appends n messages to the board's message base (a new base at first).
void addmessages(const board& bd, int n) {
    base more;
    for (int i = 0; i < n; ++i) more.add(hdr().to("Mail Desk @2:250/1").from("Bob").subject("s"), "text");
    if (!exists(bd.hdrpath())) {
        more.write(bd.mail);
        return;
    }
    // The new records take the text of the first message.
    std::ofstream(bd.hdrpath(), std::ios::binary | std::ios::app) << more.hdrfile();
}

// Runs started one after the other never share a serial, whether the clock
// stands still (a machine that boots to the same time), is set back or goes
// on, and no run waits for the clock at its end.
TEST(Export, SerialsDifferBetweenRuns) {
    const std::pair<const char*, std::int64_t> moves[] = {
        {"the clock stands still", 0}, {"the clock is set back a day", -86400 * 1000}, {"the clock goes on", 2000}};
    for (const auto& [what, move] : moves) {
        SCOPED_TRACE(what);
        board bd;
        inprocess p;
        for (int run = 0; run < 3; ++run) {
            addmessages(bd, 3);
            ASSERT_EQ(runqpst(p, bd, os::hostsystem().disk), 0) << p.con.shown;
            p.clock.now = static_cast<std::uint64_t>(static_cast<std::int64_t>(p.clock.now) + move);
        }
        std::vector<std::string> serials = allserials(bd);
        EXPECT_EQ(serials.size(), 9u);
        EXPECT_TRUE(alldiffer(serials));
        EXPECT_EQ(p.clock.paused, 0u);
    }
}

// The same with the program as built, on the real clock.
TEST(Export, SerialsDifferBetweenRealRuns) {
    board bd;
    for (int run = 0; run < 3; ++run) {
        addmessages(bd, 2);
        ran r = bd.qpst({origin}, {"TZ=UTC0"});
        ASSERT_EQ(r.status, 0) << r.out;
    }
    std::vector<std::string> serials = allserials(bd);
    EXPECT_EQ(serials.size(), 6u);
    EXPECT_TRUE(alldiffer(serials));
}

// The real disk until the run comes to give a netmail file the given
// number: there the run dies (the exception stands for the kill; nothing
// after it runs, no end of run).
class dyingdisk final : public relaydisk {
public:
    struct killed {};
    dyingdisk(os::Disk& real, std::string at) : relaydisk(real), at_(std::move(at)) {}
    os::Placed placenew(const std::string& f, const std::string& t, std::string& why) override {
        if ("place " + fs::path(t).filename().string() == at_) throw killed{};
        return real_.placenew(f, t, why);
    }

private:
    std::string at_;
};

// A run killed after its serials were reserved (while writing a file, or
// just before giving it its number) never has them handed out again, though
// the clock stands still: the serial in the file it left behind differs
// from every serial of the runs after it.
TEST(Export, KilledRunNeverRepeatsItsSerials) {
    const char* killpoints[] = {"place 2.msg", "place 3.msg"};
    for (const char* at : killpoints) {
        SCOPED_TRACE(at);
        board bd;
        addmessages(bd, 3);
        inprocess p;
        dyingdisk dying(os::hostsystem().disk, at);
        EXPECT_THROW(runqpst(p, bd, dying), dyingdisk::killed);
        std::vector<std::string> left;  // the serial of the file that got no number
        for (const std::string& name : bd.netnames())
            if (name.starts_with(".qpst-")) left.push_back(serialof(split(bd.netfile(name)).msgid));
        EXPECT_EQ(left.size(), 1u);

        ASSERT_EQ(runqpst(p, bd, os::hostsystem().disk), 0) << p.con.shown;
        addmessages(bd, 2);
        ASSERT_EQ(runqpst(p, bd, os::hostsystem().disk), 0) << p.con.shown;
        std::vector<std::string> serials = allserials(bd);
        serials.insert(serials.end(), left.begin(), left.end());
        EXPECT_TRUE(alldiffer(serials));
        EXPECT_EQ(p.clock.paused, 0u);
    }
}

// Where the counter cannot be written (here a directory stands in its
// place, which even root cannot replace), the run says so, waits for the
// clock at its end as it must, and the serials still differ between runs.
TEST(Export, UnwritableCounterFallsBackOnTheClock) {
    board bd;
    fs::create_directory(bd.dir / "qpst.ser");
    inprocess p;
    for (int run = 0; run < 2; ++run) {
        addmessages(bd, 2);
        const std::uint64_t waited = p.clock.paused;
        ASSERT_EQ(runqpst(p, bd, os::hostsystem().disk), 0) << p.con.shown;
        EXPECT_EQ(p.clock.paused - waited, 2 * serials::tick);
    }
    // The reason is the system's own ("Is a directory" on POSIX systems).
    static const std::regex said("\nCould not record the MSGID serials in qpst\\.ser: [^\n]+\n"
                                 "Waiting for the clock, so that the next run's serials differ\n");
    EXPECT_TRUE(std::regex_search(p.con.shown, said)) << p.con.shown;
    std::vector<std::string> serials = allserials(bd);
    EXPECT_EQ(serials.size(), 4u);
    EXPECT_TRUE(alldiffer(serials));
    // No temporary file of the counter is left behind.
    EXPECT_EQ(os::hostsystem().disk.names(bd.dir.path(), ".qpst.ser"), std::vector<std::string>{});
}

// A netmail file that cannot be written whole: reported, nothing of it left,
// its record and the rest unmarked; the messages before it stay exported.
TEST(Export, WriteFailures) {
    struct faultcase {
        fault kind;
        int after;
        int failing;  // which message fails, from 0
    };
    // Each message takes three writes: header, control lines, one text block.
    const faultcase cases[] = {
        {fault::write, 0, 0},   {fault::write, 3, 1}, {fault::write, 5, 1}, {fault::sync, 0, 0},
        {fault::sync, 1, 1},    {fault::close, 1, 1}, {fault::place, 1, 1}, {fault::syncdir, 0, 0},
        {fault::syncdir, 1, 1},
    };
    for (const faultcase& c : cases) {
        SCOPED_TRACE("fault " + std::to_string(static_cast<int>(c.kind)) + " after " + std::to_string(c.after));
        board bd;
        base b;
        b.add(hdr().to("Ann @2:250/1").from("Bob").subject("s"), "one");
        b.add(hdr().to("Carl @2:250/2").from("Dora").subject("s"), "two");
        b.add(hdr().to("Emil @2:250/3").from("Fay").subject("s"), "three");
        b.write(bd.mail);
        faultdisk disk(os::hostsystem().disk);
        disk.failing = c.kind;
        disk.after = c.after;
        disk.only = bd.net;  // the netmail files, not the serial counter
        inprocess p;
        EXPECT_EQ(runqpst(p, bd, disk), 1);

        const std::string lines[] = {foundline("Ann @2:250/1", "Bob"), foundline("Carl @2:250/2", "Dora")};
        std::string expect;
        for (int i = 0; i <= c.failing; ++i) expect += lines[i];
        if (c.failing == 1) expect.insert(lines[0].size(), writtenline(2));
        expect += bel5 + "\nCould not write netmail file " + bd.net + "/" + std::to_string(c.failing + 2) +
                  ".msg: No space left on device\n";
        // What went out before the failure, where anything did.
        if (c.failing == 1) expect += "\nExported 1 message: 2.msg\n";
        EXPECT_EQ(afterorigin(p.con.shown), expect);
        std::vector<std::string> left;
        if (c.failing == 1) left.push_back("2.msg");
        EXPECT_EQ(bd.netnames(), left);
        if (c.failing == 1) {
            EXPECT_EQ(split(bd.netfile("2.msg")).text, "one");
        }
        EXPECT_EQ(bd.hdrfile(), c.failing == 1 ? markedexported(b.hdrfile(), {0}) : b.hdrfile());
    }
}

// The header file is read a chunk at a time: records cut by the end of a
// chunk go out like any other, and each mark lands in its own record.
TEST(Export, RecordsAcrossChunkBoundaries) {
    const std::size_t perchunk = hdrscan::chunk / sizeof(msghdrs);
    // The records that a chunk's end cuts, and their neighbours.
    const std::size_t picked[] = {0, perchunk - 1, perchunk, perchunk + 1, 2 * perchunk, 2 * perchunk + 1};
    board bd;
    base b;
    std::string expectout, want;
    std::size_t count = 0;
    for (std::size_t i = 0; i <= picked[std::size(picked) - 1] + 1; ++i) {
        bool net = std::find(std::begin(picked), std::end(picked), i) != std::end(picked);
        b.add(hdr().to(nth(static_cast<int>(i), "To") + " @2:250/1").from("Bob").subject("s").board(net ? 1 : 2),
              nth(static_cast<int>(i), "text"));
        if (net) expectout += foundline(nth(static_cast<int>(i), "To") + " @2:250/1", "Bob") + writtenline(2 + count++);
    }
    b.write(bd.mail, "a trailing piece");
    want = b.hdrfile() + "a trailing piece";
    for (std::size_t r : picked) want[r * sizeof(msghdrs) + msgattroffset] = static_cast<char>(exported);
    ran r = bd.qpst({origin}, {"TZ=UTC0"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(afterorigin(r.out), expectout + "\nExported 6 messages: 2.msg to 7.msg\n");
    EXPECT_EQ(bd.hdrfile(), want);
    for (std::size_t n = 0; n < std::size(picked); ++n)
        EXPECT_EQ(split(bd.netfile(std::to_string(n + 2) + ".msg")).text, nth(static_cast<int>(picked[n]), "text"));
}

// A read error in the message base is no end of file: a message whose text
// could not be read whole does not go out, and a scan that an error ended
// is no success.  The header file is read a chunk at a time; the records of
// the chunk before the error go out and are marked in their own bytes.
TEST(Export, ReadErrors) {
    const std::size_t perchunk = hdrscan::chunk / sizeof(msghdrs);  // whole records in the first chunk
    struct readcase {
        const char* what;
        bool textfile;  // the failing read is one of msgtxt.bbs, else of msghdr.bbs
        int after;      // reads of that file that succeed
        std::vector<std::size_t> netmail;   // records to export; the rest is echomail
        std::vector<std::size_t> exported;  // of those, the ones that go out
    };
    const readcase cases[] = {
        {"the second block of the second message", true, 2, {0, 1}, {0}},
        {"the header file's second chunk", false, 1, {0, perchunk - 1, perchunk, perchunk + 1}, {0, perchunk - 1}},
    };
    for (const readcase& c : cases) {
        SCOPED_TRACE(c.what);
        board bd;
        base b;
        for (std::size_t i = 0; i <= c.netmail.back(); ++i) {
            bool net = std::find(c.netmail.begin(), c.netmail.end(), i) != c.netmail.end();
            b.add(hdr().to(nth(static_cast<int>(i), "To") + " @2:250/1").from("Bob").subject("s").board(net ? 1 : 2),
                  std::string(300, 't'));
        }
        b.write(bd.mail);
        faultdisk disk(os::hostsystem().disk);
        disk.failing = fault::read;
        disk.after = c.after;
        disk.only = c.textfile ? bd.txtpath() : bd.hdrpath();
        disk.reason = "Input/output error";
        inprocess p;
        EXPECT_EQ(runqpst(p, bd, disk), 1);
        std::string expect;
        std::size_t number = 2;
        for (std::size_t i : c.exported) expect += foundline(nth(static_cast<int>(i), "To") + " @2:250/1", "Bob") + writtenline(number++);
        if (c.textfile) expect += foundline(nth(1, "To") + " @2:250/1", "Bob");
        expect += bel5 + "\nCould not read " + disk.only + ": Input/output error\n";
        expect += c.exported.size() == 1 ? "\nExported 1 message: 2.msg\n" : "\nExported 2 messages: 2.msg to 3.msg\n";
        EXPECT_EQ(afterorigin(p.con.shown), expect);
        std::vector<std::string> files;
        for (std::size_t n = 0; n < c.exported.size(); ++n) files.push_back(std::to_string(n + 2) + ".msg");
        std::sort(files.begin(), files.end());
        EXPECT_EQ(bd.netnames(), files);
        std::string want = b.hdrfile();
        for (std::size_t r : c.exported) want[r * sizeof(msghdrs) + msgattroffset] = static_cast<char>(exported);
        EXPECT_EQ(bd.hdrfile(), want);
    }
}

#ifndef _WIN32  // a umask and a tmpfs are POSIX's own
// The sysop's umask decides who may write a netmail file.  A tosser that
// runs as another user of the board's group sets Sent in the file it has
// packed; where it cannot, it packs the same message again at every scan.
TEST(Export, NetmailFileModeFollowsTheUmask) {
    struct modecase {
        const char* what;
        mode_t mask, mode;
    };
    const modecase cases[] = {{"umask 002", 002, 0664}, {"umask 022", 022, 0644}, {"umask 077", 077, 0600}};
    for (const auto& [what, mask, mode] : cases) {
        SCOPED_TRACE(what);
        board bd;
        base b;
        b.add(hdr().to("Mail Desk @2:250/1").from("Bob").subject("s"), "text");
        b.write(bd.mail);
        const mode_t before = ::umask(mask);
        ran r = bd.qpst({origin}, {"TZ=UTC0"});
        ::umask(before);
        ASSERT_EQ(r.status, 0) << r.out;
        struct stat st {};
        ASSERT_EQ(::stat((bd.net + "/2.msg").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, mode);
    }
}

TEST(Export, DiskFull) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs as the netmail directory needs root";
    board bd;
    tmpfsmount fs64k(bd.net);
    if (!fs64k.mounted()) GTEST_SKIP() << "cannot mount a tmpfs on " << bd.net << ": " << fs64k.why();
    base b;
    b.add(hdr().to("Ann @2:250/1").from("Bob").subject("fits"), "short");
    b.add(hdr().to("Carl @2:250/2").from("Dora").subject("too long"), std::string(400 * 255, 'L'));  // 100 KB
    b.add(hdr().to("Emil @2:250/3").from("Fay").subject("not reached"), "short");
    b.write(bd.mail);
    ran r = bd.qpst({origin}, {"TZ=UTC0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(afterorigin(r.out), foundline("Ann @2:250/1", "Bob") + writtenline(2) + foundline("Carl @2:250/2", "Dora") + bel5 +
                                      "\nCould not write netmail file " + bd.net + "/3.msg: No space left on device\n" +
                                      "\nExported 1 message: 2.msg\n");
    EXPECT_EQ(bd.netnames(), std::vector<std::string>{"2.msg"});
    EXPECT_EQ(bd.hdrfile(), markedexported(b.hdrfile(), {0}));
}
#endif

}  // namespace
}  // namespace qp::test
