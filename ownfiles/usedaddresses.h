// The addresses a board's runs have used, its main address and its AKAs
// (--aka) alike, so that a run with another one (a typo on a command line
// that cron repeats for months) is said, once.
//
// They are kept in qpst.adr in the board's directory, beside qpst.cfg and
// qpst.ser, one address a line under two lines of comment, in the order of
// their first run; the file is read whole, however many it holds, and
// replaced whole, through a temporary file, as the other small files of
// ours are.  Both qpst and qpstin keep it, through their shared frame.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os.h"

namespace qp {

inline constexpr const char* addressesname = "qpst.adr";

// The addresses that the file's content names, each as addresstext writes
// it, in order and each once; lines that are no address are passed over.
std::vector<std::string> readaddresses(std::string_view content);
// The file's content for these addresses.
std::string addressestext(const std::vector<std::string>& addresses);

// The board's record as a run reads it.
struct addressrecord {
    std::vector<std::string> used;   // the addresses of earlier runs
    std::optional<os::failure> why;  // where the file could not be read, why (nothing is then known)
};

// Reads the record at path.  A missing file is a board's first run:
// nothing used.
addressrecord readrecord(os::Disk& disk, const std::string& path);

// Of addresses (any form that names an address: 3:4600/017 is 3:4600/17),
// those that used does not hold, each once, as addresstext writes them, in
// the order given.
std::vector<std::string> newaddresses(const std::vector<std::string>& used, const std::vector<std::string>& addresses);

// Adds the addresses added to the record at path, used being what was read
// of it; false with why set when it could not be written.
bool recordaddresses(os::Disk& disk, const std::string& path, std::vector<std::string> used,
                     const std::vector<std::string>& added, os::failure& why);

// "3:4600/17", "3:4600/17 and 2:250/1", "3:4600/17, 2:250/1 and 1:2/3".
std::string addresslist(const std::vector<std::string>& addresses);

}  // namespace qp
