// The configuration program: its dialogue, the record it writes, how it
// replaces the file, and what it does when the file cannot be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>

#ifndef _WIN32
#include <sys/mount.h>
#include <unistd.h>
#endif

#include "ftn/cp437.h"
#include "frame/screen.h"
#include "config/qpstcfg.h"
#include "fixture/hudson.h"
#include "tests/support/fakes.h"
#include "tests/support/inprocess.h"
#include "tests/support/runprog.h"
#ifndef _WIN32
#include "tests/support/tmux.h"
#endif

namespace qp::test {
namespace {

const std::string title = "Quillpost Configuration Version 2.01";
// The questions show the examples and the separator of the system at hand.
const bool dos = os::pathsep() == '\\';
const std::string netexample = dos ? "EX: C:\\FD\\NETMAIL\\" : "EX: /var/spool/ftn/netmail/";
const std::string mailexample = dos ? "EX: C:\\TIDEWL\\MAIL\\" : "EX: /srv/tidewell/mail/";
const std::string trailing = dos ? "Include trailing '\\':" : "Include trailing '/':";
// As asked where the answers come from a pipe: each prompt ends its line.
const std::string netquestion =
    "\nPlease input the path to your netmail Directory:\n" + netexample + "\n" + trailing + "\n";
const std::string mailquestion =
    "\nPlease input the path to your mail Directory:\n" + mailexample + "\n" + trailing + "\n";
// The same where qpst.cfg holds a path already.
std::string netquestionnow(const std::string& now) {
    return "\nPlease input the path to your netmail Directory:\n" + netexample + "\nNow: " + now +
           " (an empty answer keeps it)\n" + trailing + "\n";
}
std::string mailquestionnow(const std::string& now) {
    return "\nPlease input the path to your mail Directory:\n" + mailexample + "\nNow: " + now +
           " (an empty answer keeps it)\n" + trailing + "\n";
}
const std::string needed = "\nA path is needed here\n";
std::string notyet(const std::string& path) {
    return "\n" + showtext(path, true) + " does not exist yet: make it before the first run\n";
}
std::string wrote(const std::string& net, const std::string& mail) {
    return "\nWrote qpst.cfg: netmail " + showtext(net, true) + ", mail " + showtext(mail, true) + "\n";
}
const std::string failurebells(5, '\a');
const std::string ended = failurebells + "\nThe input ended before both paths were given: qpst.cfg is as it was\n";
std::string toolong(std::size_t n) {
    return "\nThat path has " + std::to_string(n) + " characters; qpst.cfg holds at most 79\n";
}

// The 160 bytes of a record: each text, then zeros to the end of its field.
std::string record(const std::string& net, const std::string& mail) {
    std::string r = net;
    r.resize(80, '\0');
    r += mail;
    r.resize(160, '\0');
    return r;
}

struct cfgrun {
    int status = -1;
    std::string shown;  // everything after the start-up screen
};

// Runs qpstcfg in-process in dir with the given input, on the real disk or
// on one that fails as told.
cfgrun runcfg(const std::string& dir, const std::string& input, failcall failing = failcall::none, int after = 0,
              const std::map<std::string, std::string>& vars = {}) {
    failingdisk disk(os::hostsystem().disk);
    disk.failing = failing;
    disk.after = after;
    fakeconsole con;
    con.input = input;
    fakeclock clock;
    fakeenvironment env;
    env.vars = vars;
    os::System sys{disk, con, clock, env};
    cfgrun r;
    {
        indir in(dir);
        r.status = qpstcfg({}, sys);
    }
    fakeconsole screen;
    drawscreen(screen, title);
    if (con.shown.rfind(screen.shown, 0) != 0) throw std::runtime_error("no start-up screen: " + con.shown);
    r.shown = con.shown.substr(screen.shown.size());
    return r;
}

std::string x(std::size_t n, char c = 'x') { return std::string(n, c); }

struct answercase {
    const char* name;
    std::string input;
    std::string net, mail;
    std::string shown;  // after the start-up screen
};

// The two questions answered at once with paths that name nothing yet.
// The note on an answer that does not end with the separator ("" where it does).
std::string nosep(const std::string& path) {
    if (!path.empty() && os::issep(path.back())) return "";
    return "\n" + showtext(path, true) + " does not end with '" + std::string(1, os::pathsep()) +
           "': it is taken as the directory of that name\n";
}
std::string asked(const std::string& net, const std::string& mail) {
    return netquestion + notyet(net) + nosep(net) + mailquestion + notyet(mail) + nosep(mail) + wrote(net, mail);
}

// What each kind of line stores, and which questions it takes: an answer is
// the whole line less the blanks around it; an empty one (there being no
// path yet) or an over-long one asks again, saying why.  Every path is
// relative, so that it names a place in the run's own empty directory,
// whatever the machine holds: none exists, and each gets its note.
TEST(Qpstcfg, Answers) {
    const answercase cases[] = {
        {"the examples, under the current directory", "var/spool/ftn/netmail/\nsrv/tidewell/mail/\n",
         "var/spool/ftn/netmail/", "srv/tidewell/mail/", asked("var/spool/ftn/netmail/", "srv/tidewell/mail/")},
        {"blanks inside kept", "srv/my board/net mail/\nsrv/my board/mail/\n", "srv/my board/net mail/",
         "srv/my board/mail/", asked("srv/my board/net mail/", "srv/my board/mail/")},
        {"blanks around dropped", "  \tnet/ \v\n\f mail/\t \n", "net/", "mail/", asked("net/", "mail/")},
        {"CR LF line ends", "net/\r\nmail/\r\n", "net/", "mail/", asked("net/", "mail/")},
        {"empty answers ask again", "\n   \nnet/\n\t\r\nmail/\n", "net/", "mail/",
         netquestion + needed + netquestion + needed + netquestion + notyet("net/") + mailquestion + needed +
             mailquestion + notyet("mail/") + wrote("net/", "mail/")},
        {"79 characters", x(78) + "/\n  " + x(79, 'y') + " \n", x(78) + "/", x(79, 'y'),
         asked(x(78) + "/", x(79, 'y'))},
        {"80 characters ask again", x(79) + "Z\nnet/\n" + x(100, 'y') + "\nmail/\n", "net/", "mail/",
         netquestion + toolong(80) + netquestion + notyet("net/") + mailquestion + toolong(100) + mailquestion +
             notyet("mail/") + wrote("net/", "mail/")},
        {"no trailing separator", "srv/net\nsrv/mail\n", "srv/net", "srv/mail", asked("srv/net", "srv/mail")},
        {"trailing backslash", "srv/net\\\nTIDEWL\\MAIL\\\n", dos ? "srv/net\\" : "srv/net/",
         dos ? "TIDEWL\\MAIL\\" : "TIDEWL\\MAIL/",
         dos ? asked("srv/net\\", "TIDEWL\\MAIL\\") : asked("srv/net/", "TIDEWL\\MAIL/")},
        {"backslashes inside kept", "srv/a\\b/\n\\\\server\\mail/\n", "srv/a\\b/", "\\\\server\\mail/",
         // Windows cannot tell of a share that no server answers for
         // whether it is there: no note.
         dos ? netquestion + notyet("srv/a\\b/") + mailquestion + wrote("srv/a\\b/", "\\\\server\\mail/")
             : asked("srv/a\\b/", "\\\\server\\mail/")},
        {"bytes from 128 on", "\xA0n\xE9t \x85/\xFF\nm\xA0\n", "\xA0n\xE9t \x85/\xFF", "m\xA0",
         asked("\xA0n\xE9t \x85/\xFF", "m\xA0")},
        {"a zero byte ends the text", std::string("ne\0t/\nmail/\n", 13), "ne", "mail/", asked("ne", "mail/")},
        {"the last line without its line end", "net/\nmail/", "net/", "mail/", asked("net/", "mail/")},
        {"a third line never read", "a/\nb/\nc/\n", "a/", "b/", asked("a/", "b/")},
    };
    for (const answercase& c : cases) {
        SCOPED_TRACE(c.name);
        tempdir dir;
        cfgrun r = runcfg(dir.path(), c.input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.shown, c.shown) << "the questions, the notes and what was written";
        EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"qpst.cfg"});
        EXPECT_EQ(readfile(dir / "qpst.cfg"), record(c.net, c.mail));
    }
}

