#include "frame/remedy.h"

namespace qp {
namespace {

bool windows() { return os::pathsep() == '\\'; }

std::string makedir(const std::string& dir) { return windows() ? "mkdir \"" + dir + "\"" : "mkdir -p " + dir; }

// For a disk that is full: where to make room, and how to see how much is
// left.  dir is the directory that holds what could not be written.
std::string spaceremedy(const std::string& dir) {
    if (windows())
        return "Free space on the drive that holds " + dir + " (dir \"" + dir + "\" shows how much is left)\n";
    return "Free space on the file system that holds " + dir + " (df -h " + dir + " shows how much is left)\n";
}

}  // namespace

std::string_view cfgpathword(cfgpath which) { return which == cfgpath::mail ? "mail" : "netmail"; }

std::string rightsremedy(const std::string& path, bool directory) {
    const std::string user = os::username();
    const std::string owner = os::ownerof(path);
    const std::string who = user.empty() ? "This runs as a user who" : "This runs as " + user + ", who";
    // Where more than the one name of the directory (or in it) lacks the
    // rights, one line mends them all, instead of one name a run.
    const std::string tree = os::showndir(directory ? path : os::dirof(path));
    const bool several = os::unwritable(tree) > 1;
    if (windows()) {
        const std::string whom = user.empty() ? "this user" : user;
        const std::string of = owner.empty() ? "" : " (it belongs to " + owner + ")";
        if (several)
            return "Check the permissions of " + path + of + " and of the rest of " + tree + ": icacls \"" + tree +
                   "\" /grant \"" + whom + ":(OI)(CI)M\" /T\n";
        return "Check the permissions of " + path + of + ": icacls \"" + path + "\" /grant \"" + whom + ":M\"\n";
    }
    const std::string rights = directory ? "u+rwx" : "u+rw";
    if (owner.empty())
        return who + " may not reach " + path +
               ": check its rights and those of the directories above it "
               "(chmod, chown)\n";
    const std::string more = several ? ", and more of " + tree + " is not writable for it" : "";
    if (owner == user)
        return who + " owns " + path + more + ": " +
               (several ? "chmod -R u+rwX " + tree : "chmod " + rights + " " + path) + "\n";
    // Never advice to run as root: what such a run makes belongs to root,
    // and the tosser, which runs as another user, can no longer mark it.
    const std::string as = user.empty() ? "USER" : user;
    const std::string chown = several ? "chown -R " + as + " " + tree : "chown " + as + " " + path;
    // Nor to run as the owner, who is the board's user where the path is
    // the base's: the way that keeps both users is one group of them.
    const std::string group = several ? "chgrp -R GROUP " + tree + " && chmod -R g+rwX " + tree
                                      : "chgrp GROUP " + path + " && chmod g+" + rights.substr(2) + " " + path;
    const std::string orgroup =
        owner == "root" ? "" : ", or put " + as + " and " + owner + " in one group and give it the rights: " + group;
    return (user.empty() ? "This runs as another user" : "This runs as " + user) + " and " + path + " belongs to " +
           owner + more + ": " + chown + orgroup + "\n";
}

std::string remedy(os::Disk& disk, const std::string& path, const os::failure& why, const configured& named) {
    const std::string dir = os::showndir(named.dir);
    const bool isdir = path == named.dir || path.empty();
    if (why.kind == os::fault::refused) return rightsremedy(isdir ? dir : path, isdir);
    if (why.kind == os::fault::full) return spaceremedy(dir);
    // A limit of the base's format: the board's packer gives back the
    // numbers and the blocks of the messages deleted.  The file numbers of
    // the netmail directory come back only as the tosser takes its files.
    if (why.kind == os::fault::limit)
        return named.field == cfgpath::mail ? "Run the board's message base packer, then run qpstin again\n" : "";
    const std::string names = "The " + std::string(cfgpathword(named.field)) + " path in qpst.cfg names " + dir;
    const std::string here = os::currentdir();
    switch (disk.kind(named.dir)) {
    case os::Disk::Kind::missing:
        if (named.field == cfgpath::mail)
            return names + ", which does not exist: run qpstcfg in " + here + " to name the board's mail directory\n";
        return names + ", which does not exist: " + makedir(dir) + ", or run qpstcfg in " + here +
               " if the path is mistyped\n";
    case os::Disk::Kind::notdirectory: return names + ", which is no directory: run qpstcfg in " + here + "\n";
    case os::Disk::Kind::directory:
        if (!isdir && disk.kind(path) == os::Disk::Kind::missing)
            return names + ", which holds no " + std::string(os::lastname(path)) + ": run qpstcfg in " + here +
                   " if the board's base is elsewhere\n";
        return "";
    case os::Disk::Kind::unknown: return "";
    }
    return "";
}

std::string dirremedy(const std::string& dir, const os::failure& why) {
    if (why.kind == os::fault::full) return spaceremedy(os::showndir(dir));
    return why.kind == os::fault::refused ? rightsremedy(os::showndir(dir), true) : "";
}

std::string placeremedy(os::Disk& disk, const std::string& path, const os::failure& why) {
    const std::string dir = os::dirof(path);
    if (why.kind == os::fault::full) return spaceremedy(os::showndir(dir));
    if (why.kind == os::fault::refused) {
        const bool there = disk.kind(path) != os::Disk::Kind::missing;
        return rightsremedy(there ? path : os::showndir(dir), !there);
    }
    if (disk.kind(dir) == os::Disk::Kind::missing) return "Make its directory: " + makedir(os::showndir(dir)) + "\n";
    return "";
}

std::string replaceremedy(os::Disk& disk, const std::string& path, const os::failure& why) {
    if (why.kind == os::fault::refused) return rightsremedy(os::dirof(path), true);
    return placeremedy(disk, path, why);
}

}  // namespace qp
