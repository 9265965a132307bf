// Time zones as a TZ variable in POSIX form describes them:
// "CET-1CEST,M3.5.0,M10.5.0/3" (std name, its offset west of UTC, the
// daylight saving time name, and the dates it begins and ends).  The C
// library does this on POSIX; Windows' does not know the rules, so the
// Windows platform reads TZ here.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/os.h"

namespace qp::os {

struct tzrule {
    // When daylight saving time begins or ends: a date form and the local
    // time of day, in seconds, at which it happens.
    struct change {
        enum class form { julian1, julian0, monthweek } kind = form::monthweek;
        int day = 0;              // julian1: 1 to 365 (no 29 Feb); julian0: 0 to 365
        int month = 0, week = 0;  // monthweek: month 1 to 12, week 1 to 5 (5: the last)
        int weekday = 0;          // monthweek: 0 Sunday to 6 Saturday
        int seconds = 2 * 3600;
    };
    int stdoffset = 0;  // minutes east of UTC
    bool hasdst = false;
    int dstoffset = 0;  // minutes east of UTC
    change start, end;  // start in standard time, end in daylight saving time
};

// Reads a TZ text; false when it is none of this form (a zone name such as
// "Europe/Berlin", or nothing).
bool parsetz(std::string_view text, tzrule& rule);

// Minutes that the local time `when` runs ahead of UTC in the zone.
int tzoffset(const tzrule& rule, const civiltime& when);

// The local time in the zone at a moment given in seconds since 1970 (UTC).
civiltime tzlocal(const tzrule& rule, std::int64_t utcseconds);

}  // namespace qp::os
