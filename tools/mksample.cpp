// mksample DIR: makes a small board in DIR to try the exporter on: a Hudson
// message base of all five files in DIR/mail, as the board keeps it, an
// empty netmail directory DIR/netmail, for qpstcfg to point qpst.cfg at, and
// an echo area: board 2 carried into DIR/echo/tide.chat by DIR/qpst.areas.
//
// It never writes over a board: a DIR that holds qpst.cfg, qpst.areas or a
// file of a message base (in DIR or DIR/mail, in any letter case) is
// refused before anything is made, and every file is created new, so that
// one that appears meanwhile is not written over either.
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "frame/cmdline.h"
#include "ownfiles/configdat.h"
#include "ftn/cp437.h"
#include "ownfiles/echoareas.h"
#include "frame/exitstatus.h"
#include "hudson/records.h"
#include "fixture/hudson.h"
#include "platform/os.h"

namespace {

using qp::os::joinpath;

bool windows() { return qp::os::pathsep() == '\\'; }

// What the help says, with the lines that set the board up as the system's
// own shell takes them.
std::string abouttext() {
    // The paths under DIR as the system writes them (DIR\mail on Windows).
    const auto in = [](const char* name) { return joinpath("DIR", name); };
    std::string about = "Makes a small board to try qpst on: a Hudson message base in " + in("mail") +
                        " (all\n"
                        "five files) with five messages, two of them netmail waiting to go out and one\n"
                        "an echomail post on board 2, an empty netmail directory " +
                        in("netmail") + ", and\n" + in("qpst.areas") +
                        ", which carries board 2 into the echo area directory\n" + joinpath(in("echo"), "tide.chat") +
                        ".  DIR must hold no board: a DIR with qpst.cfg, qpst.areas\n"
                        "or a message base in it is refused and left as it is.  Then, in DIR:\n"
                        "\n";
    about += windows() ? "  echo netmail\\> answers.txt\n"
                         "  echo mail\\>> answers.txt\n"
                         "  qpstcfg < answers.txt\n"
                         "  qpst 3:4600/17\n"
                       : "  printf '%s\\n' netmail/ mail/ | qpstcfg\n"
                         "  qpst 3:4600/17\n";
    return about;
}
const std::string about = abouttext();

const qp::programinfo info{"mksample",
                           "DIR",
                           about,
                           "Exit status: 0 when the sample board was made, 1 when DIR holds a board\n"
                           "already or something could not be made, 2 when the command line is wrong.\n",
                           {}};

constexpr const char* basenames[] = {qp::hdrname, qp::txtname, qp::idxname, qp::toidxname, qp::infoname};

struct output {
    qp::os::Console& con;
    void say(const std::string& text) {
        con.out(qp::showlines(text, con.utf8()));
        con.flush();
    }
    int fail(const std::string& text) {
        say(text);
        return qp::exitfailed;
    }
};

// The files of a board already in dir or dir/mail, as they are named there;
// false with why set when a directory cannot be looked into.
bool boardfiles(qp::os::Disk& disk, const std::string& dir, std::vector<std::string>& found, qp::os::failure& why) {
    // The mail directory under any letter case (MAIL copied from DOS).
    const std::string mail = joinpath(dir, disk.findname(dir, "mail"));
    std::vector<std::string> names{std::string(qp::cfgname), std::string(qp::areasname)};
    names.insert(names.end(), std::begin(basenames), std::end(basenames));
    for (const std::string& where : {dir, mail}) {
        const qp::os::Disk::Kind kind = disk.kind(where);
        if (kind == qp::os::Disk::Kind::unknown) {
            why = {qp::os::fault::other, "cannot tell what " + where + " holds"};
            return false;
        }
        if (kind != qp::os::Disk::Kind::directory) continue;  // nothing of a board in it
        for (const std::string& name : names) {
            if (where == mail && (name == qp::cfgname || name == qp::areasname)) continue;
            const std::string path = joinpath(where, disk.findname(where, name));
            if (disk.kind(path) != qp::os::Disk::Kind::missing) found.push_back(path);
        }
    }
    return true;
}

std::string listed(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& p : paths) text += (text.empty() ? "" : ", ") + p;
    return text;
}

// Creates a file that is not there yet with these bytes.
bool place(qp::os::Disk& disk, const std::string& path, std::string_view bytes, qp::os::failure& why) {
    std::unique_ptr<qp::os::Stream> f = disk.createnew(path, why);
    if (!f) return false;
    if (f->write(bytes) && f->close()) return true;
    why = f->error();
    return false;
}

