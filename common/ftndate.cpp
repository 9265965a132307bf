/*
 * Reads the board's MM-DD-YY and HH:MM texts into a civil time, and writes a civil time as a
 * 19-character date text and an offset in minutes as hours and minutes.
 */
#include "common/ftndate.h"

#include <array>

namespace qp {
namespace {

constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The two decimal digits at pos of text, or -1.
int twodigits(std::string_view text, std::size_t pos) {
    if (pos + 2 > text.size()) return -1;
    char tens = text[pos], ones = text[pos + 1];
    if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return -1;
    return (tens - '0') * 10 + (ones - '0');
}

// Two digits of value 0 to 99, with a leading zero.
void puttwo(std::string& out, int value) {
    out += static_cast<char>('0' + value / 10 % 10);
    out += static_cast<char>('0' + value % 10);
}

}  // namespace

std::string_view monthname(int month) {
    return month >= 1 && month <= 12 ? months[static_cast<std::size_t>(month - 1)] : std::string_view("???");
}

// Two-digit years turn at 80: 79 gives 2079, 80 gives 1980.
int fullyear(int twodigits) { return twodigits < 80 ? 2000 + twodigits : 1900 + twodigits; }

bool readboarddate(std::string_view postdate, std::string_view posttime, os::civiltime& when) {
    if (postdate.size() != 8 || postdate[2] != '-' || postdate[5] != '-') return false;
    if (posttime.size() != 5 || posttime[2] != ':') return false;
    const int month = twodigits(postdate, 0), day = twodigits(postdate, 3), year = twodigits(postdate, 6);
    const int hour = twodigits(posttime, 0), minute = twodigits(posttime, 3);
    // The -1 that twodigits gives for a non-digit fails these ranges too. The year needs no upper
    // bound, as two digits end at 99.
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 0) return false;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return false;
    when = os::civiltime{fullyear(year), month, day, hour, minute, 0};
    return true;
}

std::string fts1date(const os::civiltime& when) {
    std::string text;
    puttwo(text, when.day);
    text += ' ';
    text += monthname(when.month);
    text += ' ';
    // The added 100 keeps a negative year within two digits: 2024 gives 24, -1 gives 99.
    puttwo(text, (when.year % 100 + 100) % 100);
    text += "  ";
    puttwo(text, when.hour);
    text += ':';
    puttwo(text, when.minute);
    text += ':';
    puttwo(text, when.second);
    return text;
}

std::string tzutctext(int minutes) {
    std::string text = minutes < 0 ? "-" : "";
    // The sign is written first and the digits come from the absolute value: -210 gives "-0330",
    // 330 gives "0530" without a plus.
    const int away = minutes < 0 ? -minutes : minutes;
    puttwo(text, away / 60);
    puttwo(text, away % 60);
    return text;
}

}  // namespace qp
