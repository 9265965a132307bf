// The command line as every program reads it: --help and --version for all
// of them, -q, -n, -v, --log, --aka, --hold, --resend, --areas, --base and
// --board for those that take them, and the texts a program writes in
// answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ftn/address.h"
#include "frame/exitstatus.h"
#include "version.h"
#include "platform/os.h"

namespace qp {

// The options a program takes besides -h/--help and -V/--version.
struct optionset {
    bool quiet = false;    // -q, --quiet
    bool log = false;      // --log FILE, --log=FILE
    bool dryrun = false;   // -n, --dry-run
    bool verbose = false;  // -v, --verbose
    bool aka = false;      // --aka ADDRESS, --aka=ADDRESS, repeatable
    bool hold = false;     // --hold: netmail waits for pickup (qpst)
    // --hold taken and let be (qpstin), so that one set of options, the
    // packaged service's, serves both programs.
    bool holdpassed = false;
    bool resend = false;  // --resend BOARD:NUMBER, --resend=BOARD:NUMBER
    bool areas = false;   // --areas FILE, --areas=FILE
    // --base DIR, --base=DIR: a message base to list instead of the
    // operands (qpstdump); a usage line of its own.
    bool base = false;
    bool board = false;  // --board N, --board=N: one board of it
};

// A message of the base as the sysop names it: its board and its number.
struct messageref {
    unsigned board = 0;        // 1 to 200
    std::uint16_t number = 0;  // 1 to 65535
};

// What a program says about itself in its help.
struct programinfo {
    std::string_view name;      // "qpst"
    std::string_view operands;  // after the options in the usage line, "ZONE:NET/NODE"
    std::string_view about;     // lines on what it does, each ending with a line end
    std::string_view after;     // lines after the options (exit statuses...), the same way
    optionset takes;
};

struct cmdline {
    enum class asks { run, help, version, wrong };
    asks what = asks::run;
    bool quiet = false;
    bool dryrun = false;
    bool verbose = false;
    bool hold = false;                  // --hold, where the program takes it
    std::string logpath;                // --log; empty when not given
    std::vector<netaddr> akas;          // --aka, in the order given
    std::optional<messageref> resend;   // --resend
    std::optional<std::string> areas;   // --areas: the tosser's configuration
    std::optional<std::string> base;    // --base: the mail directory of the base to list
    unsigned board = 0;                 // --board: 1 to 200; 0 where not given
    std::vector<std::string> operands;  // the arguments that are no options, in order
    std::string wrong;                  // what is wrong with the command line
};

// Whether arg asks for the help: -h, --help, and on Windows "/?", as the
// system's own commands take it.
bool ishelpquery(std::string_view arg);
// Whether arg is an option: it begins with '-', or it is "/?" on Windows.
bool isoption(std::string_view arg);

// Reads the arguments (the program name not among them).  Options may stand
// anywhere; "--" ends them; on Windows "/?" is -h.  --help or --version anywhere wins over
// everything else; any other argument that begins with '-' is wrong.  An
// --aka that is no address, that is given twice, or that is the one operand
// (the board's main address) is wrong too, and so is a --resend that is
// not BOARD:NUMBER (a board from 1 to 200, a number from 1 to 65535), or
// that is given twice, and a --board that is not a number from 1 to 200.
cmdline readcmdline(const std::vector<std::string>& args, const optionset& takes);

// "Usage: qpst [-q] [-n] [-v] [--log FILE] [--aka ADDRESS]... [--hold] ZONE:NET/NODE\n";
// where --base lists a base instead, a second line for that form.
std::string usageline(const programinfo& p);
std::string helptext(const programinfo& p);
std::string versiontext(const programinfo& p);
// What was wrong, the usage line and where to learn more.
std::string wrongtext(const programinfo& p, std::string_view wrong);

// Answers --help, --version or a wrong command line on the console and
// gives the exit status; nothing when the program is to run.
std::optional<int> answered(const cmdline& c, const programinfo& p, os::Console& con);

}  // namespace qp
