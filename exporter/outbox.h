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
#include <vector>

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

// How a file of a batch fared: placed, or not (why says why; failed alone
// removes the file, unrecorded leaves it for the next run).
// unrecorded: the journal could not be written, and the file was not
// placed.
enum class placing { placed, failed, unrecorded };

// One file of a batch, durable under its hidden name, for the record going.
struct placement {
    msgfile file;
    goingout going;
    std::string name;  // the path it got, or the last one it was meant to get
    placing result = placing::failed;
    os::failure why;
};

// Gives each file of the batch the next free number, in its order, as one
// group: the names about to be given put into the journal with one sync
// (the hidden names must be durable in the directory before: one sync of
// it for the batch, which the caller makes), each file
// renamed without replacing, and the new names made durable by one more
// sync of the directory.  A number that another program takes meanwhile
// is named anew in the journal before the file takes the next.  A file
// that does not keep its name is withdrawn in the journal before it is
// removed; where the journal cannot say so, the file stays where it is,
// and the journal tells the next run what became of it.  Once a file has
// failed, the ones after it are withdrawn and removed unplaced: they wait
// for the next run, as the rest of a directory that failed does.
// section is opened on stops once the journal names the files, just before
// the first rename, so that the marks the caller writes next come in it
// too: the caller closes it.
// False (why set) where the batch as a whole failed: the directory could not
// be found, or the new names not synced, every file's result failed; or the journal could not
// name them, every result unrecorded.  Otherwise each file's result tells.
bool placebatch(outbox& box, std::vector<placement>& batch, exportjournal& journal, os::failure& why,
                std::optional<unstoppable>& section, os::Stops& stops);

// Abandons a file: closes and removes it.
void dropfile(outbox& box, msgfile& file);

}  // namespace qp
