#include "config/crashmailprefs.h"

#include "platform/names.h"

namespace qp {
namespace {

bool isblank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The values of a line: blanks part them; a value in double quotes runs to
// the next double quote.
std::vector<std::string> words(std::string_view l) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < l.size()) {
        while (i < l.size() && isblank(l[i])) ++i;
        if (i == l.size()) break;
        std::string w;
        if (l[i] == '"') {
            const std::size_t end = l.find('"', i + 1);
            w = std::string(l.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1));
            i = end == std::string_view::npos ? l.size() : end + 1;
        } else {
            while (i < l.size() && !isblank(l[i])) w += l[i++];
        }
        out.push_back(std::move(w));
    }
    return out;
}

}  // namespace

tosserconfig readcrashmailprefs(std::string_view text) {
    tosserconfig c;
    int line = 0;
    bool inarea = false;  // the lines since the last AREA line are that area's
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view l = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++line;
        const std::vector<std::string> w = words(l);
        if (w.empty() || w[0].starts_with(';')) continue;
        if (os::sameignoringcase(w[0], "AKA") && w.size() > 1) {
            c.akas.push_back(w[1]);
        } else if (os::sameignoringcase(w[0], "AREA") && w.size() > 1) {
            tosserarea a;
            a.tag = w[1];
            if (w.size() > 2) a.aka = w[2];
            if (w.size() > 3) a.type = w[3];
            if (w.size() > 4) a.path = w[4];
            a.line = line;
            c.areas.push_back(std::move(a));
            inarea = true;
        } else if (os::sameignoringcase(w[0], "UNCONFIRMED")) {
            if (inarea) c.areas.back().unconfirmed = true;
        } else if (os::sameignoringcase(w[0], "NETMAIL") || os::sameignoringcase(w[0], "LOCALAREA")) {
            inarea = false;  // an UNCONFIRMED after it is not the AREA's before it
        }
    }
    return c;
}

}  // namespace qp
