// The MSGIDs that qpst gave the board's own echomail posts, in qpst.ids
// beside qpst.ser: the board's copy of a post never carries the MSGID its
// exported file went out with, so a reply from the network, which names
// that MSGID in its REPLY line, is linked to the post through this file.
//
// One line a post, appended as it goes out and made durable before the
// run's exported marks (a post that a run cut off had placed, marked or
// not, gets its line on the run after, from the file it went out as, which
// the export journal still names, unless the tosser has taken that file by
// then):
//
//   <board> <number> <key> t<text> <check> <msgid>\n
//
// board and number in decimal, key the post's header key (postkey(): its
// board, date, time, sender, recipient and subject; the board's packer
// renumbers a post but leaves these), text the check of the post's text as
// the board holds it (posttext(), so that two posts alike in all those
// fields are told apart by their text), check the FNV-1a sum of the line
// without it, in hexadecimal; msgid runs to the line end.  A line written
// before the text was kept has no t<text> and is known by its key alone.  A line that
// fails its check (a torn end after a crash) names nothing.  Board 1's
// netmail is not recorded: the exported mark deletes it from the board, and
// a link into a deleted message is never made.  The netmail of a board kept
// the standard way is, where its sent copy stays on the board.
//
// The importer, which reads the file, keeps it to the posts the board still
// holds: it writes it anew, whole, without the lines whose post is gone and
// with the numbers a pack gave the others.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hudson/records.h"
#include "platform/os.h"

namespace qp {

inline constexpr const char* postsname = "qpst.ids";

// One post of the board and the MSGID it went out with.
struct ownpost {
    std::uint8_t board = 0;
    std::uint16_t number = 0;
    std::uint64_t key = 0;
    std::string msgid;
    std::optional<std::uint32_t> text = std::nullopt;  // posttext() of its text; none in an older line
    bool operator==(const ownpost&) const = default;
};

// The check of a post's text as the board holds it, given a piece at a
// time: each piece goes on from the sum of the pieces before it.
inline constexpr std::uint32_t posttextstart = 2166136261u;
std::uint32_t posttext(std::string_view piece, std::uint32_t sum = posttextstart);

// The key that finds a post's header again, after a pack too.
std::uint64_t postkey(const msghdrs& h);
std::uint64_t postkey(std::uint8_t board, std::string_view postdate, std::string_view posttime, std::string_view from,
                      std::string_view to, std::string_view subject);

// A post's line, with its line end.
std::string postline(const ownpost& p);
// The posts of the file's content in their order; damaged is set when a
// line failed its check or the content does not end with a line end.
std::vector<ownpost> readposts(std::string_view content, bool& damaged);

// Reads the file whole.  missing: there is none.  False with why set when
// it is there and cannot be opened or read.
bool loadposts(os::Disk& disk, const std::string& path, std::vector<ownpost>& posts, bool& missing, bool& damaged,
               os::failure& why);
// Writes the file anew with these posts, whole or not at all.
bool rewriteposts(os::Disk& disk, const std::string& path, const std::vector<ownpost>& posts, os::failure& why);

// The post qpst wrote into an echo area's directory as the file at path,
// for board: its key from the file's header fields (its date as
// boarddate() and boardtime() write it: filedkey()), its MSGID from its
// control line (cut at any line end), number 0, no text check (the file's
// text is not the board's); written, where given, gets the file's date.  None where the file cannot be opened as a regular file
// (gone: the tosser took it; a link), or is no local message dated as qpst
// dates them with a MSGID of ours.
std::optional<ownpost> postinfile(os::Disk& disk, const std::string& path, std::uint8_t board,
                                  os::civiltime* written = nullptr);

// The key postinfile() gives the file qpst wrote of the post of header h,
// which may differ from the header's: the export reads the header's date
// and time in any form a board writes ("1-2-26", "9:05") and the file shows
// them in one.  None where they do not read as a date: the export dated the
// post by its clock then, and only the file's own date (written) tells it.
std::optional<std::uint64_t> filedkey(const msghdrs& h);
std::uint64_t filedkey(const msghdrs& h, const os::civiltime& written);

// The file as an export run appends to it: opened at the first post (made
// when it is missing), through one descriptor, never through a link.
class postlog {
  public:
    explicit postlog(os::Disk& disk, std::string path = postsname) : disk_(disk), path_(std::move(path)) {}
    const std::string& path() const { return path_; }
    // Appends the post's line (no sync).  False with why set where it could
    // not be written; after a failure nothing more is appended.
    bool add(const ownpost& p, os::failure& why);
    // Whether the file holds a line of the post (its board and key) with
    // its MSGID already: the file is read at the first ask, and the lines
    // appended since count too.  A file that cannot be read holds none.
    bool holds(const ownpost& p);
    // Makes what was appended durable and closes the file; true when
    // nothing was appended.
    bool finish(os::failure& why);

  private:
    bool open(os::failure& why);

    os::Disk& disk_;
    const std::string path_;
    std::unique_ptr<os::Stream> s_;
    std::int64_t end_ = 0;
    bool broken_ = false;
    std::optional<std::vector<ownpost>> known_;  // read for holds()
};

}  // namespace qp
