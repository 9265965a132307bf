/*
 * Translates a message's netattr bits one by one into the attribute word of its netmail file.
 */
#include "exporter/boardflags.h"

#include "ftn/netmsg.h"

namespace qp {

std::uint16_t netmailattributesof(std::uint8_t netattr, plainflavour plain) {
    std::uint16_t word = nmprivate | nmlocal;
    // Crash wins over plainflavour::hold, so the word never carries both.
    if (netattr & netcrash)
        word |= nmcrash;
    else if (plain == plainflavour::hold)
        word |= nmhold;
    if (netattr & netkillsent) word |= nmkillsent;
    if (netattr & netreceiptrequest) word |= nmreturnreceiptrequest;
    if (netattr & netauditrequest) word |= nmauditrequest;
    return word;
}

}  // namespace qp
