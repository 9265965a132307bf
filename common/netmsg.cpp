#include "common/netmsg.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "common/address.h"

namespace qp {
namespace {

// The text with its zero when the field has room for it; the rest stays as
// it was (zero in a fresh header).
template <std::size_t N>
void putfield(char (&field)[N], std::string_view text) {
    std::memcpy(field, text.data(), std::min(text.size(), N));
    if (text.size() < N) field[text.size()] = '\0';
}

// A header text up to its zero or the end of its field.
template <std::size_t N>
std::string fieldtext(const char (&field)[N]) {
    return std::string(field, std::find(field, field + N, '\0'));
}

}  // namespace

std::string hex8(std::uint32_t serial) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s(8, '0');
    for (int i = 7; i >= 0; --i, serial >>= 4) s[static_cast<std::size_t>(i)] = digits[serial & 0xF];
    return s;
}

std::string datetext(std::string_view postdate, std::string_view posttime) {
    // A short date or time is filled up with blanks, so that the text always
    // has its 19 characters: tossers copy the date of a message into their
    // packets up to its zero, and a shorter one shifts every field after it.
    std::string datentime(postdate);
    datentime.resize(8, ' ');
    datentime += "   ";
    datentime += posttime;
    datentime.resize(16, ' ');
    datentime += ":00";
    return datentime;
}

data nmheader(const msgparts& m) {
    data nmdat{};
    putfield(nmdat.originame, m.origin);
    putfield(nmdat.destname, m.dest);
    putfield(nmdat.subjfile, m.subj);
    std::string date = datetext(m.postdate, m.posttime);
    // The date text may run one byte past datetime: its zero then ends the
    // 20-byte DateTime field in reserved[0].
    std::memcpy(nmdat.datetime, date.data(), std::min(date.size(), sizeof nmdat.datetime));
    if (date.size() < sizeof nmdat.datetime) nmdat.datetime[date.size()] = '\0';
    nmdat.destnode.sset(m.dnd);
    nmdat.destnet.sset(m.dnt);
    nmdat.originode.sset(m.ond);
    nmdat.originet.sset(m.ont);
    nmdat.status1 = stat;
    nmdat.status2 = stat2;
    return nmdat;
}

std::string msgid(const msgparts& m) { return m.originad + std::string(qpsthdr) + hex8(m.serial); }

std::string kludges(const msgparts& m) {
    // A control character from the message base would end the INTL line
    // early or open a control line of its own.
    std::string_view dest = m.destad;
    auto bad = std::find_if(dest.begin(), dest.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    dest = dest.substr(0, static_cast<std::size_t>(bad - dest.begin()));

    std::string s;
    s += res01;
    s += locstr;
    s += dest;
    s += space;
    s += m.originad;
    s += msgid1;
    // Tossers take a point only from these lines, never from INTL: without
    // TOPT a message to a point stops at its boss node.
    if (int point = pointof(m.originad)) s += "\x01" "FMPT " + std::to_string(point) + msgid1;
    if (int point = pointof(dest)) s += "\x01" "TOPT " + std::to_string(point) + msgid1;
    s += msgid2;
    s += msgid3;
    s += msgid(m);
    s += msgid1;
    return s;
}

std::uint16_t attrword(const data& nmdat) {
    return static_cast<std::uint16_t>(nmdat.status1 | (nmdat.status2 << 8));
}

bool readstored(std::string_view bytes, storedmsg& m) {
    if (bytes.size() < sizeof(data)) return false;
    std::memcpy(&m.header, bytes.data(), sizeof m.header);
    m.from = fieldtext(m.header.originame);
    m.to = fieldtext(m.header.destname);
    m.subject = fieldtext(m.header.subjfile);
    // DateTime is 20 bytes: datetime and the first byte after it.
    std::string_view date = bytes.substr(offsetof(data, datetime), sizeof m.header.datetime + 1);
    m.datetime = std::string(date.substr(0, date.find('\0')));
    std::string_view text = bytes.substr(sizeof(data));
    m.text = std::string(text.substr(0, text.find('\0')));
    return true;
}

std::optional<std::string> controlline(std::string_view text, std::string_view key) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != res01 || (at > 0 && text[at - 1] != msgid1)) continue;
        if (text.substr(at + 1, key.size()) != key) continue;
        std::string_view rest = text.substr(at + 1 + key.size());
        return std::string(rest.substr(0, rest.find(msgid1)));
    }
    return std::nullopt;
}

}  // namespace qp
