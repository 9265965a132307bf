// Character sets on the board: mail that names its set in a CHRS or CODEPAGE
// line comes into the base in CP437, the only set the board shows, its
// names and subject too; mail in CP437, naming no set or a set that cannot be
// made CP437 is stored as it came.  And the origin text of qpst.areas goes
// out in CP437, as the CHRS line of the echomail says.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ftn/charset.h"
#include "frame/exitstatus.h"
#include "hudson/lpstring.h"
#include "hudson/messagebase.h"
#include "ftn/netmsg.h"
#include "version.h"
#include "importer/qpstin.h"
#include "fixture/hudson.h"
#include "fixture/storedmsg.h"
#include "tests/support/board.h"
#include "tests/support/fakes.h"
#include "tests/support/inprocess.h"
#include "tests/support/readerview.h"
#include "tests/support/runprog.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

const std::string us = "3:4600/17";
const std::string intlmsgid = "\x01INTL 3:4600/17 2:250/1\r\x01MSGID: 2:250/1 6a3f0c21\r";

std::string lp(const std::uint8_t* field, std::size_t size) { return fieldtext(field, size - 1); }
#define LP(f) lp(f, sizeof f)

// One message as it comes and as the board is to hold it.  An empty
// expectation: the field as it came.
struct charcase {
    const char* what;
    std::string sets;  // the CHRS and CODEPAGE lines
    std::string from, to, subject, body;
    std::string boardsets, boardfrom, boardto, boardsubject, boardbody;
    std::string verbose = "";  // what -v says of it
};

const std::string cp437chrs = "\x01"
                              "CHRS: CP437 2\r";

