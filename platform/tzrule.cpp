/*
 * Turns a TZ text into a tzrule and works out from it how far local time runs from UTC. parsetz
 * feeds the text through a reader, which eats its view from the front as each part matches.
 * tzoffset and tzlocal then ask indst, which has changeat place the rule's two changes in the year
 * at hand. Local times are compared as plain second counts, so both sides must be in the same kind
 * of local time. Nothing is kept between calls except the caller's rule.
 */
#include "platform/tzrule.h"

namespace qp::os {
namespace {

// Days since 1970-01-01 of a date, and back (the proleptic Gregorian count).
std::int64_t daysfromcivil(std::int64_t y, int m, int d) {
    // Years are counted from 1 March, so that a leap day falls at the end of one.
    y -= m <= 2;
    // Rounds down for negative years too, which keeps yoe within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 y is 1969, era 4, yoe 369, doy 306 and doe 135080: 584388 + 135080 - 719468 =
    // 0.
    return era * 146097 + doe - 719468;
}

civiltime civilfromseconds(std::int64_t s) {
    // Rounds down, so that rest is never negative: -1 gives day -1 and rest 86399, which is
    // 23:59:59 on 31 December 1969.
    std::int64_t days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
    std::int64_t rest = s - days * 86400;
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    // Takes the leap days out before dividing by 365; the last term keeps day 146096, the era's
    // final 29 February, in year 399.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const std::int64_t y = yoe + era * 400 + (m <= 2);
    return civiltime{static_cast<int>(y),        m, d, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                     static_cast<int>(rest % 60)};
}

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Seconds since 1970 of the change in `year`, counted in the local time
// that the change is given in.
std::int64_t changeat(const tzrule::change& c, int year) {
    std::int64_t day = 0;
    const std::int64_t jan1 = daysfromcivil(year, 1, 1);
    switch (c.kind) {
    // Day 60 is 1 March in every year, so from there on a leap year needs one day more.
    case tzrule::change::form::julian1: day = jan1 + c.day - 1 + (leap(year) && c.day >= 60 ? 1 : 0); break;
    case tzrule::change::form::julian0: day = jan1 + c.day; break;
    case tzrule::change::form::monthweek: {
        const std::int64_t first = daysfromcivil(year, c.month, 1);
        const int firstweekday = static_cast<int>(((first % 7) + 11) % 7);  // 1970-01-01 was a Thursday
        // The first such weekday of the month, then whole weeks on. For M3.5.0 in 2023, 1 March is
        // a Wednesday: 4 + 28 days on would be 33 March, and the loop below steps back to the
        // 26th.
        day = first + (c.weekday - firstweekday + 7) % 7 + 7 * (c.week - 1);
        const int monthdays[] = {31, leap(year) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        while (day >= first + monthdays[c.month - 1]) day -= 7;  // week 5: the last in the month
        break;
    }
    }
    return day * 86400 + c.seconds;
}

// A text being read, one part after the other.
struct reader {
    std::string_view s;
    bool more() const { return !s.empty(); }
    char peek() const { return s.empty() ? '\0' : s.front(); }
    bool take(char c) {
        if (peek() != c) return false;
        s.remove_prefix(1);
        return true;
    }
    bool number(int& n, int most) {
        if (!(peek() >= '0' && peek() <= '9')) return false;
        n = 0;
        while (peek() >= '0' && peek() <= '9') {
            n = n * 10 + (s.front() - '0');
            s.remove_prefix(1);
            // Checked at each digit, so a long run of digits cannot overflow n.
            if (n > most) return false;
        }
        return true;
    }
    // A zone's name: three or more letters, or anything in <>.
    bool name() {
        if (take('<')) {
            const auto close = s.find('>');
            if (close == std::string_view::npos) return false;
            s.remove_prefix(close + 1);
            return true;
        }
        std::size_t n = 0;
        while (n < s.size() && ((s[n] >= 'A' && s[n] <= 'Z') || (s[n] >= 'a' && s[n] <= 'z'))) ++n;
        s.remove_prefix(n);
        return n >= 3;
    }
    // [+-]hh[:mm[:ss]] in seconds.
    bool clock(int& seconds, int mosthours) {
        const bool minus = take('-');
        if (!minus) take('+');
        int h = 0, m = 0, sec = 0;
        if (!number(h, mosthours)) return false;
        if (take(':') && !number(m, 59)) return false;
        // A colon can only be left here once minutes were read, as the line above takes the first
        // one.
        if (peek() == ':' && (!take(':') || !number(sec, 59))) return false;
        seconds = (h * 3600 + m * 60 + sec) * (minus ? -1 : 1);
        return true;
    }
    bool change(tzrule::change& c) {
        if (take('J')) {
            c.kind = tzrule::change::form::julian1;
            if (!number(c.day, 365) || c.day < 1) return false;
        } else if (take('M')) {
            c.kind = tzrule::change::form::monthweek;
            if (!number(c.month, 12) || c.month < 1 || !take('.') || !number(c.week, 5) || c.week < 1 || !take('.') ||
                !number(c.weekday, 6))
                return false;
        } else {
            c.kind = tzrule::change::form::julian0;
            if (!number(c.day, 365)) return false;
        }
        c.seconds = 2 * 3600;
        // The time may be negative or run past 24 hours, which moves the change to another day.
        return !take('/') || clock(c.seconds, 167);
    }
};

// Whether daylight saving time is in force at a local time in seconds
// since 1970: the wall clock's, or standard time all year round.  The
// start is given in standard time, the end in daylight saving time.
bool indst(const tzrule& rule, std::int64_t local, int year, bool wallclock) {
    if (!rule.hasdst) return false;
    const std::int64_t begins = changeat(rule.start, year);
    std::int64_t ends = changeat(rule.end, year);
    // Brings the end into standard time: 03:00 daylight time becomes 02:00 where the two differ by
    // an hour.
    if (!wallclock) ends -= (rule.dstoffset - rule.stdoffset) * 60;
    if (begins < ends) return local >= begins && local < ends;
    return local >= begins || local < ends;  // southern summer: over the new year
}

}  // namespace

bool parsetz(std::string_view text, tzrule& rule) {
    reader r{text};
    // Cleared first, but a text that fails later leaves the rule partly filled.
    rule = tzrule{};
    int west = 0;
    if (!r.name() || !r.clock(west, 24)) return false;
    // The text counts west as positive, the rule east: "IST-5:30" gives west -19800 and stdoffset
    // 330.
    rule.stdoffset = -west / 60;
    if (!r.more()) return true;
    if (!r.name()) return false;
    rule.hasdst = true;
    rule.dstoffset = rule.stdoffset + 60;
    if (r.more() && r.peek() != ',') {
        if (!r.clock(west, 24)) return false;
        rule.dstoffset = -west / 60;
    }
    if (!r.more()) {
        // No dates: those of the United States, as the C library takes them.
        rule.start = {tzrule::change::form::monthweek, 0, 3, 2, 0, 2 * 3600};
        rule.end = {tzrule::change::form::monthweek, 0, 11, 1, 0, 2 * 3600};
        return true;
    }
    // Both dates are required once a comma follows, and nothing may come after them.
    return r.take(',') && r.change(rule.start) && r.take(',') && r.change(rule.end) && !r.more();
}

int tzoffset(const tzrule& rule, const civiltime& when) {
    const std::int64_t wall =
        daysfromcivil(when.year, when.month, when.day) * 86400 + when.hour * 3600 + when.minute * 60 + when.second;
    // An hour that occurs twice in autumn counts as daylight saving time, since it lies before the
    // end on the wall clock.
    return indst(rule, wall, when.year, true) ? rule.dstoffset : rule.stdoffset;
}

civiltime tzlocal(const tzrule& rule, std::int64_t utcseconds) {
    // Standard time serves to find the year and the season, because the true offset is not known
    // until indst has answered.
    const std::int64_t stdseconds = utcseconds + rule.stdoffset * 60;
    const int year = civilfromseconds(stdseconds).year;
    const int offset = indst(rule, stdseconds, year, false) ? rule.dstoffset : rule.stdoffset;
    return civilfromseconds(utcseconds + offset * 60);
}

}  // namespace qp::os
