// The Hudson message base as the importer adds to it: the search for a
// message that is in the base already, and the appending of messages, a
// batch at a time: what it writes when, and in what order.  Opening the
// files, the writes themselves, the repair and the counting are the
// message base's own (hudson/messagebase.h).
//
// The board writes its base while a run reads it: every write is made
// under the board's lock (hudson/boardlock.h), and lookagain() comes first
// under it, which takes the files as they are then (the board may have
// added messages since the run read them, or since the last batch): the
// headers it added are read, the index files and msginfo.bbs brought to
// agree, and the batch numbered anew above the board's own numbers and
// blocks, at the files' real ends.  So nothing the board wrote is written
// over, cut back or left out.
//
// Every write goes to the end of a file or over a record in place, and
// each step is made durable, for the whole batch, before the next begins:
//
//   0. (by the caller, under the lock, after lookagain()) the import
//      journal, qpstin.jnl beside the lock, is written whole and synced: it
//      names every netmail file of the batch and the msghdr.bbs record its
//      message gets (importer/importjournal.h);
//   1. the text blocks of every message of the batch are appended to
//      msgtxt.bbs, and synced;
//   2. their headers are appended to msghdr.bbs, their index records to
//      msgidx.bbs and msgtoidx.bbs, and the three are synced;
//   3. msginfo.bbs is rewritten with the new numbers, and synced;
//   3b. the reply links into older headers are written in place, and synced
//      (run/replylinks.h): no header names a reply before it is there
//      and counted;
//   4. (by the caller, importer/importbatch.h) each file of the batch is
//      marked Received, and then the marks are synced together, side by
//      side (os::Disk::syncall);
//   5. (by the caller) the batch's files leave the journal, which is synced
//      again, and removed at the end of the run when it names nothing.
//
// So a run costs about seven syncs a batch, and its marks, synced together,
// about one more.
// Whatever the moment of a crash, the disk holds a prefix of these steps,
// and the next run repairs the base before anything else is done (the
// journal of step 0 is there, so it looks at the base even with nothing
// new to take in):
//
//   - text blocks that no header names (step 1 done, step 2 not) are
//     harmless; a partial block at the end is filled up with zeros, so the
//     next message's text starts on a whole block.
//   - msghdr.bbs is the record of what the base holds: a partial record at
//     its end is cut off; the index files are brought to its length and
//     msginfo.bbs is counted anew from the headers (a partial step 2 in any
//     order of the three files, or step 2 done and step 3 not).
//
// New text goes above the highest block that any header claims, deleted
// or not, and above the end of msgtxt.bbs: where the file is shorter than
// its headers say (a lost last block), it is filled with empty blocks up to
// there, so that no text of an older message is ever written over.  A
// message that does not fit (its text needs more than 65535 blocks, its
// blocks would pass block 65535, its number would pass 65534, or a count
// of msginfo.bbs would pass 65535) is refused and nothing of it is
// written.  Numbers stop at 65534 because msgidx.bbs gives a deleted
// message the number 65535: a message numbered so is hidden from readers
// while msginfo.bbs counts it.  A base that is full so waits for the
// board's packer, which renumbers it.
//
// A message that is in the base but whose netmail file was not marked
// (steps 1 to 3 done, 4 not) is known by the journal alone: the next run
// finds the file named there, with the check of its message
// (messagecheck(): board, addresses, recipient, sender, subject, a
// readable date, and the whole text; not what a reader, the board or its
// packer changes, such as times read, the Deleted bit or the number), and
// findmessage() looks for that message at the record the journal gives,
// then wherever the board's packer may have moved it.  When it is found,
// the caller marks the file and adds nothing; a file the journal does not
// name, or whose message is not the one the journal's check names, is a
// new message, even where the base holds one just like it, so that two
// files with the same fields and text are two messages.  (A journal of the
// older format names the record alone: holdsat() compares the message with
// that header.)
//
// A power cut may keep the length of step 2's appends and lose their
// bytes: headers of zeros, or cut short.  Before its repair the next run
// cuts back such headers at the records the journal named, where they end
// msghdr.bbs (dropbroken()), so that none is counted; their messages were
// never marked, and come in again.
//
// Such a cut can also leave a header that reads whole: the zeros begin
// where a field ends (after the sender's text, say, so that the subject is
// empty).  It is a message to a reader, but not the one the journal's check
// names.  Such a record is known as ours by what is durable: the journal
// names it for the file, whose message still has the journal's check (the
// file is not marked yet); its text blocks, synced before the header, hold
// that message's text; and its header is the one that message gets, byte
// for byte up to where the zeros begin (the fields the append sets or the
// board changes since, its number, links, blocks, times read and
// attributes, taken as they stand).  findtorn() looks for it at the record
// the journal names, then wherever the board's packer may have moved it;
// the next lookagain() drops it under the board's lock, where it still
// stands as it was found: cut back where it is the last record and stands
// where the run appended it, else marked deleted, never counted; and the
// file's message comes in whole, as a new one.  A batch names all its files at once; files an interrupted run
// named that the next run has not reached stay in the journal until it has
// looked at every file of the netmail directory.
//
// A write that fails (a full disk) undoes the steps of the batch: the files
// are cut back to their lengths before it, and msginfo.bbs is written back
// as it was, so the base is as it was before the batch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hudson/messagebase.h"
#include "run/replylinks.h"
#include "platform/os.h"

