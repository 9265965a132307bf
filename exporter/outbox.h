// The writer of stored messages: one *.msg per exported message, in the
// netmail directory or in an echo area's directory.
//
// A file appears in its directory whole or not at all: it is written under
// a hidden temporary name that neither a mailer nor the numbering lists,
// made durable, and only then given its number, never over a file that
// exists.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ftn/netmsg.h"
#include "frame/stopping.h"
#include "ownfiles/tempfile.h"
#include "exporter/exportjournal.h"
#include "platform/os.h"

namespace qp {

// The netmail directory or an echo area's directory during one run.  Its
// files are listed once, before its first message; the numbers then count
// up from there.
//
// The hidden names carry the tag of the base whose messages they hold
// (basetag()): boards of their own may share a netmail directory, and a
// run sweeps only what a run of its own base left.  The journal of a run
// that was cut off tells by its hidden file whether the message went out:
// a file that a run of another base swept away would pass for one placed,
// and the message for sent.
class outbox {
public:
    outbox(os::Disk& disk, std::string dir, std::string_view tag = {});
    // Removes the temporary files that interrupted runs of this base left,
    // and the untagged ones of earlier versions.
    void sweep();
    // Lists the directory where it is not listed yet; false with why set
    // when it cannot be listed.  skipped: why the tosser's mark was not
    // read, where it was refused (once, at the listing).
    bool list(os::failure& why, std::string& skipped);
    // Once listed: the name the next file is meant to get (the number is
    // fixed only when the file is placed), and whether a number is left
    // for it.
    std::string nextpath() const;
    bool numberleft() const;
    // Why no file can be placed once no number is left, a limit of the
    // numbers (os::fault::limit): "no file number is left: 2147483647.msg
    // or a higher one is there"; and that last part alone, for a line that
    // names the directory.
    static os::failure nonumberleft();
    static std::string highestthere();

    os::Disk& disk;
    const std::string dir;
    const std::string tempprefix;  // of its hidden names: ".qpst-", and the base's tag and "-" where given
    std::int64_t next = 0;         // 0: not listed yet
};

// The tag of the base in mailpath, for the hidden names of its files: eight
// hexadecimal digits of the base's full path.
std::string basetag(std::string_view mailpath);

// A file being written, under a hidden temporary name that is not *.msg.
using msgfile = tempfile;

// Creates the file and writes its header and control lines.  False with
// created unset when the file cannot be created, with created set when the
// front could not be written (the file is then removed again).
bool writefront(outbox& box, const msgheader& header, std::string_view lines, msgfile& file, bool& created,
                os::failure& why);

// Makes what was written into the file durable, and its hidden name in its
// directory, before it is placed; on failure the file is removed.
bool readytoplace(outbox& box, msgfile& file, os::failure& why);

// Gives the file the next free number; name gets the path it now has.
// Each name is put into the journal before the file gets it (going says
// for which record), and withdrawn there before a file that does not keep
// it is removed.  On failure the file is removed, unless the journal could
// not say so: then it stays where it is, and the journal tells the next
// run what became of it.  name is then the last name tried, if any.
// section is opened on stops once the journal names the file, just before
// the rename, so that the mark the caller writes next comes in it too: the
// caller closes it.
// unrecorded: the journal could not be written (why says why), and the
// file was not placed.
enum class placing { placed, failed, unrecorded };
placing placefile(outbox& box, msgfile& file, exportjournal& journal, const goingout& going, std::string& name,
                  os::failure& why, std::optional<unstoppable>& section, os::Stops& stops);

// Abandons a file: closes and removes it.
void dropfile(outbox& box, msgfile& file);

}  // namespace qp
