// The Hudson message base as every program uses it: its five files opened
// in any letter case, the one way its headers are read in order (hdrscan)
// and the one way a message's text is read (readtext), text blocks, the
// attribute bits of a header, and the
// agreement of the index files and msginfo.bbs with the headers (the delete
// of a message and the repair of a base an interrupted run left behind).
//
// msghdr.bbs is the record of what the base holds.  A header with the
// deleted bit is deleted and one without it is live, whatever the other
// files say; the other files are brought to agree with the headers, never
// the other way round:
//
//   - msgidx.bbs and msgtoidx.bbs hold one record per whole header; records
//     that are missing are made from their headers, records beyond the last
//     header are cut off;
//   - a deleted header whose msgidx.bbs record still names its message gets
//     "* Deleted *" in msgtoidx.bbs, then MsgNum 0xFFFF in msgidx.bbs (its
//     board byte kept): msgtoidx.bbs is written and synced first, so that a
//     crash between the two leaves the msgidx.bbs record that makes the next
//     run finish the delete; and every deleted header's msgtoidx.bbs record
//     is read as well, so that one a power cut lost behind a durable
//     msgidx.bbs record gets "* Deleted *" all the same;
//   - a live header whose msgidx.bbs record does not name it (another
//     number or board, or 0xFFFF where a tool undeleted the header alone),
//     or whose msgtoidx.bbs record is empty, cut inside its name or reads
//     "* Deleted *", gets both index records made anew from it (a record
//     naming someone, "* Received *" among them, is the board's and stays);
//   - a live header numbered 0xFFFF can have no index record that shows it
//     (its number is the deleted mark): its records are left as they are
//     and hidden() names it, for the run to say (the board's packer
//     renumbers it);
//   - msginfo.bbs is counted anew from the live headers, by board; LowMsg
//     is the lowest number still in the base, 0 when none is left; HighMsg
//     is never lowered (the users' read pointers hold numbers up to it; a
//     pack may have left it above every header).
//
// A base with none of the three files beside the headers (msghdr.bbs and
// msgtxt.bbs alone, as the board's oldest tools keep it) stays so for the
// exporter, which makes no file there; a base with some of them gets the
// missing ones, made from the headers, as a reader expects all three.
//
// The board writes its base while a run reads it (hudson/boardlock.h):
// the agreement is made under the board's lock, from the files as they
// are then.  The headers a run read before may be stale: those the board
// appended since are read, and a header whose index record does not agree
// with what the run read of it is read again before anything is mended, so
// that what the board changed under its own lock is taken as it stands.
//
// Every step is idempotent and works from the headers alone, so the same
// pass is the delete that follows a run's marks in the headers and the
// repair of a base that a killed run, or an earlier version that marked
// headers alone, left behind: whatever moment a run is stopped at, the next
// one puts the base right.  A step of agree() writes a file only where
// something in it changes, in one pass, and syncs it after that pass (a
// file that lacked records and then has records to mend is synced after
// each).  The exporter deletes each message as soon as it marks it
// (deleteone): the same two writes in the same order, msgtoidx.bbs first
// and synced before msgidx.bbs is written, so that the order holds against
// a power cut as well as a kill; agree() at the end of the run makes the
// second durable with msginfo.bbs.  A batch the
// importer adds goes in by appendrecords, syncrecords and writeinfo: both
// index files written and synced, then msginfo.bbs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hudson/records.h"
#include "platform/os.h"

