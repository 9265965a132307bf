#include "exporter/echomail.h"

#include "common/messagebase.h"

namespace qp {
namespace {

bool islineend(char c) { return c == '\r' || c == '\n' || c == '\x8d'; }

}  // namespace

bool isechomailtoexport(const msghdrs& msghdr, const std::vector<int>& areaofboard) {
    if (!(msghdr.msgattr & attrunsentechomail) || isdeleted(msghdr)) return false;
    return msghdr.board < areaofboard.size() && areaofboard[msghdr.board] >= 0;
}

std::vector<int> areaofboards(const echoareas& areas) {
    std::vector<int> areaofboard(boards + 1, -1);
    for (std::size_t i = 0; i < areas.areas.size(); ++i)
        areaofboard[static_cast<std::size_t>(areas.areas[i].board)] = static_cast<int>(i);
    return areaofboard;
}

bool endswithorigin(std::string_view text) {
    auto trailing = [](char c) { return islineend(c) || c == ' ' || c == '\t' || c == '\0'; };
    while (!text.empty() && trailing(text.back())) text.remove_suffix(1);
    std::size_t start = text.size();
    while (start > 0 && !islineend(text[start - 1])) --start;
    std::string_view last = text.substr(start);
    return last.starts_with(originstart) || last.starts_with(originstart.substr(1));
}

std::string echotail(std::string_view text, std::string_view origin, std::string_view address) {
    if (endswithorigin(text)) return "";
    std::string tail;
    if (!text.empty() && !islineend(text.back())) tail += '\r';
    tail += tearline;
    tail += '\r';
    tail += originline(origin, address);
    tail += '\r';
    return tail;
}

}  // namespace qp
