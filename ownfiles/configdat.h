// The configuration record, qpst.cfg, shared by the programs that read it
// (qpst, qpstin) and the configuration program, which writes it.
#pragma once

#include <string>
#include <string_view>

#include "platform/os.h"

namespace qp {

// The file holds exactly this one record: two zero-terminated paths, each in
// an 80-byte field whose bytes after the terminating zero are zero too.
struct configdat {
    char netpath[80];   // netmail directory, where the mailer collects *.msg files
    char mailpath[80];  // mail directory, which holds the message base
};
static_assert(sizeof(configdat) == 160, "configdat must match the 160-byte qpst.cfg record");

inline constexpr std::string_view cfgname = "qpst.cfg";
inline constexpr std::size_t pathmax = sizeof(configdat::netpath) - 1;  // characters a field holds

// The path a field holds, up to its terminating zero; false when the field
// has none.
bool pathinfield(const char (&field)[80], std::string& path);
// Stores at most 79 characters of the path and zeroes the rest of the field.
void setpathfield(char (&field)[80], std::string_view path);

// Reads the two paths from qpst.cfg in the current directory.  False when
// the file cannot be opened or is damaged; failure then gets the message
// that says so and what to do.
bool loadconfig(os::Disk& disk, std::string& netpath, std::string& mailpath, std::string& failure);

}  // namespace qp
