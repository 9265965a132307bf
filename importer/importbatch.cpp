#include "importer/importbatch.h"

#include <algorithm>
#include <map>
#include <optional>

#include "frame/stopping.h"
#include "hudson/boardlock.h"
#include "run/importbase.h"
#include "importer/importjournal.h"
#include "importer/importmessage.h"
#include "importer/netmailfile.h"
#include "ownfiles/journalfile.h"

namespace qp {
namespace {

// How long a batch may keep a stop request waiting: well inside the two
// seconds in which a stopped run ends.
constexpr std::uint64_t batchtime = 250;  // milliseconds

// The size of the next batch, from how long the last one of n messages
// took: a slow disk makes batches small, a fast one lets them grow to the
// base's own limit.
std::size_t nextbatchlimit(std::size_t n, std::uint64_t took) {
    const std::uint64_t fits = took == 0 ? importbase::batchmessages : n * batchtime / took;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(fits, 1, importbase::batchmessages));
}

}  // namespace

bool settlebatch(importrun& r, std::vector<batchfile>& batch) {
    if (batch.empty()) return true;
    // What each file came to is said once the section is over: a screen or
    // a log that blocks must not keep a stop request waiting.
    std::vector<std::optional<os::failure>> markfailures(batch.size());
    // Under the board's lock from here to the batch's last write: the base
    // as it is now (the board may have added to it), the batch numbered
    // above it, and the journal naming the records it gets.
    const std::string nothing = "Nothing of the message " + batch.front().names + " and those after it came in\n";
    boardsection locked(r.boardslock);
    baseerror error;
    if (!locked || !r.base.lookagain(error)) {
        r.status = !locked ? locked.end(r, nothing) : r.fail(basefailure(r.sys.disk, error, r.mailpath) + nothing);
        batch.clear();
        return false;
    }
    // The batch numbered above what the board added meanwhile: its reply
    // links, and the run's own messages that later replies may answer, go
    // with it.
    std::map<std::uint32_t, linkend> moved;
    for (std::size_t i = 0, k = 0; i < batch.size(); ++i) {
        if (batch[i].held) continue;
        const std::uint32_t was = batch[i].record;
        batch[i].record = r.base.recordof(k);
        batch[i].num = r.base.numberof(k++);
        moved[was] = {batch[i].record, batch[i].num};
    }
    r.base.movelinks(moved);
    if (r.replies) r.replies->moved(moved);
    std::vector<journalentry> named;
    for (const batchfile& t : batch) named.push_back({t.path, t.record, t.check});
    os::failure why;
    if (!r.journal.begin(named, why)) {
        r.status = r.fail(journalfailure(r.sys.disk, "write", r.journal.path(), why, r.mailpath) + nothing);
        batch.clear();
        return false;
    }
    bool committed;
    const std::uint64_t began = r.sys.clock.millis();
    {
        // In the base and marked, or neither: a stop request waits for both.
        unstoppable whole(r.sys.stops);
        committed = r.base.commit(error);
        locked.release();
        // The batch's marks together: each written, then all synced at
        // once and closed, so that the disk writes them side by side.  None
        // is written before the batch is durable in the base, and the
        // journal names every file until settle() below, after the syncs.
        for (std::size_t i = 0; committed && i < batch.size(); ++i) {
            batchfile& t = batch[i];
            if (os::failure markwhy; !writereceived(*t.in, t.header, markwhy)) markfailures[i] = markwhy;
        }
        std::vector<os::Stream*> written;
        std::vector<std::size_t> at;  // of each written stream, its file of the batch
        for (std::size_t i = 0; committed && i < batch.size(); ++i)
            if (!markfailures[i]) {
                written.push_back(batch[i].in.get());
                at.push_back(i);
            }
        std::vector<bool> synced;
        r.sys.disk.syncall(written, synced);
        for (std::size_t k = 0; k < written.size(); ++k) {
            batchfile& t = batch[at[k]];
            if (!synced[k] || !t.in->close()) markfailures[at[k]] = t.in->error();
        }
    }
    r.batchlimit = nextbatchlimit(batch.size(), r.sys.clock.millis() - began);
    if (!committed) {
        const auto first = std::find_if(batch.begin(), batch.end(), [](const batchfile& t) { return !t.held; });
        r.status = r.fail(basefailure(r.sys.disk, error, r.mailpath) +
                          "The message base is as it was before the message " + first->names + "\n");
        batch.clear();
        return false;
    }
    if (const std::optional<os::failure>& links = r.base.linkfailure())
        r.report("\nCould not write the reply links into " + r.base.hdrpath() + ": " + links->text +
                 "\nThe messages came in; replies among them are not linked to older ones\n");
    std::vector<bool> unmarked(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) unmarked[i] = markfailures[i].has_value();
    if (!r.journal.settle(named, unmarked, why))
        r.report(journalfailure(r.sys.disk, "write", r.journal.path(), why, r.mailpath));
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const batchfile& t = batch[i];
        if (const std::optional<os::failure>& failed = markfailures[i]) {
            r.report("\nCould not mark " + t.path + " as received: " + failed->text + "\n" +
                     r.fileremedy(t.path, *failed, t.echo) +
                     "The message is in the board; the next run marks it without adding it again\n");
        } else if (t.held) {
            r.say("\nAlready in the board: the message " + t.names + "\n");
            r.log.event("marked " + t.path + " received, already in the board: " + t.names);
        } else {
            r.say("\nImported a message " + t.names + "\n");
            r.log.event("imported " + t.path + " as message " + std::to_string(t.num) + " " + t.names);
            ++r.imports;
            if (t.echo)
                ++r.echoimports;
            else
                r.netmailinto.insert(t.board);
        }
    }
    batch.clear();
    return true;
}

}  // namespace qp