namespace qp {

// A check of a message as the base keeps it, over what no reader or
// packer changes: its board, addresses, recipient, sender, subject, date
// and time (where datecounts: a message that came in undated is dated by
// the run that takes it in) and text.  Not its number, place, text blocks,
// times read, reply links or attributes.
std::uint32_t messagecheck(const msghdrs& h, std::string_view text, bool datecounts);

// Whether a header is none a board writes: one a power cut left empty or
// cut short at the end of msghdr.bbs (number 0, no board, an empty time or
// date, a name cut inside its length).
bool nomessage(const msghdrs& h);

class importbase {
  public:
    // The most messages and text bytes a batch holds before it is written.
    static constexpr std::size_t batchmessages = 200;
    static constexpr std::size_t batchtext = 4 * 1024 * 1024;

    explicit importbase(os::Disk& disk) : disk_(disk), index_(disk) {}

    // Opens msghdr.bbs and msgtxt.bbs in mailpath, which must exist.
    bool open(const std::string& mailpath, baseerror& error);
    // Whether the base looks whole by the sizes of its files alone, none of
    // them read: all five there, msghdr.bbs whole records and msgtxt.bbs
    // whole blocks, msgidx.bbs and msgtoidx.bbs a record for each header,
    // msginfo.bbs its one record.  A run with nothing to take in repairs
    // the base only where this is false: what the sizes cannot show (a
    // count or an index record that is wrong) waits for a run that finds a
    // file waiting.
    bool sizesagree(const std::string& mailpath);
    // Opens the other three files, making those that are missing, and
    // reads the headers; then, under the board's lock, lookagain() repairs
    // the base: the first writes of a run.
    bool prepare(const std::string& mailpath, baseerror& error);
    // The stream of msginfo.bbs that the board's lock is taken on, once
    // prepared, and its path.
    os::Stream* infostream() const { return index_.infostream(); }
    const std::string& infopath() const { return index_.infopath(); }
    // Under the board's lock: the files as they are now, repaired, the
    // index files and msginfo.bbs agreeing with the headers, and the batch
    // numbered anew above them (recordof(), numberof()).  False when the
    // base could not be read or written, or the batch no longer fits, with
    // fault saying why; the batch is then dropped.
    bool lookagain(baseerror& error);
    // The live headers the last lookagain() found numbered 65535
    // (indexfiles::hidden()).
    const std::vector<placedheader>& hidden() const { return index_.hidden(); }
    const std::string& hdrpath() const { return hdr_.path; }

    // For a run that writes nothing: msghdr.bbs and msgtxt.bbs opened read
    // only, then read as prepare() reads them, with nothing made or mended
    // (a partial record or block at the end is left where it is).  holdsat()
    // and add() then answer as they would in a run that writes, but add()
    // keeps nothing of the message, and nothing may be committed.
    bool openread(const std::string& mailpath, baseerror& error);
    bool survey(const std::string& mailpath, baseerror& error);

    // Sets held to whether header `record` of msghdr.bbs holds the message
    // of this header and text: the same board, recipient, sender, subject
    // and text, and the same date where datecounts is set.  False when the
    // base could not be read.
    bool holdsat(std::uint32_t record, const msghdrs& h, std::string_view text, bool datecounts, bool& held,
                 baseerror& error);

    // Finds the message of this header and text in msghdr.bbs, as an
    // interrupted run named it in the journal (at record, with the check
    // messagecheck gave it): at record, or wherever the board's packer
    // moved it since (records kept or renumbered), by its check over the
    // fields that stay and its text.  found gets record alone where it
    // holds the message, else every record that does, in order.  False
    // when the base could not be read.
    bool findmessage(std::uint32_t record, std::uint32_t check, const msghdrs& h, bool datecounts,
                     std::vector<std::uint32_t>& found, baseerror& error);

    // Cuts back what a power cut left of an interrupted run's append at the
    // end of msghdr.bbs: the headers at the records the journal named
    // (ours) that are no message a board writes (see nomessage()), where
    // they are the last of the file; one that the board appended after is
    // marked deleted instead, so that it is never counted.  Under the
    // board's lock, before lookagain() brings the other files to agree.
    bool dropbroken(const std::vector<std::uint32_t>& ours, baseerror& error);

