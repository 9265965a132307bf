// CrashMail II's configuration (crashmail.prefs), as far as qpstcfg reads
// it to make qpst.areas: the board's addresses (AKA lines, the first the
// main one) and the areas (AREA "TAG" AKA TYPE "PATH", each maybe followed
// by UNCONFIRMED).  A line is keywords and values apart by blanks; a value
// in double quotes may hold blanks; keywords in any letter case; a line
// whose first character that is no blank is ';' is a comment.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qp {

struct tosserarea {
    std::string tag;
    std::string aka;   // as written
    std::string type;  // MSG, JAM...; empty where the line gives none
    std::string path;
    int line = 0;              // counted from 1
    bool unconfirmed = false;  // CrashMail takes it for none
};

struct tosserconfig {
    std::vector<std::string> akas;  // as written, in the order of the file
    std::vector<tosserarea> areas;  // AREA lines, in the order of the file
};

tosserconfig readcrashmailprefs(std::string_view text);

}  // namespace qp
