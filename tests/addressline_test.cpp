// The address line each program opens its run with: the address as the
// sysop typed it, read back and shown in the one form both programs share,
// point included.
#include <gtest/gtest.h>

#include <string>

#include "fixture/hudson.h"
#include "tests/support/runprog.h"

namespace qp::test {
namespace {

TEST(AddressLine, BothProgramsShowTheAddressPointIncluded) {
    const struct {
        const char* name;
        std::string exe;
        const char* before;
        const char* after;
    } programs[] = {
        {"qpst", qpstexe(), "Using ", " as the origin for message base 1\n"},
        {"qpstin", qpstinexe(), "Taking in netmail to ", " for message base 1\n"},
    };
    const struct {
        const char* typed;
        const char* shown;
    } addresses[] = {
        {"3:4600/17", "3:4600/17"},
        {"3:4600/17.2", "3:4600/17.2"},
        {"3:4600/17.0", "3:4600/17"},  // point 0 is the node itself
        {"1:0/0", "1:0/0"},
        {"9999:32767/32767.32767", "9999:32767/32767.32767"},
        {"0:40000/65535.65535", "0:40000/65535.65535"},
        {"03:04600/017.02", "3:4600/17.2"},
    };
    for (const auto& p : programs)
        for (const auto& a : addresses) {
            SCOPED_TRACE(std::string(p.name) + " " + a.typed);
            // No qpst.cfg: the run ends at the configuration, after the line.
            tempdir dir;
            ran r = runprog(p.exe, {a.typed}, dir.path());
            EXPECT_NE(r.out.find(std::string(p.before) + a.shown + p.after), std::string::npos) << r.out;
        }
}

}  // namespace
}  // namespace qp::test
