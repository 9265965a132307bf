// What the two programs' journals share: each is a file beside the lock,
// in the mail directory, which others may write into, read whole when a
// run begins, and sealed with a check so that one torn by a kill while it
// was written reads as naming nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/os.h"

namespace qp {

// The export journal's name in the mail directory: qpst keeps it, and
// qpstin looks whether an export was cut off.
inline constexpr const char* exportjournalname = "qpst.jnl";

// FNV-1a, 32 bits, over a run of bytes, going on from h.
std::uint32_t journalcheck(std::string_view bytes, std::uint32_t h = 2166136261u);

// Opens the journal at path where there is one (once, never through a link,
// only as a regular file, for writing too where writable is set) and reads
// it whole: s gets its stream, left null when there is no journal, and
// text what it holds, left empty when it holds more than most bytes (no
// journal of ours is that long).  False, with why set, when it is there and
// cannot be opened or read.
bool readjournalfile(os::Disk& disk, const std::string& path, bool writable, std::int64_t most,
                     std::unique_ptr<os::Stream>& s, std::string& text, os::failure& why);

// The failure of a journal at path that could not be opened or written
// (doing is "open" or "write"), with the remedy of the mail directory that
// holds it, mailpath as the run uses it.  The caller adds what became of
// the mail.
std::string journalfailure(os::Disk& disk, std::string_view doing, const std::string& path, const os::failure& why,
                           const std::string& mailpath);

}  // namespace qp
