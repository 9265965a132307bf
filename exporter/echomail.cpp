/*
 * Tells which area each board belongs to, and builds the ending an echomail text goes out with.
 */
#include "exporter/echomail.h"

#include "hudson/messagebase.h"

namespace qp {
std::vector<int> areaofboards(const echoareas& areas) {
    std::vector<int> areaofboard(boards + 1, -1);
    // The board number is used as index unchecked, so it must lie within 0 to boards.
    for (std::size_t i = 0; i < areas.areas.size(); ++i)
        areaofboard[static_cast<std::size_t>(areas.areas[i].board)] = static_cast<int>(i);
    return areaofboard;
}

std::string echotail(const textending& text, std::string_view origin, std::string_view address) {
    if (text.endswithorigin()) return "";
    std::string tail;
    // Without this CR the tear line would run on from the text's last line.
    if (text.wantslineend()) tail += '\r';
    tail += tearline;
    tail += '\r';
    tail += originline(origin, address);
    tail += '\r';
    return tail;
}

}  // namespace qp
