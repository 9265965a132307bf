// The message base's limits as the importer keeps them: text blocks 0 to
// 65535, at most 65535 blocks a message, message numbers and the counts of
// msginfo.bbs up to 65535.  A message that would pass one is refused,
// reported by its file and left unmarked, and the run goes on with the
// next; new text never goes over blocks a header claims.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "hudson/lpstring.h"
#include "run/importbase.h"
#include "importer/qpstin.h"
#include "fixture/hudson.h"
#include "fixture/storedmsg.h"
#include "tests/support/fakes.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

const std::string us = "3:4600/17";
constexpr std::size_t blockchars = 255;
constexpr std::uint16_t received = 0x020D, untouched = 0x0209;

// A mail directory with the message base, a netmail directory and qpst.cfg.
struct board {
    tempdir t;
    std::string mail = t / "mail";
    std::string net = t / "net";

    explicit board(const base& b = base()) {
        fs::create_directory(mail);
        fs::create_directory(net);
        writeconfig(t.path(), net + "/", mail + "/");
        b.writeboard(mail);
    }
    std::string netpath(const std::string& name) const { return net + "/" + name; }
    std::string txtpath() const { return mail + "/msgtxt.bbs"; }
};

// The importer run in-process in the board's directory: its status.
int runimport(const board& b, fakeconsole& con) {
    fakeclock clock;
    const fs::path old = fs::current_path();
    fs::current_path(b.t.path());
    os::System sys{os::hostsystem().disk, con, clock};
    const int status = qpstin({"-q", us}, sys);
    fs::current_path(old);
    return status;
}

// A reply to our net and node whose text is `size` characters.
storedfile replyof(std::size_t size, char fill) {
    storedfile m;
    m.subject = std::string("Reply ") + fill;
    m.controllines = "";
    m.body = std::string(size, fill);
    return m;
}

// msgtxt.bbs with `blocks` empty blocks, no header claiming them.
void textfileof(const board& bd, std::uint32_t blocks) {
    fs::resize_file(bd.txtpath(), static_cast<std::uintmax_t>(blocks) * 256);
}

// A base whose one message is numbered `high`.
std::function<void(const board&)> numberedup(std::uint16_t high) {
    return [high](const board& bd) {
        base b;
        hdr h = hdr().to("Old").from("Sysop");
        h.rec.msgnum.set(high);
        b.add(h, "kept");
        b.writeboard(bd.mail);
    };
}

// A base whose msginfo.bbs says HighMsg `high` above its one message, as a
// pack may leave it.
std::function<void(const board&)> highmsgof(std::uint16_t high) {
    return [high](const board& bd) {
        numberedup(1)(bd);
        msginfo info{};
        const std::string was = readfile(bd.mail + "/msginfo.bbs");
        std::memcpy(&info, was.data(), sizeof info);
        info.highmsg.set(high);
        writefile(bd.mail + "/msginfo.bbs", std::string(reinterpret_cast<const char*>(&info), sizeof info));
    };
}

