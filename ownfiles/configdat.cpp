/*
 * Moves the two directory paths between 80-byte fields and strings, and reads them from the
 * configuration file as one record. loadconfig judges the file in steps (missing, not to be
 * opened, read error, short record, path without an end), and the first that applies gives the
 * message. The zero that pathinfield looks for is the one that setpathfield always leaves.
 */
#include "ownfiles/configdat.h"

#include <algorithm>
#include <cstring>

namespace qp {

bool pathinfield(const char (&field)[80], std::string& path) {
    const char* end = std::find(std::begin(field), std::end(field), '\0');
    if (end == std::end(field)) return false;
    path.assign(field, end);
    return true;
}

void setpathfield(char (&field)[80], std::string_view path) {
    std::memset(field, 0, sizeof field);
    // At most 79 of the 80 bytes are copied, so the last keeps its zero from the memset: a path of
    // 100 characters is cut to 79 and still has an end.
    std::memcpy(field, path.data(), std::min(path.size(), pathmax));
}

bool loadconfig(os::Disk& disk, std::string& netpath, std::string& mailpath, std::string& failure) {
    os::failure why;
    std::string name = disk.findname("", std::string(cfgname));
    auto cfg = disk.openread(name, why);
    if (!cfg && disk.kind(name) == os::Disk::Kind::missing) {
        failure = "\nThis program must be run from the directory\nwhere the configuration program resides\n"
                  "There is no " +
                  name + " in " + os::currentdir() + ": run qpstcfg in " + os::currentdir() +
                  " (or cd to the board's directory) to make one\n";
        return false;
    }
    if (!cfg) {
        failure = "\nCannot open " + os::joinpath(os::currentdir(), name) + ": " + why.text + "\n";
        return false;
    }
    // The file holds the whole record: a shorter one was cut (an empty one
    // would read as two empty paths, the current directory for both).
    configdat config{};
    const std::size_t got = cfg->read(&config, sizeof config);
    const bool unread = cfg->readerror();
    const std::string readwhy = unread ? cfg->error().text : "";
    cfg->close();
    const std::string full = os::joinpath(os::currentdir(), name);
    // A failed read can also leave got short, so it is told before the length is judged; otherwise
    // it would be called damage to the file.
    if (unread) {
        failure = "\nCould not read " + full + ": " + readwhy + "\n";
        return false;
    }
    std::string damage;
    // netpath may be set already when the result is false, as it is where only the mail path lacks
    // its end.
    if (got == 0)
        damage = "it is empty";
    else if (got < sizeof config)
        damage =
            "it holds " + std::to_string(got) + " of the " + std::to_string(sizeof config) + " bytes of its record";
    else if (!pathinfield(config.netpath, netpath))
        damage = "its netmail path has no end";
    else if (!pathinfield(config.mailpath, mailpath))
        damage = "its mail path has no end";
    if (!damage.empty()) {
        failure = "\nThe configuration file " + full + " is damaged: " + damage + "\nRun qpstcfg in " +
                  os::currentdir() + " to write it anew\n";
        return false;
    }
    return true;
}

}  // namespace qp
