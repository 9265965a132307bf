// A number of messages as the programs' closing and stop lines say it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qp {

// "1 message", "3 messages"; with a kind, "1 netmail message", "2 echomail
// messages".
std::string messagecount(std::size_t n, std::string_view kind = {});

}  // namespace qp
