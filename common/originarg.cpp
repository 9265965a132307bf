/*
 * Says what is wrong with the operands of a program that takes exactly one origin address, or
 * gives an empty text when nothing is. validorigin decides; addressform only chooses between two
 * messages for an address already refused.
 */
#include "common/originarg.h"

#include <string_view>

#include "common/address.h"

namespace qp {
namespace {

bool isdigit(char c) { return c >= '0' && c <= '9'; }

// zone:net/node with an optional .point, each a run of decimal digits,
// whatever the numbers are.
bool addressform(std::string_view text) {
    std::size_t pos = 0;
    auto digits = [&] {
        const std::size_t from = pos;
        while (pos < text.size() && isdigit(text[pos])) ++pos;
        return pos > from;
    };
    // pos moves on even when the character differs; the caller then returns false, so the position
    // no longer matters.
    auto sep = [&](char c) { return pos < text.size() && text[pos++] == c; };
    if (!digits() || !sep(':') || !digits() || !sep('/') || !digits()) return false;
    if (pos == text.size()) return true;
    return sep('.') && digits() && pos == text.size();
}

}  // namespace

std::string operandfault(const std::vector<std::string>& operands) {
    if (operands.empty()) return "No address was given\n";
    if (operands.size() > 1) {
        std::string line = "More than one address was given:";
        for (const std::string& a : operands) line += " " + a;
        return line + "\n";
    }
    const std::string& a = operands.front();
    if (validorigin(a)) return "";
    const std::string quoted = "The address \"" + a + "\"";
    // "0:1/2" has the form but a zone below 1, so it is told the ranges.
    if (addressform(a))
        return quoted + " is out of range: the zone runs from 1 to 9999, net, node and point from 0 to 32767\n";
    return quoted + " is not of the form ZONE:NET/NODE or ZONE:NET/NODE.POINT\n";
}

}  // namespace qp
