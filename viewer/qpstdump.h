// qpstdump: shows netmail files (*.msg) and the messages of a board's
// Hudson message base in readable form, for the sysop.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "frame/exitstatus.h"
#include "ftn/address.h"
#include "ftn/nodelist.h"
#include "hudson/records.h"
#include "platform/os.h"

namespace qp {

// The names of the bits set in a netmail file's attribute word, in bit
// order ("Private Hold Local"); a bit without a name as its hexadecimal
// value.
std::string attributenames(std::uint16_t word);

// A netmail file shown: its name and size, the header fields, the
// attributes by name, the control lines and the text, CP437 as UTF-8.
// Nothing when the bytes are shorter than a header.
std::optional<std::string> showmsgfile(std::string_view name, std::string_view bytes);

// The header records of the message base in maildir, in file order;
// nothing, with why set, when msghdr.bbs cannot be read.
std::optional<std::vector<msghdrs>> readheaders(os::Disk& disk, const std::string& maildir, std::string& why);

// What a header record says of its message, in words: "exported" for the
// exporter's mark; else one of "deleted", "netmail waiting to go out" (what
// the exporter takes), "echomail waiting to go out" (a post the exporter
// takes: areaofboard, for each board, whether an area carries it, -1 where
// none does), "sent" (a post written
// here and not waiting), "received" (it came in) or "local" (netmail board
// mail without an address), then "private" and "read" where those bits are
// set, parted by commas.  standard: the boards that qpst.areas keeps
// netmail in the standard way, where a message waits to go out while it has
// the unsent-netmail bit and is "sent" once Sent; netmail of that kind on
// another board is "standard netmail: add `netmail 5` to qpst.areas to
// send it", and a post with the unsent-echomail bit on a board no area
// carries "echomail: add `3 DIRECTORY` to qpst.areas to send it".
// nodes: the nodelist qpst.areas names, where it names one; a letter of
// board 1 waiting to go out to a node it lacks is "netmail that goes back
// to its writer: " and why, as qpst would send it back.
class nodecheck;
std::string messagestate(const msghdrs& h, const std::vector<int>& standard = {},
                         const std::vector<int>& areaofboard = {}, nodecheck* nodes = nullptr);

// One line for each message of the board (of every board when board is 0):
// number, board, date, sender, recipient, subject and state.
std::string listboard(const std::vector<msghdrs>& headers, int board, const std::vector<int>& standard = {},
                      const std::vector<int>& areaofboard = {}, nodecheck* nodes = nullptr);

// The nodelist named at path, read at the first letter that needs it, as
// qpst reads it.
class nodecheck {
  public:
    nodecheck(os::Disk& disk, std::string path) : disk_(disk), path_(std::move(path)) {}
    // Why a letter to address would go back; empty where it goes out (a
    // nodelist that cannot be read checks nothing, as in qpst).
    std::string why(const netaddr& address);

  private:
    os::Disk& disk_;
    const std::string path_;
    bool tried_ = false, readable_ = false;
    nodelist nodes_;
};

// The program: qpstdump FILE.msg... or qpstdump --base DIR [--board N].
int qpstdump(const std::vector<std::string>& args, os::System& sys);

}  // namespace qp
