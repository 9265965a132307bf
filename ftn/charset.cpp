#include "ftn/charset.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "ftn/cp437.h"

namespace qp {
namespace {

// Unicode characters of CP850 bytes 128 to 255.
constexpr char32_t cp850high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
    0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

// Unicode characters of CP866 bytes 128 to 255.
constexpr char32_t cp866high[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C,
    0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429,
    0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436,
    0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407,
    0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

// Unicode characters of CP1252 bytes 128 to 159; 0 where it has none.
constexpr char32_t cp1252high[32] = {
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x0000, 0x017D, 0x0000, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178,
};

// Where ISO 8859-15 differs from ISO 8859-1.
struct replaced {
    unsigned char byte;
    char32_t u;
};
constexpr replaced latin9own[] = {
    {0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
    {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178},
};

// The Latin spelling of the Cyrillic letters U+0410 to U+044F, capitals
// first, as Russian names are written in Latin letters.
constexpr std::string_view cyrillic[64] = {
    "A", "B", "V", "G", "D", "E",  "Zh", "Z",  "I",  "Y",    "K",  "L", "M", "N", "O",  "P",
    "R", "S", "T", "U", "F", "Kh", "Ts", "Ch", "Sh", "Shch", "\"", "Y", "'", "E", "Yu", "Ya",
    "a", "b", "v", "g", "d", "e",  "zh", "z",  "i",  "y",    "k",  "l", "m", "n", "o",  "p",
    "r", "s", "t", "u", "f", "kh", "ts", "ch", "sh", "shch", "\"", "y", "'", "e", "yu", "ya",
};

// The letters without their marks: U+00C0 to U+00FF, then U+0100 to U+017F.
constexpr std::string_view latin1letters = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty";
// The mark each of U+00C0 to U+00FF has on its letter: grave, acute,
// circumflex, tilde, diaeresis, ring, cedilla (s), or none.
constexpr std::string_view latin1marks = "gactdr sgacdgacd tgactd  gacda  gactdr sgacdgacd tgactd  gacda d";
constexpr std::string_view extendedletters = "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlL"
                                             "lLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";

// The nearest ASCII of the other characters that have one.
struct nearest {
    char32_t u;
    std::string_view ascii;
};
constexpr nearest others[] = {
    {0x00A6, "|"},   {0x00A8, "\""},  {0x00A9, "(C)"}, {0x00AD, "-"},   {0x00AE, "(R)"}, {0x00AF, "-"},  {0x00B3, "3"},
    {0x00B4, "'"},   {0x00B8, ","},   {0x00B9, "1"},   {0x00BE, "3/4"}, {0x00D7, "x"},   {0x0132, "IJ"}, {0x0133, "ij"},
    {0x0152, "OE"},  {0x0153, "oe"},  {0x02BC, "'"},   {0x02C6, "^"},   {0x02DC, "~"},   {0x2017, "_"},  {0x2018, "'"},
    {0x2019, "'"},   {0x201A, "'"},   {0x201B, "'"},   {0x201C, "\""},  {0x201D, "\""},  {0x201E, "\""}, {0x201F, "\""},
    {0x2022, "*"},   {0x0401, "Yo"},  {0x0404, "Ye"},  {0x0406, "I"},   {0x0407, "Yi"},  {0x040E, "U"},  {0x0451, "yo"},
    {0x0454, "ye"},  {0x0456, "i"},   {0x0457, "yi"},  {0x045E, "u"},   {0x2020, "+"},   {0x2021, "+"},  {0x2030, "%"},
    {0x2116, "No"},  {0x2026, "..."}, {0x2032, "'"},   {0x2033, "\""},  {0x2039, "<"},   {0x203A, ">"},  {0x2044, "/"},
    {0x20AC, "EUR"}, {0x2122, "TM"},  {0x2190, "<-"},  {0x2192, "->"},  {0x2212, "-"},   {0x2215, "/"},  {0x2260, "!="},
};

// The letter of U+00C0 to U+00FF that a letter and a combining mark
// after it make (as text written in decomposed form has them), or 0.
char32_t composed(char32_t letter, char32_t mark) {
    static constexpr char32_t marks[] = {0x0300, 0x0301, 0x0302, 0x0303, 0x0308, 0x030A, 0x0327};
    static constexpr std::string_view codes = "gactdrs";
    if (letter >= 0x80) return 0;
    for (std::size_t m = 0; m < codes.size(); ++m) {
        if (marks[m] != mark) continue;
        for (std::size_t i = 0; i < latin1letters.size(); ++i)
            if (latin1marks[i] == codes[m] && static_cast<char32_t>(latin1letters[i]) == letter)
                return 0xC0 + static_cast<char32_t>(i);
    }
    return 0;
}

bool iscontinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

enum class decoded { good, bad, cutoff };

// The UTF-8 character at text[at]; at moves past it, or past the bad
// sequence: a byte that opens none, or the longest start of a sequence
// that could have gone on (cutoff where the text ends there).
decoded nextutf8(std::string_view text, std::size_t& at, char32_t& u) {
    const auto c = static_cast<unsigned char>(text[at++]);
    if (c < 0x80) {
        u = c;
        return decoded::good;
    }
    std::size_t more;
    unsigned char low = 0x80, high = 0xBF;  // what the second byte may be
    if (c >= 0xC2 && c <= 0xDF) {
        more = 1;
        u = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        more = 2;
        u = c & 0x0F;
        if (c == 0xE0) low = 0xA0;   // no overlong forms
        if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        more = 3;
        u = c & 0x07;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return decoded::bad;
    }
    for (std::size_t k = 0; k < more; ++k) {
        if (at == text.size()) return decoded::cutoff;
        const auto n = static_cast<unsigned char>(text[at]);
        if (!iscontinuation(n) || (k == 0 && (n < low || n > high))) return decoded::bad;
        u = (u << 6) | (n & 0x3F);
        ++at;
    }
    return decoded::good;
}

// The character of one byte of a single-byte set.
std::optional<char32_t> charof(unsigned char c, charset set) {
    if (c < 0x80) return c;
    switch (set) {
    case charset::latin1: return c;  // its control bytes 128 to 159 have no place in CP437
    case charset::latin9:
        for (const replaced& r : latin9own)
            if (r.byte == c) return r.u;
        return c;
    case charset::cp1252:
        if (c >= 0xA0) return c;
        if (const char32_t u = cp1252high[c - 0x80]) return u;
        return std::nullopt;
    case charset::cp850: return cp850high[c - 0x80];
    case charset::cp866: return cp866high[c - 0x80];
    default: return std::nullopt;
    }
}

bool sameword(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string_view firstword(std::string_view value) {
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    return value.substr(0, value.find_first_of(" \t"));
}

charset chrsset(std::string_view id) {
    for (std::string_view n : {"CP437", "IBMPC", "IBM437"})
        if (sameword(id, n)) return charset::cp437;
    for (std::string_view n : {"UTF-8", "UTF8"})
        if (sameword(id, n)) return charset::utf8;
    for (std::string_view n : {"LATIN-1", "LATIN1", "ISO-8859-1", "ISO8859-1"})
        if (sameword(id, n)) return charset::latin1;
    for (std::string_view n : {"LATIN-9", "LATIN9", "ISO-8859-15", "ISO8859-15"})
        if (sameword(id, n)) return charset::latin9;
    if (sameword(id, "CP850")) return charset::cp850;
    if (sameword(id, "CP866")) return charset::cp866;
    if (sameword(id, "CP1252")) return charset::cp1252;
    if (sameword(id, "ASCII") || sameword(id, "US-ASCII")) return charset::ascii;
    return charset::unreadable;
}

charset codepageset(std::string_view number) {
    if (number == "437") return charset::cp437;
    if (number == "850") return charset::cp850;
    if (number == "866") return charset::cp866;
    if (number == "1252") return charset::cp1252;
    return charset::unreadable;
}

constexpr std::string_view chrskey = "CHRS: ";
constexpr std::string_view charsetkey = "CHARSET: ";
constexpr std::string_view codepagekey = "CODEPAGE: ";

bool islineend(char c) { return c == '\r' || c == '\n'; }

// Calls f(start, end) for the value of every control line of key: from
// past the keyword to the line's end.
template <typename F>
void eachline(std::string_view text, std::string_view key, F f) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\x01' || (at > 0 && !islineend(text[at - 1]))) continue;
        if (!sameword(text.substr(at + 1, key.size()), key)) continue;
        const std::size_t start = at + 1 + key.size();
        std::size_t end = start;
        while (end < text.size() && !islineend(text[end])) ++end;
        f(start, end);
        at = end;
    }
}

}  // namespace

namedset namedcharset(std::string_view text) {
    namedset named;
    // The first line of each, and where the CHRS (or CHARSET) line stood.
    std::optional<std::string> chrs, codepage;
    std::size_t chrsat = text.size();
    for (std::string_view key : {chrskey, charsetkey})
        eachline(text, key, [&](std::size_t s, std::size_t e) {
            if (s >= chrsat) return;
            chrsat = s;
            chrs = std::string(text.substr(s, e - s));
        });
    eachline(text, codepagekey, [&](std::size_t s, std::size_t e) {
        if (!codepage) codepage = std::string(text.substr(s, e - s));
    });
    // "IBMPC" was the PC's set, and came to mean any of them: a CODEPAGE
    // line says which.
    if (chrs && !(codepage && sameword(firstword(*chrs), "IBMPC"))) {
        named.name = *chrs;
        named.set = chrsset(firstword(*chrs));
    } else if (codepage) {
        named.name = *codepage;
        named.set = codepageset(firstword(*codepage));
    }
    return named;
}

std::string incp437(char32_t u) {
    if (const int b = cp437byte(u); b >= 0) return std::string(1, static_cast<char>(b));
    if (u >= 0x0410 && u <= 0x044F) return std::string(cyrillic[u - 0x0410]);
    // The ligatures first: the letter tables would give their first letter.
    for (const nearest& n : others)
        if (n.u == u) return std::string(n.ascii);
    if (u >= 0x00C0 && u <= 0x00FF) return std::string(1, latin1letters[u - 0x00C0]);
    if (u >= 0x0100 && u <= 0x017F) return std::string(1, extendedletters[u - 0x0100]);
    if (u >= 0x2010 && u <= 0x2015) return "-";  // hyphens and dashes
    if ((u >= 0x2000 && u <= 0x200A) || u == 0x202F || u == 0x205F || u == 0x3000) return " ";
    // Marks that combine with the letter before them, joiners, the byte
    // order mark: the letter stands alone.
    if ((u >= 0x0300 && u <= 0x036F) || (u >= 0x200B && u <= 0x200F) || u == 0x2060 || u == 0xFEFF) return "";
    return "?";
}

std::string tocp437(std::string_view text, charset set, bool field) {
    std::string out;
    out.reserve(text.size());
    if (set != charset::utf8) {
        for (char ch : text) {
            const std::optional<char32_t> u = charof(static_cast<unsigned char>(ch), set);
            out += u ? incp437(*u) : "?";
        }
        return out;
    }
    char32_t letter = 0;  // the ASCII letter just written, which a combining mark may go with
    for (std::size_t at = 0; at < text.size();) {
        char32_t u = 0;
        const decoded got = nextutf8(text, at, u);
        const char32_t before = std::exchange(letter, 0);
        switch (got) {
        case decoded::good:
            if (const char32_t both = composed(before, u)) {
                out.pop_back();
                out += incp437(both);
            } else {
                out += incp437(u);
                if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')) letter = u;
            }
            break;
        case decoded::cutoff:
            if (!field) out += '?';
            break;
        case decoded::bad: out += '?'; break;
        }
    }
    return out;
}

void saycp437(std::string& text) {
    // From the end, so that the places found stay where they are.
    struct value {
        std::size_t start, end;
        std::string_view now;
    };
    std::vector<value> values;
    for (std::string_view key : {chrskey, charsetkey})
        eachline(text, key, [&](std::size_t s, std::size_t e) { values.push_back({s, e, "CP437 2"}); });
    eachline(text, codepagekey, [&](std::size_t s, std::size_t e) { values.push_back({s, e, "437"}); });
    std::sort(values.begin(), values.end(), [](const value& a, const value& b) { return a.start > b.start; });
    for (const value& v : values) text.replace(v.start, v.end - v.start, v.now);
}

bool isutf8(std::string_view text, bool field) {
    for (std::size_t at = 0; at < text.size();) {
        char32_t u = 0;
        const decoded got = nextutf8(text, at, u);
        if (got == decoded::bad || (got == decoded::cutoff && !field)) return false;
    }
    return true;
}

bool exactcp437(std::string_view text, std::string& out, char32_t& lacking) {
    out.clear();
    for (std::size_t at = 0; at < text.size();) {
        char32_t u = 0;
        nextutf8(text, at, u);
        const int b = cp437byte(u);
        if (b < 0) {
            lacking = u;
            return false;
        }
        out += static_cast<char>(b);
    }
    return true;
}

std::string charname(char32_t u) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (std::uint32_t v = u; v || hex.size() < 4; v >>= 4) hex.insert(hex.begin(), digits[v & 0xF]);
    return "U+" + hex;
}

}  // namespace qp