// The input ends before both answers are in, at each point it can: nothing
// is written, an earlier file stays as it was, and the run says so on a
// line of its own and ends with status 1.
TEST(Qpstcfg, InputEndsEarly) {
    // Over an earlier file the questions show its paths, and an empty
    // answer keeps one rather than asking again: those inputs end no run
    // early there (empty is what is shown then).
    const std::string netnow = netquestionnow("old/net/"), mailnow = mailquestionnow("old/mail/");
    const struct {
        const char* name;
        std::string input;
        std::string fresh, overearlier;  // what is shown with no file yet, and over one
    } cases[] = {
        {"at once", "", netquestion, netnow},
        {"after empty lines", "\n \n", netquestion + needed + netquestion + needed + netquestion, ""},
        {"after an over-long answer", x(90) + "\n", netquestion + toolong(90) + netquestion,
         netnow + toolong(90) + netnow},
        {"at the second question", "net/\n", netquestion + notyet("net/") + mailquestion,
         netnow + notyet("net/") + mailnow},
        {"after empty answers to the second", "net/\n\r\n\t\n",
         netquestion + notyet("net/") + mailquestion + needed + mailquestion + needed + mailquestion, ""},
    };
    for (const auto& c : cases) {
        for (const bool earlier : {true, false}) {
            if (earlier && c.overearlier.empty()) continue;
            SCOPED_TRACE(std::string(c.name) + (earlier ? ", over an earlier file" : ", no file yet"));
            tempdir dir;
            const std::string old = record("old/net/", "old/mail/");
            if (earlier) writefile(dir / "qpst.cfg", old);
            cfgrun r = runcfg(dir.path(), c.input);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.shown, (earlier ? c.overearlier : c.fresh) + ended);
            EXPECT_EQ(listing(dir.path()), earlier ? std::vector<std::string>{"qpst.cfg"} : std::vector<std::string>{});
            if (earlier) {
                EXPECT_EQ(readfile(dir / "qpst.cfg"), old);
            }
        }
    }
}