namespace qp {

// Bits of a header's msgattr.
inline constexpr std::uint8_t attrdeleted = 0x01;
inline constexpr std::uint8_t attrunsentnetmail = 0x02;  // netmail written here, not yet sent
inline constexpr std::uint8_t attrnetmail = 0x04;
inline constexpr std::uint8_t attrprivate = 0x08;
inline constexpr std::uint8_t attrreceived = 0x10;        // read by its addressee
inline constexpr std::uint8_t attrunsentechomail = 0x20;  // echomail written here, not yet sent
inline constexpr std::uint8_t attrlocal = 0x40;           // written on this board
// Bits of a header's netattr, the network flags a board's user sets on
// netmail.
inline constexpr std::uint8_t netkillsent = 0x01;
inline constexpr std::uint8_t netsent = 0x02;
inline constexpr std::uint8_t netfileattached = 0x04;
inline constexpr std::uint8_t netcrash = 0x08;
inline constexpr std::uint8_t netreceiptrequest = 0x10;
inline constexpr std::uint8_t netauditrequest = 0x20;
// The mark of an exported message: deleted, private and local, so that it
// leaves the board's view and the board's packer takes it out.
inline constexpr std::uint8_t exported = attrdeleted | attrprivate | attrlocal;
static_assert(exported == 0x49);

// The board that holds the netmail.
inline constexpr std::uint8_t netmailboard = 1;

inline bool isdeleted(const msghdrs& h) { return (h.msgattr & attrdeleted) != 0; }

// The header that stands at byte recstart of msghdr.bbs as it is now, read
// without moving the stream (a scan may be reading it); false when it
// cannot be read whole.
bool readheaderat(os::Stream& hdrfile, std::int64_t recstart, msghdrs& now);
// Whether a header read again under the board's lock is still the message
// read before it: the same number, board and text.  The board deletes,
// moves and packs messages under its lock; a mark goes only into the
// message that was read.
inline bool samemessage(const msghdrs& was, const msghdrs& now) {
    return was.msgnum.get() == now.msgnum.get() && was.board == now.board &&
           was.startblock.get() == now.startblock.get() && was.numblocks.get() == now.numblocks.get();
}

// Writes msgattr of the header that stands at byte recstart of msghdr.bbs,
// by a write at that absolute offset, and nothing else (no sync: a run
// syncs its marks once, at its end).  False if the write failed.
bool writeattr(os::Stream& hdrfile, std::int64_t recstart, std::uint8_t msgattr);
// The same for netattr and then msgattr, a write of one byte each: a kill
// between them leaves msgattr as it was, so that a mark whose msgattr
// byte says it is done has its netattr byte too.
bool writeattrs(os::Stream& hdrfile, std::int64_t recstart, std::uint8_t msgattr, std::uint8_t netattr);

// The two reply links of a header: the message it answers (prevreply) and
// a reply to it (nextreply), each a message number, 0 for none.
enum class linkfield { prev, next };
// Writes one reply link of the header that stands at byte recstart of
// msghdr.bbs, by a write at that absolute offset, and nothing else (no
// sync, as writeattr).  False if the write failed.
bool writereplylink(os::Stream& hdrfile, std::int64_t recstart, linkfield which, std::uint16_t num);

// Marks the header that stands at byte recstart of msghdr.bbs exported (its
// msgattr set to the exported mark, in msghdr too), by a write at that
// absolute offset as writeattr: the mark lands in that record's msgattr or
// nowhere, wherever reading stands.  False if the write failed.
bool markexported(os::Stream& hdrfile, std::int64_t recstart, msghdrs& msghdr);

// A write in place of an older header: its prevreply and nextreply.
struct linkwrite {
    std::uint32_t record;
    le16 fields[2];
};
// Writes the reply links of older headers, each at its record, and syncs
// msghdr.bbs.  False if a write or the sync failed.
bool writelinks(os::Stream& hdrfile, const std::vector<linkwrite>& writes);

// Appends headers (whole records, in order) to msghdr.bbs after its first
// `records` records, by a write at that absolute offset; no sync.  False if
// the write failed.
bool appendheaders(os::Stream& hdrfile, std::uint32_t records, std::string_view headers);
// Writes whole text blocks into msgtxt.bbs from block `first` on, by a
// write at that absolute offset; no sync.  False if the write failed.
bool writeblocks(os::Stream& txtfile, std::uint32_t first, std::string_view blocks);

// What a run was doing with a file of the base when it failed: opening it,
// making it (a file the base lacked), reading or writing it.
enum class baseaction { open, make, read, write };
// What went wrong with which file.
struct baseerror {
    baseaction doing = baseaction::open;
    std::string path;
    os::failure why;
    // "Could not open PATH: WHY", the one wording of every program.
    std::string text() const;
};
// The failure as a run reports it: the text on a line of its own, and the
// remedy of the file in the mail directory mailpath.  The caller adds what
// became of the mail.
std::string basefailure(os::Disk& disk, const baseerror& error, const std::string& mailpath);
// A header and its record in msghdr.bbs, counted from 0.
struct placedheader {
    std::uint32_t record = 0;
    msghdrs h{};
};
// What a run says of live headers numbered 65535 in msghdr.bbs at hdrpath
// (as indexfiles::hidden() gives them), with the remedy: "" when there
// are none.
std::string hiddenheaders(const std::vector<placedheader>& hidden, const std::string& hdrpath);

// One file of the base, open.
struct basefile {
    std::string path;
    std::unique_ptr<os::Stream> s;
    bool fail(baseerror& error, baseaction doing) const;
};

// How a file of the base is opened.
enum class opening {
    read,    // an existing file, read only
    update,  // an existing file, for reading and writing
    make,    // for reading and writing, made empty when it is missing
};
// Opens file `name` of the base in mailpath, found whatever its letter case.
bool openbasefile(os::Disk& disk, const std::string& mailpath, const char* name, opening how, basefile& f,
                  baseerror& error);
// Whether file `name` of the base is there, in any letter case.
bool basefileexists(os::Disk& disk, const std::string& mailpath, const char* name);

// The number of the header record that stands at byte offset of the header
// file (counted from 0), and the offset at which record stands.
inline std::uint32_t recordnumber(std::int64_t offset) {
    return static_cast<std::uint32_t>(offset / static_cast<std::int64_t>(sizeof(msghdrs)));
}
inline std::int64_t recordoffset(std::size_t record) {
    return static_cast<std::int64_t>(record) * static_cast<std::int64_t>(sizeof(msghdrs));
}

// The header file read from record `from` to its last, a large chunk at a
// time (one call per record would make a scan of a big base many times
// slower than copying the file).  This is the one way a program reads the
// headers in order.  Each record comes with the offset at which it stands,
// so that its mark is written there and nowhere else.  Memory stays at one
// chunk whatever the size of the base.
class hdrscan {
  public:
    static constexpr std::size_t chunk = 64 * 1024;

