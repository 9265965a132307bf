#include "common/configdat.h"

#include <algorithm>
#include <cstring>

namespace qp {

bool fieldtext(const char (&field)[80], std::string& text) {
    const char* end = std::find(std::begin(field), std::end(field), '\0');
    if (end == std::end(field)) return false;
    text.assign(field, end);
    return true;
}

void setfield(char (&field)[80], std::string_view text) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), pathmax));
}

}  // namespace qp
