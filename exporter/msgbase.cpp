/*
 * Reads header records in file order, picks netmail from them, and finds and reads a message's
 * text blocks. The stream position is the shared state: flagrec must follow readhdr directly, with
 * mh still at the end of that record. Reading on first would mark a later one.
 */
#include "exporter/msgbase.h"

namespace qp {

std::string ptoc(const std::uint8_t* field, std::size_t capacity) {
    // A count byte of 200 in a 35-character field is cut to 35, so a damaged count cannot read
    // past the field.
    std::size_t n = field[0] < capacity ? field[0] : capacity;
    std::string text;
    for (std::size_t i = 1; i <= n && field[i] != 0; ++i) text += static_cast<char>(field[i]);
    return text;
}

bool readhdr(os::Stream& mh, msghdrs& msghdr) {
    // A short read leaves the caller's record untouched.
    msghdrs rec;
    if (mh.read(&rec, sizeof rec) != sizeof rec) return false;
    msghdr = rec;
    return true;
}

bool selected(const msghdrs& msghdr, std::string& whoto, std::size_t& whotos) {
    if (msghdr.board != 1) return false;
    std::string text = ptoc(msghdr.whoto);
    std::size_t at = text.find('@');
    if (at == std::string::npos || at + 1 >= text.size()) return false;
    char next = text[at + 1];
    if (next < '0' || next > '9') return false;
    if (msghdr.msgattr & 0x01) return false;
    whoto = std::move(text);
    whotos = at;
    return true;
}

std::int32_t textpos(os::Stream& mt, std::uint16_t startblock) {
    std::int32_t mestart = static_cast<std::int32_t>(startblock) * static_cast<std::int32_t>(blocksize);
    mt.seek(mestart);
    return mestart;
}

bool readblock(os::Stream& mt, std::string& text) {
    std::uint8_t blockstr[blocksize];
    if (mt.read(blockstr, sizeof blockstr) != sizeof blockstr) return false;
    text = ptoc(blockstr);
    return true;
}

bool flagrec(os::Stream& mh, msghdrs& msghdr) {
    // From the record's end, 163 back reaches msgattr; one byte written and 162 skipped return to
    // that end.
    constexpr std::int64_t back = sizeof(msghdrs) - msgattroffset;  // 163
    msghdr.msgattr = exported;
    // The write must land in this record's msgattr or nowhere: a failed move
    // stops here rather than mark some other byte of the message base.
    return mh.skip(-back) && mh.write(&msghdr.msgattr, 1) && mh.skip(back - 1);
}

}  // namespace qp
