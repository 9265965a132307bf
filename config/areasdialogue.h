// qpstcfg --areas FILE: qpst.areas made from CrashMail II's configuration.
// Each area of type MSG (config/crashmailprefs.h) is offered in the order
// of the file, and the sysop names the echo board that takes it (or none);
// then the origin text.  Every answer is checked by the reader the programs
// use (ownfiles/echoareas.h), with the directories of qpst.cfg and the
// board's addresses of the configuration's AKA lines (the first the main
// one), so that no line is written that qpst or qpstin would refuse; an
// area whose posts go out from another AKA gets its aka line.  What cannot
// be an area (the tosser's BAD area, the DEFAULT templates, an UNCONFIRMED
// one, another type, the netmail or the mail directory) is named and left
// out.  qpst.areas is replaced whole once every answer is in, or left as
// it was.
#pragma once

#include <string>

#include "platform/os.h"

namespace qp {

// Gives the exit status: exitok when qpst.areas was written (or nothing
// was taken, and it is as it was), exitfailed when the configuration or
// qpst.cfg cannot be read, the input ended early or the file could not be
// written.
int areasdialogue(os::System& sys, const std::string& prefspath);

}  // namespace qp
