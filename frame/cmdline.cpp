/*
 * Turns the arguments into a cmdline and builds the texts a program prints in answer. readcmdline
 * goes through the arguments once, with the optionset deciding which options are known, and notes
 * the first fault in wrong instead of stopping, so that a later --help can still win. The usage
 * line and the help are built from the same optionset. answered comes after the reading: it either
 * lets the program run or prints one of the texts and gives the exit status.
 */
#include "frame/cmdline.h"

#include <charconv>
#include <utility>

#include "ftn/cp437.h"

namespace qp {
namespace {

// On Windows "/?" asks for the help, as it does of the system's own commands.
bool dosquery(std::string_view arg) { return arg == "/?" && os::pathsep() == '\\'; }

// The value of an option that takes one: the next argument after "--NAME",
// the rest after "--NAME=".  False where the argument is not that option.
// missing, where given, tells a "--NAME" that ends the line from an empty
// value.
bool optionvalue(const std::vector<std::string>& args, std::size_t& i, std::string_view name, std::string& value,
                 bool* missing = nullptr) {
    const std::string& arg = args[i];
    if (missing) *missing = false;
    if (arg == name) {
        // This has to be worked out before the next line moves i: afterwards a value that is the
        // last argument would look like a missing one.
        if (missing) *missing = i + 1 == args.size();
        // The next argument is taken whatever it looks like, so "--log -q" names a file "-q".
        // Moving i keeps the caller's loop from reading the value again as an operand or option.
        value = i + 1 < args.size() ? args[++i] : std::string();
        return true;
    }
    // The test for '=' keeps a longer name such as "--logfile=x" from passing as --log. "--log="
    // matches with an empty value and leaves missing false.
    if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
        value = arg.substr(name.size() + 1);
        return true;
    }
    return false;
}

// What is wrong with the --aka addresses, given the operands: empty when
// nothing is, and seen then gets them in the order given.
std::string akaflaw(const std::vector<std::string>& texts, const std::vector<std::string>& operands,
                    std::vector<netaddr>& seen) {
    netaddr main;
    addressflaw flaw;
    // The comparison with the main address needs exactly one operand that reads as an address.
    // Otherwise it is skipped, and a bad operand is not reported from here.
    const bool mainread = operands.size() == 1 && readaddress(operands.front(), main, flaw);
    for (const std::string& text : texts) {
        netaddr a;
        // The first flaw ends the check with seen partly filled, which is why the caller takes the
        // list only when the answer is empty.
        if (!readaddress(text, a, flaw)) return "option --aka " + text + ": " + flaw.why;
        if (mainread && sameaddress(a, main)) return "option --aka " + text + " is the board's main address already";
        for (const netaddr& s : seen)
            if (sameaddress(s, a)) return "option --aka " + text + " is given twice";
        seen.push_back(a);
    }
    return "";
}

// BOARD:NUMBER, each part decimal digits without a sign: false with why
// set where text is not that.
bool readmessageref(std::string_view text, messageref& ref, std::string& why) {
    // The first colon divides the text, so "1:2:3" leaves "2:3" as the number, which is refused
    // for its colon.
    const std::size_t colon = text.find(':');
    const auto decimal = [](std::string_view digits, unsigned long most, unsigned long& n) {
        n = 0;
        // Five digits are enough for 65535 and keep n below 100000, so the sum cannot overflow.
        // Leading zeros count: "00057" is 57, "000057" is refused.
        if (digits.empty() || digits.size() > 5) return false;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            n = n * 10 + static_cast<unsigned>(c - '0');
        }
        return n >= 1 && n <= most;
    };
    unsigned long board = 0, number = 0;
    // This has to come before the parts are cut: with no colon, colon + 1 would wrap to 0 and the
    // whole text would be read as the number.
    if (colon == std::string_view::npos) {
        why = "option --resend " + std::string(text) + " is not BOARD:NUMBER (1:57, say)";
        return false;
    }
    if (!decimal(text.substr(0, colon), 200, board)) {
        why = "option --resend " + std::string(text) + ": the board is a number from 1 to 200";
        return false;
    }
    if (!decimal(text.substr(colon + 1), 65535, number)) {
        why = "option --resend " + std::string(text) + ": the message number is a number from 1 to 65535";
        return false;
    }
    ref.board = static_cast<unsigned>(board);
    // decimal has already held the number to 65535, so the narrowing loses nothing.
    ref.number = static_cast<std::uint16_t>(number);
    return true;
}

}  // namespace

// A lone "-" counts as an option too, and readcmdline then reports it as unknown.
bool isoption(std::string_view arg) { return (!arg.empty() && arg.front() == '-') || dosquery(arg); }

