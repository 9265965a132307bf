/*
 * Asks the sysop which board takes each area of the tosser's configuration and writes qpst.areas
 * from the answers. One dialogue object holds the state: directories and addresses are read first,
 * since refusal needs them for its checks. Then whynotarea sorts areas out, askboard adds to
 * chosen, and askorigin settles the origin. refusal builds a trial file with the same text() that
 * makes the final one and hands it to parseareas, so both have one form. The file is replaced only
 * at the end, so input that ends early leaves it alone.
 */
#include "config/areasdialogue.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "ftn/address.h"
#include "ownfiles/configdat.h"
#include "ftn/cp437.h"
#include "frame/dirplace.h"
#include "ownfiles/echoareas.h"
#include "frame/exitstatus.h"
#include "ownfiles/replacefile.h"
#include "config/answerline.h"
#include "config/crashmailprefs.h"
#include "platform/names.h"

namespace qp {
namespace {

constexpr std::string_view tmpprefix = ".qpst.areas.";
// The parentheses matter: in braces, 5 and '\a' would be two characters instead of five bells.
const std::string failurebells(5, '\a');

struct chosenarea {
    int board;
    std::string directory;
    netaddr from;  // the address its posts go out from
};

// A carriage return is cut only from the end, where a CR LF line leaves one. The result points
// into the bytes of s and must not outlive them.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// A text of the disk made fit for a comment line: no control byte.
std::string commentable(std::string text) {
    // A line feed let through would end the comment, and the rest would be read as a line of its
    // own. Without the cast, bytes from 0x80 up would be negative where char is signed, and would
    // become '?' too.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    return text;
}

// The dialogue's state: what the configuration gives and what is taken.
struct dialogue {
    dialogue(os::System& s, std::string prefs) : sys(s), prefspath(std::move(prefs)) {}
    os::System& sys;
    std::string prefspath;
    std::string netpath, mailpath;  // of qpst.cfg
    // The first AKA line; whynotarea accepts an area's address only if it is this one or among
    // akas.
    netaddr main;
    std::vector<netaddr> akas;  // the configuration's other AKAs
    // No two entries share a board, since askboard turns a repeated number away.
    std::vector<chosenarea> chosen;
    std::string origin;
    std::string nodelist;  // the nodelist line of qpst.areas as it was, kept

    void say(std::string_view text) { sys.con.out(text); }
    std::string shown(std::string_view text) const { return showtext(text, sys.con.utf8()); }
    void prompted() {
        // Where the answers come from a pipe or a file, nothing is typed
        // after the prompt, and its line ends there.
        if (!sys.con.typed()) sys.con.out("\n");
        // The prompt has to be out before the read that waits for its answer.
        sys.con.flush();
    }

