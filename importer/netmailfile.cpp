#include "importer/netmailfile.h"

#include <algorithm>
#include <vector>

namespace qp {

netmailread readnetmail(os::Stream& in, std::uint64_t now, std::string& bytes, os::failure& why) {
    bytes.clear();
    if (!in.seek(0)) {
        why = in.error();
        return netmailread::failed;
    }
    constexpr std::size_t headersize = sizeof(data);
    // The header, the most text there can be, and its zero.
    constexpr auto most = static_cast<std::size_t>(headersize + mosttextbytes + 1);
    std::vector<char> buf(64 * 1024);
    bool ended = false;  // the text's zero came
    while (!ended && bytes.size() < most) {
        const std::size_t want = std::min(buf.size(), most - bytes.size());
        const std::size_t got = in.read(buf.data(), want);
        if (in.readerror()) {
            why = in.error();
            return netmailread::failed;
        }
        const std::size_t before = bytes.size();
        bytes.append(buf.data(), got);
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

bool markreceived(os::Stream& in, const data& header, os::failure& why) {
    const std::array<std::uint8_t, 2> word = attrbytes(static_cast<std::uint16_t>(attrword(header) | nmreceived));
    if (in.writeat(attroffset, word.data(), word.size()) && in.sync()) return true;
    why = in.error();
    return false;
}

}  // namespace qp