bool ishelpquery(std::string_view arg) { return arg == "-h" || arg == "--help" || dosquery(arg); }

// Each branch asks takes before it tries the option, so for an option the program does not take
// optionvalue is not called and i stays put. "--log FILE" given to such a program is an unknown
// option, with FILE left among the operands.
cmdline readcmdline(const std::vector<std::string>& args, const optionset& takes) {
    cmdline c;
    bool options = true;
    std::vector<std::string> akas;
    bool missing = false;  // an option that takes a value ended the line
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Once "--" has been seen everything is an operand, even "--help" or a name that begins
        // with '-'.
        if (!options || !isoption(arg)) {
            c.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options = false;
        } else if (ishelpquery(arg)) {
            // Of help and version the one that comes first stays: "--version --help" shows the
            // version.
            if (c.what != cmdline::asks::version) c.what = cmdline::asks::help;
        } else if (arg == "-V" || arg == "--version") {
            if (c.what != cmdline::asks::help) c.what = cmdline::asks::version;
        } else if (takes.quiet && (arg == "-q" || arg == "--quiet")) {
            c.quiet = true;
        } else if (takes.dryrun && (arg == "-n" || arg == "--dry-run")) {
            c.dryrun = true;
        } else if (takes.verbose && (arg == "-v" || arg == "--verbose")) {
            c.verbose = true;
        } else if ((takes.hold || takes.holdpassed) && arg == "--hold") {
            // Where only holdpassed is set, the option is accepted and hold stays false.
            c.hold = takes.hold;
        } else if (std::string path; takes.log && optionvalue(args, i, "--log", path)) {
            // The test of c.wrong, here and in the branches below, keeps the first fault, so the
            // message names the leftmost mistake found in this loop.
            if (path.empty() && c.wrong.empty()) c.wrong = "option --log needs the name of the log file";
            c.logpath = path;
        } else if (std::string aka; takes.aka && optionvalue(args, i, "--aka", aka)) {
            if (aka.empty() && c.wrong.empty()) c.wrong = "option --aka needs an address";
            akas.push_back(aka);
        } else if (std::string which; takes.resend && optionvalue(args, i, "--resend", which)) {
            std::string why;
            messageref ref;
            if (c.resend && c.wrong.empty()) c.wrong = "option --resend is given twice: one message a run";
            if (!readmessageref(which, ref, why) && c.wrong.empty())
                c.wrong = which.empty() ? "option --resend needs BOARD:NUMBER" : why;
            // Stored even when the text could not be read, with board and number then 0. wrong is
            // set in that case, so what never stays at run with such a reference.
            c.resend = ref;
        } else if (std::string file; takes.areas && optionvalue(args, i, "--areas", file)) {
            if (file.empty() && c.wrong.empty())
                c.wrong = "option --areas needs the name of the tosser's configuration";
            c.areas = file;
        } else if (std::string dir; takes.base && optionvalue(args, i, "--base", dir, &missing)) {
            // Only a --base that ends the line is refused. "--base=" stores an empty string, which
            // the optional keeps apart from an option not given.
            if (missing && c.wrong.empty()) c.wrong = "--base wants a value";
            c.base = dir;
        } else if (std::string number; takes.board && optionvalue(args, i, "--board", number, &missing)) {
            int n = 0;
            // from_chars skips no white space and takes no '+', and it stops at the first
            // character that is no digit. Comparing end with the end of the text therefore refuses
            // "12x", while "-5" is read and then fails the range.
            const auto [end, err] = std::from_chars(number.data(), number.data() + number.size(), n);
            if (missing) {
                if (c.wrong.empty()) c.wrong = "--board wants a value";
            } else if (err != std::errc{} || end != number.data() + number.size() || n < 1 || n > 200) {
                if (c.wrong.empty()) c.wrong = "--board wants a board number from 1 to 200, not " + number;
            } else {
                c.board = static_cast<unsigned>(n);
            }
        } else if (c.wrong.empty()) {
            c.wrong = "unknown option " + arg;
        }
    }
    // The addresses wait until the loop is over because the operand they are compared with may
    // stand after them. With a fault already noted they are not checked, and akas stays empty.
    if (std::vector<netaddr> read; c.wrong.empty()) {
        c.wrong = akaflaw(akas, c.operands, read);
        if (c.wrong.empty()) c.akas = std::move(read);
    }
    // A request for help or the version outranks a fault: what is left alone, though wrong keeps
    // its text.
    if (c.what == cmdline::asks::run && !c.wrong.empty()) c.what = cmdline::asks::wrong;
    return c;
}

