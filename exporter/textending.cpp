/*
 * Follows the end of a text handed over in pieces of any size by carrying the open line and the
 * last full one from one add to the next, so a piece may break off in mid-line.
 */
#include "exporter/textending.h"

#include "ownfiles/echoareas.h"

namespace qp {
namespace {

// As much of a line as the origin line's start needs.
constexpr std::size_t keptbytes = originstart.size();

bool trailing(char c) { return c == ' ' || c == '\t' || c == '\0'; }

}  // namespace

bool islineend(char c) { return c == '\r' || c == '\n' || c == '\x8d'; }

void textending::add(std::string_view piece) {
    for (const char c : piece) {
        if (islineend(c)) {
            // A line of blanks, tabs or zeros has content 0 and is dropped here, so the full line
            // before it stays.
            if (open_.content > 0) lastfull_ = std::move(open_);
            open_ = line{};
        } else {
            if (open_.start.size() < keptbytes) open_.start += c;
            ++open_.length;
            if (!trailing(c)) open_.content = open_.length;
        }
    }
    if (!piece.empty()) {
        last_ = piece.back();
        any_ = true;
    }
}

bool textending::endswithorigin() const {
    const line& last = open_.content > 0 ? open_ : lastfull_;
    auto begins = [&](std::string_view with) {
        // A bare " * Origin: " with nothing after it has content 10, short of the 11 bytes needed,
        // and does not count.
        return last.content >= with.size() && std::string_view(last.start).starts_with(with);
    };
    return begins(originstart) || begins(originstart.substr(1));
}

bool endswithorigin(std::string_view text) {
    textending end;
    end.add(text);
    return end.endswithorigin();
}

}  // namespace qp
