// The MSGIDs that qpst gave the board's own echomail posts, in qpst.ids
// beside qpst.ser: the board's copy of a post never carries the MSGID its
// exported file went out with, so a reply from the network, which names
// that MSGID in its REPLY line, is linked to the post through this file.
//
// One line a post, appended as it goes out and made durable with the run's
// exported marks (a post that a run cut off had placed gets its line on the
// run after, from the file it went out as, unless the tosser has taken that
// file by then):
//
//   <board> <number> <key> <check> <msgid>\n
//
// board and number in decimal, key the post's header key (postkey(): its
// board, date, time, sender, recipient and subject; the board's packer
// renumbers a post but leaves these), check the FNV-1a sum of the line
// without it, in hexadecimal; msgid runs to the line end.  A line that
// fails its check (a torn end after a crash) names nothing.  Netmail is not
// recorded: the exported mark deletes it from the board, and a link into a
// deleted message is never made.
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

#include "common/records.h"
#include "platform/os.h"

namespace qp {

inline constexpr const char* postsname = "qpst.ids";

// One post of the board and the MSGID it went out with.
struct ownpost {
    std::uint8_t board = 0;
    std::uint16_t number = 0;
    std::uint64_t key = 0;
    std::string msgid;
    bool operator==(const ownpost&) const = default;
};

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
// for board: its key from the file's header fields, its MSGID from its
// control line (cut at any line end), number 0.  None where the file cannot
// be opened as a regular file (gone: the tosser took it; a link), or is no
// local message dated as qpst dates them with a MSGID of ours.
std::optional<ownpost> postinfile(os::Disk& disk, const std::string& path, std::uint8_t board);

// The file as an export run appends to it: opened at the first post (made
// when it is missing), through one descriptor, never through a link.
class postlog {
public:
    explicit postlog(os::Disk& disk, std::string path = postsname) : disk_(disk), path_(std::move(path)) {}
    const std::string& path() const { return path_; }
    // Appends the post's line (no sync).  False with why set where it could
    // not be written; after a failure nothing more is appended.
    bool add(const ownpost& p, os::failure& why);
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
};

}  // namespace qp
