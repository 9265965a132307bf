/*
 * Writes text to the console and flushes it, without bells when quiet; a failure is also logged
 * and its status returned.
 */
#include "common/runoutput.h"

#include "common/cp437.h"

namespace qp {

void runoutput::say(std::string_view text, std::string_view bells) {
    sys.con.out(std::string(quiet ? "" : bells) + showlines(text, sys.con.utf8()));
    sys.con.flush();
}

int runoutput::fail(std::string_view text, std::string_view bells, int status) {
    say(text, bells);
    log.failure(text);
    return status;
}

}  // namespace qp
