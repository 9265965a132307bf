// An answer written on the board goes out with a REPLY line that names the
// MSGID of the message it answers, so that the far node threads it; where
// that message is gone, of another board, or of no known MSGID, the answer
// goes out without one.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ftn/netmsg.h"
#include "ownfiles/ownposts.h"
#include "hudson/records.h"
#include "fixture/hudson.h"
#include "fixture/storedmsg.h"
#include "tests/support/msgtext.h"
#include "tests/support/runprog.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t posted = 0x60;    // Local and unsent echomail, as the board marks a new post
constexpr std::uint8_t sentpost = 0x40;  // Local, gone out before
const std::string farid = "2:250/1 0badcafe";

// The control line value of key among the heads of a file's text, if any.
std::optional<std::string> head(const std::string& text, const std::string& key) {
    for (const std::string& h : splittext(text).heads)
        if (h.starts_with(key)) return h.substr(key.size());
    return std::nullopt;
}

// The file of dir whose subject is subject, taken apart; a failure where
// there is none.
storedmsg exported(const std::string& dir, const std::string& subject) {
    for (const auto& e : fs::directory_iterator(dir)) {
        storedmsg m;
        if (readstored(readfile(e.path().string()), m) && m.subject == subject) return m;
    }
    ADD_FAILURE() << "no file with the subject " << subject << " in " << dir;
    return {};
}

struct answercase {
    const char* what;
    // The message answered: its board, attributes and text.
    std::uint8_t board;
    std::uint8_t attr;
    std::string text;
    bool inids;     // qpst.ids holds it as a post of the board's own, with ownid
    int idsnumber;  // the number qpst.ids names it by (a pack renumbers the base)
    std::uint8_t answerboard;
    std::uint16_t answers;  // the answer's prevreply
    std::string reply;      // what its REPLY line must say; "" for none, "first file" for the answered post's MSGID
};

const std::string ownid = "3:4600/17@QPST-NET 00c0ffee";

TEST(AnswerExport, TheReplyLineNamesWhatTheAnswerAnswers) {
    const std::string withid = "\x01MSGID: " + farid + "\r\x01PID: Far 1\rHello\r";
    const std::vector<answercase> cases = {
        {"a post that came in, its MSGID in its text", 2, 0x00, withid, false, 0, 2, 1, farid},
        {"a MSGID line ended by a blank and a soft CR", 2, 0x00, "\x01MSGID: " + farid + " \x8d\rHi\r", false, 0, 2, 1,
         farid},
        {"the board's own post, its MSGID in qpst.ids", 2, sentpost, "Hello\r", true, 1, 2, 1, ownid},
        {"the board's own post, renumbered since it went out", 2, sentpost, "Hello\r", true, 7, 2, 1, ownid},
        {"the board's own post, sent in the same run", 2, posted, "Hello\r", false, 0, 2, 1, "first file"},
        {"netmail that came in, answered by netmail", 1, 0x00, withid, false, 0, 1, 1, farid},
        {"a message deleted since", 2, attrdeleted, withid, false, 0, 2, 1, ""},
        {"a message of another board", 3, 0x00, withid, false, 0, 2, 1, ""},
        {"a message without a MSGID", 2, 0x00, "Hello\r", false, 0, 2, 1, ""},
        {"a MSGID with a control byte in it", 2, 0x00,
         "\x01MSGID: 2:250/1\x02"
         "0badcafe\rHi\r",
         false, 0, 2, 1, ""},
        {"a number that no message has", 2, 0x00, withid, false, 0, 2, 9, ""},
        {"no answer at all", 2, 0x00, withid, false, 0, 2, 0, ""},
    };
    for (const answercase& c : cases) {
        SCOPED_TRACE(c.what);
        tempdir t;
        const std::string mail = t / "mail", net = t / "net", tide = t / "tide", harbour = t / "harbour";
        for (const std::string& d : {mail, net, tide, harbour}) fs::create_directory(d);
        writeconfig(t.path(), net + "/", mail + "/");
        writefile(t / "qpst.areas", "origin Tidewell BBS\n2 " + tide + "\n3 " + harbour + "\n");
        base b;
        hdr first = hdr().board(c.board).attr(c.attr).from("Bob Uplink").subject("first");
        first.to(c.board == 1 ? "Sysop One" : "All");
        b.add(first, c.text);
        hdr answer = hdr().board(c.answerboard).attr(posted).from("Sysop One").subject("answer");
        if (c.answerboard == 1)
            answer.attr(0x40).to("Bob Uplink @2:250/1");
        else
            answer.to("Bob Uplink");
        answer.rec.prevreply.set(c.answers);
        b.add(answer, "Thanks\r");
        b.writeboard(mail);
        if (c.inids)
            writefile(t / postsname,
                      postline({c.board, static_cast<std::uint16_t>(c.idsnumber), postkey(b.recs[0]), ownid}));

        ran r = runprog(qpstexe(), {"3:4600/17"}, t.path(), "", {"TZ=UTC0"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const storedmsg m = exported(c.answerboard == 1 ? net : tide, "answer");
        std::string want = c.reply;
        if (want == "first file") want = head(exported(tide, "first").text, "MSGID: ").value_or("(none)");
        const std::optional<std::string> got = head(m.text, "REPLY: ");
        if (want.empty())
            EXPECT_FALSE(got) << "REPLY: " << *got;
        else
            EXPECT_EQ(got.value_or("(none)"), want) << shown(m.text);
        // The REPLY line follows the MSGID line, as readers expect it.
        if (got) {
            EXPECT_NE(m.text.find("\r\x01REPLY: "), std::string::npos) << shown(m.text);
        }
    }
}

}  // namespace
}  // namespace qp::test
