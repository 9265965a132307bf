// A small file of ours, read whole and replaced whole: the new content
// goes to a hidden temporary file beside it, is made durable, and is
// renamed over the old one, so that the file always holds either its old
// or its new content, even after a crash or a power failure.  Read whole,
// however long it has grown, so that what is written back holds all of it.
#pragma once

#include <string>
#include <string_view>

#include "platform/os.h"

namespace qp {

// Writes bytes as the new content of target.  tmpprefix names the
// temporary files (left-overs of interrupted runs with that prefix are
// removed first).  placed tells whether the rename was done: once it is,
// the new content is in place, and a failure after it (the directory's sync)
// only means that the name may not survive a power failure.
bool replacefile(os::Disk& disk, const std::string& target, std::string_view tmpprefix, std::string_view bytes,
                 bool& placed, os::failure& why);

// Reads s from its start to its end into content; false with why set when
// a read fails.
bool readwhole(os::Stream& s, std::string& content, os::failure& why);

// Reads the file of ours at path whole, through one descriptor that follows
// no link (openshared): true with its content, empty where it is not there;
// false with why set where it is there and cannot be opened or read (a
// record that is then never to be written over).
bool readrecordfile(os::Disk& disk, const std::string& path, std::string& content, os::failure& why);

}  // namespace qp
