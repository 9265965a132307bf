// msgdump FILE...: shows stored netmail messages (*.msg) in readable form:
// the header fields, the control lines and the text.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "common/records.h"

namespace {

// N is deduced from the array, so the search for the NUL stops at the field's end. A name that
// fills its field has no NUL, and then all N characters are taken.
template <std::size_t N>
std::string field(const char (&f)[N]) {
    return std::string(f, strnlen(f, N));
}

// A carriage return ends a line and is not printed itself: "a\rb" gives two lines, the second from
// the check after the loop.
void showtext(const std::string& text) {
    std::string line;
    for (char c : text) {
        if (c == '\r') {
            std::printf("  | %s\n", line.c_str());
            line.clear();
        } else if (c == '\x01') {
            // SOH opens a control line and has no visible form, so "\x01PID" shows as "^APID".
            line += "^A";
        } else {
            line += c;
        }
    }
    if (!line.empty()) std::printf("  | %s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        std::string bytes = s.str();
        // A file that did not open and one shorter than the header end here alike, so the copy
        // below has enough bytes.
        if (!in || bytes.size() < sizeof(qp::data)) {
            std::fprintf(stderr, "%s: not a netmail file\n", argv[i]);
            status = 1;
            continue;
        }
        qp::data h;
        std::memcpy(&h, bytes.data(), sizeof h);
        char date[21] = {};
        std::memcpy(date, h.datetime, sizeof h.datetime);
        std::printf("%s (%zu bytes)\n", argv[i], bytes.size());
        std::printf("  From:    %s, net %d node %d\n", field(h.originame).c_str(), h.originet.sget(), h.originode.sget());
        std::printf("  To:      %s, net %d node %d\n", field(h.destname).c_str(), h.destnet.sget(), h.destnode.sget());
        std::printf("  Subject: %s\n", field(h.subjfile).c_str());
        std::printf("  Date:    %s\n", date);
        // status1 is the low byte and status2 the high one: 0x81 and 0x01 print as 0x0181.
        std::printf("  Attribute word: 0x%04x\n", h.status1 | (h.status2 << 8));
        showtext(bytes.substr(sizeof h));
    }
    return status;
}
