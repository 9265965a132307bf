// The text of an incoming message as the board keeps it: every line ended by
// a CR alone.  Mail written on other systems may end its lines with a bare
// LF or with CR LF; readers of the base (blueMail, GoldED+) take LF for no
// line end at all and run such lines together, or show a CR LF as two.
#pragma once

#include <string>
#include <string_view>

namespace qp {

// text with each CR LF pair made one CR and each bare LF a CR; every other
// byte as it came.  The whole text is given at once, so that a pair that
// straddled two reads of the file is still one pair.
std::string boardlineends(std::string_view text);

}  // namespace qp
