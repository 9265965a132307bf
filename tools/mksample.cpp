// mksample DIR: makes a small board in DIR to try the exporter on: a Hudson
// message base of all five files in DIR/mail, as the board keeps it, an
// empty netmail directory DIR/netmail, for qpstcfg to point qpst.cfg at, and
// an echo area: board 2 carried into DIR/echo/tide.chat by DIR/qpst.areas.
#include <cstdio>
#include <filesystem>
#include <string>

#include "fixture/hudson.h"
#include "platform/os.h"

namespace {

constexpr const char* usage =
    "Usage: mksample DIR\n"
    "Makes a small board to try qpst on: a Hudson message base in DIR/mail (all\n"
    "five files) with five messages, two of them netmail waiting to go out and one\n"
    "an echomail post on board 2, an empty netmail directory DIR/netmail, and\n"
    "DIR/qpst.areas, which carries board 2 into the echo area directory\n"
    "DIR/echo/tide.chat.  Then, in DIR:\n"
    "\n";
// The lines that set the board up, as the system's own shell takes them.
constexpr const char* posixsetup =
    "  printf '%s\\n' netmail/ mail/ | qpstcfg\n"
    "  qpst 3:4600/17\n";
constexpr const char* cmdsetup =
    "  echo netmail\\> answers.txt\n"
    "  echo mail\\>> answers.txt\n"
    "  qpstcfg < answers.txt\n"
    "  qpst 3:4600/17\n";

bool windows() { return qp::os::pathsep() == '\\'; }

std::string usagetext() { return std::string(usage) + (windows() ? cmdsetup : posixsetup); }

}  // namespace

int main(int argc, char** argv) {
    const std::string arg = argc > 1 ? argv[1] : "";
    if (argc == 2 && (arg == "--help" || arg == "-h")) {
        std::fputs(usagetext().c_str(), stdout);
        return 0;
    }
    if (argc != 2 || arg.empty() || arg.front() == '-') {
        std::fputs(usagetext().c_str(), stderr);
        return 2;
    }
    namespace fs = std::filesystem;
    fs::path dir = argv[1];
    fs::create_directories(dir / "mail");
    fs::create_directories(dir / "netmail");
    fs::create_directories(dir / "echo" / "tide.chat");
    if (std::FILE* areas = std::fopen((dir / "qpst.areas").string().c_str(), "w")) {
        std::fputs("# The echo boards and the tosser's directories of their areas\n"
                   "origin Tidewell Sample Board\n",
                   areas);
        // The area's directory with the system's own separator.
        std::fputs(windows() ? "2 echo\\tide.chat\\\n" : "2 echo/tide.chat/\n", areas);
        std::fclose(areas);
    }

    using qp::test::hdr;
    qp::test::base b;
    b.add(hdr().to("Mail Desk @2:250/1").from("Sysop").subject("Link request").date("12-20-26").time("09:15"),
          "Hello,\r\rI would like to link up with your system for netmail.\r\rRegards, the Sysop\r");
    // Local and unsent echomail, as the board marks a new post.
    b.add(hdr().board(2).attr(qp::attrlocal | qp::attrunsentechomail).to("All").from("Sysop").subject("Welcome").date("12-20-26").time("09:20"),
          "An echomail post: it goes out into the echo area and stays on the board.\r");
    std::string longtext;
    for (int i = 1; i <= 12; ++i) longtext += "Line " + std::to_string(i) + " of a reply long enough to span several text blocks.\r";
    b.add(hdr().to("Ann Smith @3:4600/20").from("Bob Jones").subject("Re: the meeting").date("12-21-26").time("18:42"),
          longtext);
    b.add(hdr().to("Sysop").from("A Caller").subject("Local mail").date("12-21-26").time("19:00"),
          "A message to the sysop of this board: it is no netmail.\r");
    b.add(hdr().to("Old Friend @1:2/3").from("Sysop").subject("Sent last week").date("12-14-26").time("08:00").attr(qp::exported),
          "Exported by an earlier run.\r");
    b.writeboard((dir / "mail").string());
    std::printf("Sample board made in %s: 5 messages, 2 of them netmail and 1 echomail waiting to go out.\n", dir.string().c_str());
    return 0;
}