// Each question is pushed to the screen before its answer is awaited, its
// last text having no line end.
class recordingconsole final : public os::Console {
  public:
    std::string input;
    std::string written, flushed;
    std::vector<std::string> seen;  // what was flushed when each byte was read

    bool screen() const override { return false; }
    bool utf8() const override { return true; }
    bool typed() const override { return false; }
    void clear() override {}
    void colour(int, int) override {}
    void plain() override {}
    void out(std::string_view text) override { written += text; }
    void flush() override { flushed = written; }
    int in() override {
        seen.push_back(flushed);
        if (seen.size() > input.size()) return -1;
        return static_cast<unsigned char>(input[seen.size() - 1]);
    }
};

TEST(Qpstcfg, QuestionFlushedBeforeItsAnswer) {
    tempdir dir;
    recordingconsole con;
    con.input = "n/\nm/\n";
    fakeclock clock;
    os::System sys{os::hostsystem().disk, con, clock};
    {
        indir in(dir.path());
        EXPECT_EQ(qpstcfg({}, sys), 0);
    }
    fakeconsole screen;
    drawscreen(screen, title);
    ASSERT_GE(con.seen.size(), 5u);
    EXPECT_EQ(con.seen[0], screen.shown + netquestion) << "at the first answer";
    EXPECT_EQ(con.seen[4], screen.shown + netquestion + notyet("n/") + mailquestion) << "at the second answer";
}

