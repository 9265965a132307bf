/*
 * Converts between date texts and os::civiltime, the one form that every reader fills and every
 * writer takes. The readers cut their text into parts, turn each part into a number with -1 for a
 * bad one, and check ranges before the caller's value is assigned, so a failed read leaves it
 * unchanged. The writers append fixed-width pieces through puttwo() and check no ranges
 * themselves. Nothing is kept between calls, and the only shared data are the constant name
 * tables.
 */
#include "ftn/ftndate.h"

#include <algorithm>
#include <array>
#include <vector>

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

// The number of two digits at the front of text, or of one where fewest is
// 1, taken off it; -1 where there is none.
int leadingnumber(std::string_view& text, std::size_t fewest) {
    // A third digit stays in text, where the caller's next check meets it: "123-" leaves "3-",
    // which fails as a separator. With fewest 0 an empty text would be read at its first
    // character, so callers pass 1 or 2.
    std::size_t n = 0;
    while (n < 2 && n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
    if (n < fewest) return -1;
    const int value = n == 2 ? twodigits(text, 0) : text[0] - '0';
    text.remove_prefix(n);
    return value;
}

// Whether text starts with c, which is taken off.
bool separator(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) return false;
    text.remove_prefix(1);
    return true;
}

// Two digits of value 0 to 99, with a leading zero.
void puttwo(std::string& out, int value) {
    // The last % 10 keeps this to one digit whatever the size, so 123 gives "23". A negative value
    // would give characters below '0'; callers with a signed number make it non-negative first.
    out += static_cast<char>('0' + value / 10 % 10);
    out += static_cast<char>('0' + value % 10);
}

constexpr std::array<std::string_view, 7> weekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// The words of text, parted by runs of blanks.
std::vector<std::string_view> words(std::string_view text) {
    // The views point into text and hold only as long as its characters do. Only the space parts
    // words; a tab stays inside one.
    std::vector<std::string_view> found;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        std::size_t end = std::min(text.find(' ', at), text.size());
        found.push_back(text.substr(at, end - at));
        at = end;
    }
    return found;
}

// The match is exact in case, and 0 stands for no such month.
int monthnumber(std::string_view name) {
    for (std::size_t i = 0; i < months.size(); ++i)
        if (months[i] == name) return static_cast<int>(i) + 1;
    return 0;
}

// "HH:MM", or "HH:MM:SS" where seconds is set, into when.
bool readclock(std::string_view text, bool seconds, os::civiltime& when) {
    // The length is tested first, which makes the fixed positions 2 and 5 safe to index.
    if (text.size() != (seconds ? 8u : 5u) || text[2] != ':' || (seconds && text[5] != ':')) return false;
    when.hour = twodigits(text, 0);
    when.minute = twodigits(text, 3);
    when.second = seconds ? twodigits(text, 6) : 0;
    // A bad digit pair is -1 by now and fails here with the numbers out of range. The fields are
    // already overwritten at that point, so the caller passes a scratch value.
    return when.hour >= 0 && when.hour <= 23 && when.minute >= 0 && when.minute <= 59 && when.second >= 0 &&
           when.second <= 59;
}

}  // namespace

std::string_view monthname(int month) {
    return month >= 1 && month <= 12 ? months[static_cast<std::size_t>(month - 1)] : std::string_view("???");
}

int fullyear(int twodigits) { return twodigits < 80 ? 2000 + twodigits : 1900 + twodigits; }

bool readboarddate(std::string_view postdate, std::string_view posttime, os::civiltime& when) {
    std::string_view date = postdate, time = posttime;
    const int month = leadingnumber(date, 1);
    // The first separator found sets the one the second must equal. An empty date has no front to
    // read, hence the zero, which is refused below.
    const char parts = date.empty() ? '\0' : date.front();
    if ((parts != '-' && parts != '/') || !separator(date, parts)) return false;
    const int day = leadingnumber(date, 1);
    if (!separator(date, parts)) return false;
    const int year = leadingnumber(date, 2);
    const int hour = leadingnumber(time, 1);
    if (!separator(time, ':')) return false;
    const int minute = leadingnumber(time, 2);
    // Leftovers refuse the text: "12-22-2026" gives year 20 and leaves "26".
    if (!date.empty() || !time.empty()) return false;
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
    // The remainder of a negative year is negative in C++; adding 100 brings it back to 0 to 99,
    // so -1 gives 99 and 2026 gives 26.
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
    // The sign is taken before dividing, since -30 / 60 is 0 and would lose it: -30 gives "-0030",
    // and -210 gives "-0330".
    std::string text = minutes < 0 ? "-" : "";
    const int away = minutes < 0 ? -minutes : minutes;
    puttwo(text, away / 60);
    puttwo(text, away % 60);
    return text;
}

std::string boarddate(const os::civiltime& when) {
    std::string text;
    puttwo(text, when.month);
    text += '-';
    puttwo(text, when.day);
    text += '-';
    puttwo(text, (when.year % 100 + 100) % 100);
    return text;
}

// Built as boarddate is: the board's two fields share their form of
// two-digit parts and one separator.
std::string boardtime(const os::civiltime& when) {
    std::string text;
    puttwo(text, when.hour);
    text += ':';
    puttwo(text, when.minute);
    return text;
}

bool readmsgdate(std::string_view datetime, os::civiltime& when) {
    std::vector<std::string_view> w = words(datetime);
    // The word count alone picks the form: five words with the weekday, four without. The weekday
    // must be a known name but is not compared with the date.
    const bool seadog = w.size() == 5;
    if (seadog) {
        if (std::find(weekdays.begin(), weekdays.end(), w[0]) == weekdays.end()) return false;
        w.erase(w.begin());
    } else if (w.size() != 4) {
        return false;
    }
    os::civiltime read;
    const std::string_view day = w[0];
    // A lone digit is padded so that twodigits() can read it: "5" becomes "05". Any other length
    // is -1, refused below.
    read.day = day.size() == 1 ? twodigits("0" + std::string(day), 0) : day.size() == 2 ? twodigits(day, 0) : -1;
    read.month = monthnumber(w[1]);
    const int year = w[2].size() == 2 ? twodigits(w[2], 0) : -1;
    if (read.day < 1 || read.day > 31 || read.month == 0 || year < 0) return false;
    read.year = fullyear(year);
    // The form also decides the clock: SEAdog's has no seconds, the other must have them.
    if (!readclock(w[3], !seadog, read)) return false;
    when = read;
    return true;
}

}  // namespace qp
