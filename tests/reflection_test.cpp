// Mail from the network never goes out again as the board's own: a reply
// that qpstin took in, whatever its recipient text says, stays in the board
// when qpst runs next, while the board's own mail goes out as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "exporter/qpst.h"
#include "importer/qpstin.h"
#include "fixture/hudson.h"
#include "fixture/storedmsg.h"
#include "tests/support/fakes.h"
#include "tests/support/inprocess.h"

namespace qp::test {
namespace {

namespace fs = std::filesystem;

int runin(const tempdir& t, int (*program)(const std::vector<std::string>&, os::System&), fakeconsole& con) {
    indir in(t.path());
    fakeclock clock;
    os::System sys{os::hostsystem().disk, con, clock};
    return program({"3:4600/17"}, sys);
}

TEST(Reflection, MailThatCameInIsNotSentOut) {
    tempdir t;
    const std::string mail = t / "mail", net = t / "net";
    fs::create_directory(mail);
    fs::create_directory(net);
    writeconfig(t.path(), net + "/", mail + "/");
    base b;
    b.add(hdr().to("Mail Desk @2:250/1").from("Sysop One").subject("own, no bits"), "ours");
    b.writeboard(mail);
    // A far node's reply whose recipient text reads as an address.
    storedfile reply;
    reply.to = "Sysop @2:250/1";
    writefile(net + "/7.msg", reply.bytes());

    fakeconsole in;
    ASSERT_EQ(runin(t, qpstin, in), 0) << in.shown;
    ASSERT_EQ(readboard(mail).hdrs.size(), 2u);
    fakeconsole out;
    ASSERT_EQ(runin(t, qpst, out), 0) << out.shown;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(net)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"7.msg", "8.msg"}));
    const std::string sent = readfile(net + "/8.msg");
    EXPECT_NE(sent.find("ours"), std::string::npos);
    EXPECT_EQ(out.shown.find("Found a message to Sysop @2:250/1"), std::string::npos) << out.shown;
    // The reply stays as it came in: not marked as exported.
    EXPECT_EQ(readboard(mail).hdrs[1].msgattr & 0x01, 0);
}

}  // namespace
}  // namespace qp::test
