// Matching of file names as both platforms do it: wildcards and letter case
// counted the DOS way, for ASCII letters only.
#pragma once

#include <string_view>

namespace qp::os {

char lowerascii(char c);
// Wildcard match of '*' and '?', ignoring ASCII letter case.
bool wildmatch(std::string_view pattern, std::string_view name);
bool sameignoringcase(std::string_view a, std::string_view b);

}  // namespace qp::os
