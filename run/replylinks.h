// Reply links: a message that comes in with "REPLY: X" answers the live
// message of its board that carries "MSGID: X", and the two headers are
// linked: the reply's prevreply gets that message's number, and that
// message's nextreply the reply's, each where it has none yet.  A deleted
// message is never linked.
//
// X is compared byte for byte with the MSGID, both taken from their control
// line up to its line end (CR, and a line feed or soft CR before it), and
// blanks at the end dropped: editors and tossers differ in leaving one
// there, and no MSGID ends with a blank.  An empty X answers nothing.
//
// Where the MSGID is found: in the text of every live message of the board
// (mail that came in carries its MSGID there), in qpst.ids for the board's
// own posts (ownfiles/ownposts.h: a line is its post's where the post is the
// one of the line's key and text, and no other line's; where posts or
// lines alike match each other, none of them is linked), and in the
// messages the run takes in
// before it (a thread that arrives in one batch).  The index of them is
// built once a run, at the first message that has a REPLY line, from one
// read of the header file and one of the texts of the boards that take
// mail, in large pieces, in the order of their blocks.
//
// The links are written with the batch (run/importbase.h): the fields
// of the batch's own headers before they are appended, the fields of older
// headers in place once the batch's headers are durable and counted, and
// synced, so that no header names a reply that is not there.  A write in
// place that fails leaves the batch in the base without those links, and
// the run says so.  A run killed at any
// moment and run again finds the same message and sets whatever is not set
// yet; a field that is set is never written again.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hudson/messagebase.h"
#include "ownfiles/ownposts.h"
#include "platform/os.h"

namespace qp {

// One end of a link: the header at record of msghdr.bbs.  For a header
// written before the batch, number is the message number it had when it was
// found (0: not known, the run's own).
struct linkend {
    std::uint32_t record = 0;
    std::uint16_t number = 0;
};
struct replylink {
    std::uint8_t board = 0;
    linkend answered, reply;
};

// Settles the links of a batch whose first header is record first: the
// fields of the batch's headers (batchheader(record), null beyond the
// batch) are set, and the writes of older headers, read through hdr, are
// given.  An end that is no longer the message found (deleted, another
// board, another number) drops its link.  False when hdr cannot be read.
bool settlelinks(const std::vector<replylink>& links, std::uint32_t first,
                 const std::function<msghdrs*(std::uint32_t)>& batchheader, os::Stream& hdr,
                 std::vector<linkwrite>& writes);
// (The writes are made by writelinks(), hudson/messagebase.h.)

// What the index reads: the two files of the base and the headers it holds.
struct baseview {
    os::Stream& hdr;
    os::Stream& txt;
    std::uint32_t records;
};

// The run's search for what its messages answer.
class replyfinder {
  public:
    // dirs: for each board that takes mail, the directory its mail comes
    // from; kept: those of them whose own messages stay on the board once
    // sent (the echo areas, the netmail boards kept the standard way), whose
    // MSGIDs qpst.ids holds; posts: qpst.ids.
    replyfinder(os::Disk& disk, std::map<std::uint8_t, std::string> dirs, std::set<std::uint8_t> kept,
                std::string posts = postsname)
        : disk_(disk), dirs_(std::move(dirs)), kept_(std::move(kept)), postspath_(std::move(posts)) {}

    // For a message the run takes in at record of board (held: in the base
    // before the run, found again through the journal): the link to the
    // message it answers, if it answers one of the index; its own MSGID goes
    // into the index.  False with fault set when the base cannot be read.
    bool indexandlink(baseview base, std::uint8_t board, std::uint32_t record, bool held, std::string_view text,
                      std::optional<replylink>& link, baseerror& error);

    // The run's own messages of a batch, moved to the records and numbers
    // the batch got under the board's lock (the board may have added
    // messages since they were taken): each end at a record of moved is
    // the end it maps to, its number known from then on.
    void moved(const std::map<std::uint32_t, linkend>& moved);

    // What went wrong with qpst.ids when the index was built, for the run to
    // say; empty when nothing did.
    const std::string& notice() const { return notice_; }
    // The lines of qpst.ids linked to no post because posts alike in all
    // their fields and text, or lines alike, match each other: for -v.
    const std::vector<std::string>& alike() const { return alike_; }

  private:
    // A live header of a board that takes mail, as the index saw it.
    struct seen {
        std::uint32_t record;
        std::uint16_t number, startblock, numblocks;
        std::uint8_t board;
        bool local;
        std::uint64_t key;    // postkey(), of a post written here
        std::uint64_t filed;  // filedkey() of it, 0 where its date does not read
        std::uint32_t text;   // posttext() of its text, of a post written here
    };
    bool build(baseview base, baseerror& error);
    void put(std::uint8_t board, const std::string& msgid, linkend at);
    void addownposts(const std::vector<seen>& live);
    std::vector<ownpost> foundinfiles();

    os::Disk& disk_;
    const std::map<std::uint8_t, std::string> dirs_;
    const std::set<std::uint8_t> kept_;
    const std::string postspath_;
    bool built_ = false;
    std::map<std::pair<std::uint8_t, std::string>, linkend> index_;
    std::string notice_;
    std::vector<std::string> alike_;
};

}  // namespace qp
