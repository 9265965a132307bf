/*
 * Checks the number of operands before any parsing, so address stays untouched unless exactly one
 * was given; badaddress then parses that one and words the failure.
 */
#include "run/originarg.h"

namespace qp {

std::string operandflaw(const std::vector<std::string>& operands, netaddr& address) {
    if (operands.empty()) return "No address was given\n";
    if (operands.size() > 1) {
        std::string line = "More than one address was given:";
        for (const std::string& a : operands) line += " " + a;
        return line + "\n";
    }
    return badaddress(operands.front(), address);
}

std::string badaddress(const std::string& text, netaddr& address) {
    addressflaw flaw;
    if (readaddress(text, address, flaw)) return "";
    const std::string quoted = "The address \"" + text + "\"";
    // Tested first, because the last return blames the form for every other failure.
    if (flaw.outofrange) return quoted + " is out of range: " + flaw.why + "\n";
    return quoted + " is not of the form ZONE:NET/NODE or ZONE:NET/NODE.POINT\n";
}

}  // namespace qp