    // Areas and origin come as arguments and not from the members, so that refusal can try a set
    // that has not been taken yet.
    std::string text(const std::vector<chosenarea>& areas, std::string_view withorigin) const {
        std::string t = "# qpst.areas, made by qpstcfg --areas from " + commentable(prefspath) +
                        ":\n# the echo boards that qpst and qpstin carry, each with its area's directory.\n";
        t += "origin " + std::string(withorigin) + "\n";
        for (const chosenarea& a : areas) {
            t += std::to_string(a.board) + " " + a.directory + "\n";
            // An area that posts from the main address needs no such line. For another AKA on
            // board 5, the line "5 DIRECTORY" is followed by "aka 5 ADDRESS".
            if (!sameaddress(a.from, main)) t += "aka " + std::to_string(a.board) + " " + addresstext(a.from) + "\n";
        }
        if (!nodelist.empty()) t += "nodelist " + nodelist + "\n";
        return t;
    }
    // What the programs' reader says against the file with these areas
    // and this origin; empty where it takes it.
    std::string refusal(const std::vector<chosenarea>& areas, std::string_view withorigin) const {
        // Only the verdict and its reason are used. The line number is dropped, because it counts
        // lines of a trial text the sysop never sees.
        echoareas out;
        int line = 0;
        std::string what;
        if (parseareas(text(areas, withorigin), main, akas, sys.disk, {netpath, mailpath}, out, line, what)) return "";
        return what;
    }
};

// Why the tosser's area cannot be an echo area of the board; empty where it can.
std::string whynotarea(const dialogue& d, const tosserarea& a, netaddr& from) {
    if (a.unconfirmed) return "it is UNCONFIRMED, which CrashMail takes for no area";
    if (os::sameignoringcase(a.tag, "BAD")) return "it is where CrashMail puts the mail it cannot place";
    // The tag only has to begin this way, in upper or lower case, so default_x is left out as
    // well.
    if (a.tag.size() >= 7 && os::sameignoringcase(std::string_view(a.tag).substr(0, 7), "DEFAULT"))
        return "it is the template of the areas CrashMail adds";
    // An AREA line with fewer than four values leaves the type empty, which is caught here with a
    // text of its own.
    if (!os::sameignoringcase(a.type, "MSG"))
        return a.type.empty() ? "it has no directory of *.msg files"
                              : "it is of type " + a.type + ": qpst writes areas of type MSG";
    if (a.path.empty()) return "it has no directory";
    // Only a value in double quotes can carry such blanks, as the configuration's reader splits
    // the others at them.
    if (trimmed(a.path) != a.path) return "its directory begins or ends with a blank, which qpst.areas cannot hold";
    addressflaw flaw;
    // from is filled in here, after the other tests, so the caller may use it only when the
    // returned text is empty.
    if (!readaddress(a.aka, from, flaw)) return "its aka " + a.aka + " is no address: " + flaw.why;
    if (!sameaddress(from, d.main) &&
        std::none_of(d.akas.begin(), d.akas.end(), [&](const netaddr& x) { return sameaddress(x, from); }))
        return "its aka " + a.aka + " is none of the AKA lines";
    return "";
}

// The board of the area in the file qpst.areas as it is, where it has the
// area's directory; 0 where not.
int boardnow(const dialogue& d, const echoareas& now, const std::string& dir) {
    const dirplace place = placeof(d.sys.disk, dir);
    for (const echoarea& a : now.areas)
        if (placeof(d.sys.disk, a.directory) == place) return a.board;
    // Also the result when the old file was missing or refused, as there are then no areas to
    // compare. askboard takes 0 to mean that there is no board to keep.
    return 0;
}

// After leftout the dialogue goes on to the next area; ended gives up the whole run.
enum class answer { chosen, leftout, ended };

// Asks which board takes the area, until an answer the programs would take.
answer askboard(dialogue& d, const tosserarea& a, const netaddr& from, int now) {
    for (std::string typed;;) {
        d.say("\nArea " + d.shown(a.tag) + " in " + d.shown(a.path) + "\nWhich board takes it (2 to 200)? " +
              (now ? "An empty answer keeps board " + std::to_string(now) + ", - leaves it out:"
                   : "An empty answer leaves it out:"));
        d.prompted();
        if (!readline(d.sys.con, typed)) return answer::ended;
        const std::string_view got = trimmed(typed);
        // An empty answer leaves the area out only when it has no board yet; "-" does so in either
        // case.
        if ((got.empty() && !now) || got == "-") return answer::leftout;
        // An empty answer goes on with the present board through the checks below, so it is turned
        // away if another area has taken that board in this run.
        int board = now;
        if (!got.empty()) {
            // At most three digits reach stoi, so a long number cannot overflow it and throw.
            // "007" is board 7, while "0007" is refused.
            const bool digits =
                got.size() <= 3 && std::all_of(got.begin(), got.end(), [](char c) { return c >= '0' && c <= '9'; });
            board = digits ? std::stoi(std::string(got)) : 0;
            if (!digits || board < 2 || board > 200) {
                d.say(board == 1 ? "\nBoard 1 is the netmail board: an echo area is on a board from 2 to 200\n"
                                 : "\nA board is a number from 2 to 200\n");
                continue;
            }
        }
        // Tested before the trial file, so that the message can name the directory that has the
        // board.
        auto twice =
            std::find_if(d.chosen.begin(), d.chosen.end(), [&](const chosenarea& t) { return t.board == board; });
        if (twice != d.chosen.end()) {
            d.say("\nBoard " + std::to_string(board) + " takes " + d.shown(twice->directory) + " already\n");
            continue;
        }
        std::vector<chosenarea> with = d.chosen;
        with.push_back({board, a.path, from});
        // The origin is asked for only after all the areas, so the trial file carries the text x
        // in its place.
        if (const std::string why = d.refusal(with, "x"); !why.empty()) {
            d.say("\n" + d.shown(why) + "\n");
            continue;
        }
        // chosen is replaced only by a set the reader has just accepted, so a rejected answer
        // leaves it as it was.
        d.chosen = std::move(with);
        return answer::chosen;
    }
}

// Asks for the origin text until one that fits every area's line.
bool askorigin(dialogue& d, const std::string& now) {
    for (std::string typed;;) {
        d.say("\nThe text of the origin line that every post carries:\nEX: Tidewell BBS, on the harbour" +
              (now.empty() ? std::string() : "\nNow: " + d.shown(now) + " (an empty answer keeps it)"));
        d.prompted();
        if (!readline(d.sys.con, typed)) return false;
        std::string got(trimmed(typed));
        // Without an old origin this is still empty, and the next test asks again.
        if (got.empty()) got = now;
        if (got.empty()) {
            d.say("\nA text is needed here\n");
            continue;
        }
        // An old origin that is kept is tried as well, since it has to fit the areas chosen now
        // and not those it was written for.
        if (const std::string why = d.refusal(d.chosen, got); !why.empty()) {
            d.say("\n" + d.shown(why) + "\n");
            continue;
        }
        d.origin = got;
        return true;
    }
}

// Appends to text, so the caller passes an empty one; after a failure it may hold the part read so
// far.
bool readwhole(os::Disk& disk, const std::string& path, std::string& text, os::failure& why) {
    auto in = disk.openread(path, why);
    if (!in) return false;
    char buf[4096];
    for (std::size_t got; (got = in->read(buf, sizeof buf)) > 0;) text.append(buf, got);
    // The loop stops at a read of 0 bytes, and only this test keeps a file cut short by an error
    // from passing as whole.
    if (in->readerror()) {
        why = in->error();
        return false;
    }
    in->close();
    return true;
}

int failed(os::Console& con, const std::string& text) {
    con.out(failurebells + text);
    con.flush();
    return exitfailed;
}

}  // namespace

int areasdialogue(os::System& sys, const std::string& prefspath) {
    dialogue d{sys, prefspath};
    os::Console& con = sys.con;
    std::string failure;
    if (!loadconfig(sys.disk, d.netpath, d.mailpath, failure))
        return failed(con, failure + "qpst.areas needs qpst.cfg: run qpstcfg without --areas first\n");
    std::string prefs;
    os::failure why;
    if (!readwhole(sys.disk, prefspath, prefs, why))
        return failed(con, "\nCould not read " + d.shown(prefspath) + ": " + why.text + "\n");
    const tosserconfig tosser = readcrashmailprefs(prefs);
    addressflaw flaw;
    if (tosser.akas.empty() || !readaddress(tosser.akas.front(), d.main, flaw))
        return failed(con, "\n" + d.shown(prefspath) +
                               (tosser.akas.empty() ? " has no AKA line"
                                                    : " has an AKA " + d.shown(tosser.akas.front()) +
                                                          " that is no address: " + flaw.why) +
                               ": the first AKA is the board's main address\nIs it CrashMail II's configuration?\n");
    // Starts at 1 because the first AKA is already main. Repeated and unreadable ones are skipped
    // without a word: AKAs A, B, A, B give main A and akas B. An area that uses an unreadable one
    // is left out later by whynotarea, with the reason.
    for (std::size_t i = 1; i < tosser.akas.size(); ++i)
        if (netaddr a; readaddress(tosser.akas[i], a, flaw) && !sameaddress(a, d.main) &&
                       std::none_of(d.akas.begin(), d.akas.end(), [&](const netaddr& x) { return sameaddress(x, a); }))
            d.akas.push_back(a);

    // qpst.areas as it is: the boards of its areas and its origin are
    // offered again.  One the programs refuse offers nothing.
    const std::string target = sys.disk.findname("", std::string(areasname));
    echoareas now;
    std::string originnow;
    // A file that is missing or cannot be read leaves now and originnow empty, and the dialogue
    // goes on without old answers to offer.
    if (std::string old; sys.disk.kind(target) != os::Disk::Kind::missing && readwhole(sys.disk, target, old, why)) {
        int line = 0;
        std::string what;
        if (parseareas(old, d.main, d.akas, sys.disk, {d.netpath, d.mailpath}, now, line, what)) {
            // text() writes this back, so a new set of areas does not lose the nodelist line.
            d.nodelist = now.nodelist;
            for (std::string_view rest = old; !rest.empty();) {
                const std::size_t end = rest.find('\n');
                const std::string_view l = trimmed(rest.substr(0, end));
                rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
                // Asks for the word, a blank and at least one character more: "origin Harbour"
                // gives "Harbour", while "origins x" fails at the seventh character. Where several
                // lines match, the last one counts.
                if (l.size() > 7 && os::sameignoringcase(l.substr(0, 6), "origin") && (l[6] == ' ' || l[6] == '\t'))
                    originnow = std::string(trimmed(l.substr(7)));
            }
        } else {
            // Drops whatever the reader had filled in before it refused the file, so that boardnow
            // finds nothing.
            now = echoareas{};
        }
    }

    con.out("\nThe areas of " + d.shown(prefspath) + ", each to an echo board of the message base:\n");
    // Tells the two empty endings apart: areas were offered but none taken, or there was none to
    // offer.
    std::size_t offered = 0;
    for (const tosserarea& a : tosser.areas) {
        netaddr from;
        std::string wrong = whynotarea(d, a, from);
        if (wrong.empty()) {
            // The directory alone, on a board no other area has.
            int free = 2;
            // Finds the lowest such board: with 2 and 3 taken it is 4. It serves this trial only,
            // and askboard asks for the real one. A directory the reader refuses is thus reported
            // before the sysop is asked anything about it.
            while (std::any_of(d.chosen.begin(), d.chosen.end(), [&](const chosenarea& t) { return t.board == free; }))
                ++free;
            std::vector<chosenarea> with = d.chosen;
            with.push_back({free, a.path, from});
            wrong = d.refusal(with, "x");
        }
        if (!wrong.empty()) {
            con.out("\nLeft out: area " + d.shown(a.tag) + " (line " + std::to_string(a.line) + "): " + d.shown(wrong) +
                    "\n");
            continue;
        }
        ++offered;
        if (askboard(d, a, from, boardnow(d, now, a.path)) == answer::ended)
            return failed(con, "\nThe input ended before every area had its answer: qpst.areas is as it was\n");
    }
    // With no area taken nothing is written, so leaving out every area does not empty a qpst.areas
    // that is there.
    if (d.chosen.empty()) {
        con.out(std::string(offered ? "\nNo area taken" : "\nNo area of type MSG to take") +
                ": qpst.areas is as it was\n");
        con.flush();
        return exitok;
    }
    if (!askorigin(d, originnow))
        return failed(con, "\nThe input ended before the origin was given: qpst.areas is as it was\n");

    // Tells after a failure whether the new file already stands under its name; the message must
    // not say it was not written when it was.
    bool placed = false;
    if (!replacefile(sys.disk, target, tmpprefix, d.text(d.chosen, d.origin), placed, why))
        return failed(con,
                      "\n" + d.shown(os::fullpath(target)) +
                          (placed ? " has been written but may not be safe on the disk: " : " could not be written: ") +
                          why.text + "\n");
    std::string boards;
    for (const chosenarea& a : d.chosen) boards += (boards.empty() ? "" : ", ") + std::to_string(a.board);
    con.out("\nWrote " + d.shown(target) + ": " + std::to_string(d.chosen.size()) +
            (d.chosen.size() == 1 ? " area, board " : " areas, boards ") + boards + "\n");
    // These are the areas for which text() wrote an aka line.
    for (const chosenarea& a : d.chosen)
        if (!sameaddress(a.from, d.main))
            con.out("The posts of board " + std::to_string(a.board) + " go out from " + addresstext(a.from) +
                    ": give qpst and qpstin --aka " + addresstext(a.from) + "\n");
    con.flush();
    return exitok;
}

}  // namespace qp
