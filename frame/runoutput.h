// What a run over the message base says: texts to the screen, made safe to
// show, with the bells that a sysop at the console hears unless the run is
// quiet; failures go to the run log as well.
#pragma once

#include <string>
#include <string_view>

#include "frame/cmdline.h"
#include "frame/exitstatus.h"
#include "frame/runlog.h"
#include "platform/os.h"

namespace qp {

inline const std::string usagebells(8, '\a');    // before the usage message
inline const std::string failurebells(5, '\a');  // before a failure that ends a run

struct runoutput {
    runoutput(os::System& s, bool q, std::string_view program) : sys(s), quiet(q), log(s, program) {}

    os::System& sys;
    const bool quiet;  // for cron: no box, no address line, no bells
    runlog log;

    // Texts go to the screen with what came from files and the message base
    // (names, paths) made safe to show; the bells, where any, before them.
    void say(std::string_view text, std::string_view bells = "");
    // Says a failure, logs it and gives the status to end with.
    int fail(std::string_view text, std::string_view bells = failurebells, int status = exitfailed);
    // A failure that lets the run go on: said without the bells, as the
    // run is not over, and logged; gives the status the run ends with.
    int report(std::string_view text) { return fail(text, ""); }

    // The start of a run: the start-up box unless the run is quiet, then
    // the log the command line or the environment chose, and its first line
    // (where logged is set: a run that writes nothing opens no log).
    void begin(std::string_view title, const cmdline& c, bool logged = true);
    // The end of a run: the log's last line (for an idle run that logged
    // nothing else, its one line), and its close (reported when it fails);
    // gives the run's status back.
    int end(int status, bool idle = false);
};

}  // namespace qp
