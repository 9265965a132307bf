// The README's Windows steps as a sysop takes them: the sample board made
// by mksample.exe and set up with qpstcfg's answers netmail\ and mail\,
// then the batch lines of the board's event, run by cmd.exe with the paths
// of the README moved to the board and the programs of the test.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fixture/hudson.h"
#include "tests/support/runprog.h"

namespace qp::test {
namespace {

// A path as cmd.exe reads it: backslashes, and a path of the Linux host
// that wine runs the tests on as its drive Z:.
std::string windowspath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    if (path.size() > 1 && path[0] == '\\' && path[1] != '\\') path = "Z:" + path;
    return path;
}

std::string dirof(const std::string& path) { return path.substr(0, path.find_last_of('\\')); }

void replaceall(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

// The lines of the README's fenced block that opens with `fence`, without
// the indentation of the list item it stands in, each ended by CR LF as a
// batch file's are.
std::string readmeblock(const std::string& fence) {
    std::istringstream readme(readfile(QPST_SOURCE_DIR "/README.md"));
    std::string line, block;
    bool inside = false;
    while (std::getline(readme, line)) {
        const std::size_t text = line.find_first_not_of(' ');
        const std::string trimmed = text == std::string::npos ? "" : line.substr(text);
        if (!inside) {
            inside = trimmed == fence;
        } else if (trimmed.rfind("```", 0) == 0) {
            return block;
        } else {
            block += trimmed + "\r\n";
        }
    }
    return "";
}

std::string commandshell() {
    const char* comspec = std::getenv("COMSPEC");
    return comspec && *comspec ? comspec : "C:\\windows\\system32\\cmd.exe";
}

TEST(ReadmeWindows, SampleBoardAndTheEventBatchRunAsWritten) {
    const std::string batch = readmeblock("```bat");
    ASSERT_NE(batch, "") << "no ```bat block in the README";
    ASSERT_NE(batch.find("C:\\TIDEWL"), std::string::npos) << batch;
    ASSERT_NE(batch.find("C:\\QPST\\qpst.exe"), std::string::npos) << batch;

    struct eventcase {
        const char* name;
        bool setup;            // qpstcfg answered in the board's directory
        const char* shows;     // a line the event's output holds
        const char* notshown;  // and one it does not (cmd.exe shows the commands too)
    };
    const eventcase cases[] = {
        {"a board set up", true, "Exported 2 netmail messages: 2.msg to 3.msg; exported 1 echomail message",
         "qpst failed"},
        {"a board without qpst.cfg", false, "qpst failed: see above", "Exported"},
    };
    for (const eventcase& c : cases) {
        SCOPED_TRACE(c.name);
        tempdir t;
        const std::string board = windowspath(t / "BOARD");
        ran made = runprog(MKSAMPLE_EXE, {board}, t.path());
        ASSERT_EQ(made.status, 0) << made.out << made.err;
        if (c.setup) {
            ran cfg = runprog(qpstcfgexe(), {}, board, "netmail\\\nmail\\\n");
            ASSERT_EQ(cfg.status, 0) << cfg.out << cfg.err;
        }
        std::string script = batch;
        replaceall(script, "C:\\TIDEWL", board);
        replaceall(script, "C:\\QPST\\", dirof(windowspath(qpstexe())) + "\\");
        const std::string path = windowspath(t / "event.bat");
        writefile(path, script);
        ran r = runprog(commandshell(), {"/c", path}, t.path());
        const std::string out = "\n" + r.out;
        EXPECT_NE(out.find("\n" + std::string(c.shows) + "\n"), std::string::npos) << script << r.out << r.err;
        EXPECT_EQ(out.find("\n" + std::string(c.notshown)), std::string::npos) << script << r.out << r.err;
        EXPECT_EQ(listing(board + "\\netmail").size(), c.setup ? 2u : 0u);
    }
}

// The lines mksample.exe --help gives for setting the sample board up work
// in cmd.exe as they stand: qpstcfg takes netmail\ and mail\, and qpst
// writes the netmail and the echo post, the area's path in the system's
// own separators as the sample's qpst.areas gives it.
TEST(ReadmeWindows, SampleSetUpLinesOfTheSampleMakersHelpRunInCmd) {
    const ran help = runprog(MKSAMPLE_EXE, {"--help"}, ".");
    ASSERT_EQ(help.status, 0);
    EXPECT_EQ(help.out.find("printf"), std::string::npos) << help.out;
    // The programs by their full names, as they are not on PATH here.
    const std::string bin = dirof(windowspath(qpstexe())) + "\\";
    std::string lines;
    std::istringstream in(help.out.substr(help.out.find("Then, in DIR:")));
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("  ")) continue;
        line = line.substr(2);
        for (const char* program : {"qpstcfg", "qpst"})
            if (line.starts_with(std::string(program) + " "))
                line = bin + program + ".exe" + line.substr(std::strlen(program));
        lines += line + "\r\n";
    }
    ASSERT_NE(lines.find("qpstcfg.exe"), std::string::npos) << help.out;

    tempdir t;
    const std::string board = windowspath(t / "BOARD");
    ASSERT_EQ(runprog(MKSAMPLE_EXE, {board}, t.path()).status, 0);
    const std::string path = windowspath(t / "setup.bat");
    writefile(path, "cd /d " + board + "\r\n" + lines);
    ran r = runprog(commandshell(), {"/c", path}, t.path());
    EXPECT_NE(r.out.find("Exported 2 netmail messages: 2.msg to 3.msg; exported 1 echomail message"), std::string::npos)
        << lines << r.out << r.err;
    EXPECT_NE(r.out.find("Written as " + board + "\\echo\\tide.chat\\2.msg\n"), std::string::npos) << r.out;
    EXPECT_EQ(listing(board + "\\netmail").size(), 2u);
}

}  // namespace
}  // namespace qp::test
#endif
