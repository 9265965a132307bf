/*
 * Compares names byte by byte without the locale, wildcards by a loop that backtracks instead of
 * recursing.
 */
#include "platform/names.h"

namespace qp::os {

char lowerascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool wildmatch(std::string_view pat, std::string_view name) {
    std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pat.size() && (pat[p] == '?' || lowerascii(pat[p]) == lowerascii(name[n]))) {
            ++p;
            ++n;
        } else if (p < pat.size() && pat[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string_view::npos) {
            // The last star takes one more character: "*ab" on "aab" fails at p=2, n=1 and resumes
            // at p=1, n=1.
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == '*') ++p;
    // Pattern left over is a mismatch: "a?" fails on "a".
    return p == pat.size();
}

bool sameignoringcase(std::string_view a, std::string_view b) {
    // Also keeps b[i] in range below.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerascii(a[i]) != lowerascii(b[i])) return false;
    return true;
}

}  // namespace qp::os
