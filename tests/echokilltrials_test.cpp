// Both programs killed at random moments while they carry echo areas, then
// run once more: every post went out or came in, none twice into the board,
// the areas hold only whole messages, and a reader reads the base.  The kills
// must land inside the writes they aim at.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "hudson/lpstring.h"
#include "hudson/messagebase.h"
#include "ftn/netmsg.h"
#include "fixture/hudson.h"
#include "fixture/storedmsg.h"
#include "tests/support/killprog.h"
#include "tests/support/readerview.h"
#include "tests/support/runprog.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

const std::string us = "3:4600/17";
constexpr int posts = 24;  // per run, over two areas

// A board with two echo areas, boards 2 and 3.
struct areaboard {
    tempdir t;
    std::string mail = t / "mail", net = t / "net";
    std::string areas[2] = {t / "tide", t / "harbour chat"};
    areaboard() {
        for (const std::string& d : {mail, net, areas[0], areas[1]}) fs::create_directory(d);
        writeconfig(t.path(), net + "/", mail + "/");
        writefile(t / "qpst.areas", "origin Tidewell BBS\n2 " + areas[0] + "\n3 " + areas[1] + "/\n");
    }
    std::string area(int i) const { return areas[i % 2]; }
    std::string file(int i) const { return area(i) + "/" + std::to_string(i / 2 + 2) + ".msg"; }
};

std::string subject(int i) { return "Post " + std::to_string(i); }
std::string body(int i) {
    return std::string(static_cast<std::size_t>(100 + 250 * i), static_cast<char>('a' + i % 26)) + "\r";
}

// The board's own posts on boards 2 and 3, waiting to go out.
void boardposts(const areaboard& p) {
    base b;
    b.add(hdr().to("Old").from("Sysop").subject("kept"), "kept");
    for (int i = 0; i < posts; ++i)
        b.add(hdr().board(static_cast<std::uint8_t>(2 + i % 2)).attr(0x60).to("All").from("Sysop").subject(subject(i)),
              body(i));
    b.writeboard(p.mail);
}

// Posts tossed into the two areas, waiting to come in.
void tossedposts(const areaboard& p) {
    base b;
    b.add(hdr().to("Old").from("Sysop").subject("kept"), "kept");
    b.writeboard(p.mail);
    for (int i = 0; i < posts; ++i) {
        storedfile m;
        m.to = "All";
        m.subject = subject(i);
        m.attr = 0x0008;
        m.controllines = "\x01MSGID: 2:250/1 " + std::to_string(10000000 + i) + "\r";
        m.body = body(i) + " * Origin: Far (2:250/1)\r\x01PATH: 250/1\r";
        writefile(p.file(i), m.bytes());
    }
}

// How long one run takes here, in microseconds.
long runtime(const std::string& exe, void (*make)(const areaboard&)) {
    areaboard p;
    make(p);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(runprog(exe, {us}, p.t.path()).status, 0);
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before).count());
}

// The posts the areas hold, by subject; every file must be a whole message.
std::vector<std::string> postsin(const areaboard& p) {
    std::vector<std::string> found;
    for (const std::string& dir : p.areas)
        for (const std::string& name : listing(dir)) {
            storedmsg m;
            EXPECT_TRUE(name.ends_with(".msg")) << dir << "/" << name << " left behind";
            if (!readstored(readfile(dir + "/" + name), m)) {
                ADD_FAILURE() << dir << "/" << name << " is shorter than a header";
                continue;
            }
            EXPECT_TRUE(m.text.ends_with(" * Origin: Tidewell BBS (3:4600/17)\r")) << name << " is not whole";
            found.push_back(m.subject);
        }
    return found;
}