// What cannot work is asked again with the reason: the mail directory
// that is the netmail directory, however it is spelled (the tosser would
// share the base's directory and qpst sweep beside it), kept from an
// earlier qpst.cfg or typed; a "~" that the shell did not expand is the
// home directory, and is refused where that is not known or names another
// user's.
TEST(Qpstcfg, RefusesWhatCannotWork) {
    tempdir dir;
    std::filesystem::create_directory(dir / "net");
    std::filesystem::create_directory(dir / "home");
    const std::string home = (dir / "home");
    const std::string sep(1, os::pathsep());
    const std::string same =
        "\nThat is the netmail directory too (net/): the tosser's *.msg files and the board's message base need a "
        "directory each\n";
    const std::string unknownhome = "\n~ stands for the home directory, which is not known here: type the full path\n";
    const std::string otheruser =
        "\nA path that begins with ~ followed by a name (another user's home directory) is not expanded here: type "
        "the full path\n";
    const std::map<std::string, std::string> withhome{{dos ? "USERPROFILE" : "HOME", home}};
    const struct {
        const char* name;
        std::string earlier;  // qpst.cfg before the run, "" for none
        std::string input;
        std::map<std::string, std::string> vars;
        std::string net, mail;
        std::string shown;
    } cases[] = {
        {"the same path",
         "",
         "net/\nnet/\nmail/\n",
         {},
         "net/",
         "mail/",
         netquestion + mailquestion + same + mailquestion + notyet("mail/") + wrote("net/", "mail/")},
        {"spelled otherwise",
         "",
         "net/\n./net//\n" + std::string(dir / "net") + "\nmail/\n",
         {},
         "net/",
         "mail/",
         netquestion + mailquestion + same + mailquestion + same + mailquestion + notyet("mail/") +
             wrote("net/", "mail/")},
        {"the kept mail path",
         record("old/", "net/"),
         "net/\n\nmail/\n",
         {},
         "net/",
         "mail/",
         netquestionnow("old/") + mailquestionnow("net/") + same + mailquestionnow("net/") + notyet("mail/") +
             wrote("net/", "mail/")},
        {"~ expanded", "", "net/\n~/mail/\n", withhome, "net/", home + sep + "mail/",
         netquestion + mailquestion + notyet(home + sep + "mail/") + wrote("net/", home + sep + "mail/")},
        {"~ alone", "", "net/\n~\n", withhome, "net/", home + sep,
         netquestion + mailquestion + wrote("net/", home + sep)},
        {"no home directory known",
         "",
         "net/\n~/mail/\nmail/\n",
         {},
         "net/",
         "mail/",
         netquestion + mailquestion + unknownhome + mailquestion + notyet("mail/") + wrote("net/", "mail/")},
        {"another user's", "", "~bob/net/\nnet/\nmail/\n", withhome, "net/", "mail/",
         netquestion + otheruser + netquestion + mailquestion + notyet("mail/") + wrote("net/", "mail/")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir / "qpst.cfg");
        if (!c.earlier.empty()) writefile(dir / "qpst.cfg", c.earlier);
        cfgrun r = runcfg(dir.path(), c.input, failcall::none, 0, c.vars);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.shown, c.shown);
        EXPECT_EQ(readfile(dir / "qpst.cfg"), record(c.net, c.mail));
    }
}

// A second run offers what qpst.cfg holds: an empty answer keeps it, any
// other replaces it; a path that is there gets no note.
TEST(Qpstcfg, CurrentValuesOffered) {
    tempdir dir;
    std::filesystem::create_directory(dir / "net");
    std::filesystem::create_directory(dir / "mail");
    std::filesystem::create_directory(dir / "board");
    const struct {
        const char* name;
        std::string input;
        std::string net, mail;
        std::string shown;
    } cases[] = {
        {"both kept", "\n\n", "net/", "mail/",
         netquestionnow("net/") + mailquestionnow("mail/") + wrote("net/", "mail/")},
        {"blanks keep too", " \t\r\n \n", "net/", "mail/",
         netquestionnow("net/") + mailquestionnow("mail/") + wrote("net/", "mail/")},
        {"the second replaced", "\nboard/\n", "net/", "board/",
         netquestionnow("net/") + mailquestionnow("mail/") + wrote("net/", "board/")},
        {"the first replaced by one not there yet", "new/\n\n", "new/", "mail/",
         netquestionnow("net/") + notyet("new/") + mailquestionnow("mail/") + wrote("new/", "mail/")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writefile(dir / "qpst.cfg", record("net/", "mail/"));
        cfgrun r = runcfg(dir.path(), c.input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.shown, c.shown);
        EXPECT_EQ(readfile(dir / "qpst.cfg"), record(c.net, c.mail));
    }
    // A damaged field offers nothing, and the record written is clean.
    std::string damaged = record("", "mail/");
    std::fill(damaged.begin(), damaged.begin() + 80, 'n');
    writefile(dir / "qpst.cfg", damaged);
    cfgrun r = runcfg(dir.path(), "\nnet/\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.shown, netquestion + needed + netquestion + mailquestionnow("mail/") + wrote("net/", "mail/"));
    EXPECT_EQ(readfile(dir / "qpst.cfg"), record("net/", "mail/"));
}

TEST(Qpstcfg, SecondRunLeavesNoTraceOfTheFirst) {
    tempdir dir;
    ASSERT_EQ(runcfg(dir.path(), x(79, 'a') + "\n" + x(79, 'b') + "\n").status, 0);
    ASSERT_EQ(runcfg(dir.path(), "n/\nm/\n").status, 0);
    EXPECT_EQ(readfile(dir / "qpst.cfg"), record("n/", "m/"));
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"qpst.cfg"});
}