// Each case's files come in as 2.msg, 3.msg, ... in that order.
TEST(BaseLimits, MessagesAtTheLimitsComeInThoseBeyondAreRefused) {
    struct limitcase {
        const char* what;
        std::function<void(const board&)> before;
        std::vector<std::size_t> texts;     // text sizes of the replies
        std::vector<const char*> refusals;  // per reply: "" when taken, else why it is refused
        std::uint32_t firstblock;           // where the first reply taken starts
    };
    auto none = [](const board&) {};
    const limitcase cases[] = {
        {"a text of 65535 blocks", none, {65535 * blockchars}, {""}, 0},
        {"a text of 65536 blocks, then a small one",
         none,
         {65535 * blockchars + 1, 10},
         {"its text passes 65535 blocks of 255 bytes", ""},
         0},
        {"two blocks that end at block 65535, then one past it",
         [](const board& bd) { textfileof(bd, 65534); },
         {2 * blockchars, 1},
         {"", "would pass block 65535 of "},
         65534},
        {"three blocks that would pass block 65535, then one that fits",
         [](const board& bd) { textfileof(bd, 65534); },
         {3 * blockchars, 2 * blockchars},
         {"its 3 blocks would pass block 65535 of ", ""},
         65534},
        {"block 65535 the last one free",
         [](const board& bd) { textfileof(bd, 65535); },
         {10, 10},
         {"", "where every block is taken"},
         65535},
        {"message number 65533 the highest: 65534 is the last given",
         numberedup(65533),
         {10, 10},
         {"", "the base is full: its highest message number is 65534, the last a message can have"},
         1},
        {"message number 65534 the highest: 65535 is the deleted mark",
         numberedup(65534),
         {10},
         {"the base is full: its highest message number is 65534, the last a message can have"},
         1},
        {"HighMsg 65535 with no header so numbered",
         highmsgof(65535),
         {10},
         {"the base is full: its highest message number is 65535, past 65534"},
         1},
    };
    for (const limitcase& c : cases) {
        SCOPED_TRACE(c.what);
        board bd;
        c.before(bd);
        std::vector<storedfile> sent;
        for (std::size_t i = 0; i < c.texts.size(); ++i) {
            sent.push_back(replyof(c.texts[i], static_cast<char>('a' + i)));
            writefile(bd.netpath(std::to_string(i + 2) + ".msg"), sent.back().bytes());
        }
        fakeconsole con;
        const bool anyrefused = std::any_of(c.refusals.begin(), c.refusals.end(), [](const char* r) { return *r; });
        EXPECT_EQ(runimport(bd, con), anyrefused ? 1 : 0) << con.shown;

        const boardfiles f = readboard(bd.mail);
        EXPECT_EQ(inconsistency(f), "");
        bool first = true;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            SCOPED_TRACE(std::to_string(i + 2) + ".msg");
            const std::string path = bd.netpath(std::to_string(i + 2) + ".msg");
            const auto in = std::find_if(f.hdrs.begin(), f.hdrs.end(),
                                         [&](const msghdrs& h) { return fieldtext(h.subject) == sent[i].subject; });
            if (*c.refusals[i]) {
                EXPECT_EQ(in, f.hdrs.end());
                EXPECT_EQ(attrof(readfile(path)), untouched);
                const std::string said = "\n" + path + " is too big for the message base: ";
                const auto at = con.shown.find(said);
                ASSERT_NE(at, std::string::npos) << con.shown;
                EXPECT_NE(con.shown.substr(at, con.shown.find('\n', at + 1) - at).find(c.refusals[i]),
                          std::string::npos)
                    << con.shown;
                continue;
            }
            ASSERT_NE(in, f.hdrs.end()) << con.shown;
            EXPECT_EQ(f.text(*in), sent[i].text());
            EXPECT_EQ(in->numblocks.get(), (c.texts[i] + blockchars - 1) / blockchars);
            if (first) {
                EXPECT_EQ(in->startblock.get(), c.firstblock);
            }
            first = false;
            EXPECT_EQ(attrof(readfile(path)), received);
        }
        EXPECT_LE(fs::file_size(bd.txtpath()), 65536ull * 256);
    }
}

// msginfo.bbs counts each board and the whole base in 16 bits: the message
// that would make a count pass 65535 is refused, and a count of a base
// that holds more stays at 65535, never wrapping round to a small number.
TEST(BaseLimits, CountsOfMsginfoStopAt65535) {
    struct countcase {
        std::size_t there;     // live messages on board 2
        std::size_t imported;  // of the three replies
    };
    for (const countcase& c : {countcase{65534, 1}, countcase{65536, 0}}) {
        SCOPED_TRACE(c.there);
        board bd;
        // Every one numbered 1, as a damaged base may hold them, so that no
        // number runs out first.
        hdr old = hdr().board(2).to("Old").from("Sysop").subject("old");
        old.rec.msgnum.set(1);
        msgidx idx{};
        idx.msgnum.set(1);
        idx.board = 2;
        msgtoidx to{};
        std::memcpy(to.whoto, old.rec.whoto, sizeof to.whoto);
        std::string hdrs, idxs, toidxs;
        for (std::size_t i = 0; i < c.there; ++i) {
            hdrs += bytes(old.rec);
            idxs.append(reinterpret_cast<const char*>(&idx), sizeof idx);
            toidxs.append(reinterpret_cast<const char*>(&to), sizeof to);
        }
        writefile(bd.mail + "/msghdr.bbs", hdrs);
        writefile(bd.mail + "/msgidx.bbs", idxs);
        writefile(bd.mail + "/msgtoidx.bbs", toidxs);
        std::vector<std::string> replies;
        for (std::size_t i = 0; i < 3; ++i) {
            replies.push_back(bd.netpath(std::to_string(i + 2) + ".msg"));
            writefile(replies.back(), replyof(40, static_cast<char>('a' + i)).bytes());
        }

        fakeconsole con;
        EXPECT_EQ(runimport(bd, con), 1);
        for (std::size_t i = 0; i < replies.size(); ++i) {
            SCOPED_TRACE(replies[i]);
            const bool refused = i >= c.imported;
            EXPECT_EQ(con.shown.find("\n" + replies[i] +
                                     " is too big for the message base: msginfo.bbs would count more than 65535 "
                                     "messages\n") != std::string::npos,
                      refused)
                << con.shown;
            EXPECT_EQ(attrof(readfile(replies[i])), refused ? untouched : received);
        }
        const boardfiles f = readboard(bd.mail);
        EXPECT_EQ(f.hdrs.size(), c.there + c.imported);
        EXPECT_EQ(f.info.totalmsgs.get(), 65535);
        EXPECT_EQ(f.info.boardmsgs[0].get(), c.imported);
        EXPECT_EQ(f.info.boardmsgs[1].get(), std::min<std::size_t>(c.there, 65535));
    }
}

