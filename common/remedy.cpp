/*
 * Turns the reason for a failed file operation into one line of advice for the sysop, or an empty
 * text where there is none to give. Each of the three public functions that take a reason first
 * asks whether it is a refusal of access, which goes to rightsremedy. Other reasons lead remedy
 * and placeremedy to ask the disk what stands there, so their advice follows its state at that
 * moment.
 */
#include "common/remedy.h"

namespace qp {
namespace {

bool windows() { return os::pathsep() == '\\'; }

// An empty directory stands for the current one, which a message has to name.
std::string shown(const std::string& dir) { return dir.empty() ? os::currentdir() : dir; }

std::string lastname(const std::string& path) {
    // Walks back to the last separator: a path without one comes back whole, and one that ends in
    // a separator gives an empty name.
    std::size_t cut = path.size();
    while (cut > 0 && !os::issep(path[cut - 1])) --cut;
    return path.substr(cut);
}

std::string makedir(const std::string& dir) { return windows() ? "mkdir \"" + dir + "\"" : "mkdir -p " + dir; }

}  // namespace

std::string rightsremedy(const std::string& path, bool directory) {
    // Either name may be empty, and the texts below then do without it.
    const std::string user = os::username();
    const std::string owner = os::ownerof(path);
    const std::string who = user.empty() ? "This runs as a user who" : "This runs as " + user + ", who";
    if (windows()) {
        const std::string whom = user.empty() ? "this user" : user;
        const std::string of = owner.empty() ? "" : " (it belongs to " + owner + ")";
        return "Check the permissions of " + path + of + ": icacls \"" + path + "\" /grant \"" + whom + ":M\"\n";
    }
    // A directory needs x as well, or nothing inside it can be reached.
    const std::string rights = directory ? "u+rwx" : "u+rw";
    if (owner.empty())
        return who + " may not reach " + path + ": check its rights and those of the directories above it "
               "(chmod, chown)\n";
    // The owner is not empty here, so a user without a name never counts as the owner.
    if (owner == user) return who + " owns " + path + ": chmod " + rights + " " + path + "\n";
    return (user.empty() ? "This runs as another user" : "This runs as " + user) + " and " + path + " belongs to " +
           owner + ": chown " + (user.empty() ? "USER" : user) + " " + path + ", or run it as " + owner + "\n";
}

std::string remedy(os::Disk& disk, const std::string& path, std::string_view why, const configured& named) {
    const std::string dir = shown(named.dir);
    const bool isdir = path == named.dir || path.empty();
    if (os::refused(why)) return rightsremedy(isdir ? dir : path, isdir);
    const std::string names = "The " + std::string(named.field) + " path in qpst.cfg names " + dir;
    const std::string here = os::currentdir();
    switch (disk.kind(named.dir)) {
        case os::Disk::Kind::missing:
            // A newly made mail directory would hold no base, so this field is sent to qpstcfg and
            // not to mkdir.
            if (named.field == "mail")
                return names + ", which does not exist: run qpstcfg in " + here + " to name the board's mail directory\n";
            return names + ", which does not exist: " + makedir(dir) + "\n";
        case os::Disk::Kind::notdirectory:
            return names + ", which is no directory: run qpstcfg in " + here + "\n";
        case os::Disk::Kind::directory:
            if (!isdir && disk.kind(path) == os::Disk::Kind::missing)
                return names + ", which holds no " + lastname(path) + ": run qpstcfg in " + here +
                       " if the board's base is elsewhere\n";
            return "";
        case os::Disk::Kind::unknown:
            return "";
    }
    return "";
}

std::string arearemedy(const std::string& dir, std::string_view why) {
    return os::refused(why) ? rightsremedy(shown(dir), true) : "";
}

std::string placeremedy(os::Disk& disk, const std::string& path, std::string_view why) {
    const std::string dir = os::dirof(path);
    if (os::refused(why)) {
        // A file that is not there can only be refused by its directory, so the advice then names
        // the directory and its rights.
        const bool there = disk.kind(path) != os::Disk::Kind::missing;
        return rightsremedy(there ? path : shown(dir), !there);
    }
    if (disk.kind(dir) == os::Disk::Kind::missing) return "Make its directory: " + makedir(shown(dir)) + "\n";
    return "";
}

}  // namespace qp