TEST(Qpstcfg, ReplacesTheFileUnderAnotherLetterCase) {
    for (const std::string name : {"QPST.CFG", "Qpst.Cfg"}) {
        SCOPED_TRACE(name);
        tempdir dir;
        writefile(dir / name, record("old/", "old/"));
        ASSERT_EQ(runcfg(dir.path(), "n/\nm/\n").status, 0);
        EXPECT_EQ(listing(dir.path()), std::vector<std::string>{name}) << "no second file";
        EXPECT_EQ(readfile(dir / name), record("n/", "m/"));
    }
}

TEST(Qpstcfg, SweepsTemporaryFilesOfAnInterruptedRun) {
    tempdir dir;
    // One of another run, and one that has this process's own name.
    writefile(dir / ".qpst.cfg.4242.tmp", "half");
    writefile(dir / (".qpst.cfg." + std::to_string(os::processid()) + ".tmp"), "half");
    writefile(dir / ".qpst.cfg.keep", "not ours");
    ASSERT_EQ(runcfg(dir.path(), "n/\nm/\n").status, 0);
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{".qpst.cfg.keep", "qpst.cfg"}));
    EXPECT_EQ(readfile(dir / "qpst.cfg"), record("n/", "m/"));
}

struct breakcase {
    const char* name;
    failcall failing;
    int after;
    bool replaced;  // whether the new record is in place all the same
};

// A disk that fails at each step of writing the file: the message, status 1,
// no temporary file left and the earlier file as it was, unless the failure
// came only after the rename.
TEST(Qpstcfg, WriteFailures) {
    const breakcase cases[] = {
        {"create", failcall::create, 0, false}, {"write", failcall::write, 0, false},
        {"sync", failcall::sync, 0, false},     {"close", failcall::close, 0, false},
        {"rename", failcall::place, 0, false},  {"directory sync", failcall::syncdir, 0, true},
    };
    for (const breakcase& c : cases) {
        SCOPED_TRACE(c.name);
        tempdir dir;
        const std::string old = record("old/net/", "old/mail/");
        writefile(dir / "qpst.cfg", old);
        cfgrun r = runcfg(dir.path(), "n/\nm/\n", c.failing, c.after);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.shown, netquestionnow("old/net/") + notyet("n/") + mailquestionnow("old/mail/") + notyet("m/") +
                               failurebells +
                               (c.replaced ? "\nqpst.cfg has been written but may not be safe on the disk: "
                                           : "\nqpst.cfg could not be written: ") +
                               "Input/output error\n");
        EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"qpst.cfg"}) << "no temporary file left";
        EXPECT_EQ(readfile(dir / "qpst.cfg"), c.replaced ? record("n/", "m/") : old);
    }
}

TEST(Qpstcfg, DirectoryOfThatName) {
    tempdir dir;
    std::filesystem::create_directory(dir / "qpst.cfg");
    cfgrun r = runcfg(dir.path(), "n/\nm/\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.shown.rfind(netquestion + notyet("n/") + mailquestion + notyet("m/") + failurebells +
                                "\nqpst.cfg could not be written: ",
                            0),
              0u)
        << r.shown;
    EXPECT_EQ(r.shown.back(), '\n');
    EXPECT_TRUE(std::filesystem::is_directory(dir / "qpst.cfg"));
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"qpst.cfg"});
}

// The built program with its standard streams on pipes.
TEST(Qpstcfg, DialogueThroughAPipe) {
    std::string box;
    for (const std::string& row : screenrows(title)) box += showtext(row, true) + "\n";
    const std::string titlerow = "│" + x(21, ' ') + title + x(21, ' ') + "│\n";
    ASSERT_NE(box.find(titlerow), std::string::npos) << box;
    // Arguments that are no options are left alone.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"ignored", "C:\\X\\"}}) {
        SCOPED_TRACE(args.size());
        tempdir dir;
        ran r = runprog(qpstcfgexe(), args, dir.path(), "srv/my board/net/\r\n  srv/tidewell/mail/\r\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, box + netquestion + notyet("srv/my board/net/") + mailquestion + notyet("srv/tidewell/mail/") +
                             wrote("srv/my board/net/", "srv/tidewell/mail/"));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(readfile(dir / "qpst.cfg"), record("srv/my board/net/", "srv/tidewell/mail/"));
    }
}

