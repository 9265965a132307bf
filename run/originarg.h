// The one operand of a run over the message base: the board's own address.
// What is wrong with the operands, said in the words of the usage message.
#pragma once

#include <string>
#include <vector>

#include "ftn/address.h"

namespace qp {

// The usage message both programs give for operands that are no address.
inline constexpr const char* noaddressline = "\nYou must specify a valid network ID  EX: 3:4600/17\n";

// Empty when the operands are exactly one address (ftn/address.h),
// which address then gets; otherwise the line that says which way they are
// wrong: none given, more than one, a part out of range, or no address of
// the form ZONE:NET/NODE[.POINT].
std::string operandflaw(const std::vector<std::string>& operands, netaddr& address);

// Empty when text is an address, which address then gets; otherwise the
// line that says why not.
std::string badaddress(const std::string& text, netaddr& address);

}  // namespace qp
