/*
 * Formats a run's events and failures as single lines and appends them to the log. With no file
 * open, line does nothing and close succeeds, so callers can log without asking whether a log was
 * chosen. A failed write does not stop the run: the first one is kept and comes out at close.
 */
#include "common/runlog.h"

#include <cstdio>

#include "common/cp437.h"
#include "common/remedy.h"

namespace qp {
std::string logtime(const os::civiltime& when) {
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", when.year, when.month, when.day, when.hour,
                  when.minute, when.second);
    return text;
}

runlog::runlog(os::System& sys, std::string_view program) : sys_(sys), program_(program) {}

std::string runlog::chosen(const std::string& given, const os::Environment& env) {
    return given.empty() ? env.var(std::string(logvariable)) : given;
}

bool runlog::open(const std::string& path, os::failure& why) {
    path_ = path;
    file_ = sys_.disk.openappend(path, why);
    return file_ != nullptr;
}

// A text "\nCannot read a\nCheck b\n" is logged as "Cannot read a / Check b", since its empty
// pieces are skipped before a separator is added.
void runlog::line(char mark, std::string_view text) {
    if (!file_) return;
    std::string out(1, mark);
    out += ' ' + logtime(sys_.clock.localnow()) + ' ' + program_ + '[' + std::to_string(os::processid()) + "] ";
    bool first = true;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view piece = text.substr(0, end);
        // Without the test for npos, end + 1 would wrap to 0 and the loop would take the same text
        // forever.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (piece.empty()) continue;
        if (!first) out += " / ";
        out += showtext(piece, true);
        first = false;
    }
    out += '\n';
    if (!file_->write(out) && !writeerror_) writeerror_ = file_->error();
}

// Sync and close are both tried whatever failed earlier, and why keeps the first failure. A second
// call finds no file and returns true.
bool runlog::close(os::failure& why) {
    if (!file_) return true;
    bool ok = !writeerror_;
    if (writeerror_) why = *writeerror_;
    if (!file_->sync() && ok) {
        why = file_->error();
        ok = false;
    }
    if (!file_->close() && ok) {
        why = file_->error();
        ok = false;
    }
    file_.reset();
    return ok;
}

bool openchosen(runlog& log, const std::string& given, const os::Environment& env, os::Disk& disk, std::string& failure) {
    const std::string path = runlog::chosen(given, env);
    os::failure why;
    // An empty path means that no log was asked for, which counts as success.
    if (path.empty() || log.open(path, why)) return true;
    failure = "\nCannot open the log file " + path + ": " + why.text + "\n" + placeremedy(disk, path, why);
    return false;
}

std::string startline(const std::vector<std::string>& operands, const std::vector<netaddr>& akas) {
    if (operands.empty()) return "run started with no address";
    std::string line = "run started with address";
    for (const std::string& a : operands) line += " " + a;
    if (!akas.empty()) line += ", also known as " + addresslist(akas);
    return line;
}

std::string baseline(const std::string& mailpath, const std::string& netpath) {
    return "message base " + mailpath + ", netmail directory " + netpath;
}

}  // namespace qp