    // Looks for what a power cut left of this message's header as an
    // interrupted run appended it at record (the comment above): a header
    // that reads whole and holds the message's text, but is the message's
    // own header only up to where zeros begin.  At record, else wherever
    // the packer moved it, where one record alone is such.  torn gets the
    // record, which the next lookagain() drops (cut back or marked deleted)
    // where it still stands as it was found.  False when the base could not
    // be read.
    bool findtorn(std::uint32_t record, const msghdrs& h, std::string_view text, bool datecounts,
                  std::optional<std::uint32_t>& torn, baseerror& error);

    // The record in msghdr.bbs that the next message added gets, as the
    // base stood when it was last looked at.
    std::uint32_t nextrecord() const { return records_ + queued_; }
    // The record and the number of the k-th message of the batch.
    std::uint32_t recordof(std::size_t k) const { return records_ + static_cast<std::uint32_t>(k); }
    std::uint16_t numberof(std::size_t k) const { return batch_[k].h.msgnum.get(); }

    // Adds a message to the board `h.board` in the batch: h gets its number
    // and its text blocks.  False when the message is too big for the base
    // (its text needs more than 65535 blocks, its blocks would pass block
    // 65535, its number would pass 65534, or a count of msginfo.bbs would
    // pass 65535): why, of kind os::fault::limit, says which, and nothing
    // is added.
    bool add(msghdrs& h, std::string_view text, os::failure& why);
    // Whether the batch should be written before more is added.
    bool batchready() const { return batch_.size() >= batchmessages || batchbytes_ >= batchtext; }
    // The text bytes the batch holds for commit(): none in a run that
    // writes nothing.
    std::size_t batchbytes() const { return batchbytes_; }

    // Links a reply to the message it answers, with the batch's writes.
    void linkreply(const replylink& l) { links_.push_back(l); }
    // The batch's links follow its messages to the records they got under
    // the board's lock: each end at a record of moved goes where it maps.
    void movelinks(const std::map<std::uint32_t, linkend>& moved);
    // The base as the search for what a reply answers reads it.
    baseview view() { return {*hdr_.s, *txt_.s, records_}; }

    // Writes the batch, steps 1 to 3b of the comment above, under the
    // board's lock, after lookagain(): each message's blocks as add() made
    // them, one write each.  False, with fault saying which file, when a
    // step 1 to 3 failed: the files are cut back to where they stood before
    // the batch and the batch is dropped.  A link that could not be written
    // (step 3b) leaves the batch in the base, and linkfailure() says why.
    bool commit(baseerror& error);
    const std::optional<os::failure>& linkfailure() const { return linkfailure_; }

    // Closes the files.
    bool close(baseerror& error);

    // The numbers as msginfo.bbs holds them.
    const msginfo& info() const { return info_; }

  private:
    bool scanheaders(std::vector<headerfacts>& facts, baseerror& error);
    bool readtext(const msghdrs& h, std::string& text, baseerror& error);
    // Whether a message of nblocks blocks from block firstblock, numbered
    // after `now`, fits the base; why says why not.
    bool fits(const msginfo& now, const msghdrs& h, std::uint32_t firstblock, std::uint32_t nblocks,
              os::failure& why) const;
    // Numbers the batch above info_ and the blocks in use; false with why
    // where a message no longer fits.
    bool number(os::failure& why);
    // Drops the torn headers findtorn() found that still stand as found:
    // under the board's lock, first in lookagain().
    bool droptorn(baseerror& error);
    // Cuts the files back to where they stood before the batch.
    void undo();
    // Forgets the batch: its messages, their count and their links.
    void drop();

    os::Disk& disk_;
    basefile hdr_, txt_;
    indexfiles index_;
    std::vector<headerfacts> facts_;  // of every header, as last looked at
    std::uint32_t records_ = 0;       // headers in msghdr.bbs
    std::uint32_t blocks_ = 0;        // text blocks in msgtxt.bbs
    std::uint32_t claimed_ = 0;       // the end of the highest text any header claims
    msginfo info_{};
    // The batch: its headers and their text blocks, each message's blocks
    // the one copy of its text until commit() has written them, and the
    // numbers it will leave.  A run that writes nothing (openread()) keeps
    // no message: only the count, the numbers and the end of its blocks.
    struct waiting {
        msghdrs h;
        std::string blocks;
    };
    bool writing_ = false;  // opened by open(): the batch is kept for commit()
    std::vector<waiting> batch_;
    std::uint32_t queued_ = 0;    // messages added since the last commit
    std::uint32_t batchend_ = 0;  // the block after the last one's text
    std::size_t batchbytes_ = 0;
    msginfo batchinfo_{};
    std::vector<replylink> links_;  // with the batch
    std::optional<os::failure> linkfailure_;
    // A torn header of ours found by findtorn(), as it stood, and the check
    // of its text, for droptorn().
    struct tornheader {
        std::uint32_t record;
        msghdrs found;
        std::uint32_t textcheck;
        bool appendedthere;  // at the record the journal names: where the run appended it
    };
    std::vector<tornheader> torn_;
    bool writeolderlinks(const std::vector<linkwrite>& writes);
};

}  // namespace qp
