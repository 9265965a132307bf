#include "tests/support/msgtext.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace qp::test {
namespace {

// A text field of a header: up to its zero or the end of the field.
template <std::size_t N>
std::string fieldtext(const char (&field)[N]) {
    return std::string(field, static_cast<std::size_t>(std::find(field, field + N, '\0') - field));
}

}  // namespace

msgtext splittext(std::string_view text) {
    msgtext p;
    while (text.starts_with('\x01') && text.find('\r') != std::string_view::npos) {
        std::size_t cr = text.find('\r');
        p.heads.emplace_back(text.substr(1, cr - 1));
        text.remove_prefix(cr + 1);
    }
    while (text.ends_with('\r')) {
        std::size_t prev = text.substr(0, text.size() - 1).rfind('\r');
        std::size_t begin = prev == std::string_view::npos ? 0 : prev + 1;
        if (text[begin] != '\x01') break;
        p.tails.insert(p.tails.begin(), std::string(text.substr(begin + 1, text.size() - begin - 2)));
        text = text.substr(0, begin);
    }
    p.body = text;
    return p;
}

bool ishex8(std::string_view s) {
    return s.size() == 8 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

std::string storedmsg::from() const { return fieldtext(header.originame); }
std::string storedmsg::to() const { return fieldtext(header.destname); }
std::string storedmsg::subject() const { return fieldtext(header.subjfile); }
std::string storedmsg::datetime() const {
    // DateTime runs on into the first reserved byte.
    char field[20];
    std::memcpy(field, header.datetime, sizeof header.datetime);
    field[19] = static_cast<char>(header.reserved[0]);
    return fieldtext(field);
}

bool readstored(const std::string& path, storedmsg& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < sizeof out.header) {
        error = path + " holds " + std::to_string(bytes.size()) + " bytes, less than a header";
        return false;
    }
    std::memcpy(&out.header, bytes.data(), sizeof out.header);
    out.text = bytes.substr(sizeof out.header);
    out.text = out.text.substr(0, out.text.find('\0'));
    return true;
}

std::string shown(std::string_view s) {
    const char* digits = "0123456789abcdef";
    std::string out;
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '\r') out += "\\r";
        else if (c < 0x20 || c >= 0x7f) out += std::string("\\x") + digits[c >> 4] + digits[c & 15];
        else out += ch;
    }
    return out;
}

}  // namespace qp::test