const charcase charcases[] = {
    {"UTF-8: letters CP437 has, letters it lacks, decomposed letters, quotes, dashes, signs",
     "\x01"
     "CHRS: UTF-8 4\r",
     "J\xC3\xBCrgen M\xC3\xBCller",
     "\xC5\x81ukasz \xC5\xBB"
     "ak",
     "\xE2\x80\x9CGr\xC3\xBC\xC3\x9F"
     "e\xE2\x80\x9D \xE2\x80\x93 \xE2\x82\xAC"
     "5 \xE2\x80\xA6",
     "Gr\xC3\xBC\xC3\x9F"
     "e, \xCE\xB1 \xE2\x94\x82 \xE2\x9C\x93 \xEF\xBB\xBF"
     "e\xCC\x81 o\xCC\x83 x\xCC\x81 \xCC\x88\r",
     cp437chrs, "J\x81rgen M\x81ller", "Lukasz Zak",
     "\"Gr\x81\xE1"
     "e\" - EUR5 ...",
     "Gr\x81\xE1"
     "e, \xE0 \xB3 ? \x82 o x \r"},
    // Each bad sequence is one "?": a byte that opens none, or as much of
    // a sequence as could have gone on.  A subject that filled its field
    // loses the character cut in two; the text marks one it ends in.
    {"UTF-8: bad sequences, a character cut off",
     "\x01"
     "CHRS: utf-8 4\r",
     "Bj\xC3\xB8rn \xC3\x98"
     "deg\xC3\xA5rd S\xC3\xA6ther-\xC3\x85smundsens",
     "Zo\xC3\xAB", std::string(71, 'x') + "\xC3\xA9",
     "a\xC3(b \xE2\x82x \xFF \xC0\xAF \xED\xA0\x80 \xF0\x9F\x98!\rend\xE2\x82", cp437chrs,
     "Bjorn Odeg\x86rd S\x91ther-\x8Fsmundsens", "Zo\x89", std::string(71, 'x'), "a?(b ?x ? ?? ??? ?!\rend?"},
    // A character written in more bytes than it takes is no character: a
    // "/" or an "A" so hidden must not come through.
    {"UTF-8: overlong forms",
     "\x01"
     "CHRS: UTF-8 4\r",
     "", "", "", "\xC0\xAF \xC1\x81 \xE0\x80\xAF \xE0\x9F\xBF \xF0\x80\x80\xAF\r", cp437chrs, "", "", "",
     "?? ?? ??? ??? ????\r"},
    {"LATIN-1, its control bytes",
     "\x01"
     "CHRS: LATIN-1 2\r",
     "J\xFCrgen", "",
     "Gr\xFC\xDF"
     "e \xA9 \xE3",
     "\xBD l\xE9"
     "a\x93\r",
     cp437chrs, "J\x81rgen", "",
     "Gr\x81\xE1"
     "e (C) a",
     "\xAB l\x82"
     "a?\r"},
    {"CP850",
     "\x01"
     "CHRS: CP850 2\r",
     "S\x9Bren", "", "\x81 \xD0 \xB5 \xE1",
     "\x9D"
     "ksne \xCD \x82t\x8A\r",
     cp437chrs, "Soren", "", "\x81 d A \xE1", "Oksne \xCD \x82t\x8A\r"},
    {"CP1252: its quotes, dashes and signs, a byte it leaves unused",
     "\x01"
     "CHRS: CP1252 2\r",
     "Ren\xE9", "",
     "\x93"
     "Caf\xE9\x94 \x96 \x80"
     "5",
     "\x8A"
     "koda \x9C\x85 \x81 \xFC\r",
     cp437chrs, "Ren\x82", "", "\"Caf\x82\" - EUR5", "Skoda oe... ? \x81\r"},
    {"LATIN-9: its own eight and Latin-1's",
     "\x01"
     "CHRS: LATIN-9 2\r",
     "", "",
     "\xA4"
     "5",
     "\xBC\xBD \xA6 \xE9 \xA3 \x80\r", cp437chrs, "", "", "EUR5", "OEoe S \x82 \x9C ?\r"},
    {"ISO-8859-15",
     "\x01"
     "CHRS: ISO-8859-15 2\r",
     "", "", "", "\xA4\xFC\r", cp437chrs, "", "", "", "EUR\x81\r"},
    // The board has the box lines of CP866 and none of its letters: those
    // are spelled in Latin ones.
    {"CP866",
     "\x01"
     "CHRS: CP866 2\r",
     "\x8F\xA5\xE2\xE0", "", "\x9E\xE9", "\x8F\xE0\xA8\xA2\xA5\xE2 \xF0\xFC \xC9\xCD\xBB\r", cp437chrs, "Petr", "",
     "Yushch", "Privet YoNo \xC9\xCD\xBB\r"},
    {"CODEPAGE 866 after IBMPC",
     "\x01"
     "CHRS: IBMPC 2\r\x01"
     "CODEPAGE: 866\r",
     "", "", "", "\x84\xA0\r",
     cp437chrs + "\x01"
                 "CODEPAGE: 437\r",
     "", "", "", "Da\r"},
    {"CHARSET, the older spelling of CHRS",
     "\x01"
     "CHARSET: LATIN-1 2\r",
     "J\xFCrgen", "", "", "\xE9\r",
     "\x01"
     "CHARSET: CP437 2\r",
     "J\x81rgen", "", "", "\x82\r"},
    {"ASCII, a byte that is none of it",
     "\x01"
     "CHRS: ASCII 1\r",
     "", "", "caf\x82", "caf\x82\r", cp437chrs, "", "", "caf?", "caf?\r"},
    {"CODEPAGE 850 without CHRS",
     "\x01"
     "CODEPAGE: 850\r",
     "S\x9Bren", "", "", "S\x9Bren\r",
     "\x01"
     "CODEPAGE: 437\r",
     "Soren", "", "", "Soren\r"},
    // A CODEPAGE line says which PC set IBMPC is; the CHRS line of any
    // other set is the one that counts.  Both lines say CP437 after, each
    // whole, however long the names they had.
    {"CODEPAGE 850 after IBMPC",
     "\x01"
     "CHRS: IBMPC 2\r\x01"
     "CODEPAGE: 850\r",
     "S\x9Bren", "", "", "\x82t\x8A \x9B\r",
     cp437chrs + "\x01"
                 "CODEPAGE: 437\r",
     "Soren", "", "", "\x82t\x8A o\r"},
    {"CODEPAGE 850 before IBMPC",
     "\x01"
     "CODEPAGE: 850\r\x01"
     "CHRS: IBMPC 2\r",
     "", "", "", "\x9B\r",
     "\x01"
     "CODEPAGE: 437\r" +
         cp437chrs,
     "", "", "", "o\r"},
    {"CHRS UTF-8 before CODEPAGE",
     "\x01"
     "CHRS: UTF-8 4\r\x01"
     "CODEPAGE: 850\r",
     "", "", "", "\xC3\xBC\r",
     cp437chrs + "\x01"
                 "CODEPAGE: 437\r",
     "", "", "", "\x81\r"},
    {"CHRS LATIN-1 before CODEPAGE",
     "\x01"
     "CHRS: LATIN-1 2\r\x01"
     "CODEPAGE: 850\r\x01"
     "TZUTC: 0100\r",
     "", "", "", "\xFC\r",
     cp437chrs + "\x01"
                 "CODEPAGE: 437\r\x01"
                 "TZUTC: 0100\r",
     "", "", "", "\x81\r"},
    {"CHRS CP437 before CODEPAGE 850",
     cp437chrs + "\x01"
                 "CODEPAGE: 850\r",
     "", "", "", "\x9B\r",
     cp437chrs + "\x01"
                 "CODEPAGE: 850\r",
     "", "", "", ""},
    // Already the board's: byte for byte, bytes that any other set would
    // change among them.
    {"CP437", cp437chrs, "J\x81rgen", "", "\xC9\xCD\xBB", "\x8D\x9B\xFF\r", cp437chrs, "", "", "", ""},
    {"IBMPC",
     "\x01"
     "CHRS: IBMPC 2\r",
     "J\x81rgen", "", "",
     "Gr\x81\xE1"
     "e\r",
     "\x01"
     "CHRS: IBMPC 2\r",
     "", "", "", ""},
    {"CODEPAGE 437",
     "\x01"
     "CODEPAGE: 437\r",
     "", "", "", "\x9B\r",
     "\x01"
     "CODEPAGE: 437\r",
     "", "", "", ""},
    // Naming no set, a message is UTF-8 where all of it reads as UTF-8
    // (a field may end in a character cut in two), else the sender's PC set.
    {"no CHRS line, UTF-8", "", "J\xC3\xBCrgen", "", std::string(71, 'x') + "\xC3\xA9",
     "Gr\xC3\xBC\xC3\x9F"
     "e\r",
     "", "J\x81rgen", "", std::string(71, 'x'),
     "Gr\x81\xE1"
     "e\r"},
    {"no CHRS line, UTF-8 in the name alone", "", "Ren\xC3\xA9", "", "", "Hi\r", "", "Ren\x82", "", "", ""},
    {"no CHRS line, CP437", "", "J\x81rgen", "", "",
     "Gr\x81\xE1"
     "e\r",
     "", "", "", "", ""},
    {"no CHRS line, UTF-8 text and a CP437 name", "", "J\x81rgen", "", "",
     "Gr\xC3\xBC\xC3\x9F"
     "e\r",
     "", "", "", "", ""},
    {"LATIN-2, a set the board's cannot be made from",
     "\x01"
     "CHRS: LATIN-2 2\r",
     "\xA3ukasz", "", "", "\xB1\xEA\r",
     "\x01"
     "CHRS: LATIN-2 2\r",
     "", "", "", "", ": its character set LATIN-2 2 cannot be made CP437\n"},
};