// --help and --version answer and end, any other option is a usage error:
// no box, no question, no bell, and qpst.cfg stays as it was, whatever
// standard input holds.
TEST(Qpstcfg, HelpVersionAndUnknownOptions) {
    const std::string usage = "Usage: qpstcfg [--areas FILE]\n";
    const std::string more = "Try 'qpstcfg --help' for more information.\n";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string begins, whole;
    } cases[] = {
        {{"--help"}, 0, usage, ""},
        {{"ignored", "-h"}, 0, usage, ""},
        {{"--version"}, 0, "qpstcfg (Quillpost) 2.01\n", ""},
        {{"-V"}, 0, "qpstcfg (Quillpost) 2.01\n", ""},
        {{"-q"}, 2, "", "qpstcfg: unknown option -q\n" + usage + more},
        {{"--log", "x.log"}, 2, "", "qpstcfg: unknown option --log\n" + usage + more},
        {{"net/", "--bogus"}, 2, "", "qpstcfg: unknown option --bogus\n" + usage + more},
        {{"--areas"}, 2, "", "qpstcfg: option --areas needs the name of the tosser's configuration\n" + usage + more},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        tempdir dir;
        const std::string old = record("old/net/", "old/mail/");
        writefile(dir / "qpst.cfg", old);
        ran r = runprog(qpstcfgexe(), c.args, dir.path(), "n/\nm/\n");
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.out.starts_with(c.begins)) << r.out;
        if (!c.whole.empty()) {
            EXPECT_EQ(r.out, c.whole);
        }
        EXPECT_EQ(r.out.find("Please input"), std::string::npos);
        EXPECT_EQ(r.out.find(title), std::string::npos) << "no box";
        EXPECT_EQ(r.out.find('\a'), std::string::npos);
        EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"qpst.cfg"});
        EXPECT_EQ(readfile(dir / "qpst.cfg"), old);
    }
    tempdir dir;
    ran r = runprog(qpstcfgexe(), {"--help"}, dir.path());
    for (const char* part :
         {"netmail directory", "mail directory", "qpst.cfg", "-h, --help", "-V, --version", "Exit status"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
}

#ifndef _WIN32  // tmpfs, and tmux for the terminal
// A tmpfs of our own at dir/mnt, unmounted at the end.
class scratchfs {
  public:
    explicit scratchfs(const std::string& dir) : path_(dir + "/mnt") {
        std::filesystem::create_directory(path_);
        mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=64k,nr_inodes=64") == 0;
    }
    ~scratchfs() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    scratchfs(const scratchfs&) = delete;
    scratchfs& operator=(const scratchfs&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& path() const { return path_; }
    bool readonly() { return ::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "") == 0; }
    // Fills every free block with one file.
    void fill() {
        FILE* f = std::fopen((path_ + "/filler").c_str(), "wb");
        if (!f) throw std::runtime_error("cannot make the filler");
        const std::string chunk(4096, 'f');
        while (std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size() && std::fflush(f) == 0) {}
        std::fclose(f);
    }

  private:
    std::string path_;
    bool mounted_ = false;
};

// The built program on a disk that refuses the file for real.
TEST(Qpstcfg, DiskThatRefuses) {
    if (::geteuid() != 0) GTEST_SKIP() << "not root: no tmpfs can be mounted to be made read-only or full";
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full" : "read-only");
        tempdir dir;
        scratchfs fs(dir.path());
        if (!fs.mounted()) GTEST_SKIP() << "mounting a tmpfs failed: " << std::strerror(errno);
        const std::string old = record("old/net/", "old/mail/");
        writefile(fs.path() + "/qpst.cfg", old);
        if (full) {
            fs.fill();
        } else {
            ASSERT_TRUE(fs.readonly()) << std::strerror(errno);
        }
        const std::vector<std::string> before = listing(fs.path());
        ran r = runprog(qpstcfgexe(), {}, fs.path(), "n/\nm/\n");
        EXPECT_EQ(r.status, 1);
        const std::string why = full ? "No space left on device" : "Read-only file system";
        const std::string tail = failurebells + "\nqpst.cfg could not be written: " + why + "\n";
        ASSERT_GE(r.out.size(), tail.size());
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
        EXPECT_EQ(listing(fs.path()), before) << "no temporary file left";
        EXPECT_EQ(readfile(fs.path() + "/qpst.cfg"), old);
    }
}

class QpstcfgTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!tmuxwindow::available()) GTEST_SKIP() << "tmux is not installed: the dialogue is not tried in a terminal";
    }
};

// Rows of an 80x25 window: the box takes rows 0 to 6, row 7 stays empty.
// The answer stands on the prompt's line; a directory not there yet gets
// its note, and the end says what was written.
TEST_F(QpstcfgTerminal, EachQuestionShownBeforeItsAnswer) {
    tempdir dir;
    std::filesystem::create_directory(dir / "net mail");
    tmuxwindow w("LC_ALL=C.UTF-8 " + qpstcfgexe(), dir.path(), 80, 25);
    ASSERT_TRUE(w.waitfor("Include trailing")) << "the first question did not appear";
    std::vector<std::string> t = w.text();
    ASSERT_GE(t.size(), 12u);
    EXPECT_EQ(t[7], "");
    EXPECT_EQ(t[8], "Please input the path to your netmail Directory:");
    EXPECT_EQ(t[9], "EX: /var/spool/ftn/netmail/");
    EXPECT_EQ(t[10], "Include trailing '/':");
    EXPECT_EQ(t[11], "");
    EXPECT_FALSE(exists(dir / "qpst.cfg"));

    // What is typed stands right after the colon.
    w.type("net mail/", false);
    ASSERT_TRUE(w.waitfor("Include trailing '/':net mail/"));
    w.type("");
    ASSERT_TRUE(w.waitfor("your mail Directory")) << "the second question did not appear";
    ASSERT_TRUE(w.waitfor("EX: /srv/tidewell/mail/"));
    t = w.text();
    ASSERT_GE(t.size(), 16u);
    EXPECT_EQ(t[11], "");
    EXPECT_EQ(t[12], "Please input the path to your mail Directory:");
    EXPECT_EQ(t[13], "EX: /srv/tidewell/mail/");
    EXPECT_EQ(t[14], "Include trailing '/':");
    EXPECT_FALSE(exists(dir / "qpst.cfg")) << "written before the second answer";

    w.type("mail/");
    ASSERT_TRUE(w.waitexit()) << "qpstcfg did not end";
    t = w.text();
    ASSERT_GE(t.size(), 20u);
    EXPECT_EQ(t[14], "Include trailing '/':mail/");
    EXPECT_EQ(t[15], "");
    EXPECT_EQ(t[16], "mail/ does not exist yet: make it before the first run");
    EXPECT_EQ(t[17], "");
    EXPECT_EQ(t[18], "Wrote qpst.cfg: netmail net mail/, mail mail/");
    EXPECT_EQ(t[19], "[exit 0]") << "nothing more on the screen";
    EXPECT_EQ(readfile(dir / "qpst.cfg"), record("net mail/", "mail/"));
}

// A second run at the terminal: each question shows the path it has, and
// Enter keeps it.  An empty answer on a first run says that a path is needed.
TEST_F(QpstcfgTerminal, CurrentValuesAndEmptyAnswers) {
    tempdir dir;
    std::filesystem::create_directory(dir / "net");
    std::filesystem::create_directory(dir / "mail");
    writefile(dir / "qpst.cfg", record("net/", "mail/"));
    {
        tmuxwindow w("LC_ALL=C.UTF-8 " + qpstcfgexe(), dir.path(), 80, 25);
        ASSERT_TRUE(w.waitfor("Include trailing"));
        std::vector<std::string> t = w.text();
        ASSERT_GE(t.size(), 12u);
        EXPECT_EQ(t[8], "Please input the path to your netmail Directory:");
        EXPECT_EQ(t[9], "EX: /var/spool/ftn/netmail/");
        EXPECT_EQ(t[10], "Now: net/ (an empty answer keeps it)");
        EXPECT_EQ(t[11], "Include trailing '/':");
        w.type("");
        ASSERT_TRUE(w.waitfor("Now: mail/"));
        w.type("");
        ASSERT_TRUE(w.waitexit());
        t = w.text();
        ASSERT_GE(t.size(), 20u);
        EXPECT_EQ(t[16], "Include trailing '/':");
        EXPECT_EQ(t[17], "");
        EXPECT_EQ(t[18], "Wrote qpst.cfg: netmail net/, mail mail/");
        EXPECT_EQ(t[19], "[exit 0]");
        EXPECT_EQ(readfile(dir / "qpst.cfg"), record("net/", "mail/"));
    }
    std::filesystem::remove(dir / "qpst.cfg");
    tmuxwindow w("LC_ALL=C.UTF-8 " + qpstcfgexe(), dir.path(), 80, 25);
    ASSERT_TRUE(w.waitfor("Include trailing"));
    w.type("");
    ASSERT_TRUE(w.waitfor("A path is needed here"));
    std::vector<std::string> t = w.text();
    ASSERT_GE(t.size(), 16u);
    EXPECT_EQ(t[10], "Include trailing '/':");
    EXPECT_EQ(t[11], "");
    EXPECT_EQ(t[12], "A path is needed here");
    EXPECT_EQ(t[13], "");
    EXPECT_EQ(t[14], "Please input the path to your netmail Directory:");
    EXPECT_FALSE(exists(dir / "qpst.cfg"));
}

