// FidoNet date texts: the board's posting fields read, the DateTime text
// and the TZUTC offset written, and the host clock's zone offsets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "ftn/ftndate.h"

namespace qp {
namespace {

// Each pair of board fields goes through readboarddate into a civil time, and fts1date writes that
// time out again, so a readable row checks both directions. A fault in either function shows up
// here as a wrong text.
TEST(FtnDate, BoardFieldsToDateTimeText) {
    struct datecase {
        const char* what;
        // The month stands before the day, so "06-09-95" is the ninth of June. Rows such as
        // "13-10-26" are refused because the parts are not swapped to make a date fit.
        std::string postdate, posttime;
        const char* written;  // nullptr: cannot be read
    };
    // Hour, day and month may have one digit, but minute and year need two. Both separators of a
    // date must be the same, either hyphens or slashes.
    const datecase cases[] = {
        {"an ordinary date", "12-22-26", "14:05", "22 Dec 26  14:05:00"},
        {"first of January at midnight", "01-01-00", "00:00", "01 Jan 00  00:00:00"},
        {"last minute of a year of the 1990s", "12-31-99", "23:59", "31 Dec 99  23:59:00"},
        {"every month by its name", "06-09-95", "07:30", "09 Jun 95  07:30:00"},
        {"September", "09-15-79", "18:00", "15 Sep 79  18:00:00"},
        {"month 00", "00-10-26", "10:00", nullptr},
        {"month 13", "13-10-26", "10:00", nullptr},
        {"day 00", "12-00-26", "10:00", nullptr},
        {"day 32", "12-32-26", "10:00", nullptr},
        {"hour 24", "12-22-26", "24:00", nullptr},
        {"minute 60", "12-22-26", "14:60", nullptr},
        {"letters in the date", "1a-22-26", "14:05", nullptr},
        {"letters in the year", "12-22-2x", "14:05", nullptr},
        {"letters in the time", "12-22-26", "14:o5", nullptr},
        {"a blank for a digit", "12-22- 6", "14:05", nullptr},
        {"a sign for a digit", "12-+2-26", "14:05", nullptr},
        {"a dot for the colon", "12-22-26", "14.05", nullptr},
        {"a four-digit year", "12-22-2026", "14:05", nullptr},
        // The other forms boards write: one-digit parts, slashes.
        {"a date without leading zeros", "1-2-26", "09:15", "02 Jan 26  09:15:00"},
        {"a one-digit month", "1-22-26", "09:15", "22 Jan 26  09:15:00"},
        {"a one-digit day", "12-2-26", "09:15", "02 Dec 26  09:15:00"},
        {"a time without its leading zero", "12-22-26", "9:05", "22 Dec 26  09:05:00"},
        {"both without leading zeros", "3-4-99", "0:00", "04 Mar 99  00:00:00"},
        {"slashes for hyphens", "12/22/26", "14:05", "22 Dec 26  14:05:00"},
        {"slashes without leading zeros", "1/2/26", "9:05", "02 Jan 26  09:05:00"},
        {"a slash and a hyphen", "12/22-26", "14:05", nullptr},
        {"a hyphen and a slash", "12-22/26", "14:05", nullptr},
        {"a dot for the hyphens", "12.22.26", "14:05", nullptr},
        {"a one-digit year", "12-22-6", "14:05", nullptr},
        {"a three-digit day", "12-022-26", "14:05", nullptr},
        {"a three-digit month", "012-22-26", "14:05", nullptr},
        {"a one-digit minute", "12-22-26", "14:5", nullptr},
        {"a three-digit hour", "12-22-26", "014:05", nullptr},
        {"seconds", "12-22-26", "14:05:00", nullptr},
        {"a blank for the hour's zero", "12-22-26", " 9:05", nullptr},
        {"a one-digit month 0", "0-22-26", "14:05", nullptr},
        {"a one-digit day 0", "12-0-26", "14:05", nullptr},
        {"an hour 24 without its zero", "12-22-26", "24:05", nullptr},
        {"no day", "12--26", "14:05", nullptr},
        {"no hour", "12-22-26", ":05", nullptr},
        {"empty date", "", "14:05", nullptr},
        {"empty time", "12-22-26", "", nullptr},
        {"both empty", "", "", nullptr},
    };
    for (const datecase& c : cases) {
        SCOPED_TRACE(c.what);
        // A time that no readable row yields, with every field nonzero. If a failed read wrote
        // even one field before giving up, the comparison below would show it.
        const os::civiltime untouched{1999, 9, 9, 9, 9, 9};
        os::civiltime when = untouched;
        bool read = readboarddate(c.postdate, c.posttime, when);
        if (!c.written) {
            EXPECT_FALSE(read);
            EXPECT_EQ(when, untouched);
            // An unreadable row has a null text, which must not reach the comparison with
            // fts1date.
            continue;
        }
        ASSERT_TRUE(read);
        EXPECT_EQ(fts1date(when), c.written);
        // The board's time has no seconds, so the reader must set them to zero itself; the 9 put
        // in beforehand would otherwise remain.
        EXPECT_EQ(when.second, 0);
    }
}

// A stored message's date, in either form, into the board's fields.
TEST(FtnDate, DateTimeTextToBoardFields) {
    struct datecase {
        const char* what;
        std::string datetime;
        // A null here marks the whole row as unreadable; posttime is then null too and is not
        // looked at.
        const char* postdate;  // nullptr: cannot be read
        const char* posttime;
    };
    // Two forms are read: day first with seconds, or a weekday first without them. The weekday
    // must be a known name but need not fit the date: 13 Jan 86 was a Monday, yet the row with
    // "Wed" is read.
    const datecase cases[] = {
        {"FTS-0001", "22 Dec 26  14:05:00", "12-22-26", "14:05"},
        {"FTS-0001, seconds dropped", "01 Jan 00  00:00:59", "01-01-00", "00:00"},
        {"FTS-0001 of the 1980s", "31 Jul 86  23:59:00", "07-31-86", "23:59"},
        {"FTS-0001 with a blank for the day's zero", " 3 Mar 99  08:15:00", "03-03-99", "08:15"},
        {"FTS-0001 with one blank before the time", "22 Dec 26 14:05:00", "12-22-26", "14:05"},
        {"SEAdog", "Wed 13 Jan 86 02:34", "01-13-86", "02:34"},
        {"SEAdog with a one-digit day", "Sun  4 Feb 90 17:00", "02-04-90", "17:00"},
        {"SEAdog with seconds", "Wed 13 Jan 86 02:34:00", nullptr, nullptr},
        {"FTS-0001 without seconds", "22 Dec 26  14:05", nullptr, nullptr},
        {"an unknown weekday", "Xyz 13 Jan 86 02:34", nullptr, nullptr},
        {"a month in German", "22 Dez 26  14:05:00", nullptr, nullptr},
        {"a month in capitals", "22 DEC 26  14:05:00", nullptr, nullptr},
        {"day 00", "00 Dec 26  14:05:00", nullptr, nullptr},
        {"day 32", "32 Dec 26  14:05:00", nullptr, nullptr},
        {"hour 24", "22 Dec 26  24:00:00", nullptr, nullptr},
        {"minute 60", "22 Dec 26  14:60:00", nullptr, nullptr},
        {"second 60", "22 Dec 26  14:05:60", nullptr, nullptr},
        {"a four-digit year", "22 Dec 2026  14:05:00", nullptr, nullptr},
        {"a three-digit day", "022 Dec 26  14:05:00", nullptr, nullptr},
        {"words after the time", "22 Dec 26  14:05:00 UTC", nullptr, nullptr},
        {"the board's own form", "12-22-26   14:05:00", nullptr, nullptr},
        {"empty", "", nullptr, nullptr},
        {"blanks", "                   ", nullptr, nullptr},
    };
    for (const datecase& c : cases) {
        SCOPED_TRACE(c.what);
        const os::civiltime untouched{1999, 9, 9, 9, 9, 9};
        os::civiltime when = untouched;
        // The caller does not say which form the text has; readmsgdate has to tell from the text
        // alone.
        bool read = readmsgdate(c.datetime, when);
        if (!c.postdate) {
            EXPECT_FALSE(read);
            EXPECT_EQ(when, untouched);
            continue;
        }
        ASSERT_TRUE(read);
        // The parts change order and the month's name becomes a number: "31 Jul 86" gives
        // "07-31-86". One-digit days come back with a zero, as " 3 Mar 99" gives "03-03-99".
        EXPECT_EQ(boarddate(when), c.postdate);
        // Seconds have no place in the board's field and are cut off, not rounded: 00:00:59 stays
        // "00:00".
        EXPECT_EQ(boardtime(when), c.posttime);
    }
}

TEST(FtnDate, TwoDigitYearsAndMonthNames) {
    EXPECT_EQ(fullyear(0), 2000);
    EXPECT_EQ(fullyear(26), 2026);
    // The century turns between 79 and 80: 0 to 79 belong to the 2000s, 80 to 99 to the 1900s.
    // Both sides of the edge are checked.
    EXPECT_EQ(fullyear(79), 2079);
    EXPECT_EQ(fullyear(80), 1980);
    EXPECT_EQ(fullyear(99), 1999);
    const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int m = 1; m <= 12; ++m) {
        // Months count from 1 while the array counts from 0.
        EXPECT_EQ(monthname(m), names[m - 1]);
        // Day, hour, minute and second are all different numbers, so two fields written in each
        // other's place would change the text.
        EXPECT_EQ(fts1date({2026, m, 5, 6, 7, 8}), std::string("05 ") + names[m - 1] + " 26  06:07:08");
    }
}

// The width is 2 for the day, 3 for the month, 2 for the year and 8 for the time, plus four
// blanks, which makes 19.
TEST(FtnDate, DateTimeTextAlwaysHasItsNineteenCharacters) {
    const os::civiltime times[] = {{2026, 1, 1, 0, 0, 0}, {1999, 12, 31, 23, 59, 59}, {2100, 7, 4, 12, 0, 5}};
    for (const os::civiltime& t : times) EXPECT_EQ(fts1date(t).size(), 19u) << fts1date(t);
    // Only the last two digits of the year are written. 2100 becomes "00", which fullyear would
    // take for 2000, so the century does not survive a round trip.
    EXPECT_EQ(fts1date({2100, 7, 4, 12, 0, 5}), "04 Jul 00  12:00:05");
}

TEST(FtnDate, UtcOffsetText) {
    const std::pair<int, const char*> cases[] = {
        {0, "0000"},   {60, "0100"},    {-300, "-0500"}, {330, "0530"}, {-210, "-0330"},
        {765, "1245"}, {-720, "-1200"}, {840, "1400"},   {-1, "-0001"}, {59, "0059"},
    };
    // Hours and minutes are split from the size of the offset and the sign is put in front: -210
    // is 3 hours 30, "-0330". At -1 the hours are zero and the minus must still appear. A positive
    // offset gets no plus.
    for (const auto& [minutes, text] : cases) EXPECT_EQ(tzutctext(minutes), text) << minutes;
}

#ifndef _WIN32
// The host clock's offsets follow the zone of TZ and its daylight saving
// time at the date asked about, not at the date of the run.
TEST(HostClock, UtcOffsetAtTheDateAskedFollowsTheZone) {
    struct zonecase {
        const char* tz;
        os::civiltime when;
        // Minutes east of UTC, negative to the west. TZ strings count the other way, so "CET-1" is
        // 60 and "EST5" is -300.
        int offset;
    };
    const zonecase cases[] = {
        {"UTC0", {2026, 12, 22, 14, 5, 0}, 0},
        {"CET-1CEST,M3.5.0,M10.5.0/3", {2026, 12, 22, 14, 5, 0}, 60},
        {"CET-1CEST,M3.5.0,M10.5.0/3", {2026, 7, 1, 12, 0, 0}, 120},
        {"EST5EDT,M3.2.0,M11.1.0", {2026, 12, 22, 14, 5, 0}, -300},
        {"EST5EDT,M3.2.0,M11.1.0", {2026, 7, 1, 12, 0, 0}, -240},
        {"IST-5:30", {1995, 6, 9, 7, 30, 0}, 330},
        {"NST3:30", {2026, 1, 15, 8, 0, 0}, -210},
    };
    // Copied into a string because setenv may invalidate the pointer from getenv. An empty
    // optional means TZ was not set at all, which differs from being set to an empty text.
    std::optional<std::string> saved;
    if (const char* tz = std::getenv("TZ")) saved = tz;
    for (const zonecase& c : cases) {
        SCOPED_TRACE(c.tz);
        ::setenv("TZ", c.tz, 1);
        // The same process asks under one zone after another, so the clock must take up the
        // changed TZ at each call. EXPECT lets the loop run on after a mismatch and reach the
        // restoring of TZ below.
        EXPECT_EQ(os::hostsystem().clock.utcoffset(c.when), c.offset);
    }
    // TZ belongs to the whole process, so later tests would run in the last row's zone if it were
    // not put back.
    if (saved)
        ::setenv("TZ", saved->c_str(), 1);
    else
        ::unsetenv("TZ");
}

TEST(HostClock, LocalNowIsTheWallClockOfTheZone) {
    std::optional<std::string> saved;
    if (const char* tz = std::getenv("TZ")) saved = tz;
    os::Clock& clock = os::hostsystem().clock;
    ::setenv("TZ", "UTC0", 1);
    os::civiltime utc = clock.localnow();
    ::setenv("TZ", "XYZ-10", 1);  // ten hours east, no daylight saving time
    os::civiltime east = clock.localnow();
    // TZ is restored before any check is made; both readings are already held as plain values.
    if (saved)
        ::setenv("TZ", saved->c_str(), 1);
    else
        ::unsetenv("TZ");
    // Minutes since 1970 of a civil time, by the days-from-civil count.
    auto minutes = [](const os::civiltime& t) {
        // The year is taken to start in March, so January and February count to the year before
        // and a leap day falls at the year's end. The 399 makes the division round down for
        // negative years.
        const long y = t.year - (t.month <= 2), era = (y >= 0 ? y : y - 399) / 400;
        // March becomes month 0 and February month 11.
        const long yoe = y - era * 400, mp = (t.month + 9) % 12;
        const long doy = (153 * mp + 2) / 5 + t.day - 1, doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        // 400 years have 146097 days, and 719468 days lie between 1 March of year 0 and 1 January
        // 1970. For that last date era is 4 and doe 135080, so 584388 + 135080 - 719468 gives 0.
        const long days = era * 146097 + doe - 719468;
        return (days * 24 + t.hour) * 60 + t.minute;
    };
    // Full minute counts are subtracted because ten hours ahead is often the next day, and at
    // times the next month or year.
    const long ahead = minutes(east) - minutes(utc);
    // The two readings are taken moments apart, so a minute may pass between them.
    EXPECT_GE(ahead, 600);
    // If UTC is read at 12:00:59 and the eastern time at 22:01:00, the difference is 601.
    EXPECT_LE(ahead, 601);
}
#endif

}  // namespace
}  // namespace qp
