/*
 * Drives a tmux server through its command line: each action is one tmux command run by popen, and
 * its printed output is the only result. The constructor starts a detached session, type() sends
 * keys to it, and text() and cells() capture the pane afresh at each call. waitfor() polls text(),
 * and waitexit() looks for the marker that the constructor's script prints after the program.
 */
#include "tests/support/tmux.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace qp::test {
namespace {

// Makes s one word for sh. A single quote cannot stand inside single quotes, so it closes them,
// adds an escaped quote and opens them again: it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string capture(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) throw std::runtime_error("cannot run " + cmd);
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

// A final newline adds no empty row, but empty rows between others are kept: "a\n\nb\n" gives "a",
// "" and "b".
std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> v;
    std::size_t at = 0;
    while (at < s.size()) {
        std::size_t nl = s.find('\n', at);
        if (nl == std::string::npos) nl = s.size();
        v.push_back(s.substr(at, nl - at));
        at = nl + 1;
    }
    return v;
}

// Applies one SGR sequence's parameters to the colours.
void sgr(const std::string& params, int& fg, int& bg) {
    std::size_t at = 0;
    // The body runs at least once, because an empty parameter list means a reset just as 0 does.
    // In "1;31" the 1 (bold) changes no colour and the 31 sets fg.
    do {
        std::size_t semi = params.find(';', at);
        std::string p = params.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
        int n = p.empty() ? 0 : std::atoi(p.c_str());
        if (n == 0) {
            fg = 39;
            bg = 49;
        } else if ((n >= 30 && n <= 39) || (n >= 90 && n <= 97)) {
            fg = n;
        } else if ((n >= 40 && n <= 49) || (n >= 100 && n <= 107)) {
            bg = n;
        }
        at = semi == std::string::npos ? std::string::npos : semi + 1;
    } while (at != std::string::npos);
}

}  // namespace

bool tmuxwindow::available() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

tmuxwindow::tmuxwindow(const std::string& command, const std::string& cwd, int cols, int rows) {
    static std::atomic<int> serial{0};
    // A socket of its own beside the other temporary files, removed with
    // the server, so that neither another test nor a sysop's own tmux is
    // touched.
    socket_ = (std::filesystem::temp_directory_path() /
               ("qpst-tmux-" + std::to_string(::getpid()) + "-" + std::to_string(serial++)))
                  .string();
    // The window stays after the program, with its status on the row after
    // its output; a dead pane would have tmux write over the screen.
    std::string script = command + "; printf '[exit %d]' $?; exec sleep 600";
    // The script is quoted twice: the shell of popen strips the outer layer, and the shell that
    // tmux starts strips the inner one, so sh -c receives it unchanged. The null configuration
    // file keeps the user's tmux settings from altering the window.
    tmux("-f /dev/null new-session -d -s t -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " -c " +
         quote(cwd) + " " + quote("exec sh -c " + quote(script)));
}

tmuxwindow::~tmuxwindow() {
    tmux("kill-server");
    ::unlink(socket_.c_str());
}

std::string tmuxwindow::tmux(const std::string& args) {
    return capture("tmux -S " + socket_ + " " + args + " 2>/dev/null");
}

void tmuxwindow::type(const std::string& text, bool enter) {
    // -l sends the text as characters; without it a text such as "Enter" would be taken as the
    // name of a key.
    if (!text.empty()) tmux("send-keys -t t -l " + quote(text));
    if (enter) tmux("send-keys -t t Enter");
}

std::vector<std::string> tmuxwindow::text() { return lines(tmux("capture-pane -p -t t")); }

std::vector<screenrow> tmuxwindow::cells() {
    std::vector<screenrow> rows;
    // Declared outside the row loop, so a colour set on one row holds on the next until a sequence
    // changes it.
    int fg = 39, bg = 49;
    for (const std::string& line : lines(tmux("capture-pane -p -e -t t"))) {
        screenrow row;
        for (std::size_t i = 0; i < line.size();) {
            if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
                // Finds the letter that ends the sequence. For ESC[31m at i = 0, end is 4, the
                // parameters are the 2 characters "31", and reading goes on at 5. A sequence
                // without an end drops the rest of the row.
                std::size_t end = line.find_first_of("ABCDEFGHJKSTfmnsuhl", i + 2);
                if (end == std::string::npos) break;
                if (line[end] == 'm') sgr(line.substr(i + 2, end - i - 2), fg, bg);
                i = end + 1;
                continue;
            }
            std::size_t len = 1;
            auto c = static_cast<unsigned char>(line[i]);
            // The first byte of a UTF-8 character tells its length: 0xE2 starts one of 3 bytes,
            // which together fill one cell.
            if (c >= 0xF0)
                len = 4;
            else if (c >= 0xE0)
                len = 3;
            else if (c >= 0xC0)
                len = 2;
            row.push_back({line.substr(i, len), fg, bg});
            i += len;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

bool tmuxwindow::waitfor(const std::string& needle, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The screen is looked at once even when seconds is 0. The needle must lie within one row;
    // text wrapped onto the next is not found.
    do {
        for (const std::string& row : text())
            if (row.find(needle) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

bool tmuxwindow::waitexit(double seconds) { return waitfor("[exit ", seconds); }

}  // namespace qp::test
