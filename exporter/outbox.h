// The netmail writer: one stored message (*.msg) per exported message.
//
// A netmail file appears in the netmail directory whole or not at all: it is
// written under a hidden temporary name that neither a mailer nor the
// numbering lists, made durable, and only then given its number, never over
// a file that exists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/netmsg.h"
#include "common/tempfile.h"
#include "platform/os.h"

namespace qp {

// The netmail directory during one run.  Its files are listed once, at the
// first message; the numbers then count up from there.
class outbox {
public:
    outbox(os::Disk& disk, std::string netpath);
    // Removes the temporary files of interrupted runs.
    void sweep();
    // The name the next file is meant to get (the number is fixed only when
    // the file is placed).
    std::string nextpath();
    // Whether a number is left for the next file.
    bool numberleft();
    // Lists the directory where it is not listed yet; false with why set
    // when it cannot be listed.  skipped: why the tosser's mark was not
    // read, where it was refused (once, at the listing).
    bool list(std::string& why, std::string& skipped);

    os::Disk& disk;
    const std::string netpath;
    std::int64_t next = 0;  // 0: not listed yet
};

// A netmail file being written, under a hidden temporary name that is not
// *.msg.
using netfile = tempfile;

// Creates the file and writes its header and control lines.  False with
// created unset when the file cannot be created, with created set when the
// front could not be written (the file is then removed again).
bool writenetmail(outbox& box, const msgparts& m, netfile& file, bool& created, std::string& why);

// The same with the header and the control lines given: writenetmail writes a
// netmail file's, the echomail export an echomail file's.
bool writenetmailfront(outbox& box, const data& header, std::string_view lines, netfile& file, bool& created,
                std::string& why);

// Makes the file durable and gives it the next free number; name gets the
// path it now has.  On failure the file is removed; name is then the last
// name tried, if any.
bool placenetmail(outbox& box, netfile& file, std::string& name, std::string& why);

// Abandons a file: closes and removes it.
void dropnetmail(outbox& box, netfile& file);

}  // namespace qp
