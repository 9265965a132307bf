/*
 * Puts a count before its noun; only exactly 1 is singular, so "0 messages".
 */
#include "frame/messagecount.h"

namespace qp {

std::string messagecount(std::size_t n, std::string_view kind) {
    std::string text = std::to_string(n) + " ";
    if (!kind.empty()) text += std::string(kind) + " ";
    return text + (n == 1 ? "message" : "messages");
}

}  // namespace qp
