/*
 * Turns the text that pairs boards with directories, addresses, an origin and a nodelist into
 * checked lists, and picks from them the board that a piece of netmail goes into. loadareas reads
 * the file and hands its text to parseareas, which checks each line as it comes and, after the
 * last, the rules that span lines, so entries may stand in any order. The first fault ends the
 * parsing with a line number and a reason, which loadareas makes into its message. The functions
 * that scan a text for the boards or the nodelist it names work apart from this: they need no disk
 * or addresses and pass over what does not fit.
 */
#include "ownfiles/echoareas.h"

#include <algorithm>
#include <tuple>

#include "ftn/charset.h"
#include "frame/dirplace.h"
#include "frame/remedy.h"
#include "platform/names.h"

namespace qp {
namespace {

bool isblank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the caller's text, and is empty for a line of blanks alone. A carriage
// return is dropped at the end only.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isblank(s.front())) s.remove_prefix(1);
    // A line end from a DOS editor is not part of the line.
    while (!s.empty() && (isblank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// A directory as written, less the separators that end it: "/srv/tide/"
// and "/srv/tide" are one spelling.
std::string_view withoutendseparator(std::string_view dir) {
    while (dir.size() > 1 && os::issep(dir.back())) dir.remove_suffix(1);
    // The loop stops at one character, so that the root "/" stays itself and does not become an
    // empty name.
    return dir;
}

// The origin text in the board's set, CP437, which the CHRS line of the
// echomail says: a file written in UTF-8 has its characters made CP437
// bytes, and one that CP437 lacks is refused.
bool origininboardset(std::string& origin, bool utf8, std::string& what) {
    if (!utf8) return true;
    std::string bytes;
    char32_t lacking = 0;
    if (exactcp437(origin, bytes, lacking)) {
        origin = bytes;
        return true;
    }
    what = "the origin has the character " + charname(lacking) +
           ", which the board's character set CP437 lacks: "
           "write it otherwise";
    return false;
}

// Each line of text, trimmed, to f.
template <typename F>
void eachline(std::string_view text, F f) {
    // A last line without a line end is taken too, since substr with npos gives all that is left.
    // A line end that closes the text adds no empty line after it.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        f(trimmed(text.substr(0, end)));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
}

// Whether l is the keyword, alone or followed by a blank; rest gets what
// follows it, blanks trimmed.
bool keywordline(std::string_view l, std::string_view keyword, std::string_view& rest) {
    // The blank is what keeps a longer word from passing for the keyword: "originally" is no
    // origin line, while "ORIGIN text" is one, as case is ignored. rest is left alone when the
    // result is false.
    if (l.size() < keyword.size() || !os::sameignoringcase(l.substr(0, keyword.size()), keyword) ||
        (l.size() > keyword.size() && !isblank(l[keyword.size()])))
        return false;
    rest = trimmed(l.substr(keyword.size()));
    return true;
}

// What the origin line of the text would be with the address, where it is
// too long for the line; empty where it fits.
std::string originlength(std::string_view origin, const netaddr& from) {
    // The finished line is measured, not the text alone: the start takes 11 characters, the blank
    // and brackets 3, so with an address of 12 characters the text may have 79 - 11 - 3 - 12 = 53.
    const std::string full = originline(origin, addresstext(from));
    if (full.size() <= originlinemax) return "";
    return "the origin line \"" + full + "\" would be " + std::to_string(full.size()) +
           " characters long, and at most " + std::to_string(originlinemax) + " fit: shorten the text by " +
           std::to_string(full.size() - originlinemax);
}

// How the earlier name of a directory was spelled, where it differs from
// this one: ", as net/".
std::string spelledas(std::string_view dir, std::string_view earlier) {
    // The earlier spelling is worth telling only where it differs, as the writer of the file may
    // not see that two names mean one directory.
    if (withoutendseparator(dir) == withoutendseparator(earlier)) return "";
    return ", as " + std::string(earlier);
}

}  // namespace

std::string originline(std::string_view origin, std::string_view address) {
    return std::string(originstart) + std::string(origin) + " (" + std::string(address) + ")";
}

// While the lines are read, line is the current one, so a return there only has to set what; the
// checks after the loop point line at the entry they blame. When the result is false, out keeps
// the entries taken so far, and the caller must not use them.
bool parseareas(std::string_view text, const netaddr& main, const std::vector<netaddr>& akas, os::Disk& disk,
                const configdirs& config, echoareas& out, int& line, std::string& what) {
    out = echoareas{};
    const bool utf8 = isutf8(text);    // else the bytes are CP437 already
    // arealines and areaplaces grow in step with out.areas, and netmaillines with out.netmail: one
    // index means the same entry in each, so every push to one needs its partner.
    std::vector<int> arealines;        // the line of each area
    std::vector<dirplace> areaplaces;  // and where its directory is
    const dirplace netplace = placeof(disk, config.netpath);
    const dirplace mailplace = placeof(disk, config.mailpath);
    int originat = 0;    // the line of the origin, 0 before one
    int nodelistat = 0;  // the line of the nodelist, 0 before one
    addressflaw flaw;
    struct akaline {
        int board;
        netaddr from;
        int line;
    };
    // The aka lines wait here until the whole text is read, because the area or netmail line they
    // belong to may stand further down.
    std::vector<akaline> akalines;
    std::vector<int> netmaillines;  // the line of each netmail board
    line = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Counted before blank lines and remarks are skipped, so that the number agrees with what
        // an editor shows.
        ++line;
        std::string_view l = trimmed(raw);
        // A # makes a remark only at the start of a line; further on it belongs to the entry, as
        // in an origin text.
        if (l.empty() || l.front() == '#') continue;

        // Leading digits decide the kind of line: with any, it can only be an area line; with
        // none, it must start with one of the keywords.
        std::size_t digits = 0;
        while (digits < l.size() && l[digits] >= '0' && l[digits] <= '9') ++digits;
        std::string_view rest;
        if (digits == 0 && keywordline(l, "aka", rest)) {
            // aka BOARD ADDRESS: the board, blanks, the address and nothing
            // after it.
            std::size_t cut = 0;
            while (cut < rest.size() && rest[cut] >= '0' && rest[cut] <= '9') ++cut;
            // Within this block addresstext is a piece of the line and hides the function of that
            // name, which cannot be called here.
            const std::string_view boardtext = rest.substr(0, cut), addresstext = trimmed(rest.substr(cut));
            // The blank after the board catches a line whose board was forgotten: in "aka 2:240/1"
            // the 2 is followed by a colon, so it is not read as board 2.
            if (cut == 0 || cut == rest.size() || !isblank(rest[cut])) {
                what = "it is not aka BOARD ADDRESS";
                return false;
            }
            // Longer numbers skip std::stoi, which throws on one too large for an int. The range
            // is not tested here: no area or netmail board can be 1000, so such an aka fails when
            // it is matched after the loop.
            const int board = cut > 3 ? 1000 : std::stoi(std::string(boardtext));
            netaddr from;
            if (!readaddress(addresstext, from, flaw)) {
                what = "the aka " + std::string(addresstext) + " is no address: " + flaw.why;
                return false;
            }
            std::vector<netaddr> ours{main};
            ours.insert(ours.end(), akas.begin(), akas.end());
            if (std::none_of(ours.begin(), ours.end(), [&](const netaddr& a) { return sameaddress(a, from); })) {
                what = "the aka " + std::string(addresstext) + " is none of the board's addresses (" +
                       addresslist(ours, "or") + "): give it with --aka, or mend the line";
                return false;
            }
            for (const akaline& a : akalines)
                if (a.board == board) {
                    what = "board " + std::to_string(board) + " has an aka already (on line " + std::to_string(a.line) +
                           ")";
                    return false;
                }
            akalines.push_back({board, from, line});
            continue;
        }
        if (digits == 0 && keywordline(l, "netmail", rest)) {
            // netmail BOARD: the board and nothing after it.
            std::size_t cut = 0;
            while (cut < rest.size() && rest[cut] >= '0' && rest[cut] <= '9') ++cut;
            if (cut == 0 || cut != rest.size()) {
                what = "it is not netmail BOARD";
                return false;
            }
            const int board = cut > 3 ? 1000 : std::stoi(std::string(rest));
            if (board < 1 || board > 200) {
                // The board is quoted as it was written, since the number may be the 1000 that
                // replaces anything longer than three digits. So 005 is board 5, but 0005 is
                // refused.
                what = "board " + std::string(rest) + " is out of range: a netmail board is a board from 1 to 200";
                return false;
            }
            for (std::size_t i = 0; i < out.netmail.size(); ++i)
                if (out.netmail[i].board == board) {
                    what = "board " + std::to_string(board) + " is given twice (the first is on line " +
                           std::to_string(netmaillines[i]) + ")";
                    return false;
                }
            out.netmail.push_back({board});
            netmaillines.push_back(line);
            continue;
        }
        if (digits == 0 && keywordline(l, "nodelist", rest)) {
            // nodelist PATH: the path, blanks in it kept.
            if (rest.empty()) {
                what = "it is not nodelist PATH: the path of the nodelist is missing";
                return false;
            }
            if (nodelistat) {
                what = "a second nodelist (the first is on line " + std::to_string(nodelistat) + ")";
                return false;
            }
            // The path stays as written: loadareas makes full paths of the areas' directories
            // only.
            out.nodelist = std::string(rest);
            nodelistat = line;
            continue;
        }
        if (digits == 0) {
            if (!keywordline(l, "origin", rest)) {
                what = "it is neither BOARD DIRECTORY nor origin TEXT nor aka BOARD ADDRESS nor netmail BOARD nor "
                       "nodelist PATH";
                return false;
            }
            std::string origin(rest);
            // Converted before it is measured, because the length is counted in bytes: an é takes
            // two in UTF-8 but one in CP437, and would otherwise use up room that the line does
            // not need.
            if (!origininboardset(origin, utf8, what)) return false;
            if (origin.empty()) {
                what = "the origin has no text";
                return false;
            }
            if (originat) {
                what = "a second origin (the first is on line " + std::to_string(originat) + ")";
                return false;
            }
            // Measured with the main address here; areas with an aka are measured again after the
            // loop, when their address is known. what ends up empty where the text fits.
            if (what = originlength(origin, main); !what.empty()) return false;
            out.origin = origin;
            originat = line;
            continue;
        }
        if (digits == l.size() || !isblank(l[digits])) {
            what = digits == l.size() ? "board " + std::string(l) + " has no directory"
                                      : "it is neither BOARD DIRECTORY nor origin TEXT nor aka BOARD ADDRESS nor "
                                        "netmail BOARD nor nodelist PATH";
            return false;
        }
        // Four digits or more are out of range whatever they say.
        const int board = digits > 3 ? 1000 : std::stoi(std::string(l.substr(0, digits)));
        const std::string boardtext(l.substr(0, digits));
        // Board 1 is told apart to give the reason; 0 and the 1000 of longer numbers fall to the
        // range check after it.
        if (board == 1) {
            what = "board 1 is the netmail board: an echo area is on a board from 2 to 200";
            return false;
        }
        if (board < 2 || board > 200) {
            what = "board " + boardtext + " is out of range: an echo area is on a board from 2 to 200";
            return false;
        }
        // Never empty: l was trimmed and has a blank after its digits, so something else must
        // follow that blank.
        std::string_view dir = trimmed(l.substr(digits));
        const dirplace place = placeof(disk, dir);
        for (const auto& [configured, field, path] :
             {std::tuple{&netplace, "netmail", config.netpath}, std::tuple{&mailplace, "mail", config.mailpath}})
            if (place == *configured) {
                what = "the directory " + std::string(dir) + " is the " + field + " directory of qpst.cfg" +
                       spelledas(dir, path) + ": an echo area needs a directory of its own";
                return false;
            }
        for (std::size_t i = 0; i < out.areas.size(); ++i) {
            const std::string again = " (the first is on line " + std::to_string(arealines[i]);
            if (out.areas[i].board == board) {
                what = "board " + std::to_string(board) + " is given twice" + again + ")";
                return false;
            }
            if (areaplaces[i] == place) {
                what = "the directory " + std::string(dir) + " is given twice" + again +
                       spelledas(dir, out.areas[i].directory) + ")";
                return false;
            }
        }
        out.areas.push_back({board, std::string(dir)});
        arealines.push_back(line);
        areaplaces.push_back(place);
    }
    // Only areas need an origin, so a file with nothing but netmail lines passes without one. As
    // there is no origin line to point at, the first area line is named.
    if (!out.areas.empty() && !originat) {
        line = arealines.front();
        what = "there is no origin line: add one, origin TEXT, with the text the echomail carries";
        return false;
    }
    // A board keeps its netmail the standard way or carries an echo area,
    // never both: its posts and its netmail would be taken for each other.
    for (std::size_t i = 0; i < out.netmail.size(); ++i)
        for (std::size_t k = 0; k < out.areas.size(); ++k)
            if (out.areas[k].board == out.netmail[i].board) {
                // The lower of the two lines in the file is blamed: with the netmail line on 4 and
                // the area line on 9, line becomes 9.
                line = std::max(netmaillines[i], arealines[k]);
                what = "board " + std::to_string(out.netmail[i].board) + " is an echo area (on line " +
                       std::to_string(arealines[k]) + ") and a netmail board (on line " +
                       std::to_string(netmaillines[i]) + "): a board is one or the other";
                return false;
            }
    // Each aka names an area or a netmail board of the file, and an area's
    // posts' origin line fits.
    for (const akaline& a : akalines) {
        line = a.line;
        auto area =
            std::find_if(out.areas.begin(), out.areas.end(), [&](const echoarea& e) { return e.board == a.board; });
        auto netmail = std::find_if(out.netmail.begin(), out.netmail.end(),
                                    [&](const netmailarea& n) { return n.board == a.board; });
        // The check above has made sure that no board is in both lists, so the order of these
        // tests does not matter. Netmail boards leave before the length is measured, as the origin
        // line belongs to echomail.
        if (netmail != out.netmail.end()) {
            netmail->aka = a.from;
            continue;
        }
        if (area == out.areas.end()) {
            what = "board " + std::to_string(a.board) +
                   " is no area of the file: an aka names the board of an area line or of a netmail line";
            return false;
        }
        // There is an origin by now: an area was found, and areas without an origin were refused
        // above.
        if (what = originlength(out.origin, a.from); !what.empty()) return false;
        area->aka = a.from;
    }
    return true;
}

// The pointer leads into areas.netmail, so it holds only as long as areas lives and that list is
// not changed.
const netmailarea* standardnetmail(const echoareas& areas, int board) {
    for (const netmailarea& n : areas.netmail)
        if (n.board == board) return &n;
    return nullptr;
}

int netmailboardfor(const echoareas& areas, const netaddr& to, const netaddr& main, const std::vector<netaddr>& akas) {
    if (areas.netmail.empty()) return 1;
    const netaddr& zones = addressforzone(main, akas, to.zone);
    // The address goes outside and the boards inside, so an exact match anywhere in the list beats
    // a match by zone: where board 10 has the zone's address and board 20 the very address written
    // to, 20 is chosen although 10 is listed first.
    for (const netaddr* want : {&to, &zones})
        for (const netmailarea& n : areas.netmail)
            if (n.aka && sameaddress(*n.aka, *want)) return n.board;
    // Mail that no aka claims goes to a board without one; where every board has an aka, the first
    // listed takes it, so there is always an answer.
    for (const netmailarea& n : areas.netmail)
        if (!n.aka) return n.board;
    return areas.netmail.front().board;
}

std::vector<int> netmailboardsnamed(std::string_view text) {
    std::vector<int> boards;
    eachline(text, [&](std::string_view l) {
        std::string_view rest;
        // At most three digits keep std::stoi from overflowing. The range is not tested, so 0 or
        // 999 is returned as well, and a board named twice comes twice.
        if (!keywordline(l, "netmail", rest) || rest.empty() || rest.size() > 3 ||
            rest.find_first_not_of("0123456789") != std::string_view::npos)
            return;
        boards.push_back(std::stoi(std::string(rest)));
    });
    return boards;
}

std::string nodelistnamed(std::string_view text) {
    std::string named;
    eachline(text, [&](std::string_view l) {
        std::string_view rest;
        // The first line that gives a path wins and later ones are passed over, where parseareas
        // would refuse a second.
        if (named.empty() && keywordline(l, "nodelist", rest) && !rest.empty()) named = std::string(rest);
    });
    return named;
}

std::vector<int> areaboardsnamed(std::string_view text) {
    std::vector<int> boards;
    eachline(text, [&](std::string_view l) {
        const std::size_t digits = l.find_first_not_of("0123456789");
        // An empty line, or one of digits alone, gives npos and must leave here, before l[digits]
        // is read.
        if (digits == 0 || digits > 3 || digits == std::string_view::npos || !isblank(l[digits])) return;
        if (const int board = std::stoi(std::string(l.substr(0, digits))); board >= 2 && board <= 200)
            boards.push_back(board);
    });
    return boards;
}

bool loadareas(os::Disk& disk, const netaddr& main, const std::vector<netaddr>& akas, const configdirs& config,
               echoareas& areas, std::string& failure) {
    areas = echoareas{};
    os::failure why;
    const std::string name = disk.findname("", std::string(areasname));
    const std::string path = os::joinpath(os::currentdir(), name);
    // Only a file that is not there counts as no areas. One that exists but cannot be opened has
    // to fail below, or the run would go on as if the board carried no echomail.
    if (disk.kind(name) == os::Disk::Kind::missing) return true;  // netmail only
    auto in = disk.openread(name, why);
    if (!in) {
        failure = "\nCannot open " + path + ": " + why.text + "\n";
        return false;
    }
    std::string text;
    char buf[4096];
    for (std::size_t got; (got = in->read(buf, sizeof buf)) > 0;) text.append(buf, got);
    // The loop ends on a read that gives nothing, which may be the end of the file or a failure.
    // Without this question a text cut short would be parsed as if it were whole.
    if (in->readerror()) {
        failure = "\nCould not read " + path + ": " + in->error().text + "\n";
        return false;
    }
    in->close();
    int line = 0;
    std::string what;
    // The directories are still as the sysop wrote them while the text is parsed, so that messages
    // quote that spelling; they become full paths only after it has passed.
    if (!parseareas(text, main, akas, disk, config, areas, line, what)) {
        // Drops the entries taken before the bad line, so that a caller never sees half a file.
        areas = echoareas{};
        failure = "\n" + name + ", line " + std::to_string(line) + ": " + what + "\nMend the line in " + path +
                  ", then run the program again; nothing has been changed\n";
        return false;
    }
    // Full paths, as the netmail directory's, for every text and log line.
    for (echoarea& a : areas.areas) a.directory = os::fullpath(a.directory);
    return true;
}

std::string areafailure(os::Disk& disk, std::string_view doing, const std::string& dir, int board,
                        const os::failure& why) {
    // Ends both remedies that speak of the line, which is why it brings its own line end: "Mend
    // the line of board 12 in qpst.areas".
    const std::string line = "the line of board " + std::to_string(board) + " in " + std::string(areasname) + "\n";
    std::string text = "\nCannot " + std::string(doing) + " the echomail directory " + os::showndir(dir) +
                       " of board " + std::to_string(board) + ": " + why.text + "\n";
    // The disk is asked again what the name is now, and that answer, not why, picks the remedy;
    // why gives the reason in the text and serves dirremedy.
    switch (disk.kind(dir)) {
    case os::Disk::Kind::missing: return text + "Make the directory (mkdir), or mend " + line;
    case os::Disk::Kind::notdirectory: return text + "Mend " + line;
    default: return text + dirremedy(dir, why);
    }
}

}  // namespace qp