// qpst killed at random moments, twice in each of 60 trials, then run once
// more: every post
// is in its area once (also where the kill came between placing its file
// and clearing its bit), no bit is left, and nothing else in the base
// changed.  The kills must land among the
// posts (some out and cleared, others still waiting) and between a file
// placed and its post's bit cleared.
TEST(EchoKillTrials, Export) {
    const std::vector<const char*> aims{"among the posts, some out and some waiting",
                                        "between a post's file placed and its bit cleared"};
    killtrials(
        runtime(qpstexe(), boardposts), aims,
        [&](const killer& killat) {
            areaboard p;
            boardposts(p);
            const std::string txtbefore = readfile(p.mail + "/msgtxt.bbs");
            auto landed = [&]() -> landing {
                const boardfiles f = readboard(p.mail);
                const auto cleared = std::count_if(f.hdrs.begin() + 1, f.hdrs.end(), [](const msghdrs& h) {
                    return (h.msgattr & attrunsentechomail) == 0;
                });
                std::size_t placed = 0;
                for (const std::string& d : p.areas)
                    for (const std::string& n : listing(d)) placed += n.ends_with(".msg");
                return {cleared > 0 && cleared<posts, placed> static_cast<std::size_t>(cleared)};
            };
            // A kill, and one in the run that finishes what the first left.
            for (int kill = 0; kill < 2; ++kill) killat(qpstexe(), {us}, p.t.path(), landed);
            ran r = runprog(qpstexe(), {us}, p.t.path());
            ASSERT_EQ(r.status, 0) << r.out;
            const boardfiles f = readboard(p.mail);
            ASSERT_EQ(readerfaults(f), "");
            ASSERT_EQ(f.hdrs.size(), static_cast<std::size_t>(posts) + 1);
            for (std::size_t n = 1; n < f.hdrs.size(); ++n) EXPECT_EQ(f.hdrs[n].msgattr, 0x40) << n;
            EXPECT_EQ(readfile(p.mail + "/msgtxt.bbs"), txtbefore);
            const std::vector<std::string> out = postsin(p);
            for (int i = 0; i < posts; ++i) {
                const auto times = std::count(out.begin(), out.end(), subject(i));
                EXPECT_EQ(times, 1) << subject(i) << " went out " << times << " times";
            }
            EXPECT_FALSE(exists(p.mail + "/qpst.jnl"));
        },
        60);
}

// qpstin killed at random moments, twice in each of 60 trials, then run
// once more: every post is
// in its board once and its file marked Received, and a reader reads the
// base.  The kills must land inside the writes of the base (texts without
// their headers, or headers not yet counted) and between the base and the
// marks.
TEST(EchoKillTrials, Import) {
    const std::vector<const char*> aims{"inside the writes of the base", "between the base and the marks"};
    killtrials(
        runtime(qpstinexe(), tossedposts), aims,
        [&](const killer& killat) {
            areaboard p;
            tossedposts(p);
            const std::size_t txtbefore = readfile(p.mail + "/msgtxt.bbs").size();
            auto landed = [&]() -> landing {
                const boardfiles f = readboard(p.mail);
                const bool textsalone = f.txt.size() > txtbefore && f.hdrs.size() == 1;
                const bool uncounted = f.hdrs.size() > 1 && f.info.totalmsgs.get() < f.hdrs.size();
                std::size_t unmarked = 0;
                for (int i = 0; i < posts; ++i) unmarked += attrof(readfile(p.file(i))) == 0x0008;
                const bool counted = f.hdrs.size() > 1 && f.info.totalmsgs.get() == f.hdrs.size();
                return {textsalone || uncounted, counted && unmarked > posts - (f.hdrs.size() - 1)};
            };
            for (int kill = 0; kill < 2; ++kill) killat(qpstinexe(), {us}, p.t.path(), landed);
            ran r = runprog(qpstinexe(), {us}, p.t.path());
            ASSERT_EQ(r.status, 0) << r.out;
            const boardfiles f = readboard(p.mail);
            ASSERT_EQ(readerfaults(f), "");
            ASSERT_EQ(f.hdrs.size(), static_cast<std::size_t>(posts) + 1);
            for (int i = 0; i < posts; ++i) {
                SCOPED_TRACE(subject(i));
                auto same = [&](const msghdrs& h) { return fieldtext(h.subject) == subject(i); };
                const auto in = std::find_if(f.hdrs.begin(), f.hdrs.end(), same);
                ASSERT_NE(in, f.hdrs.end());
                EXPECT_EQ(std::count_if(f.hdrs.begin(), f.hdrs.end(), same), 1);
                EXPECT_EQ(in->board, 2 + i % 2);
                EXPECT_EQ(attrof(readfile(p.file(i))), 0x000C);
            }
        },
        60);
}

}  // namespace
}  // namespace qp::test
#endif
