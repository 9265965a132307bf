// Zones from TZ texts in POSIX form: offsets at dates on either side of the
// changes, in both hemispheres and every date form, and texts that are not
// of that form.
#include <gtest/gtest.h>

#include "platform/tzrule.h"

namespace qp::os {
namespace {

TEST(TzRule, OffsetAtTheDateAsked) {
    struct zonecase {
        const char* tz;
        civiltime when;
        int offset;
    };
    const char* berlin = "CET-1CEST,M3.5.0,M10.5.0/3";
    const char* sydney = "AEST-10AEDT,M10.1.0,M4.1.0/3";
    const zonecase cases[] = {
        {"UTC0", {2026, 12, 22, 14, 5, 0}, 0},
        {berlin, {2026, 12, 22, 14, 5, 0}, 60},
        {berlin, {2026, 7, 1, 12, 0, 0}, 120},
        // 2026: summer time from 29 March 02:00 to 25 October 03:00.
        {berlin, {2026, 3, 29, 1, 59, 59}, 60},
        {berlin, {2026, 3, 29, 3, 0, 0}, 120},
        {berlin, {2026, 10, 25, 1, 59, 0}, 120},
        {berlin, {2026, 10, 25, 3, 0, 0}, 60},
        // March 2027 has four Sundays: the fifth week is the last one.
        {berlin, {2027, 3, 28, 12, 0, 0}, 120},
        {berlin, {2027, 3, 27, 12, 0, 0}, 60},
        {"EST5EDT,M3.2.0,M11.1.0", {2026, 12, 22, 14, 5, 0}, -300},
        {"EST5EDT,M3.2.0,M11.1.0", {2026, 7, 1, 12, 0, 0}, -240},
        {"EST5EDT", {2026, 7, 1, 12, 0, 0}, -240},  // no dates: those of the United States
        {"EST5EDT", {2026, 3, 7, 12, 0, 0}, -300},
        {"IST-5:30", {1995, 6, 9, 7, 30, 0}, 330},
        {"NST3:30", {2026, 1, 15, 8, 0, 0}, -210},
        {"<+0545>-5:45", {2026, 5, 1, 0, 0, 0}, 345},
        // Southern summer runs over the new year.
        {sydney, {2026, 1, 15, 12, 0, 0}, 660},
        {sydney, {2026, 7, 15, 12, 0, 0}, 600},
        {sydney, {2026, 12, 31, 23, 0, 0}, 660},
        // Julian days: J60 is 1 March in every year, 59 is 29 February in a leap year.
        {"XXX3YYY,J60,J300", {2028, 2, 29, 12, 0, 0}, -180},
        {"XXX3YYY,J60,J300", {2028, 3, 1, 12, 0, 0}, -120},
        {"XXX3YYY,59,300", {2028, 2, 29, 12, 0, 0}, -120},
        {"XXX3YYY,59,300", {2027, 2, 28, 12, 0, 0}, -180},
        {"XXX3YYY2,M4.1.0/0,M9.1.0/-1",
         {2026, 4, 5, 0, 30, 0},
         -120},  // a second offset, a time of day before midnight
    };
    for (const zonecase& c : cases) {
        SCOPED_TRACE(c.tz);
        tzrule rule;
        ASSERT_TRUE(parsetz(c.tz, rule));
        EXPECT_EQ(tzoffset(rule, c.when), c.offset)
            << c.when.year << "-" << c.when.month << "-" << c.when.day << " " << c.when.hour << ":" << c.when.minute;
    }
}

TEST(TzRule, LocalTimeOfAMoment) {
    tzrule berlin;
    ASSERT_TRUE(parsetz("CET-1CEST,M3.5.0,M10.5.0/3", berlin));
    // 2026-07-01 10:00:00 UTC, and 2026-12-22 13:05:30 UTC.
    EXPECT_EQ(tzlocal(berlin, 1782900000), (civiltime{2026, 7, 1, 12, 0, 0}));
    EXPECT_EQ(tzlocal(berlin, 1797944730), (civiltime{2026, 12, 22, 14, 5, 30}));
    // The last second of summer time, and the first after it (01:00 UTC).
    EXPECT_EQ(tzlocal(berlin, 1792890000 - 1), (civiltime{2026, 10, 25, 2, 59, 59}));
    EXPECT_EQ(tzlocal(berlin, 1792890000), (civiltime{2026, 10, 25, 2, 0, 0}));
    tzrule east;
    ASSERT_TRUE(parsetz("XYZ-10", east));
    EXPECT_EQ(tzlocal(east, 0), (civiltime{1970, 1, 1, 10, 0, 0}));
}

TEST(TzRule, TextsOfAnotherForm) {
    tzrule rule;
    for (const char* tz : {"", "Europe/Berlin", ":Europe/Berlin", "UTC", "CET", "CE1", "CET-1CEST,M3.5.0",
                           "CET-1CEST,M13.5.0,M10.5.0", "CET-1CEST,M3.6.0,M10.5.0", "CET-1CEST,J0,J300", "CET-25"})
        EXPECT_FALSE(parsetz(tz, rule)) << '"' << tz << '"';
}

}  // namespace
}  // namespace qp::os
