#include "importer/boardtext.h"

namespace qp {

std::string boardlineends(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            // A CR just before it has ended the line already.
            if (i == 0 || text[i - 1] != '\r') out += '\r';
            continue;
        }
        out += c;
    }
    return out;
}

}  // namespace qp
