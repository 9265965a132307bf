// One netmail file as the importer reads it from the shared netmail
// directory: opened once, read through that stream only as far as a message
// can reach, and marked Received through the same stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ftn/netmsg.h"
#include "platform/os.h"

namespace qp {

// The most text a message can have in the base: 65,535 blocks of 255 bytes.
inline constexpr std::int64_t mosttextbytes = std::int64_t{65535} * 255;

// A file without its closing zero that changed less than this long ago is
// taken to be still being written.
inline constexpr std::uint64_t unfinishedmillis = 2 * 60 * 1000;

enum class netmailread {
    whole,       // bytes hold the header and the text up to its zero or the file's end
    tooshort,    // shorter than a header
    toobig,      // the text would not fit into the base; reading stopped there
    unfinished,  // no closing zero, and changed in the last two minutes
    failed       // a read error; why says which
};

// Reads the file from its start: at most the header and mosttextbytes of
// text, stopping at the text's zero, so that a huge file is never read
// whole.  now: the clock, in milliseconds since 1970.
netmailread readnetmail(os::Stream& in, std::uint64_t now, std::string& bytes, os::failure& why);

// Sets Received in the attribute word of the file that in was read from,
// through that same stream; durable once the caller syncs in (a batch
// writes all its marks, then syncs them).
bool writereceived(os::Stream& in, const msgheader& header, os::failure& why);

}  // namespace qp
