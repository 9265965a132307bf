// The message a board's answer replies to, as its file names it to the
// network: the REPLY line, which carries the MSGID of that message byte for
// byte, so that the far node's readers and linkers thread the answer with
// what it answers.
//
// The board sets an answer's prevreply to the number of the message it
// answers.  That message is looked for in the header file by its number
// (numbers grow through the file, so a few reads find it).  It counts only
// where it is live and of the answer's board; its MSGID is the one qpst
// gave it (a post of the board's own, in qpst.ids, or sent earlier in the
// same run: the line of its key and of its text, so that of two posts alike
// in every field the answer names the one it answers, and none where lines
// of two MSGIDs match it alike), else the one its text carries (mail that
// came in).  Where none
// of that holds, the answer goes out without a REPLY line, as any post.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ownfiles/ownposts.h"
#include "hudson/records.h"
#include "platform/os.h"

namespace qp {

class answeredmsgids {
  public:
    explicit answeredmsgids(os::Disk& disk, std::string posts = postsname)
        : disk_(disk), postspath_(std::move(posts)) {}

    // The MSGID of the message that answer replies to; empty where it
    // answers none, or none whose MSGID is known.  hdr and txt: the base's
    // header and text files.
    std::string of(os::Stream& hdr, os::Stream& txt, const msghdrs& answer);

    // A post this run sent, with the MSGID it went out with: an answer to
    // it later in the run names it.
    void sent(const ownpost& post) { thisrun_.push_back(post); }

  private:
    std::optional<std::string> ours(os::Stream& txt, std::uint8_t board, const msghdrs& answered);

    os::Disk& disk_;
    const std::string postspath_;
    std::optional<std::vector<ownpost>> posts_;  // qpst.ids, read at the first answer
    std::vector<ownpost> thisrun_;
};

// The header of message number in the header file, found by halving (the
// numbers grow through the file); false where no header has that number,
// or the file cannot be read.
bool findmessage(os::Stream& hdr, std::uint16_t number, msghdrs& found);

}  // namespace qp