// Ctrl-C or Ctrl-D at the second question: the file stays as it was.
// After Ctrl-D the program says so on a line of its own below the question.
TEST_F(QpstcfgTerminal, StoppedAtAQuestionLeavesTheFile) {
    const struct {
        const char* what;
        std::string key;
        std::string said;  // the row below the question, where it says anything
        std::string status;
    } cases[] = {
        {"Ctrl-C", "\x03", "", "[exit 130]"},
        {"Ctrl-D", "\x04", "The input ended before both paths were given: qpst.cfg is as it was", "[exit 1]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tempdir dir;
        const std::string old = record("old/net/", "old/mail/");
        writefile(dir / "qpst.cfg", old);
        // The shell that reports the status must outlive the interrupt.
        tmuxwindow w("trap true INT; LC_ALL=C.UTF-8 " + qpstcfgexe(), dir.path(), 80, 25);
        ASSERT_TRUE(w.waitfor("Include trailing"));
        w.type("new/net/");
        ASSERT_TRUE(w.waitfor("your mail Directory"));
        w.type(c.key, false);
        ASSERT_TRUE(w.waitfor(c.status)) << "qpstcfg did not end";
        if (!c.said.empty()) {
            // Below the first answer its note; the second question shows
            // the path the file holds.
            std::vector<std::string> t = w.text();
            ASSERT_GE(t.size(), 21u);
            EXPECT_EQ(t[13], "new/net/ does not exist yet: make it before the first run");
            EXPECT_EQ(t[17], "Now: old/mail/ (an empty answer keeps it)");
            EXPECT_EQ(t[18], "Include trailing '/':");
            EXPECT_EQ(t[19], c.said);
            EXPECT_EQ(t[20], c.status);
        }
        EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"qpst.cfg"});
        EXPECT_EQ(readfile(dir / "qpst.cfg"), old);
    }
}
#endif

// From an empty directory: the configuration program, then the exporter
// finds the base through the file it wrote.
TEST(Qpstcfg, ThenTheExporter) {
    tempdir dir;
    std::filesystem::create_directory(dir / "netmail");
    std::filesystem::create_directory(dir / "mail");
    base b;
    b.add(hdr().to("Ann Smith @3:4600/20").from("Bob Jones").subject("Meeting"), "See you there.\r");
    b.write(dir / "mail");

    ran c = runprog(qpstcfgexe(), {}, dir.path(), "netmail/\nmail/\n");
    ASSERT_EQ(c.status, 0) << c.out;
    ran q = runprog(qpstexe(), {"3:4600/17"}, dir.path());
    EXPECT_EQ(q.status, 0) << q.out;
    EXPECT_NE(q.out.find("\nFound a message to Ann Smith @3:4600/20 from Bob Jones\n"), std::string::npos) << q.out;
    ASSERT_TRUE(exists(dir / "netmail/2.msg"));
    const std::string msg = readfile(dir / "netmail/2.msg");
    EXPECT_EQ(msg.substr(msg.size() - 15), "See you there.\r");
    EXPECT_EQ(listing(dir / "netmail"), std::vector<std::string>{"2.msg"});
}

}  // namespace
}  // namespace qp::test
