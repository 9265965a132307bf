// Letters to a node that the tosser's nodelist lacks (qpst.areas names the
// nodelist, ftn/nodelist.h): such a letter is not sent, where it would
// be lost far away; its writer gets a notice on board 1 from the sysop
// that says why, and the letter is marked as the export marks a sent one,
// so that it is not tried again.  A point is judged by its boss node; a
// node the nodelist lists as Down takes no mail, and a letter to it comes
// back the same way.  Echomail is never checked.
//
// The nodelist is read once a run, at the first letter that needs it.  One
// that cannot be read is said once (qpst.bad, exporter/unsendable.h), and
// netmail then goes out unchecked, as it did before the nodelist was named:
// no letter is held back because of it.
//
// The notice goes into the base through the one adder (run/importbase.h),
// under the board's lock, in this order: the journal's line names the letter
// and the notice (its record and check, exporter/exportjournal.h), synced;
// the notice is written and synced as qpstin writes a message; the letter is
// marked.  A run cut off after the line finds the notice by its check and
// marks the letter alone, or adds the notice where it never reached the
// base: the writer gets one notice, whatever the moment of the cut.
#pragma once

#include <optional>
#include <string>

#include "ftn/address.h"
#include "run/importbase.h"
#include "ftn/nodelist.h"
#include "hudson/records.h"
#include "exporter/exportjournal.h"
#include "platform/os.h"

namespace qp {

struct exportrun;

// The sender a notice names: the sysop of the board.
inline constexpr std::string_view noticesender = "Sysop";

// What the run keeps of the nodelist and of the base it adds notices to.
struct returnedmail {
    explicit returnedmail(os::Disk& disk) : base(disk) {}

    enum class reading { unread, read, unreadable } nodesare = reading::unread;
    nodelist nodes;
    importbase base;
    bool baseopen = false;
    std::size_t sentback = 0;  // letters marked this run, their notices in the base
    bool added = false;        // a notice was written into the base
};

// The notice for the letter rec to recipient (its whole "Name @address"),
// which cannot go out for the reason why, dated now: to its writer, from
// the sysop, on board 1, at the board's address.
struct notice {
    msghdrs h;
    std::string text;  // lines ended with CR, as the board keeps them
};
notice noticefor(const msghdrs& rec, const std::string& recipient, const std::string& why, const netaddr& board,
                 const os::civiltime& now);

// Why the letter to address does not go out, by the nodelist ("2:250/99 is
// not in the nodelist /var/lib/ftn/nodelist"); nothing where it may go, where
// qpst.areas names no nodelist, or where the nodelist cannot be read (which
// is said once, and the letter goes out unchecked).
std::optional<std::string> unreachable(exportrun& r, const netaddr& address);

// Under the board's lock, the letter still waiting: its notice in the base.
// earlier: the line a run cut off left for it, whose notice is looked for
// first; fresh: the notice to add where there is none (null where the letter
// may go out after all).  there tells whether the base holds its notice now.
// False, with status set, where the base could not be read or written: the
// letter waits for the next run.
bool putnotice(exportrun& r, const goingout& going, const std::optional<exportjournal::noticeline>& earlier,
               const notice& fresh, bool add, bool& there, int& status);

// At the end of the run, out of the board's lock: the notices' base closed.
// False, with status set, where that failed.
void closenotices(exportrun& r, int& status);

// The record that keeps a nodelist that cannot be read said once: the run
// that does not read it keeps it on record.
void keepnodelistsaid(exportrun& r);

}  // namespace qp
