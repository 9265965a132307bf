// The echomail export: the posts that the board's users wrote on its echo
// boards, each written as the next *.msg in its area's directory for the
// tosser to scan, then its unsent-echomail bit cleared.  The post stays on
// the board for its readers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/address.h"
#include "common/boardlock.h"
#include "common/echoareas.h"
#include "common/records.h"
#include "exporter/textending.h"
#include "common/messagebase.h"
#include "common/ownposts.h"
#include "common/runoutput.h"
#include "exporter/exportjournal.h"
#include "exporter/msgid.h"
#include "platform/os.h"

namespace qp {

// Whether the record is echomail to export from a board whose area is at
// areaofboard[board] (-1: no area): not deleted, and its unsent-echomail bit
// set.
bool isechomailtoexport(const msghdrs& msghdr, const std::vector<int>& areaofboard);

// For each board, the index of its area in areas.areas, or -1.
std::vector<int> areaofboards(const echoareas& areas);

// A post that the scan of the header file chose for its area: its header
// as the scan read it, and the byte of the header file where it stands.
struct queuedpost {
    msghdrs rec;
    std::int64_t recstart;
};


// The end an echomail text gets: a tear line and the origin line, each
// ended with CR, behind a CR where the text does not end its last line.
// Nothing when the text has its origin line already.
std::string echotail(std::string_view text, std::string_view origin, std::string_view address);

// The closing words of a run that carries echo areas, netmail and echomail
// apart: "Exported 2 netmail messages: 2.msg to 3.msg; exported 1 echomail
// message", "No new netmail; no new echomail".  netmail holds the netmail
// files' names, echomail the echomail files' paths.
std::string exportcount(const std::vector<std::string>& netmail, const std::vector<std::string>& echomail);

// The message base and the run's origin, as the export reads them.
struct echosource {
    os::Stream& hdrfile;  // the header file, opened for update
    std::string headerpath;
    os::Stream& txtfile;  // the text file
    std::string textpath;
    netaddr o;             // the board's main address
    exportjournal& journal;  // which record's file is being placed
    postlog* posts = nullptr;  // where each post's MSGID is kept (qpst.ids)
    boardlock* boardslock = nullptr;  // taken around each mark; none on a dry run
    // Set by the export: the posts a run cut off had placed, marked now;
    // whether every post the scan chose was seen to.
    std::size_t recovered = 0;
    bool whole = false;
};

// Exports the posts the scan chose, in the order of the header file; the
// header file is read again only for each post's own header, under the
// board's lock.  written gets the path of each file written.  A directory
// that cannot be written into is reported and its board's posts wait for
// the next run, while the other areas go on; the run then ends with
// exitfailed.  A read error of the base or a mark that cannot be written
// ends the export at once; a stop request between two posts ends it with
// exitstopped.  The marks are not made durable here: the run syncs the
// header file once for all of them.
int exportechomail(runoutput& out, echosource& src, const echoareas& areas, serials& ids,
                   const std::vector<queuedpost>& posts, std::vector<std::string>& written);

// The same for a dry run: each post that would go out is listed with the
// path it would get, and nothing is written or marked.
int previewechomail(runoutput& out, echosource& src, const echoareas& areas, const std::vector<queuedpost>& posts,
                    std::vector<std::string>& written);

}  // namespace qp
