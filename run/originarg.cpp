#include "run/originarg.h"

namespace qp {

std::string operandfault(const std::vector<std::string>& operands, netaddr& address) {
    if (operands.empty()) return "No address was given\n";
    if (operands.size() > 1) {
        std::string line = "More than one address was given:";
        for (const std::string& a : operands) line += " " + a;
        return line + "\n";
    }
    return badaddress(operands.front(), address);
}

std::string badaddress(const std::string& text, netaddr& address) {
    addressfault fault;
    if (readaddress(text, address, fault)) return "";
    const std::string quoted = "The address \"" + text + "\"";
    if (fault.outofrange) return quoted + " is out of range: " + fault.why + "\n";
    return quoted + " is not of the form ZONE:NET/NODE or ZONE:NET/NODE.POINT\n";
}

}  // namespace qp
