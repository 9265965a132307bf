// The character sets that mail names in its CHRS line (CHARSET, its older
// spelling, alike) or CODEPAGE line, and texts of those sets put into the
// board's own set, CP437 (ftn/cp437.h), which is all the board can show.
#pragma once

#include <string>
#include <string_view>

namespace qp {

enum class charset {
    unnamed,     // neither line: the sender's own set, taken as it is
    cp437,       // CP437 or IBMPC: the board's own
    ascii,       // ASCII: seven bits; a byte from 128 on is none of it
    latin1,      // LATIN-1, ISO 8859-1
    latin9,      // LATIN-9, ISO 8859-15: Latin-1 with the euro sign
    cp1252,      // CP1252, Windows' western set
    cp850,       // CP850, the PC's western European set
    cp866,       // CP866, the PC's Cyrillic set
    utf8,        // UTF-8
    unreadable,  // a set this board's cannot be made from (LATIN-2, ...)
};

// The set a text names, and the name as its line gives it ("CP866 2",
// "850"); empty where the text names none.
struct namedset {
    charset set = charset::unnamed;
    std::string name;
};

// The set a message text names: its first CHRS line (or CHARSET line,
// which older software writes for it), else its CODEPAGE line; a CODEPAGE
// line also says which PC set "IBMPC" means, as that name has come to stand
// for any of them.  A control line opens the text or follows a line end
// (CR, or LF from a system that writes those).  Identifiers are compared
// without regard to case, and the level after them is not looked at.
namedset namedcharset(std::string_view text);

// Whether the text of this set is to be converted: the sets the board's is
// not, and can be made from.
inline bool convertible(charset set) {
    return set != charset::unnamed && set != charset::cp437 && set != charset::unreadable;
}

// One character as the board's set holds it: its CP437 byte where CP437
// has it, else the nearest ASCII ("e" for an e with ogonek, "\"" for a
// typographic quote, "..." for an ellipsis, nothing for a combining mark
// or a byte order mark), else "?".  Characters below 128 (the control
// bytes CR and SOH among them) are themselves.
std::string incp437(char32_t u);

// A text of a convertible set in CP437, character by character as
// incp437() gives them (a Cyrillic letter as its Latin spelling, "Zh" for
// zhe); in UTF-8 a letter with a combining mark after it
// is first made the one letter they stand for (e and U+0301 an e acute),
// where Latin-1 has it.  In UTF-8 each bad sequence (a byte that opens
// none, or a sequence broken off: its longest start that could have gone
// on) becomes one "?"; with field set, a sequence cut off by the end of the
// text is dropped instead, as a header field that is full cuts its last
// character.  In ASCII a byte from 128 on is "?"; in LATIN-1 and LATIN-9
// the control bytes 128 to 159 are, and in CP1252 the five bytes it leaves
// unused.
std::string tocp437(std::string_view text, charset set, bool field = false);

// Has each CHRS (and CHARSET) line of text say "CP437 2" and each of its
// CODEPAGE lines "437", as a text converted by tocp437() is; in place.
void saycp437(std::string& text);

// Whether the bytes are UTF-8 throughout; with field set, a character cut
// off by the end (as a full header field cuts it) does not count against.
bool isutf8(std::string_view text, bool field = false);

// UTF-8 text (isutf8() true) in CP437, each character its CP437 byte.
// False where CP437 lacks one of its characters: lacking gets the first.
bool exactcp437(std::string_view text, std::string& out, char32_t& lacking);

// "U+20AC": how a character is named in what the programs say.
std::string charname(char32_t u);

}  // namespace qp
