// The netmail file format: the 190-byte header of a stored message (*.msg)
// and the control lines that follow it.  The exporter writes it, the
// importer reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/records.h"

namespace qp {

inline constexpr char res01 = '\x01';                 // opens the INTL line
inline constexpr std::string_view locstr = "INTL ";
inline constexpr char space = ' ';
inline constexpr char msgid1 = '\r';                  // ends a control line
inline constexpr char msgid2 = '\x01';                // opens the MSGID line
inline constexpr std::string_view msgid3 = "MSGID: ";
inline constexpr std::string_view qpsthdr = "@QPST-NET ";
inline constexpr std::uint8_t stat = 0x01;   // attribute word 0x0301: Private,
inline constexpr std::uint8_t stat2 = 0x03;  // Hold for pickup, Local

// What one netmail file is made of.
struct msgparts {
    std::string origin;    // sender
    std::string dest;      // recipient name
    std::string subj;
    std::string destad;    // recipient text after its "@"
    std::string originad;  // origin address as given on the command line
    std::int16_t dnt = 0, dnd = 0, ont = 0, ond = 0;
    std::string postdate, posttime;  // as the message base holds them
    std::uint32_t serial = 0;        // of the MSGID line
};

// The board's date and time as the header's date text: date, three
// blanks, time, ":00"; a date shorter than 8 or a time shorter than 5
// characters is filled up with blanks.
std::string datetext(std::string_view postdate, std::string_view posttime);

// The netmail header of a message.
data nmheader(const msgparts& m);

// Eight lower-case hexadecimal digits: the serial of a MSGID line.
std::string hex8(std::uint32_t serial);

// What the MSGID line identifies the message by: origin, tag and serial.
std::string msgid(const msgparts& m);

// The control lines that follow the header: INTL, then MSGID.
std::string kludges(const msgparts& m);

// Bits of the attribute word, which stands at attroffset of the header.
inline constexpr std::uint16_t nmprivate = 0x0001;
inline constexpr std::uint16_t nmreceived = 0x0004;  // taken in by this system
inline constexpr std::uint16_t nmlocal = 0x0100;     // written on this system
inline constexpr unsigned attroffset = 186;
std::uint16_t attrword(const data& nmdat);

// A stored message as its file holds it.  The header's texts run to their
// zero or, lacking one, to the end of their field.
struct storedmsg {
    data header{};
    std::string from, to, subject;
    std::string datetime;  // the 20-byte DateTime field's text
    std::string text;      // what follows the header, up to its zero
};

// Takes the bytes of a netmail file apart; false when they are shorter
// than a header.
bool readstored(std::string_view bytes, storedmsg& m);

// The rest of the first control line of text that begins with SOH and key
// ("INTL " gives "3:4600/17 2:250/1"), up to its CR; nothing when text has
// no such line.  A control line opens the text or follows a CR.
std::optional<std::string> controlline(std::string_view text, std::string_view key);

}  // namespace qp
