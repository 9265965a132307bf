// Dates as FidoNet and the board write them: the board's posting date and
// time fields, the DateTime text of a stored or packed message (written in
// the FTS-0001 form, read in that form and in SEAdog's), and the zone
// offset of a TZUTC line.  Each text is read into or written from an
// os::civiltime, so that any two forms convert through it.
#pragma once

#include <string>
#include <string_view>

#include "platform/os.h"

namespace qp {

// The English month abbreviation ("Jan" to "Dec") of month 1 to 12.
std::string_view monthname(int month);

// The year a two-digit year stands for: 80 to 99 in the 1900s, 00 to 79 in
// the 2000s.
int fullyear(int twodigits);

// The board's posting date and time as a civil time (second 0): the date
// "MM-DD-YY" as boards write it, or with a one-digit month or day
// ("1-2-26") and with "/" for both hyphens ("12/22/26"); the time "HH:MM"
// or with a one-digit hour ("9:05").  False, leaving when as it was, when
// either cannot be read: in no such form (a year of other than two digits,
// two separators that differ, a minute of one digit), month outside 1 to
// 12, day outside 1 to 31, hour above 23 or minute above 59.
bool readboarddate(std::string_view postdate, std::string_view posttime, os::civiltime& when);

// The board's posting date "MM-DD-YY" and time "HH:MM" of a civil time, as
// qpstin writes them.
std::string boarddate(const os::civiltime& when);
std::string boardtime(const os::civiltime& when);

// The date of a stored message's DateTime text, in the FTS-0001 form
// "DD Mon YY  HH:MM:SS" or the older SEAdog form "Www DD Mon YY HH:MM"
// ("Wed 13 Jan 86 02:34").  Runs of blanks count as one, and a day may
// have one digit.  False, leaving when as it was, for any other text or
// a number out of its range.
bool readmsgdate(std::string_view datetime, os::civiltime& when);

// The DateTime text of a stored message, "DD Mon YY  HH:MM:SS": 19
// characters, the year as its last two digits ("22 Dec 26  14:05:00").
std::string fts1date(const os::civiltime& when);

// A UTC offset in minutes as a TZUTC line gives it: "hhmm", with a "-"
// before it west of Greenwich ("0100", "-0500", "0000").
std::string tzutctext(int minutes);

}  // namespace qp
