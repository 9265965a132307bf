// What sets echomail apart from netmail on its way out: which posts of the
// board's echo boards go out (those with the unsent-echomail bit, each into
// its area's directory, exporter/exportmessage.h), and the end their text
// gets.  The post stays on the board for its readers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ownfiles/echoareas.h"
#include "hudson/records.h"
#include "exporter/textending.h"

namespace qp {

// Whether the record is echomail to export from a board whose area is at
// areaofboard[board] (-1: no area): not deleted, and its unsent-echomail bit
// set.
bool isechomailtoexport(const msghdrs& msghdr, const std::vector<int>& areaofboard);

// For each board, the index of its area in areas.areas, or -1.
std::vector<int> areaofboards(const echoareas& areas);

// A post that the scan of the header file chose for its area: its header
// as the scan read it, and the byte of the header file where it stands.
// The posts wait so until the netmail is out.
struct queuedpost {
    msghdrs rec;
    std::int64_t recstart;
};

// The end an echomail text gets: a tear line and the origin line, each
// ended with CR, behind a CR where the text does not end its last line.
// Nothing when the text has its origin line already (blank lines and
// blanks after it aside): such a text is sent as it stands.
std::string echotail(const textending& text, std::string_view origin, std::string_view address);

}  // namespace qp