// Where msgtxt.bbs is shorter than its headers claim, or holds text no
// header names, new text goes above both: the gap is filled with empty
// blocks, and no block of an older message is written over.
TEST(BaseLimits, NewTextGoesAboveEveryBlockAHeaderClaims) {
    struct claimcase {
        const char* what;
        std::vector<std::pair<std::uint16_t, std::uint16_t>> claims;  // startblock, numblocks of each header
        std::vector<bool> deleted;
        std::uint32_t fileblocks;  // msgtxt.bbs as it is
        std::uint32_t firstfree;   // where the new text goes
    };
    const claimcase cases[] = {
        {"a lost last block", {{0, 3}}, {false}, 2, 3},
        {"a header claiming blocks far above the file", {{0, 1}, {1, 1}, {40, 5}}, {false, false, false}, 2, 45},
        {"a deleted header's blocks above the file", {{0, 2}, {2, 2}}, {false, true}, 2, 4},
        {"text no header names above every header", {{0, 2}}, {false}, 5, 5},
        {"a file that agrees with its headers", {{0, 1}, {1, 2}}, {false, false}, 3, 3},
    };
    for (const claimcase& c : cases) {
        SCOPED_TRACE(c.what);
        base b;
        for (std::size_t i = 0; i < c.claims.size(); ++i) {
            hdr h = hdr().to("Old " + std::to_string(i)).from("Sysop").attr(c.deleted[i] ? 0x01 : 0x00);
            h.rec.msgnum.set(static_cast<std::uint16_t>(i + 1));
            h.blocks(c.claims[i].first, c.claims[i].second);
            b.addraw(h);
        }
        board bd(b);
        std::string oldtext;
        for (std::uint32_t n = 0; n < c.fileblocks; ++n) oldtext += block("old block " + std::to_string(n));
        writefile(bd.txtpath(), oldtext);
        const storedfile m = replyof(300, 'n');
        writefile(bd.netpath("2.msg"), m.bytes());

        fakeconsole con;
        EXPECT_EQ(runimport(bd, con), 0) << con.shown;
        const boardfiles f = readboard(bd.mail);
        ASSERT_EQ(f.hdrs.size(), c.claims.size() + 1);
        const msghdrs& added = f.hdrs.back();
        EXPECT_EQ(added.startblock.get(), c.firstfree);
        EXPECT_EQ(f.text(added), m.text());
        ASSERT_EQ(f.txt.size(), (c.firstfree + 2u) * 256u);
        EXPECT_EQ(f.txt.substr(0, oldtext.size()), oldtext) << "an older block written over";
        EXPECT_EQ(f.txt.substr(oldtext.size(), c.firstfree * 256u - oldtext.size()),
                  std::string(c.firstfree * 256u - oldtext.size(), '\0'))
            << "the blocks up to the new text are empty";
    }
}

// The base refuses a text of more than 65535 blocks itself, whatever its
// caller let through: numblocks would wrap round to an empty text.
TEST(BaseLimits, BaseRefusesMoreThan65535BlocksForOneMessage) {
    struct sizecase {
        std::size_t text;
        bool queued;
    };
    for (const sizecase& c : {sizecase{65535 * blockchars, true}, sizecase{65535 * blockchars + 1, false},
                              sizecase{65536 * blockchars, false}}) {
        SCOPED_TRACE(c.text);
        board bd;
        importbase base(os::hostsystem().disk);
        baseerror error;
        ASSERT_TRUE(base.open(bd.mail, error) && base.prepare(bd.mail, error)) << error.why.text;
        msghdrs h = hdr().to("Sysop").from("Bob").rec;
        os::failure why;
        const std::string text(c.text, 't');
        EXPECT_EQ(base.add(h, text, why), c.queued) << why.text;
        if (c.queued) {
            EXPECT_EQ(h.numblocks.get(), 65535);
        } else {
            EXPECT_EQ(why.kind, os::fault::limit) << "the packer's remedy is chosen by it";
            EXPECT_NE(why.text.find("more than the 65535 a message can have"), std::string::npos) << why.text;
        }
        EXPECT_TRUE(base.close(error));
    }
}

}  // namespace
}  // namespace qp::test