storedfile comein(const charcase& c) {
    storedfile m;
    if (!c.from.empty()) m.from = c.from;
    if (!c.to.empty()) m.to = c.to;
    if (!c.subject.empty()) m.subject = c.subject;
    m.controllines = intlmsgid + c.sets;
    m.body = c.body;
    return m;
}

// Netmail into board 1, through the real qpstin: the board's fields and
// text, its index of recipients, and a base a reader takes.
TEST(CharsetImport, NetmailIntoTheBoardsSet) {
    for (const charcase& c : charcases) {
        SCOPED_TRACE(c.what);
        board bd{base()};
        const storedfile m = comein(c);
        bd.putnetmail("2.msg", m);
        ran r = bd.qpstin({"-v", us});
        ASSERT_EQ(r.status, exitok) << r.out << r.err;
        if (!c.verbose.empty())
            EXPECT_NE(r.out.find("\nStored as it came: " + bd.netpath("2.msg") + c.verbose), std::string::npos)
                << r.out;
        else
            EXPECT_EQ(r.out.find("Stored as it came"), std::string::npos) << r.out;
        const boardfiles f = bd.files();
        ASSERT_EQ(f.hdrs.size(), 1u);
        const msghdrs& h = f.hdrs[0];
        const auto asit = [](const std::string& want, const std::string& came) { return want.empty() ? came : want; };
        EXPECT_EQ(LP(h.whofrom), asit(c.boardfrom, m.from).substr(0, 35));
        EXPECT_EQ(LP(h.whoto), asit(c.boardto, m.to));
        EXPECT_EQ(LP(h.subject), asit(c.boardsubject, m.subject).substr(0, 72));
        EXPECT_EQ(lp(f.toidx[0].whoto, sizeof f.toidx[0].whoto), LP(h.whoto));
        EXPECT_EQ(f.text(h), intlmsgid + c.boardsets + asit(c.boardbody, c.body));
        EXPECT_EQ(readerfaults(f), "");
        EXPECT_EQ(attrof(bd.netfile("2.msg")), 0x020D) << "marked Received";
    }
}

