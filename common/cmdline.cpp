/*
 * Sorts a program's arguments into options and operands, and answers those that ask for a text
 * instead of a run. readcmdline goes through the whole list before it settles what was asked.
 * answered then prints the matching text and gives the exit status, or gives nothing when the run
 * is to go ahead. readcmdline gets its optionset as a parameter while the usage and help texts
 * read theirs from programinfo, so the two must agree or the help offers options that are then
 * refused.
 */
#include "common/cmdline.h"

#include "common/cp437.h"

namespace qp {
namespace {

// On Windows "/?" asks for the help, as it does of the system's own commands.
bool dosquery(std::string_view arg) { return arg == "/?" && os::pathsep() == '\\'; }

}  // namespace

// An empty argument is an operand. A lone "-" counts as an option, which readcmdline then reports
// as unknown.
bool isoption(std::string_view arg) { return (!arg.empty() && arg.front() == '-') || dosquery(arg); }

bool ishelpquery(std::string_view arg) { return arg == "-h" || arg == "--help" || dosquery(arg); }

cmdline readcmdline(const std::vector<std::string>& args, const optionset& takes) {
    cmdline c;
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // After the first "--" everything is an operand, even a second "--", so an operand may
        // begin with '-'.
        if (!options || !isoption(arg)) {
            c.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options = false;
        } else if (ishelpquery(arg)) {
            // Of help and version the one asked for first wins: "-V -h" shows the version.
            if (c.what != cmdline::asks::version) c.what = cmdline::asks::help;
        } else if (arg == "-V" || arg == "--version") {
            if (c.what != cmdline::asks::help) c.what = cmdline::asks::version;
        } else if (takes.quiet && (arg == "-q" || arg == "--quiet")) {
            c.quiet = true;
        } else if (takes.dryrun && (arg == "-n" || arg == "--dry-run")) {
            c.dryrun = true;
        } else if (takes.verbose && (arg == "-v" || arg == "--verbose")) {
            c.verbose = true;
        } else if (takes.log && (arg == "--log" || arg.starts_with("--log="))) {
            std::string path;
            if (arg == "--log") {
                // The next argument is the path whatever it looks like: "--log -q" names a file
                // "-q" and does not set quiet.
                if (i + 1 < args.size()) path = args[++i];
            } else {
                // Cuts off the six characters of "--log=". With nothing after them the path is
                // empty, which is wrong just as a closing "--log" is.
                path = arg.substr(6);
            }
            if (path.empty() && c.wrong.empty()) c.wrong = "option --log needs the name of the log file";
            c.logpath = path;
        } else if (c.wrong.empty()) {
            // The first fault is kept, and later ones do not replace it.
            c.wrong = "unknown option " + arg;
        }
    }
    // Settled after the loop, so that a request for help or the version is answered even beside a
    // wrong option.
    if (c.what == cmdline::asks::run && !c.wrong.empty()) c.what = cmdline::asks::wrong;
    return c;
}

std::string usageline(const programinfo& p) {
    std::string line = "Usage: " + std::string(p.name);
    if (p.takes.quiet) line += " [-q]";
    if (p.takes.dryrun) line += " [-n]";
    if (p.takes.verbose) line += " [-v]";
    if (p.takes.log) line += " [--log FILE]";
    if (!p.operands.empty()) line += " " + std::string(p.operands);
    return line + "\n";
}

std::string helptext(const programinfo& p) {
    std::string text = usageline(p) + std::string(p.about) + "\nOptions:\n";
    if (p.takes.quiet)
        text +=
            "  -q, --quiet     show only the messages written, failures and the closing\n"
            "                  line: no box, no address line, no bells, and nothing at\n"
            "                  all when there was nothing to do " +
            std::string(os::pathsep() == '\\' ? "(for the Task Scheduler\n"
                                                 "                  and the board's event)\n"
                                               : "(for cron)\n");
    if (p.takes.dryrun)
        text +=
            "  -n, --dry-run   do everything but write: list what a run would write or\n"
            "                  take, with the names it would get, and change no file,\n"
            "                  take no lock and keep no log\n";
    if (p.takes.verbose)
        text +=
            "  -v, --verbose   also say, for each message or file not taken, why not\n";
    if (p.takes.log)
        text +=
            "      --log FILE  append one line per event to FILE; without it, to the\n"
            "                  file that the environment variable QPST_LOG names\n";
    text +=
        "  -h, --help      show this help and end\n"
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

std::optional<int> answered(const cmdline& c, const programinfo& p, os::Console& con) {
    std::string text;
    int status = 0;
    switch (c.what) {
        case cmdline::asks::run:
            return std::nullopt;
        case cmdline::asks::help:
            text = helptext(p);
            break;
        case cmdline::asks::version:
            text = versiontext(p);
            break;
        case cmdline::asks::wrong:
            // The text may quote an argument as it was typed, so it goes through showtext, which
            // turns control characters into '?'.
            text = wrongtext(p, showtext(c.wrong, con.utf8()));
            status = exitusage;
            break;
    }
    con.out(text);
    con.flush();
    return status;
}

}  // namespace qp
