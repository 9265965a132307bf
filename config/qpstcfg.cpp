#include "config/qpstcfg.h"

#include <string>
#include <string_view>

#include "common/configdat.h"
#include "common/screen.h"
#include "common/replacefile.h"

namespace qp {
namespace {

constexpr std::string_view netq1 = "\nPlease input the path to your netmail Directory:\n";
constexpr std::string_view netq2 = "EX: C:\\FD\\NETMAIL\\";
constexpr std::string_view mailq1 = "\nPlease input the path to your mail Directory:\n";
constexpr std::string_view mailq2 = "EX: C:\\TIDEWL\\MAIL\\";
constexpr std::string_view trailq = "\nInclude trailing '\\':";

const std::string bel5(5, '\a');

// The record goes to the disk under this hidden name first, so that
// qpst.cfg is only ever replaced by a complete record.
constexpr std::string_view tmpprefix = ".qpst.cfg.";

bool blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// One answer: white space before it is skipped, and it runs up to the next
// white space or the end of the input.  Characters after the 79th are read
// and dropped, so the rest of a long word never becomes the next answer.
// False when the input ends before the word begins.
bool readword(os::Console& con, std::string& word) {
    word.clear();
    int c;
    do c = con.in();
    while (blank(c));
    if (c < 0) return false;
    // A zero byte would end the text in the field; what follows it is
    // dropped so that the field stays zero after its text.
    bool cut = false;
    for (; c >= 0 && !blank(c); c = con.in()) {
        if (c == 0) cut = true;
        if (!cut && word.size() < pathmax) word += static_cast<char>(c);
    }
    return true;
}

void ask(os::Console& con, std::string_view line, std::string_view example, char (&field)[80]) {
    con.out(line);
    con.out(example);
    con.out(trailq);
    con.flush();
    std::string word;
    if (readword(con, word)) setfield(field, word);
}

}  // namespace

int qpstcfg(os::System& sys) {
    drawscreen(sys.con, qpstcfgtitle);
    configdat config{};
    ask(sys.con, netq1, netq2, config.netpath);
    ask(sys.con, mailq1, mailq2, config.mailpath);

    // A file that differs only in letter case (QPST.CFG) is the one replaced,
    // so that there are never two.
    const std::string target = sys.disk.findname("", std::string(cfgname));
    std::string why;
    bool placed = false;
    if (!replacefile(sys.disk, target, tmpprefix, std::string_view(reinterpret_cast<const char*>(&config), sizeof config),
                     placed, why)) {
        // Once renamed, the new record is in place; only its name may not
        // survive a power failure.
        sys.con.out(bel5 + "\n" + target +
                    (placed ? " has been written but may not be safe on the disk: " : " could not be written: ") + why +
                    "\n");
        sys.con.flush();
        return cfgfailed;
    }
    return cfgok;
}

}  // namespace qp
