/*
 * Reads the board's configuration file as one fixed record and hands out its two paths, and
 * converts between texts and the record's 80-byte fields.
 */
#include "common/configdat.h"

#include <algorithm>
#include <cstring>

namespace qp {

bool fieldtext(const char (&field)[80], std::string& text) {
    const char* end = std::find(std::begin(field), std::end(field), '\0');
    // A field without a zero in its 80 bytes is refused, which loadconfig reports as a damaged
    // file.
    if (end == std::end(field)) return false;
    text.assign(field, end);
    return true;
}

void setfield(char (&field)[80], std::string_view text) {
    // Clearing the whole field first leaves no tail of a longer earlier text. What passes pathmax
    // is cut without notice.
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), pathmax));
}

bool loadconfig(os::Disk& disk, std::string& netpath, std::string& mailpath, std::string& failure) {
    std::string why;
    std::string name = disk.findname("", std::string(cfgname));
    auto cfg = disk.openread(name, why);
    // Only a missing file brings the advice to run qpstcfg; any other failure to open shows its
    // reason.
    if (!cfg && disk.kind(name) == os::Disk::Kind::missing) {
        failure = "\nThis program must be run from the directory\nwhere the configuration program resides\n"
                  "There is no " + name + " in " + os::currentdir() + ": run qpstcfg in " + os::currentdir() +
                  " (or cd to the board's directory) to make one\n";
        return false;
    }
    if (!cfg) {
        failure = "\nCannot open " + os::joinpath(os::currentdir(), name) + ": " + why + "\n";
        return false;
    }
    // A short file leaves the rest of the record zero.
    configdat config{};
    cfg->read(&config, sizeof config);
    cfg->close();
    if (!fieldtext(config.netpath, netpath) || !fieldtext(config.mailpath, mailpath)) {
        failure = "\nThe configuration file " + name + " is damaged: please re-run the configuration program\n";
        return false;
    }
    return true;
}

}  // namespace qp