qp::test::base samplebase() {
    using qp::test::hdr;
    qp::test::base b;
    b.add(hdr().to("Mail Desk @2:250/1").from("Sysop").subject("Link request").date("12-20-26").time("09:15"),
          "Hello,\r\rI would like to link up with your system for netmail.\r\rRegards, the Sysop\r");
    // Local and unsent echomail, as the board marks a new post.
    b.add(hdr()
              .board(2)
              .attr(qp::attrlocal | qp::attrunsentechomail)
              .to("All")
              .from("Sysop")
              .subject("Welcome")
              .date("12-20-26")
              .time("09:20"),
          "An echomail post: it goes out into the echo area and stays on the board.\r");
    std::string longtext;
    for (int i = 1; i <= 12; ++i)
        longtext += "Line " + std::to_string(i) + " of a reply long enough to span several text blocks.\r";
    b.add(hdr().to("Ann Smith @3:4600/20").from("Bob Jones").subject("Re: the meeting").date("12-21-26").time("18:42"),
          longtext);
    b.add(hdr().to("Sysop").from("A Caller").subject("Local mail").date("12-21-26").time("19:00"),
          "A message to the sysop of this board: it is no netmail.\r");
    b.add(hdr()
              .to("Old Friend @1:2/3")
              .from("Sysop")
              .subject("Sent last week")
              .date("12-14-26")
              .time("08:00")
              .attr(qp::exported),
          "Exported by an earlier run.\r");
    return b;
}

int makesample(const std::string& dir, qp::os::Disk& disk, output& out) {
    std::vector<std::string> found;
    qp::os::failure why;
    if (!boardfiles(disk, dir, found, why))
        return out.fail("mksample: " + why.text +
                        ": nothing was made\nGive mksample a directory it can read, or another one\n");
    if (!found.empty())
        return out.fail("mksample: " + dir + " holds a board already (" + listed(found) +
                        "): nothing was changed\nGive mksample another directory for the sample board, a new or an "
                        "empty one\n");

    const std::string mail = joinpath(dir, "mail");
    for (const std::string& d : {mail, joinpath(dir, "netmail"), joinpath(joinpath(dir, "echo"), "tide.chat")}) {
        std::error_code ec;
        std::filesystem::create_directories(d, ec);
        if (ec)
            return out.fail("mksample: cannot make the directory " + d + ": " + ec.message() + "\n" +
                            "Give mksample a directory where it may make one\n");
    }
    const std::string areas = joinpath(dir, qp::areasname);
    // The area's directory with the system's own separator.
    const std::string areatext = std::string("# The echo boards and the tosser's directories of their areas\n"
                                             "origin Tidewell Sample Board\n") +
                                 (windows() ? "2 echo\\tide.chat\\\n" : "2 echo/tide.chat/\n");
    if (!place(disk, areas, areatext, why)) return out.fail("mksample: cannot make " + areas + ": " + why.text + "\n");
    for (const qp::test::base::file& f : samplebase().boardfiles()) {
        const std::string path = joinpath(mail, f.name);
        if (!place(disk, path, f.bytes, why)) return out.fail("mksample: cannot make " + path + ": " + why.text + "\n");
    }
    out.say("Sample board made in " + dir + ": 5 messages, 2 of them netmail and 1 echomail waiting to go out.\n");
    return qp::exitok;
}

int mksample(const std::vector<std::string>& args, qp::os::System& sys) {
    const qp::cmdline c = qp::readcmdline(args, info.takes);
    if (std::optional<int> status = qp::answered(c, info, sys.con)) return *status;
    output out{sys.con};
    if (c.operands.size() != 1 || c.operands[0].empty()) {
        out.say(qp::wrongtext(info, c.operands.empty()
                                        ? "give the directory to make the sample board in"
                                        : "give one directory, not " + std::to_string(c.operands.size())));
        return qp::exitusage;
    }
    try {
        return makesample(c.operands[0], sys.disk, out);
    } catch (const std::exception& e) {
        return out.fail("mksample: cannot make the sample board in " + c.operands[0] + ": " + e.what() + "\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!qp::os::guardstdio()) return qp::exitfailed;
    return mksample(std::vector<std::string>(argv + 1, argv + argc), qp::os::hostsystem());
}
