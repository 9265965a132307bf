/*
 * Sends a run's texts to the console, and its failures to the log as well. begin only holds the
 * start line back, so that end can fold it into one idle line, or close with an ordinary one where
 * more was logged.
 */
#include "frame/runoutput.h"

#include "ftn/cp437.h"
#include "frame/screen.h"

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

void runoutput::begin(std::string_view title, const cmdline& c, bool logged) {
    if (!quiet) drawscreen(sys.con, title);
    if (std::string failure; logged && !openchosen(log, c.logpath, sys.env, sys.disk, failure)) say(failure);
    log.heldevent(startline(c.operands, c.akas));
}

int runoutput::end(int status, bool idle) {
    if (!(idle && log.idle("ended with status " + std::to_string(status))))
        log.event("run ended with status " + std::to_string(status));
    os::failure why;
    // The log is closed by now, so this goes to the screen alone.
    if (!log.close(why)) say("\nCould not write the log file " + log.path() + ": " + why.text + "\n");
    return status;
}

}  // namespace qp
