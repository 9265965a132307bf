/*
 * Climbs from the full path until a directory can be identified, then tidies the names passed on
 * the way into the part below it.
 */
#include "frame/dirplace.h"

namespace qp {

dirplace placeof(os::Disk& disk, std::string_view dir) {
    dirplace place;
    std::string path = os::fullpath(dir);
    std::vector<std::string> names;  // taken off the end of path, the last first
    while (!(place.found = disk.identify(path))) {
        const std::string up = os::dirof(path);
        // At the top dirof has nothing higher to give; without this stop the loop would not end.
        if (up.empty() || up == path) {
            names.push_back(path);  // the root, or what stands for it
            break;
        }
        std::string_view name = std::string_view(path).substr(up.size());
        while (!name.empty() && os::issep(name.front())) name.remove_prefix(1);
        if (!name.empty()) names.emplace_back(name);
        path = up;
    }
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        if (*name == ".") continue;
        // Below the found part "x/../y" becomes "y", while a ".." with no name before it is kept.
        if (*name == ".." && !place.below.empty() && place.below.back() != "..") {
            place.below.pop_back();
            continue;
        }
        place.below.push_back(*name);
    }
    return place;
}

}  // namespace qp