// The blocks a text takes are counted on what the board holds: 120 umlauts
// in UTF-8 take two blocks as they come, one as the board holds them.
TEST(CharsetImport, BlocksOfTheConvertedText) {
    board bd{base()};
    storedfile m;
    m.controllines = intlmsgid + "\x01"
                                 "CHRS: UTF-8 4\r";
    std::string umlauts, held;
    for (int i = 0; i < 120; ++i) umlauts += "\xC3\xBC", held += '\x81';
    m.body = umlauts + "\r";
    bd.putnetmail("2.msg", m);
    ran r = bd.qpstin();
    ASSERT_EQ(r.status, exitok) << r.out << r.err;
    const boardfiles f = bd.files();
    ASSERT_EQ(f.hdrs.size(), 1u);
    EXPECT_EQ(f.hdrs[0].numblocks.get(), 1u);
    EXPECT_EQ(f.text(f.hdrs[0]), intlmsgid + cp437chrs + held + "\r");
    EXPECT_EQ(f.txt.size(), 256u);
    EXPECT_EQ(readerfaults(f), "");
}

// Echomail into its area's board: converted the same way, and the sender's
// address still read from its origin line.
TEST(CharsetImport, EchomailIntoTheBoardsSet) {
    board bd{base()};
    const std::string tide = bd.dir / "tide";
    fs::create_directory(tide);
    writefile(bd.dir / "qpst.areas", "origin Tidewell\n2 " + tide + "\n");
    storedfile post;
    post.to = "All";
    post.from = "Ren\xC3\xA9";
    post.subject = "\xE2\x80\x9ETide\xE2\x80\x9C";
    post.attr = 0x0008;
    post.controllines = "\x01MSGID: 2:250/1 5eed0001\r\x01"
                        "CHRS: UTF-8 4\r";
    post.body = "Sch\xC3\xB6n.\r--- Far 1.0\r * Origin: Caf\xC3\xA9 (2:250/1)\r";
    writefile(tide + "/2.msg", post.bytes());
    ran r = bd.qpstin();
    ASSERT_EQ(r.status, exitok) << r.out << r.err;
    const boardfiles f = bd.files();
    ASSERT_EQ(f.hdrs.size(), 1u);
    const msghdrs& h = f.hdrs[0];
    EXPECT_EQ(h.board, 2);
    EXPECT_EQ(LP(h.whofrom), "Ren\x82");
    EXPECT_EQ(LP(h.subject), "\"Tide\"");
    EXPECT_EQ(f.text(h),
              "\x01MSGID: 2:250/1 5eed0001\r" + cp437chrs + "Sch\x94n.\r--- Far 1.0\r * Origin: Caf\x82 (2:250/1)\r");
    EXPECT_EQ(h.originet.get(), 250);
    EXPECT_EQ(h.originode.get(), 1);
    EXPECT_EQ(readerfaults(f), "");
}

