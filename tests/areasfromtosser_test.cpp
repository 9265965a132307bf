// qpstcfg --areas FILE writes qpst.areas from CrashMail II's AREA lines of
// type MSG, asking which board takes each: what it writes, qpst and qpstin
// take; an answer they would refuse is asked again; what cannot be an area
// is left out with why; input that ends early leaves qpst.areas as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixture/hudson.h"
#include "tests/support/board.h"
#include "tests/support/runprog.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

// A board whose tosser lists areas of every kind: three it can carry (one
// from its othernet AKA, one whose path has a blank), and the ones it
// cannot.
struct tosserboard : board {
    std::string tide = dir / "echo/tide.chat", other = dir / "echo/other", blank = dir / "echo/harbour chat";
    std::string prefs = dir / "crashmail.prefs";
    tosserboard() {
        for (const std::string& d : {tide, other, blank}) fs::create_directories(d);
        writefile(prefs, "; CrashMail II\n"
                         "SYSOP \"Sysop\"\n"
                         "AKA 3:4600/17\n"
                         "aka 21:1/100\n"
                         "NETMAIL \"NETMAIL\" 3:4600/17 MSG \"" +
                             net +
                             "\"\n"
                             "UNCONFIRMED\n"
                             "AREA \"BAD\" 3:4600/17 MSG \"" +
                             dir / "bad" +
                             "\"\n"
                             "AREA \"DEFAULT_A\" 3:4600/17 MSG \"" +
                             dir / "%a" +
                             "\"\n"
                             "AREA \"TIDE.CHAT\" 3:4600/17 MSG \"" +
                             tide +
                             "\"\n"
                             "EXPORT 2:250/1\n"
                             "   ; a comment\n"
                             "area \"OTHER\" 21:1/100 msg \"" +
                             other +
                             "\"\n"
                             "AREA \"JAMMED\" 3:4600/17 JAM \"" +
                             dir / "jam" +
                             "\"\n"
                             "AREA \"NEW\" 3:4600/17 MSG \"" +
                             dir / "new" +
                             "\"\n"
                             "UNCONFIRMED\n"
                             "AREA \"LOOP\" 3:4600/17 MSG \"" +
                             net +
                             "/\"\n"
                             "AREA \"HARBOUR CHAT\" 3:4600/17 MSG \"" +
                             blank + "\"\n");
    }
    ran areas(const std::string& answers, const std::string& file = "") const {
        return runprog(qpstcfgexe(), {"--areas", file.empty() ? prefs : file}, dir.path(), answers);
    }
    std::string areasfile() const { return readfile(dir / "qpst.areas"); }
};

std::string madeby(const std::string& prefs) {
    return "# qpst.areas, made by qpstcfg --areas from " + prefs +
           ":\n# the echo boards that qpst and qpstin carry, each with its area's directory.\n";
}

TEST(AreasFromTosser, EveryAreaOfTypeMsgOnTheBoardNamed) {
    tosserboard b;
    b.put(1);
    const ran r = b.areas("2\n3\n4\nTidewell BBS\n");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(b.areasfile(), madeby(b.prefs) + "origin Tidewell BBS\n2 " + b.tide + "\n3 " + b.other +
                                 "\naka 3 21:1/100\n4 " + b.blank + "\n");
    for (const char* left : {"Left out: area BAD (line 7): it is where CrashMail puts the mail it cannot place",
                             "Left out: area DEFAULT_A (line 8): it is the template of the areas CrashMail adds",
                             "Left out: area JAMMED (line 13): it is of type JAM: qpst writes areas of type MSG",
                             "Left out: area NEW (line 14): it is UNCONFIRMED, which CrashMail takes for no area",
                             "Left out: area LOOP (line 16): the directory "})
        EXPECT_NE(r.out.find(std::string("\n") + left), std::string::npos) << left << "\n" << r.out;
    EXPECT_NE(r.out.find("\nWrote qpst.areas: 3 areas, boards 2, 3, 4\n"
                         "The posts of board 3 go out from 21:1/100: give qpst and qpstin --aka 21:1/100\n"),
              std::string::npos)
        << r.out;
    // Both programs take it as it is, with the aka it names.
    for (const std::string& exe : {qpstexe(), qpstinexe()}) {
        const ran dry = runprog(exe, {"-n", "--aka", "21:1/100", "3:4600/17"}, b.dir.path());
        EXPECT_EQ(dry.status, 0) << dry.out;
    }
}

