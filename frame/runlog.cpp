/*
 * Builds stamped log lines and appends them to one open stream. Events that may not be worth a
 * line of their own wait in held_, stamped already, while heldtexts_ keeps their bare texts; the
 * two lists are filled and emptied together. The next ordinary line writes out the first list,
 * whereas idle folds the second into a single line. With no file open these calls do nothing, so
 * callers need not ask first. A failed write is remembered until close reports it.
 */
#include "frame/runlog.h"

#include <cstdio>

#include "ftn/cp437.h"
#include "frame/remedy.h"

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
    // path_ is set before this, so path() names the file even when opening fails.
    file_ = sys_.disk.openappend(path, why);
    return file_ != nullptr;
}

std::string runlog::formatted(char mark, std::string_view text) const {
    std::string out(1, mark);
    out += ' ' + logtime(sys_.clock.localnow()) + ' ' + program_ + '[' + std::to_string(os::processid()) + "] ";
    bool first = true;
    // Text "a\n\nb\n" comes out as "a / b": the empty piece is skipped and the separator goes only
    // between pieces that were written.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view piece = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (piece.empty()) continue;
        if (!first) out += " / ";
        out += showtext(piece, true);
        first = false;
    }
    out += '\n';
    return out;
}

void runlog::write(const std::string& out) {
    // Later failures leave the first error in place for close.
    if (!file_->write(out) && !writeerror_) writeerror_ = file_->error();
}

void runlog::line(char mark, std::string_view text) {
    if (!file_) return;
    // One write for the held lines and this one, so that they stay together.
    std::string out;
    for (const std::string& h : held_) out += h;
    held_.clear();
    heldtexts_.clear();
    write(out + formatted(mark, text));
}

void runlog::heldevent(std::string_view text) {
    if (!file_) return;
    held_.push_back(formatted('+', text));
    heldtexts_.emplace_back(text);
}

bool runlog::idle(std::string_view ending) {
    // An empty held_ also means that line has already written the held events out.
    if (!file_ || held_.empty()) return false;
    std::string said = "nothing to do: ";
    for (const std::string& t : heldtexts_) said += t + "; ";
    said += ending;
    held_.clear();
    heldtexts_.clear();
    write(formatted('+', said));
    return true;
}

bool runlog::close(os::failure& why) {
    if (!file_) return true;
    bool ok = !writeerror_;
    if (writeerror_) why = *writeerror_;
    // The call stands before ok so that it runs even after an earlier failure, while why keeps the
    // first reason; the close below does the same.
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

bool openchosen(runlog& log, const std::string& given, const os::Environment& env, os::Disk& disk,
                std::string& failure) {
    const std::string path = runlog::chosen(given, env);
    os::failure why;
    // No path means that no log was asked for, which counts as success.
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
