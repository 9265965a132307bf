// What the echo export must know of the end of a post's text, learnt a
// piece at a time as the text goes out, so that a long text is never held
// whole: whether its last line is an origin line, and whether it ends with
// a line end.  The last line is the last one with anything in it once the
// line ends, blanks, tabs and zeros at the text's end are set aside.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qp {

// A line end of a text as the board keeps it: CR, LF or the soft CR 0x8D.
bool islineend(char c);

class textending {
  public:
    void add(std::string_view piece);
    // The last line begins with " * Origin: " (or "* Origin: ").
    bool endswithorigin() const;
    // The text has a last byte, and it ends no line: a line end must come
    // before anything is added.
    bool wantslineend() const { return any_ && !islineend(last_); }

  private:
    // A line as far as it matters: its first bytes (enough for the origin
    // line's start), and how many bytes it has up to the last one that is
    // not a blank, a tab or a zero.
    struct line {
        std::string start;
        std::size_t length = 0, content = 0;
    };
    line open_;      // the line the text ends in, so far
    line lastfull_;  // the last line that ended and had content
    char last_ = 0;
    bool any_ = false;
};

// Whether text ends with an origin line, as textending tells it.
bool endswithorigin(std::string_view text);

}  // namespace qp