// A message an interrupted run put on the board but could not mark is
// known again by its converted fields and text: marked, not added twice.
TEST(CharsetImport, ConvertedMessageKnownAgainAfterAnInterruptedRun) {
    board bd{base()};
    storedfile m;
    m.from = "J\xC3\xBCrgen";
    m.subject = "Gr\xC3\xBC\xC3\x9F"
                "e";
    m.controllines = intlmsgid + "\x01"
                                 "CHRS: UTF-8 4\r";
    m.body = "Sch\xC3\xB6n \xE2\x80\x94 und gut.\r";
    bd.putnetmail("2.msg", m);
    failingdisk disk(os::hostsystem().disk);
    disk.updatescount = true;
    disk.failing = failcall::write;
    disk.after = 6;  // the journal, the text, the three records, msginfo.bbs: then the mark
    inprocess first;
    EXPECT_EQ(first.run(qpstin, bd.dir.path(), {us}, disk), exitfailed) << first.con.shown;
    EXPECT_EQ(attrof(bd.netfile("2.msg")), 0x0209);
    const std::string after = bd.snapshot();

    inprocess next;
    EXPECT_EQ(next.run(qpstin, bd.dir.path(), {us}), exitok);
    // The board's name, shown on a UTF-8 console.
    EXPECT_EQ(next.after(), "\nAlready in the board: the message to Sysop One from J\xC3\xBCrgen\n\nNo new netmail\n");
    EXPECT_EQ(bd.snapshot(), after);
    EXPECT_EQ(attrof(bd.netfile("2.msg")), 0x020D);
}

// The origin text of qpst.areas goes out in CP437, as the CHRS line of the
// echomail says: typed in UTF-8, its characters become CP437 bytes, and the
// limit of the origin line counts those; a file that is not UTF-8 is CP437
// already.  A character CP437 lacks is refused at its line by both
// programs, before anything is touched.
struct origincase {
    const char* what;
    std::string areasorigin;  // the origin line of qpst.areas, as its bytes
    std::string sent;         // the origin line the post goes out with, or "" when refused
    std::string refusal = "";
};

TEST(CharsetOrigin, OriginTextInTheBoardsSet) {
    // 50 umlauts: 100 bytes in UTF-8, 50 on the board; the line fits.
    std::string umlauts, held;
    for (int i = 0; i < 50; ++i) umlauts += "\xC3\xBC", held += '\x81';
    const origincase cases[] = {
        {"UTF-8",
         "origin Caf\xC3\xA9 am Hafen, Gr\xC3\xBC\xC3\x9F"
         "e\n",
         " * Origin: Caf\x82 am Hafen, Gr\x81\xE1"
         "e (3:4600/17)\r"},
        {"UTF-8, counted in the board's bytes", "origin " + umlauts + "\n", " * Origin: " + held + " (3:4600/17)\r"},
        {"CP437 bytes", "origin Caf\x82 am Hafen\n", " * Origin: Caf\x82 am Hafen (3:4600/17)\r"},
        {"a character CP437 lacks", "# areas\norigin Tidewell \xE2\x80\x94 on the harbour\n", "",
         "qpst.areas, line 2: the origin has the character U+2014, which the board's character set CP437 lacks: "
         "write it otherwise\n"},
    };
    for (const origincase& c : cases) {
        for (const bool exporting : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (exporting ? ", qpst" : ", qpstin"));
            base b;
            b.add(hdr().board(2).attr(0x60).to("All").from("Sysop One").subject("post"), "Hello.\r");
            board bd{b};
            const std::string tide = bd.dir / "tide";
            fs::create_directory(tide);
            writefile(bd.dir / "qpst.areas", c.areasorigin + "2 " + tide + "\n");
            const std::string before = bd.snapshot();
            const ran r = exporting ? bd.qpst() : bd.qpstin();
            if (!c.refusal.empty()) {
                EXPECT_EQ(r.status, exitfailed) << r.out;
                EXPECT_NE(r.out.find(std::string(5, '\a') + "\n" + c.refusal), std::string::npos) << r.out;
                EXPECT_EQ(bd.snapshot(), before);
                EXPECT_EQ(listing(tide), std::vector<std::string>{});
                continue;
            }
            ASSERT_EQ(r.status, exitok) << r.out << r.err;
            if (!exporting) continue;
            const std::vector<std::string> sent = listing(tide);
            ASSERT_EQ(sent.size(), 1u);
            storedmsg m;
            ASSERT_TRUE(readstored(readfile(tide + "/" + sent.front()), m));
            EXPECT_NE(m.text.find(std::string(chrsline) + "\r"), std::string::npos);
            EXPECT_TRUE(m.text.ends_with("Hello.\r--- Quillpost " QUILLPOST_VERSION "\r" + c.sent)) << m.text;
        }
    }
}

}  // namespace
}  // namespace qp::test
