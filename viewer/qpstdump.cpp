/*
 * Turns stored netmail files, or the header records of a message base, into lines of text for the
 * console. With --base, qpstdump loads the headers through readheaders, takes the board settings
 * from qpst.areas and passes both to listboard, which asks messagestate for the words on a record.
 * Without it, each named file is read whole and its bytes go to showmsgfile. The functions that
 * build text only return it, and qpstdump does the printing. A nodecheck is the one object that
 * keeps state from record to record: it loads the nodelist at its first question and reuses it.
 */
#include "viewer/qpstdump.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <optional>

#include "frame/cmdline.h"
#include "ftn/cp437.h"
#include "ownfiles/echoareas.h"
#include "hudson/lpstring.h"
#include "hudson/messagebase.h"
#include "ftn/netmsg.h"
#include "hudson/outgoing.h"

namespace qp {

namespace {

// The help after the usage lines.
constexpr std::string_view dumphelp = "Shows netmail files (*.msg) in readable form: the header fields, the\n"
                                      "attributes by name, the control lines and the text.  With --base, lists\n"
                                      "the messages of the Hudson message base in DIR (the mail directory, which\n"
                                      "holds msghdr.bbs): number, board, date, sender, recipient, subject and\n"
                                      "state.  Texts are shown as the board's character set, CP437, in UTF-8.\n"
                                      "\n"
                                      "The states: netmail waiting to go out (what qpst exports next), echomail\n"
                                      "waiting to go out (a post with the unsent-echomail bit on a board that an\n"
                                      "area line of qpst.areas carries; on another board, the line that would\n"
                                      "send it), exported (qpst's mark on netmail it wrote out), sent (a post\n"
                                      "written here that is not waiting), received (came in from the network),\n"
                                      "local (mail of this board alone), deleted; then private and read (by its\n"
                                      "addressee) where they hold.\n"
                                      "The boards that qpst.areas in the current directory names with netmail\n"
                                      "lines keep netmail the standard way: waiting to go out while it has the\n"
                                      "unsent-netmail bit, then sent; such netmail on a board without its line is\n"
                                      "shown as standard netmail that the line would send.  Where qpst.areas names\n"
                                      "a nodelist, a letter of board 1 to a node it lacks is shown as netmail that\n"
                                      "goes back to its writer, and why.\n"
                                      "\n"
                                      "  --base DIR   list the message base in DIR\n"
                                      "  --board N    only the messages of board N (1 to 200)\n"
                                      "  -h, --help     show this help and exit\n"
                                      "  -V, --version  show the version and exit\n"
                                      "\n"
                                      "Exit status: 0 when everything could be shown, 1 when a file could not be\n"
                                      "read, 2 when the command line is wrong.\n";

constexpr programinfo info{"qpstdump", "FILE.msg...", "", "", {.base = true, .board = true}};

// Message fields, file names and read errors pass through this one call, so they are all shown
// with the same setting of showtext.
std::string shown(std::string_view text) { return showtext(text, true); }

// The text of qpst.areas in the current directory (where qpst runs);
// empty where there is no such file or it cannot be read, as qpst reads
// none then.
std::string areastext(os::Disk& disk) {
    const std::string name = disk.findname("", std::string(areasname));
    if (disk.kind(name) == os::Disk::Kind::missing) return {};
    os::failure why;
    auto in = disk.openread(name, why);
    if (!in) return {};
    std::string text;
    char buf[4096];
    // The size is tested before the read, so reading stops at the first chunk that brings the text
    // to 1 MiB (1048576 bytes) or just past it. Whatever follows in the file is ignored.
    for (std::size_t got; text.size() < (1u << 20) && (got = in->read(buf, sizeof buf)) > 0;) text.append(buf, got);
    // A read error drops the part already read, so half a settings file is never acted on. The
    // listing then runs as if no board were named.
    return in->readerror() ? std::string() : text;
}

}  // namespace

std::string attributenames(std::uint16_t word) {
    std::string names;
    for (unsigned bit = 0; bit < 16; ++bit) {
        const auto value = static_cast<std::uint16_t>(1u << bit);
        if ((word & value) == 0) continue;
        if (!names.empty()) names += ' ';
        // Each set bit is looked up alone and must equal a table entry exactly. A word of 0x0003
        // is searched as 1 and then as 2, giving two names with a space between.
        const auto named = std::find_if(std::begin(attributebits), std::end(attributebits),
                                        [&](const attributebit& b) { return b.bit == value; });
        if (named == std::end(attributebits)) {
            // "0x", four digits and the closing null take 7 bytes, so 8 are enough for a 16-bit
            // value.
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%04x", value);
            names += hex;
        } else {
            names += named->name;
        }
    }
    return names.empty() ? "none" : names;
}

std::optional<std::string> showmsgfile(std::string_view name, std::string_view bytes) {
    storedmsg m;
    // The caller reports an empty result as a file shorter than a header, so nothing else should
    // return nullopt here without changing that message.
    if (!readstored(bytes, m)) return std::nullopt;
    const msgheader& h = m.header;
    const std::uint16_t word = attrword(h);
    char attr[8];
    std::snprintf(attr, sizeof attr, "0x%04x", word);
    std::string out = shown(name) + " (" + std::to_string(bytes.size()) + " bytes)\n";
    out += "  From:       " + shown(m.from) + ", net " + std::to_string(h.originet.get()) + " node " +
           std::to_string(h.originode.get()) + "\n";
    out += "  To:         " + shown(m.to) + ", net " + std::to_string(h.destnet.get()) + " node " +
           std::to_string(h.destnode.get()) + "\n";
    out += "  Subject:    " + shown(m.subject) + "\n";
    out += "  Date:       " + shown(m.datetime) + "\n";
    out += "  Attributes: " + attributenames(word) + " (" + attr + ")\n";
    // The text line by line: control lines (SOH first) apart from the rest.
    std::string control, text;
    // A view into m.text that shrinks from the front; m must stay alive and unchanged until the
    // loop ends.
    std::string_view rest = m.text;
    while (!rest.empty()) {
        const std::size_t end = rest.find(controlend);
        std::string_view line = rest.substr(0, end);
        // Without the test for npos, end + 1 would wrap to 0, rest would never shrink and the loop
        // would not end. A separator at the very end of the text adds no empty line, while two in
        // a row do give one.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        // The test for an empty line must come first, because front() on an empty view is
        // undefined.
        if (!line.empty() && line.front() == controlstart) {
            control += "  Control:    " + shown(line.substr(1)) + "\n";
        } else {
            text += "  | " + shown(line) + "\n";
        }
    }
    // Control lines are gathered ahead of the text wherever they stood in the message; within each
    // group the stored order is kept.
    return out + control + "  Text:\n" + text;
}

std::optional<std::vector<msghdrs>> readheaders(os::Disk& disk, const std::string& maildir, std::string& why) {
    basefile hdr;
    baseerror error;
    if (!openbasefile(disk, maildir, hdrname, opening::read, hdr, error)) {
        why = error.text();
        return std::nullopt;
    }
    std::vector<msghdrs> headers;
    // The scan reads through the stream that hdr owns, so hdr has to outlive it.
    hdrscan scan(*hdr.s);
    while (const msghdrs* h = scan.next()) headers.push_back(*h);
    // next() gives null both at the end and on an error, and failed() tells the two apart. After
    // an error the records read so far are dropped, not returned as a shorter list.
    if (scan.failed()) {
        why = "Cannot read " + hdr.path + ": " + scan.error().text;
        return std::nullopt;
    }
    return headers;
}

std::string nodecheck::why(const netaddr& address) {
    if (!tried_) {
        // Set before the read, so a nodelist that fails to load is tried once and not again for
        // each letter.
        tried_ = true;
        os::failure failed;
        readable_ = nodes_.read(disk_, path_, failed);
    }
    return readable_ ? unlistedwhy(nodes_, address, path_) : "";
}

namespace {

// What becomes of a letter of board 1 that waits to go out to the address
// after its "@": sent, or sent back to its writer by the nodelist.
std::string sendsback(const std::string& whoto, std::size_t atsign, nodecheck* nodes) {
    // atsign must be the index of the "@" in whoto: for "Ann @ADDRESS" it is 4 and parsing starts
    // at 5. Without a nodelist, or with an address that does not parse, the letter counts as
    // waiting to go out.
    netaddr to;
    std::size_t used = 0;
    addressflaw flaw;
    if (nodes && parseaddress(std::string_view(whoto).substr(atsign + 1), to, used, flaw))
        if (const std::string why = nodes->why(to); !why.empty()) return "netmail that goes back to its writer: " + why;
    return "netmail waiting to go out";
}

}  // namespace

// The first matching case wins. The exported mark is compared with the whole attribute value, not
// tested as a bit, so such a record returns at once and gets no "private" or "read".
std::string messagestate(const msghdrs& h, const std::vector<int>& standard, const std::vector<int>& areaofboard,
                         nodecheck* nodes) {
    // qpst's mark: out of the board's view, and sent to the tosser.
    if (h.msgattr == exported) return "exported";
    // A board whose netmail is kept the standard way, or netmail of that
    // kind that no netmail line names.
    if (std::find(standard.begin(), standard.end(), h.board) != standard.end()) {
        // "local" stands when no test below matches. The received test masks two bits and wants
        // the netmail bit alone: with the local bit also set it fails, and the record goes on to
        // the waiting and sent tests.
        std::string_view state = "local";
        if (isdeleted(h))
            state = "deleted";
        else if ((h.msgattr & (attrnetmail | attrlocal)) == attrnetmail)
            state = "received";
        else if (isstandardnetmailtoexport(h))
            state = "netmail waiting to go out";
        else if (h.netattr & netsent)
            state = "sent";
        std::string words(state);
        if (h.msgattr & attrprivate) words += ", private";
        if (h.msgattr & attrreceived) words += ", read";
        return words;
    }
    // (Board 1's own form, "Name @ADDRESS", goes out whatever bits it has.)
    if (lookslikestandard(h) && !isnetmailtoexport(h)) return standardnetmailhint(h.board);
    std::string state;
    auto add = [&](std::string_view words) {
        if (!state.empty()) state += ", ";
        state += words;
    };
    const bool local = (h.msgattr & attrlocal) != 0;
    // isnetmailtoexport fills whoto and atsign further down, and they mean something only after it
    // has returned true; sendsback is called just there.
    std::string whoto;
    std::size_t atsign = 0;
    if (isdeleted(h)) {
        add("deleted");
    } else if (h.board == netmailboard) {
        // Mail that came in is settled first, so the reasons against sending are asked only of
        // mail that could leave from here.
        if ((h.msgattr & attrnetmail) && !local)
            add("received");
        else if (const std::optional<std::string> why = whynetmailcannotgoout(h))
            add("cannot go out: " + *why);
        else if (isnetmailtoexport(h, whoto, atsign))
            add(sendsback(whoto, atsign, nodes));
        else
            add("local");
    } else if (h.msgattr & attrunsentechomail) {
        add(isechomailtoexport(h, areaofboard) ? "echomail waiting to go out" : echoareahint(h.board));
    } else {
        // On other boards without the unsent bit, the local bit alone decides.
        add(local ? "sent" : "received");
    }
    // These words are added to whichever state was chosen, so a record can read "deleted, private,
    // read".
    if (h.msgattr & attrprivate) add("private");
    if (h.msgattr & attrreceived) add("read");
    return state;
}

std::string listboard(const std::vector<msghdrs>& headers, int board, const std::vector<int>& standard,
                      const std::vector<int>& areaofboard, nodecheck* nodes) {
    std::string out;
    char line[96];
    std::snprintf(line, sizeof line, "%5s %5s  %-14s  %s\n", "No.", "Board", "Date", "From / To / Subject / State");
    out += line;
    for (const msghdrs& h : headers) {
        if (board != 0 && h.board != board) continue;
        // Date (8), a space and time (5) fill the 14 columns of the heading's "Date", so both
        // lines reach the text at column 29. The names and subject are appended as strings below,
        // so the fixed buffer does not cut them.
        std::snprintf(line, sizeof line, "%5u %5u  %-8s %-5s  ", static_cast<unsigned>(h.msgnum.get()),
                      static_cast<unsigned>(h.board), shown(fieldtext(h.postdate)).c_str(),
                      shown(fieldtext(h.posttime)).c_str());
        out += line;
        out += shown(fieldtext(h.whofrom)) + " -> " + shown(fieldtext(h.whoto)) + ": " + shown(fieldtext(h.subject)) +
               " [" +
               (messagestate(h, standard, areaofboard, nodes).empty() ? "-"
                                                                      : messagestate(h, standard, areaofboard, nodes)) +
               "]\n";
    }
    return out;
}

int qpstdump(const std::vector<std::string>& args, os::System& sys) {
    os::Console& con = sys.con;
    cmdline c = readcmdline(args, info.takes);
    // The help is the viewer's own words: its two forms and its states.
    if (c.what == cmdline::asks::help) {
        // Answered before the operands are checked, so asking for help does not also demand a file
        // name.
        con.out(usageline(info) + std::string(dumphelp));
        return exitok;
    }
    const std::vector<std::string>& files = c.operands;
    const bool listing = c.base.has_value();
    if (c.what == cmdline::asks::run) {
        if (c.board != 0 && !listing)
            c.wrong = "--board goes with --base DIR";
        else if (listing && !files.empty())
            c.wrong = "--base lists a message base: it takes no netmail files";
        else if (!listing && files.empty())
            c.wrong = "no netmail file named";
        // Turning the request into a wrong one lets answered handle these clashes in the same way
        // as errors found by readcmdline.
        if (!c.wrong.empty()) c.what = cmdline::asks::wrong;
    }
    if (std::optional<int> status = answered(c, info, con)) return *status;
    const int board = static_cast<int>(c.board);
    if (listing) {
        std::string why;
        auto headers = readheaders(sys.disk, *c.base, why);
        if (!headers) {
            con.out("qpstdump: " + shown(why) + "\n");
            return exitfailed;
        }
        const std::string areas = areastext(sys.disk);
        // One slot more than there are boards, so a board number is its own index. -1 means no
        // area carries the board; the 0 set below only marks that one does, so naming board 3 sets
        // slot 3 to 0.
        std::vector<int> areaofboard(boards + 1, -1);
        for (const int b : areaboardsnamed(areas)) areaofboard[static_cast<std::size_t>(b)] = 0;
        const std::string nodelist = nodelistnamed(areas);
        // Stays empty when no nodelist is named, and listboard then gets a null pointer, which
        // turns the node check off.
        std::optional<nodecheck> nodes;
        if (!nodelist.empty()) nodes.emplace(sys.disk, nodelist);
        con.out(listboard(*headers, board, netmailboardsnamed(areas), areaofboard, nodes ? &*nodes : nullptr));
        return exitok;
    }
    // One bad file does not stop the rest: the loop goes on, and the status stays at exitfailed
    // even if later files are shown.
    int status = exitok;
    for (const std::string& name : files) {
        os::failure why;
        std::string bytes;
        auto in = sys.disk.openread(name, why);
        std::optional<os::failure> failed;
        if (!in) failed = why;
        if (in) {
            char buf[8192];
            std::size_t got;
            while ((got = in->read(buf, sizeof buf)) > 0) bytes.append(buf, got);
            // A read of 0 bytes may be the end or an error. On an error the bytes already read are
            // not shown, since a cut message could pass for a whole one.
            if (in->readerror()) failed = in->error();
        }
        if (failed) {
            con.out("qpstdump: cannot read " + shown(name) + ": " + shown(failed->text) + "\n");
            status = exitfailed;
            continue;
        }
        auto text = showmsgfile(name, bytes);
        if (!text) {
            con.out("qpstdump: " + shown(name) + " is not a netmail file: it is shorter than a header (" +
                    std::to_string(bytes.size()) + " of " + std::to_string(sizeof(msgheader)) + " bytes)\n");
            status = exitfailed;
            continue;
        }
        con.out(*text);
    }
    con.flush();
    return status;
}

}  // namespace qp
