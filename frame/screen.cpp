#include "frame/screen.h"

#include "ftn/cp437.h"

namespace qp {
namespace {

constexpr std::string_view boxsubtitle = "Netmail Utility for Tidewell";
constexpr std::string_view slogan = "From the message base to the mailer, not a message lost";

constexpr char tl = '\xDA', tr = '\xBF', bl = '\xC0', br = '\xD9', horiz = '\xC4', vert = '\xB3';

std::string centred(std::string_view text) {
    constexpr std::size_t inner = screenwidth - 2;
    std::string row(1, vert);
    std::size_t len = text.size() < inner ? text.size() : inner;
    std::size_t left = (inner - len) / 2;
    row.append(left, ' ');
    row.append(text.substr(0, len));
    row.append(inner - len - left, ' ');
    row += vert;
    return row;
}

std::string edge(char left, char right) {
    std::string row(1, left);
    row.append(screenwidth - 2, horiz);
    row += right;
    return row;
}

}  // namespace

std::array<std::string, 7> screenrows(std::string_view title) {
    return {edge(tl, tr), centred(title),  centred(""), centred(boxsubtitle),
            centred(""),  centred(slogan), edge(bl, br)};
}

void drawscreen(os::Console& con, std::string_view title) {
    const bool screen = con.screen();
    if (screen) {
        con.clear();
    }
    for (const std::string& row : screenrows(title)) {
        // Each row ends with a line end of its own rather than wrapping at
        // the 80th column, so the box stays a box on a wider terminal; the
        // colours stop before it so the rest of the line keeps the
        // terminal's own.
        if (screen) con.colour(15, 1);
        con.out(showtext(row, con.utf8()));
        if (screen) con.plain();
        con.out("\n");
    }
    con.flush();
}

}  // namespace qp
