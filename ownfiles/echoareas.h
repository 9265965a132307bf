// The echo areas a board carries: qpst.areas, a text file beside qpst.cfg
// that the sysop writes.  Each entry pairs an echo board of the message base
// with the tosser's directory of *.msg files for that area; one origin text
// serves them all.  A line netmail BOARD names a board whose netmail is kept
// the standard Hudson way (the netmail bits, a plain recipient, the
// destination in the header) instead of board 1's "Name @ADDRESS".  An area
// or netmail board of another network names the board's address there on a
// line of its own, aka BOARD ADDRESS.  A line nodelist PATH names the
// tosser's nodelist (ftn/nodelist.h): netmail to a node it lacks is not
// sent, and comes back to its writer on board 1.  Both programs read it
// before they touch anything.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ftn/address.h"
#include "version.h"
#include "platform/os.h"

namespace qp {

inline constexpr std::string_view areasname = "qpst.areas";

// The tear line that ends the text of an echomail message written here, and
// the start of the origin line after it.
inline constexpr std::string_view tearline = "--- Quillpost " QUILLPOST_VERSION;
inline constexpr std::string_view originstart = " * Origin: ";
// The most characters an origin line holds.
inline constexpr std::size_t originlinemax = 79;

struct echoarea {
    int board = 0;                              // 2 to 200
    std::string directory;                      // the tosser's directory of the area
    std::optional<netaddr> aka = std::nullopt;  // the address its posts go out from, where not the main one
};

// A board whose netmail is kept the standard Hudson way.
struct netmailarea {
    int board = 0;                              // 1 to 200
    std::optional<netaddr> aka = std::nullopt;  // the address its mail goes out from, where not the zone's own
};

struct echoareas {
    std::vector<echoarea> areas;       // in the order the file lists them
    std::vector<netmailarea> netmail;  // likewise
    std::string origin;                // the text of the origin line
    std::string nodelist;              // the path of the nodelist netmail is checked against; empty for none
};

// The netmail line of the board, or null where the file has none.
const netmailarea* standardnetmail(const echoareas& areas, int board);

// The board that netmail which came to our address `to` goes into: board 1
// without netmail lines; else the first netmail board whose aka is `to`,
// or the address of to's zone (main and akas, addressforzone()), else the
// first netmail board without an aka, else the first one.
int netmailboardfor(const echoareas& areas, const netaddr& to, const netaddr& main, const std::vector<netaddr>& akas);

// The boards that the netmail lines of a text name, whatever else the text
// holds: for a program that shows the base without reading the file whole.
std::vector<int> netmailboardsnamed(std::string_view text);
// Likewise the boards that its area lines (BOARD DIRECTORY) name.
std::vector<int> areaboardsnamed(std::string_view text);

// The nodelist that a nodelist line of a text names, whatever else the
// text holds; empty where none does.
std::string nodelistnamed(std::string_view text);

// The origin line of an echomail message: " * Origin: TEXT (ADDRESS)".
std::string originline(std::string_view origin, std::string_view address);

// The two directories of qpst.cfg, as it gives them, neither of which an
// echo area may be: its posts would go out as netmail, or the base's own
// directory would be taken for a tosser's.
struct configdirs {
    std::string_view netpath, mailpath;
};

// Reads the text of qpst.areas.  main is the board's main address, akas its
// others; an aka line must name one of them (and the
// board of an area or netmail line), a netmail board no echo area, and the
// origin line must fit with each address an area's posts carry.  Directories are compared where the disk finds
// them (frame/dirplace.h), so that no spelling of the netmail or the mail
// directory, or of another area's directory, passes.  A text that is UTF-8
// throughout has its origin made CP437, the set the echomail's CHRS line
// names; any other is CP437 already.  False at the first line that is not an
// entry (or whose origin has a character CP437 lacks): line gets its number
// (counted from 1) and what the reason.
bool parseareas(std::string_view text, const netaddr& main, const std::vector<netaddr>& akas, os::Disk& disk,
                const configdirs& config, echoareas& out, int& line, std::string& what);

// Reads qpst.areas from the current directory.  Without the file, areas
// stays empty and the result is true.  False when the file cannot be read
// or holds a line that is not an entry; failure then gets the message that
// says which line, what is wrong, and what to do.
bool loadareas(os::Disk& disk, const netaddr& main, const std::vector<netaddr>& akas, const configdirs& config,
               echoareas& areas, std::string& failure);

// The failure of the echo area of board `board`, whose directory (from
// qpst.areas) could not be listed or written into (doing is "read" or
// "write into"), with its remedy: make the directory or mend its line
// where it is missing, mend the line where it is no directory, else as
// dirremedy.  The caller adds what became of the area's mail.
std::string areafailure(os::Disk& disk, std::string_view doing, const std::string& dir, int board,
                        const os::failure& why);

}  // namespace qp
