// What sets echomail apart from netmail on its way out: the area of each
// board, for the choice of the posts that go out (hudson/outgoing.h: those
// with the unsent-echomail bit, each into its area's directory,
// exporter/exportmessage.h), and the end their text gets.  The post stays on the board for its readers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ownfiles/echoareas.h"
#include "hudson/outgoing.h"
#include "hudson/records.h"
#include "exporter/textending.h"

namespace qp {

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