    // chunksize: how much one read asks for (at least one record).  The
    // first read seeks to record `from`; a failed seek fails the scan.
    explicit hdrscan(os::Stream& hdrfile, std::size_t chunksize = chunk, std::uint32_t from = 0);

    // The next whole record, where it stands in the chunk (valid until the
    // next call: a scan reads most records only in a byte or two, and a copy
    // of each would cost it more than the rest of its work); null at the end
    // of the file (a trailing piece shorter than a record is not a record)
    // or at a read error.  The records that arrived whole before an error
    // still come.
    const msghdrs* next() {
        if (have_ - at_ < sizeof(msghdrs) && !refill()) return nullptr;
        // A record is bytes only (alignment 1), so it is read in place.
        const auto* rec = reinterpret_cast<const msghdrs*>(buf_.data() + at_);
        recstart_ = bufstart_ + static_cast<std::int64_t>(at_);
        at_ += sizeof(msghdrs);
        return rec;
    }
    // The byte offset of the record last returned, and its record number.
    std::int64_t offset() const { return recstart_; }
    std::uint32_t record() const { return recordnumber(recstart_); }
    // Whether the scan ended at a read error rather than the end of the
    // file, and the reason.
    bool failed() const { return failed_; }
    const os::failure& error() const { return error_; }

  private:
    // Reads the next chunk behind what is left of the last; false when no
    // whole record is left.
    bool refill();

    os::Stream& mh_;
    std::vector<std::uint8_t> buf_;
    std::size_t have_ = 0;        // bytes in buf_
    std::size_t at_ = 0;          // where the next record begins in buf_
    std::int64_t bufstart_ = 0;   // the file offset of buf_[0]
    std::int64_t recstart_ = -1;  // the file offset of the record last returned
    bool started_ = false;        // the first read has sought its place
    bool ended_ = false;          // nothing more to read
    bool failed_ = false;
    os::failure error_;
};

// Text blocks: each a count byte and up to 255 characters.
inline constexpr std::size_t blocktext = blocksize - 1;
// How many blocks a text takes.
std::uint32_t blocksfor(std::size_t textsize);
// The blocks of a text, ready to be appended to msgtxt.bbs.
std::string textblocks(std::string_view text);
// Appends to text the characters of the whole blocks among the first
// `bytes` bytes at blocks (a piece shorter than a block is not a block).
void appendblocks(std::string& text, const std::uint8_t* blocks, std::size_t bytes);
// The text of the message whose header is h: its numblocks blocks from
// startblock, read in large pieces.  A text file that
// ends sooner ends the text (a piece shorter than a block is not a block).
// This is the one way a program reads a message's text.  False when the
// seek to its first block or a read failed: txtfile.error() says why, and text is not to be used.
bool readtext(os::Stream& txtfile, const msghdrs& h, std::string& text);
// The same text handed to take a piece at a time (the characters of up to
// 256 blocks), so that a long text is never held whole: readtext is this
// with every piece appended.  failed when the seek or a read failed
// (txtfile.error() says why), stopped when take returned false.
enum class textread { whole, failed, stopped };
textread readtextpieces(os::Stream& txtfile, const msghdrs& h, const std::function<bool(std::string_view)>& take);

// The index records of a header.
msgidx indexof(const msghdrs& h);
msgtoidx toindexof(const msghdrs& h);

// What the other files must say of one header.
struct headerfacts {
    std::uint16_t num;
    std::uint8_t board;
    bool deleted;
    std::uint32_t textend;  // the block after its text: startblock + numblocks
};
inline headerfacts factsof(const msghdrs& h) {
    return {h.msgnum.get(), h.board, isdeleted(h), std::uint32_t{h.startblock.get()} + h.numblocks.get()};
}

// The counts of msginfo.bbs for a set of messages: the live ones in all and
// by board (any board 1 to 200), the lowest live number, and the highest
// number of any.
struct tally {
    std::uint32_t low = 0, high = 0, total = 0;
    std::uint32_t board[boards] = {};

