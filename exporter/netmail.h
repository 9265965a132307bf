// The netmail writer: one stored message (*.msg) per exported message.
//
// A netmail file appears in the netmail directory whole or not at all: it is
// written under a hidden temporary name that neither a mailer nor the
// numbering lists, made durable, and only then given its number, never over
// a file that exists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "exporter/records.h"
#include "platform/os.h"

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

// The control lines that follow the header: INTL, then MSGID.
std::string kludges(const msgparts& m);

// The netmail directory during one run.  Its files are listed once, at the
// first message; the numbers then count up from there.
class outbox {
public:
    outbox(os::Disk& disk, std::string netpath);
    // Removes the temporary files of an interrupted run.
    void sweep();
    // The name the next file is meant to get (the number is fixed only when
    // the file is placed).
    std::string nextpath();

    os::Disk& disk;
    const std::string netpath;
    const std::string tmppath;  // hidden, and not *.msg
    std::int64_t next = 0;      // 0: not listed yet
};

// A netmail file being written.
struct netfile {
    std::unique_ptr<os::Stream> fp;
    std::string path;  // where it is being written
};

// Creates the file and writes its header and control lines.  False with
// created unset when the file cannot be created, with created set when the
// front could not be written (the file is then removed again).
bool writmsg(outbox& box, const msgparts& m, netfile& file, bool& created, std::string& why);

// Makes the file durable and gives it the next free number; name gets the
// path it now has.  On failure the file is removed.
bool postmsg(outbox& box, netfile& file, std::string& name, std::string& why);

// Abandons a file: closes and removes it.
void dropmsg(outbox& box, netfile& file);

}  // namespace qp
