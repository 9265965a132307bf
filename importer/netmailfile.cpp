#include "importer/netmailfile.h"

#include <algorithm>

namespace qp {

netmailread readnetmail(os::Stream& in, std::uint64_t now, std::string& bytes, os::failure& why) {
    bytes.clear();
    if (!in.seek(0)) {
        why = in.error();
        return netmailread::failed;
    }
    constexpr std::size_t headersize = sizeof(msgheader);
    // The header, the most text there can be, and its zero.
    constexpr auto most = static_cast<std::size_t>(headersize + mosttextbytes + 1);
    // Read straight into bytes, a large piece at a time: as much as the
    // file holds at first, so that bytes is made once for a file that is
    // not growing.
    constexpr std::size_t piece = 64 * 1024;
    const std::int64_t size = in.size();
    const std::size_t known = size > 0 ? static_cast<std::size_t>(std::min<std::int64_t>(size, most)) : 0;
    bytes.reserve(known);
    bool ended = false;  // the text's zero came
    while (!ended && bytes.size() < most) {
        const std::size_t before = bytes.size();
        const std::size_t want = std::min(before < known ? known - before : piece, most - before);
        bytes.resize(before + want);
        const std::size_t got = in.read(bytes.data() + before, want);
        bytes.resize(before + got);
        if (in.readerror()) {
            why = in.error();
            return netmailread::failed;
        }
        // The zero that ends the text, where the text has begun.
        const std::size_t from = std::max(before, headersize);
        if (bytes.size() > from) {
            const std::size_t zero = bytes.find('\0', from);
            if (zero != std::string::npos) {
                bytes.resize(zero + 1);
                ended = true;
            }
        }
        if (got < want) break;
    }
    if (bytes.size() < headersize) return netmailread::tooshort;
    if (ended) return netmailread::whole;
    if (bytes.size() >= most) {
        bytes.clear();
        return netmailread::toobig;
    }
    // The file's end without the zero: a tosser may still be writing it.
    const std::int64_t changed = in.modified();
    if (changed >= 0 && static_cast<std::uint64_t>(changed) + unfinishedmillis > now) return netmailread::unfinished;
    return netmailread::whole;
}

bool writereceived(os::Stream& in, const msgheader& header, os::failure& why) {
    const std::array<std::uint8_t, 2> word = attrbytes(static_cast<std::uint16_t>(attrword(header) | nmreceived));
    if (in.writeat(attroffset, word.data(), word.size())) return true;
    why = in.error();
    return false;
}

}  // namespace qp