// A program with only holdpassed does not show --hold here; helptext alone mentions it.
std::string usageline(const programinfo& p) {
    std::string line = "Usage: " + std::string(p.name);
    if (p.takes.quiet) line += " [-q]";
    if (p.takes.dryrun) line += " [-n]";
    if (p.takes.verbose) line += " [-v]";
    if (p.takes.log) line += " [--log FILE]";
    if (p.takes.aka) line += " [--aka ADDRESS]...";
    if (p.takes.hold) line += " [--hold]";
    if (p.takes.resend) line += " [--resend BOARD:NUMBER]";
    if (p.takes.areas) line += " [--areas FILE]";
    if (!p.operands.empty()) line += " " + std::string(p.operands);
    line += "\n";
    // A base listed instead of the operands.
    if (p.takes.base)
        line += std::string(std::string_view("Usage: ").size(), ' ') + std::string(p.name) + " --base DIR" +
                (p.takes.board ? " [--board N]" : "") + "\n";
    return line;
}

// Begins with the usage line, then adds a block for each option taken. about has to end with a
// line end, or "Options:" would lose the empty line before it.
std::string helptext(const programinfo& p) {
    std::string text = usageline(p) + std::string(p.about) + "\nOptions:\n";
    if (p.takes.quiet)
        text += "  -q, --quiet     show only the messages written, failures and the closing\n"
                "                  line: no box, no address line, no bells, and nothing at\n"
                "                  all when there was nothing to do " +
                std::string(os::pathsep() == '\\' ? "(for the Task Scheduler\n"
                                                    "                  and the board's event)\n"
                                                  : "(for cron)\n");
    if (p.takes.dryrun)
        text += "  -n, --dry-run   do everything but write: list what a run would write or\n"
                "                  take, with the names it would get, and change no file,\n"
                "                  take no lock and keep no log\n";
    if (p.takes.verbose) text += "  -v, --verbose   also say, for each message or file not taken, why not\n";
    if (p.takes.log)
        text += "      --log FILE  append one line per event to FILE; without it, to the\n"
                "                  file that the environment variable QPST_LOG names\n";
    if (p.takes.aka)
        text += "      --aka ADDRESS\n"
                "                  another address of the board, for another network's\n"
                "                  zone (again for each one): netmail into its zone goes\n"
                "                  out from it, and mail to it comes in\n";
    if (p.takes.hold)
        text += "      --hold      netmail not marked crash waits to be picked up by its\n"
                "                  addressee (Hold) instead of going out of normal flavour\n"
                "                  for the tosser to route: for a board whose mail only\n"
                "                  the nodes that call it pick up\n";
    if (p.takes.holdpassed)
        text += "      --hold      qpst's option, taken here and without effect, so that\n"
                "                  one set of options serves qpst and qpstin\n";
    if (p.takes.resend)
        text += "      --resend BOARD:NUMBER\n"
                "                  send the message NUMBER of BOARD again, once, and\n"
                "                  nothing else: a new MSGID, and a REPLY line naming the\n"
                "                  MSGID it first went out with where that is known\n";
    if (p.takes.areas)
        text += "      --areas FILE\n"
                "                  write qpst.areas from the AREA lines of type MSG of\n"
                "                  FILE, CrashMail II's configuration, asking which board\n"
                "                  takes each area, instead of asking for the paths\n";
    text += "  -h, --help      show this help and end\n"
            "  -V, --version   show the version and end\n";
    if (!p.after.empty()) text += "\n" + std::string(p.after);
    return text;
}

std::string versiontext(const programinfo& p) {
    return std::string(p.name) + " (Quillpost) " + std::string(quillpostversion) +
           "\nCopyright (c) 2026 the Quillpost developers.  MIT License: free to use, change\n"
           "and pass on; there is no warranty.\n";
}

std::string wrongtext(const programinfo& p, std::string_view wrong) {
    return std::string(p.name) + ": " + std::string(wrong) + "\n" + usageline(p) + "Try '" + std::string(p.name) +
           " --help' for more information.\n";
}

// An empty result means the program should go on, and nothing has been printed. Help and version
// give status 0, a wrong command line exitusage.
std::optional<int> answered(const cmdline& c, const programinfo& p, os::Console& con) {
    std::string text;
    int status = 0;
    switch (c.what) {
    case cmdline::asks::run: return std::nullopt;
    case cmdline::asks::help: text = helptext(p); break;
    case cmdline::asks::version: text = versiontext(p); break;
    case cmdline::asks::wrong:
        // wrong can quote an argument as it was typed, so it goes through showtext, which is told
        // whether the console takes UTF-8.
        text = wrongtext(p, showtext(c.wrong, con.utf8()));
        status = exitusage;
        break;
    }
    con.out(text);
    con.flush();
    return status;
}

}  // namespace qp
