// A program run in a real terminal: a tmux window of a chosen size, on a
// server of its own, read back cell by cell with its colours.
#pragma once

#include <string>
#include <vector>

namespace qp::test {

// One character cell of the screen: its text (UTF-8) and its colours as
// SGR numbers (39 and 49 for the terminal's own).
struct cell {
    std::string ch;
    int fg = 39;
    int bg = 49;
};
using screenrow = std::vector<cell>;

class tmuxwindow {
  public:
    // Starts command (run by sh) in cwd in a window of cols x rows.
    tmuxwindow(const std::string& command, const std::string& cwd, int cols, int rows);
    ~tmuxwindow();
    tmuxwindow(const tmuxwindow&) = delete;
    tmuxwindow& operator=(const tmuxwindow&) = delete;

    static bool available();

    // Types text (literally), then Enter when enter is set.
    void type(const std::string& text, bool enter = true);
    // The screen as plain text, one string per row, trailing blanks cut.
    std::vector<std::string> text();
    // The screen cell by cell, trailing default blanks cut.
    std::vector<screenrow> cells();
    // Waits up to seconds until some row contains needle; true if it did.
    bool waitfor(const std::string& needle, double seconds = 10);
    // Waits until the program has ended; the row after its output then
    // shows "[exit N]" with its exit status.
    bool waitexit(double seconds = 10);

  private:
    std::string tmux(const std::string& args);
    std::string socket_;
};

}  // namespace qp::test
