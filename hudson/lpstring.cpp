#include "hudson/lpstring.h"

#include <algorithm>
#include <cstring>

namespace qp {

std::string fieldtext(const std::uint8_t* field, std::size_t capacity) {
    std::size_t n = field[0] < capacity ? field[0] : capacity;
    std::string text;
    for (std::size_t i = 1; i <= n && field[i] != 0; ++i) text += static_cast<char>(field[i]);
    return text;
}

void setfieldtext(std::uint8_t* field, std::size_t capacity, std::string_view text) {
    const std::size_t n = std::min({text.size(), capacity, std::size_t{255}});
    std::memset(field, 0, capacity + 1);
    field[0] = static_cast<std::uint8_t>(n);
    std::memcpy(field + 1, text.data(), n);
}

}  // namespace qp
