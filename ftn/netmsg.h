// The netmail file format: the 190-byte header of a stored message (*.msg)
// and the control lines that follow it.  The exporter writes it, the
// importer reads it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ftn/address.h"
#include "ftn/msgheader.h"
#include "version.h"
#include "platform/os.h"

namespace qp {

// A control line: SOH, a keyword and its value, CR.
inline constexpr char controlstart = '\x01';
inline constexpr char controlend = '\r';
inline constexpr std::string_view intlkeyword = "INTL ";
inline constexpr std::string_view fmptkeyword = "FMPT ";
inline constexpr std::string_view toptkeyword = "TOPT ";
inline constexpr std::string_view msgidkeyword = "MSGID: ";
// A reply's line: the MSGID of the message it answers, byte for byte.
inline constexpr std::string_view replykeyword = "REPLY: ";
inline constexpr std::string_view msgidtag = "@QPST-NET ";  // between the origin address and the serial
inline constexpr std::string_view pidline = "PID: Quillpost " QUILLPOST_VERSION;
inline constexpr std::string_view chrsline = "CHRS: CP437 2";  // the board's texts are in the PC character set
inline constexpr std::string_view tzutckeyword = "TZUTC: ";

// What one netmail file is made of.
struct msgparts {
    std::string from;  // the sender's name
    std::string to;    // the recipient's name
    std::string subject;
    netaddr tonode;                           // the destination, its point included
    netaddr fromnode;                         // the address it is sent from, its point included
    os::civiltime written;                    // local date and time the message was written
    int utcoffset = 0;                        // of the local time zone at that date, in minutes
    std::uint32_t serial = 0;                 // of the MSGID line
    std::string replyto;                      // the MSGID of the message it answers, for its REPLY line; empty: none
    std::optional<std::uint16_t> attributes;  // the header's attribute word, where not netmailattributes
    // The lines that the text carries already (a board that keeps netmail
    // the standard way writes them at its head): the control lines leave
    // them out, so that none stands twice.  A MSGID of the text's is then
    // the message's (msgid()).
    bool textintl = false, textfmpt = false, texttopt = false, textreply = false;
    std::string textmsgid;  // its value, as linkvalue() gives it; empty: none
};

// The netmail header of a message.
msgheader netmailheader(const msgparts& m);

// Eight lower-case hexadecimal digits: the serial of a MSGID line.
std::string serialhex(std::uint32_t serial);

// What the MSGID line identifies the message by: origin, tag and serial;
// or the text's own MSGID, where it has one.
std::string msgid(const msgparts& m);

// The control lines that follow the header: INTL, FMPT and TOPT where
// either end is a point, MSGID, REPLY for an answer (each of these where
// the text lacks it), PID, CHRS, TZUTC.
std::string controllines(const msgparts& m);

// The header of an echomail message: no destination address, the
// attribute Local alone.
msgheader echoheader(const msgparts& m);

// The control lines of an echomail message: those of netmail after its
// addressing (MSGID, REPLY for an answer, PID, CHRS, TZUTC), and no INTL
// (the area's directory, not an address, says where it goes).
std::string echocontrollines(const msgparts& m);

// Bits of the attribute word, which stands at attroffset of the header,
// low byte first.  Bit 0x0400 has no meaning.
inline constexpr std::uint16_t nmprivate = 0x0001;
inline constexpr std::uint16_t nmcrash = 0x0002;
inline constexpr std::uint16_t nmreceived = 0x0004;  // taken in by this system
inline constexpr std::uint16_t nmsent = 0x0008;
inline constexpr std::uint16_t nmfileattached = 0x0010;
inline constexpr std::uint16_t nmintransit = 0x0020;
inline constexpr std::uint16_t nmorphan = 0x0040;
inline constexpr std::uint16_t nmkillsent = 0x0080;
inline constexpr std::uint16_t nmlocal = 0x0100;  // written on this system
inline constexpr std::uint16_t nmhold = 0x0200;   // for the other system to pick up
inline constexpr std::uint16_t nmfilerequest = 0x0800;
inline constexpr std::uint16_t nmreturnreceiptrequest = 0x1000;
inline constexpr std::uint16_t nmisreturnreceipt = 0x2000;
inline constexpr std::uint16_t nmauditrequest = 0x4000;
inline constexpr std::uint16_t nmfileupdaterequest = 0x8000;
inline constexpr unsigned attroffset = 186;

// The name of each bit that has one, lowest bit first.
struct attributebit {
    std::uint16_t bit;
    std::string_view name;
};
inline constexpr attributebit attributebits[] = {{nmprivate, "Private"},
                                                 {nmcrash, "Crash"},
                                                 {nmreceived, "Received"},
                                                 {nmsent, "Sent"},
                                                 {nmfileattached, "FileAttached"},
                                                 {nmintransit, "InTransit"},
                                                 {nmorphan, "Orphan"},
                                                 {nmkillsent, "KillSent"},
                                                 {nmlocal, "Local"},
                                                 {nmhold, "Hold"},
                                                 {nmfilerequest, "FileRequest"},
                                                 {nmreturnreceiptrequest, "ReturnReceiptRequest"},
                                                 {nmisreturnreceipt, "IsReturnReceipt"},
                                                 {nmauditrequest, "AuditRequest"},
                                                 {nmfileupdaterequest, "FileUpdateRequest"}};

// What the exporter's netmail carries without flags of its own: Private and
// Local, of normal flavour, for the tosser to route.
inline constexpr std::uint16_t netmailattributes = nmprivate | nmlocal;

// The attribute word of a header, and a header given one.
std::uint16_t attrword(const msgheader& header);
void setattrword(msgheader& header, std::uint16_t word);
// The word's two bytes as the header stores them at attroffset, for
// changing the word alone in a file.
std::array<std::uint8_t, 2> attrbytes(std::uint16_t word);

// A stored message as its file holds it.  The header's texts run to their
// zero or, lacking one, to the end of their field.
struct storedmsg {
    msgheader header{};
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

// The MSGID a REPLY or MSGID line's value names, as the two are compared:
// up to its line end (CR, and a line feed or soft CR before it), blanks at
// the end dropped (editors and tossers differ in leaving one there, and no
// MSGID ends with a blank).
std::string linkvalue(std::string_view value);
// The value of the text's first control line of key (msgidkeyword,
// replykeyword), as linkvalue() gives it; empty where there is none.
std::string linkline(std::string_view text, std::string_view key);

}  // namespace qp
