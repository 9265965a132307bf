#include "ftn/netmsg.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "ftn/address.h"
#include "ftn/ftndate.h"

namespace qp {
namespace {

// The text with its zero when the field has room for it; the rest stays as
// it was (zero in a fresh header).
template <std::size_t N>
void setheadertext(char (&field)[N], std::string_view text) {
    std::memcpy(field, text.data(), std::min(text.size(), N));
    if (text.size() < N) field[text.size()] = '\0';
}

// A header text up to its zero or the end of its field.
template <std::size_t N>
std::string headertext(const char (&field)[N]) {
    return std::string(field, std::find(field, field + N, '\0'));
}

// zone:net/node, as INTL carries an address: never a point.
std::string plainaddress(const netaddr& a) { return addresstext(netaddr{a.zone, a.net, a.node, 0}); }

void addcontrol(std::string& s, std::string_view keyword, std::string_view value = {}) {
    s += controlstart;
    s += keyword;
    s += value;
    s += controlend;
}

}  // namespace

std::string serialhex(std::uint32_t serial) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s(8, '0');
    for (int i = 7; i >= 0; --i, serial >>= 4) s[static_cast<std::size_t>(i)] = digits[serial & 0xF];
    return s;
}

msgheader netmailheader(const msgparts& m) {
    msgheader header{};
    setheadertext(header.originame, m.from);
    setheadertext(header.destname, m.to);
    setheadertext(header.subjfile, m.subject);
    // The 19 characters fill datetime; their zero ends the 20-byte DateTime
    // field in reserved[0], which a fresh header holds already.
    std::string date = fts1date(m.written);
    static_assert(sizeof header.datetime == 19);
    std::memcpy(header.datetime, date.data(), std::min(date.size(), sizeof header.datetime));
    header.destnode.set(m.tonode.node);
    header.destnet.set(m.tonode.net);
    header.originode.set(m.fromnode.node);
    header.originet.set(m.fromnode.net);
    setattrword(header, m.attributes.value_or(netmailattributes));
    return header;
}

std::string msgid(const msgparts& m) {
    if (!m.textmsgid.empty()) return m.textmsgid;
    return addresstext(m.fromnode) + std::string(msgidtag) + serialhex(m.serial);
}

namespace {

// The lines after the addressing, which netmail and echomail share: MSGID,
// REPLY for an answer (each where the text lacks it), PID, CHRS, TZUTC.
void messagelines(std::string& s, const msgparts& m) {
    if (m.textmsgid.empty()) addcontrol(s, msgidkeyword, msgid(m));
    if (!m.replyto.empty() && !m.textreply) addcontrol(s, replykeyword, m.replyto);
    addcontrol(s, pidline);
    addcontrol(s, chrsline);
    addcontrol(s, tzutckeyword, tzutctext(m.utcoffset));
}

}  // namespace

std::string controllines(const msgparts& m) {
    std::string s;
    // Tossers read INTL as two plain addresses: a point or anything typed
    // after the address would make them drop the line and route the message
    // by their default zone.  The points go in FMPT and TOPT, the only lines
    // they take a point from.
    if (!m.textintl) addcontrol(s, intlkeyword, plainaddress(m.tonode) + " " + plainaddress(m.fromnode));
    if (m.fromnode.point && !m.textfmpt) addcontrol(s, fmptkeyword, std::to_string(m.fromnode.point));
    if (m.tonode.point && !m.texttopt) addcontrol(s, toptkeyword, std::to_string(m.tonode.point));
    messagelines(s, m);
    return s;
}

msgheader echoheader(const msgparts& m) {
    msgheader header = netmailheader(m);
    header.destnode.set(0);
    header.destnet.set(0);
    setattrword(header, nmlocal);
    return header;
}

std::string echocontrollines(const msgparts& m) {
    // A post's parts name no lines of its text (only standard netmail
    // carries its own), so that its MSGID and REPLY always stand here.
    std::string s;
    messagelines(s, m);
    return s;
}

std::uint16_t attrword(const msgheader& header) {
    return static_cast<std::uint16_t>(header.status1 | (header.status2 << 8));
}

void setattrword(msgheader& header, std::uint16_t word) {
    const std::array<std::uint8_t, 2> bytes = attrbytes(word);
    header.status1 = bytes[0];
    header.status2 = bytes[1];
}

std::array<std::uint8_t, 2> attrbytes(std::uint16_t word) {
    return {static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8)};
}

bool readstored(std::string_view bytes, storedmsg& m) {
    if (bytes.size() < sizeof(msgheader)) return false;
    std::memcpy(&m.header, bytes.data(), sizeof m.header);
    m.from = headertext(m.header.originame);
    m.to = headertext(m.header.destname);
    m.subject = headertext(m.header.subjfile);
    // DateTime is 20 bytes: datetime and the first byte after it.
    std::string_view date = bytes.substr(offsetof(msgheader, datetime), sizeof m.header.datetime + 1);
    m.datetime = std::string(date.substr(0, date.find('\0')));
    std::string_view text = bytes.substr(sizeof(msgheader));
    m.text = std::string(text.substr(0, text.find('\0')));
    return true;
}

std::optional<std::string> controlline(std::string_view text, std::string_view key) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != controlstart || (at > 0 && text[at - 1] != controlend)) continue;
        if (text.substr(at + 1, key.size()) != key) continue;
        std::string_view rest = text.substr(at + 1 + key.size());
        return std::string(rest.substr(0, rest.find(controlend)));
    }
    return std::nullopt;
}

std::string linkvalue(std::string_view value) {
    value = value.substr(0, value.find_first_of("\r\n\x8d"));
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    return std::string(value);
}

std::string linkline(std::string_view text, std::string_view key) {
    const std::optional<std::string> value = controlline(text, key);
    return value ? linkvalue(*value) : std::string();
}

}  // namespace qp
