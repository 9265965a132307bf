#include "config/qpstcfg.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "frame/cmdline.h"
#include "ownfiles/configdat.h"
#include "ftn/cp437.h"
#include "frame/dirplace.h"
#include "frame/screen.h"
#include "ownfiles/replacefile.h"
#include "config/answerline.h"
#include "config/areasdialogue.h"

namespace qp {
namespace {

constexpr std::string_view netmailquestion = "\nPlease input the path to your netmail Directory:\n";
constexpr std::string_view mailquestion = "\nPlease input the path to your mail Directory:\n";

// The examples and the separator the questions show: those of the system
// the program runs on.
struct examples {
    std::string_view net, mail, trail;
};
constexpr examples dosexamples{"EX: C:\\FD\\NETMAIL\\", "EX: C:\\TIDEWL\\MAIL\\", "\nInclude trailing '\\':"};
constexpr examples posixexamples{"EX: /var/spool/ftn/netmail/", "EX: /srv/tidewell/mail/", "\nInclude trailing '/':"};

const examples& hostexamples() { return os::pathsep() == '\\' ? dosexamples : posixexamples; }

const std::string failurebells(5, '\a');

const programinfo qpstcfginfo{"qpstcfg",
                              "",
                              "Asks for the netmail directory, where the tosser collects *.msg files,\n"
                              "and for the board's mail directory, which holds msghdr.bbs and\n"
                              "msgtxt.bbs, and stores both in qpst.cfg in the current directory, for qpst\n"
                              "to read.  Run it in the directory from which qpst will run.  Each answer is\n"
                              "the whole line typed; an empty one keeps the path qpst.cfg holds.  qpst.cfg\n"
                              "is changed only once both are in.  With --areas, it writes qpst.areas\n"
                              "instead, from the tosser's own list of areas.\n",
                              "Exit status: 0 when qpst.cfg (or qpst.areas) was written, 1 when it was not\n"
                              "(the input ended before the answers were in, or a file could not be read or\n"
                              "written), 2 when the command line is wrong.\n",
                              {.areas = true}};

// The record goes to the disk under this hidden name first, so that
// qpst.cfg is only ever replaced by a complete record.
constexpr std::string_view tmpprefix = ".qpst.cfg.";

bool blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// An answer as it is stored: the line without the blanks around it, up to
// a zero byte (which would end the text in the field).  On POSIX a trailing
// backslash, as a DOS habit types it, is the separator meant.
std::string answerof(std::string line) {
    line.resize(std::min(line.find('\0'), line.size()));
    std::size_t from = 0, to = line.size();
    while (from < to && blank(static_cast<unsigned char>(line[from]))) ++from;
    while (to > from && blank(static_cast<unsigned char>(line[to - 1]))) --to;
    line = line.substr(from, to - from);
    if (os::pathsep() == '/' && !line.empty() && line.back() == '\\') line.back() = '/';
    return line;
}

// A leading "~", alone or before a separator, is the home directory, as a
// shell expands it before a command sees it: qpst reads the path as it is
// stored, where "~" would name a directory of that name, so it is stored
// expanded.  The reason the answer cannot be taken where the home
// directory is not known or "~" names another user's ("~bob/").
struct expandedpath {
    std::string path;
    std::optional<std::string> refused;
};

expandedpath expandhome(const std::string& answer, const os::Environment& env) {
    if (answer.empty() || answer.front() != '~') return {answer, {}};
    if (answer.size() > 1 && !os::issep(answer[1]))
        return {answer, "A path that begins with ~ followed by a name (another user's home directory) is not "
                        "expanded here: type the full path"};
    const std::string home = os::homedir(env);
    if (home.empty()) return {answer, "~ stands for the home directory, which is not known here: type the full path"};
    return {os::joinpath(home, std::string_view(answer).substr(answer.size() > 1 ? 2 : 1)), {}};
}

// Why the mail directory cannot be the one given: the netmail directory,
// however either is spelled.  The tosser writes and removes *.msg files
// there, and qpst sweeps its own left-overs from it, beside the board's
// base.
std::optional<std::string> samedirectory(os::Disk& disk, const std::string& mail, const char (&netfield)[80]) {
    std::string net;
    if (!pathinfield(netfield, net) || net.empty()) return {};
    if (placeof(disk, mail) != placeof(disk, net)) return {};
    return "That is the netmail directory too (" + net +
           "): the tosser's *.msg files and the board's message base need a directory each";
}

// The paths qpst.cfg holds now, each empty where there is none (no file,
// one that cannot be read, a field without its zero).
configdat currentconfig(os::Disk& disk) {
    configdat config{};
    os::failure why;
    auto cfg = disk.openread(disk.findname("", std::string(cfgname)), why);
    if (!cfg) return config;
    cfg->read(&config, sizeof config);
    cfg->close();
    // Each field again from its text alone, so that the record written
    // keeps nothing of the old one beyond its two paths.
    auto again = [](char(&field)[80]) {
        std::string text;
        if (!pathinfield(field, text)) text.clear();
        setpathfield(field, text);
    };
    again(config.netpath);
    again(config.mailpath);
    return config;
}

// Why a path cannot be taken for the field being asked (nothing where it
// can).
using pathcheck = std::function<std::optional<std::string>(const std::string&)>;

// Asks until an answer comes that fits the field: an empty line keeps the
// current path where there is one and asks again where there is none, and
// one too long, or one that refused gives a reason for, asks again with the
// reason (a kept path is checked too).  An answer that names nothing on the
// disk is taken with a note.  False when the input ends first.
bool ask(os::System& sys, std::string_view line, std::string_view example, char (&field)[80],
         const pathcheck& refused = {}) {
    os::Console& con = sys.con;
    std::string current;
    pathinfield(field, current);
    std::string typed;
    for (;;) {
        con.out(line);
        con.out(example);
        if (!current.empty()) con.out("\nNow: " + showtext(current, con.utf8()) + " (an empty answer keeps it)");
        con.out(hostexamples().trail);
        // Where the answers come from a pipe or a file, nothing is typed
        // after the prompt, and its line ends there.
        if (!con.typed()) con.out("\n");
        con.flush();
        if (!readline(con, typed)) return false;
        const expandedpath expanded = expandhome(answerof(typed), sys.env);
        if (expanded.refused) {
            con.out("\n" + *expanded.refused + "\n");
            continue;
        }
        const std::string& answer = expanded.path;
        if (answer.size() > pathmax) {
            con.out("\nThat path has " + std::to_string(answer.size()) + " characters; qpst.cfg holds at most " +
                    std::to_string(pathmax) + "\n");
            continue;
        }
        if (answer.empty() && current.empty()) {
            con.out("\nA path is needed here\n");
            continue;
        }
        if (std::optional<std::string> why = refused ? refused(answer.empty() ? current : answer) : std::nullopt) {
            con.out("\n" + *why + "\n");
            continue;
        }
        if (answer.empty()) return true;
        if (sys.disk.kind(answer) == os::Disk::Kind::missing)
            con.out("\n" + showtext(answer, con.utf8()) + " does not exist yet: make it before the first run\n");
        // Taken as typed: the programs join a file name to it either way.
        if (!os::issep(answer.back()))
            con.out("\n" + showtext(answer, con.utf8()) + " does not end with '" + std::string(1, os::pathsep()) +
                    "': it is taken as the directory of that name\n");
        setpathfield(field, answer);
        return true;
    }
}

}  // namespace

int qpstcfg(const std::vector<std::string>& args, os::System& sys) {
    // Other arguments are no options and are left alone, as they always were.
    const cmdline c = readcmdline(args, qpstcfginfo.takes);
    if (std::optional<int> status = answered(c, qpstcfginfo, sys.con)) return *status;
    drawscreen(sys.con, qpstcfgtitle);
    if (c.areas) return areasdialogue(sys, *c.areas);
    configdat config = currentconfig(sys.disk);
    if (!ask(sys, netmailquestion, hostexamples().net, config.netpath) ||
        !ask(sys, mailquestion, hostexamples().mail, config.mailpath,
             [&](const std::string& mail) { return samedirectory(sys.disk, mail, config.netpath); })) {
        sys.con.out(failurebells + "\nThe input ended before both paths were given: " + std::string(cfgname) +
                    " is as it was\n");
        sys.con.flush();
        return exitfailed;
    }

    // A file that differs only in letter case (QPST.CFG) is the one replaced,
    // so that there are never two.
    const std::string target = sys.disk.findname("", std::string(cfgname));
    os::failure why;
    bool placed = false;
    if (!replacefile(sys.disk, target, tmpprefix,
                     std::string_view(reinterpret_cast<const char*>(&config), sizeof config), placed, why)) {
        // Once renamed, the new record is in place; only its name may not
        // survive a power failure.
        sys.con.out(failurebells + "\n" + target +
                    (placed ? " has been written but may not be safe on the disk: " : " could not be written: ") +
                    why.text + "\n");
        sys.con.flush();
        return exitfailed;
    }
    std::string net, mail;
    pathinfield(config.netpath, net);
    pathinfield(config.mailpath, mail);
    sys.con.out("\nWrote " + showtext(target, sys.con.utf8()) + ": netmail " + showtext(net, sys.con.utf8()) +
                ", mail " + showtext(mail, sys.con.utf8()) + "\n");
    sys.con.flush();
    return exitok;
}

}  // namespace qp