// The nodelist that qpst.areas names is no area of the tosser's: a file
// written anew keeps its line.
TEST(AreasFromTosser, TheNodelistLineIsKept) {
    tosserboard b;
    b.put(1);
    writefile(b.dir / "qpst.areas", "origin Old\n2 " + b.tide + "\nnodelist /var/lib/ftn/nodelist.001\n");
    const ran r = b.areas("\n\n\n\n");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(b.areasfile(), madeby(b.prefs) + "origin Old\n2 " + b.tide + "\nnodelist /var/lib/ftn/nodelist.001\n");
}

TEST(AreasFromTosser, AnAnswerTheProgramsWouldRefuseIsAskedAgain) {
    tosserboard b;
    const std::string longer(70, 'x');
    // For TIDE.CHAT: board 1, a word, 201, then 2; OTHER: 2 again, then 3;
    // the harbour: left out; the origin: none, one too long for board 3's
    // line, then one that fits.
    const ran r = b.areas("1\nabc\n201\n2\n2\n3\n\n\n" + longer + "\nTidewell BBS\n");
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char* said : {"\nBoard 1 is the netmail board: an echo area is on a board from 2 to 200\n",
                             "\nA board is a number from 2 to 200\n", "\nBoard 2 takes ", "\nA text is needed here\n",
                             "\" would be 93 characters long, and at most 79 fit: shorten the text by 14\n"})
        EXPECT_NE(r.out.find(said), std::string::npos) << said << "\n" << r.out;
    EXPECT_EQ(b.areasfile(),
              madeby(b.prefs) + "origin Tidewell BBS\n2 " + b.tide + "\n3 " + b.other + "\naka 3 21:1/100\n");

    // Run again: an empty answer keeps each area's board and the origin,
    // "-" leaves one out, a new answer moves one.
    const ran again = b.areas("-\n7\n\n\n");
    ASSERT_EQ(again.status, 0) << again.out;
    EXPECT_NE(again.out.find("An empty answer keeps board 2, - leaves it out:"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("Now: Tidewell BBS (an empty answer keeps it)"), std::string::npos) << again.out;
    EXPECT_EQ(b.areasfile(), madeby(b.prefs) + "origin Tidewell BBS\n7 " + b.other + "\naka 7 21:1/100\n");
}

TEST(AreasFromTosser, WhatItCannotDoLeavesQpstAreasAsItWas) {
    tosserboard b;
    const std::string before = "origin Old\n2 " + b.tide + "\n";
    writefile(b.dir / "qpst.areas", before);
    writefile(b.dir / "noaka.prefs", "AREA \"TIDE.CHAT\" 3:4600/17 MSG \"" + b.tide + "\"\n");
    writefile(b.dir / "jam.prefs", "AKA 3:4600/17\nAREA \"TIDE.CHAT\" 3:4600/17 JAM \"" + b.tide + "\"\n");
    struct failcase {
        const char* what;
        std::string answers, file;
        int status;
        std::string said;
    };
    const failcase cases[] = {
        {"the input ends before every area had its answer", "2\n", "", 1,
         "\nThe input ended before every area had its answer: qpst.areas is as it was\n"},
        {"the input ends before the origin", "2\n-\n-\n", "", 1,
         "\nThe input ended before the origin was given: qpst.areas is as it was\n"},
        {"no area taken", "-\n\n\n", "", 0, "\nNo area taken: qpst.areas is as it was\n"},
        {"no area of type MSG", "", b.dir / "jam.prefs", 0, "\nNo area of type MSG to take: qpst.areas is as it was\n"},
        {"no AKA line", "", b.dir / "noaka.prefs", 1, " has no AKA line: the first AKA is the board's main address\n"},
        {"no such file", "", b.dir / "none.prefs", 1, "\nCould not read " + (b.dir / "none.prefs") + ": "},
    };
    for (const failcase& c : cases) {
        SCOPED_TRACE(c.what);
        const ran r = b.areas(c.answers, c.file);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
        EXPECT_EQ(b.areasfile(), before);
        for (const std::string& name : listing(b.dir.path())) EXPECT_FALSE(name.starts_with(".qpst.areas.")) << name;
    }
    // Without qpst.cfg the directories it must keep apart are not known.
    fs::remove(b.dir / "qpst.cfg");
    const ran r = b.areas("2\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("qpst.areas needs qpst.cfg: run qpstcfg without --areas first\n"), std::string::npos) << r.out;
    EXPECT_EQ(b.areasfile(), before);
}

}  // namespace
}  // namespace qp::test