    tally() = default;
    explicit tally(const msginfo& from);
    // Counts a message in; live: it is there for a reader.
    void count(std::uint16_t num, std::uint8_t onboard, bool live);
    msginfo record() const;
};

// The three files beside the headers and their agreement with them.
class indexfiles {
  public:
    explicit indexfiles(os::Disk& disk) : disk_(disk) {}

    // Opens msgidx.bbs, msgtoidx.bbs and msginfo.bbs in mailpath, making
    // the missing ones empty (their names made durable) for agree() to
    // fill.  Without make, a base that has none of them is left as it is:
    // present() tells which it was.
    bool open(const std::string& mailpath, bool make, baseerror& error);
    bool present() const { return idx_.s && toidx_.s && info_.s; }
    // The stream of msginfo.bbs and its path, for the board's lock (null
    // when the files are not open).
    os::Stream* infostream() const { return info_.s.get(); }
    const std::string& infopath() const { return info_.path; }

    // Brings the three files into agreement with the headers of hdr, as
    // the comment above says, under the board's lock.  facts: what the run
    // read of the headers, one per whole header in order, with its own
    // marks; on return one per whole header of hdr as it stands, the stale
    // ones read again (a file shorter than the facts, after a pack, is read
    // anew).  Afterwards info() holds msginfo.bbs as it stands.
    bool agree(os::Stream& hdr, const std::string& hdrpath, std::vector<headerfacts>& facts, baseerror& error);
    const msginfo& info() const { return info_rec_; }
    // The records of the live headers that the last agree() found numbered
    // 65535, the mark of a deleted message in msgidx.bbs: their index
    // records are left as they are, as no record can name them to a
    // reader (hiddenheaders() says so).
    const std::vector<placedheader>& hidden() const { return hidden_; }

    // The delete of one message whose header a run has just marked deleted
    // (n: its record; h: its header as read), under the board's lock, so
    // that the base reads whole between two marks and after a run that the
    // board kept from its end: "* Deleted *", MsgNum 0xFFFF and msginfo.bbs
    // counting it no more, where its index record still names it (anything
    // else is left to agree()).  msgtoidx.bbs is synced before msgidx.bbs is
    // written; agree() syncs the rest.
    // False when a file could not be read or written; agree() then does it.
    bool deleteone(std::uint32_t n, const msghdrs& h, baseerror& error);

    // Appends the index records of headers that follow the `records` already
    // in the files (no sync); for a run that adds messages.
    bool appendrecords(std::uint32_t records, const std::string& idxbytes, const std::string& toidxbytes,
                       baseerror& error);
    bool syncrecords(baseerror& error);
    // Writes msginfo.bbs whole and syncs it.
    bool writeinfo(const msginfo& info, baseerror& error);
    // Cuts both index files back to `records` records (after a failed append).
    void cutback(std::uint32_t records);

    bool close(baseerror& error);

  private:
    // Makes f hold `records` records, those missing made from the headers;
    // have: how many of them it held.
    bool fitrecords(basefile& f, std::size_t recsize, os::Stream& hdr, const std::string& hdrpath,
                    std::uint32_t records, std::uint32_t& have, baseerror& error);

    os::Disk& disk_;
    basefile idx_, toidx_, info_;
    msginfo info_rec_{};
    std::vector<placedheader> hidden_;
    bool unsynced_ = false;  // deleteone() wrote what agree() has not yet synced
};

}  // namespace qp
