// zeq_tester's frame and the options every sub-command shares, run as the user runs them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zeq_tester_fixture.hpp"

namespace {

using pev_test::contains;
using pev_test::ZeqTesterHome;

// Refusals before any connection: the status and a text on standard error.
TEST(ZeqTesterFrame, RefusalTable) {
    // Nothing needs to listen at this address, because each case is expected to end while its
    // arguments are still being checked.
    ZeqTesterHome home("tcp://127.0.0.1:1");
    // A single path component of 300 characters exceeds the 255 bytes that Linux file systems
    // usually allow, so creating the file fails even for root.
    const std::string longPath(300, 'p');
    // The status is what the parent sees, the low 8 bits of the exit value: -1 shows as 255, and
    // -22, a negated EINVAL, as 256 - 22 = 234. The err text need only occur somewhere in standard
    // error.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // The first rows also pin how sub-commands are found: "TCP" matches in spite of its case, and
    // the long name "udp-mktdt" leads to the same usage as "udp". Help asked of a sub-command ends
    // with 234, unlike the program's own --help below, which ends with 0.
    const Case cases[] = {
        {{}, 255, "ERROR: Invalid parameters. Can't found the sub command!"},
        {{"TCP", "-h"}, 234, "Usage: zeq_tester tcp [options]"},
        {{"udp-mktdt", "--help"}, 234, "Usage: zeq_tester udp [options]"},
        // -n is looked at between waits, each of which takes in what keeps coming: a lower bound.
        {{"tcp", "-h"}, 234, "    -n, --msg-count=NUM         end the run once more than NUM messages came in (a lower "
                "bound: the count is looked at\n"},
        {{"udp", "-h"}, 234, "    -n, --msg-count=NUM         end the run once more than NUM messages came in (a lower "
                "bound: the count is looked at\n"},
        {{"tcp", "--source-type", "-1"}, 234, "ERROR: Invalid source type params!\n\n"},
        {{"tcp", "-o", "stdout"}, 234, "ERROR: Invalid parameters!  ( 'stdout' )\n\n"},
        {{"tcp", "-o" + longPath}, 234, "ERROR: Open market data output file failure! path[" + longPath},
        {{"udp", "-O" + longPath}, 234, "ERROR: Open statistic data output file failure! path[" + longPath},
        {{"tcp", "-S", "-Smaybe"}, 234, "ERROR: Invalid simplify flag!"},
        {{"tcp", "-I0"}, 234, "ERROR: Invalid io-queue-size value!"},
        {{"tcp", "-d1000001"}, 234, "ERROR: Invalid interval value!"},
        {{"tcp", "--subMode=x"}, 234, "ERROR: Invalid subMode params!"},
        {{"udp", "-t", "5"}, 234, "ERROR: Invalid options! ('?')"},
        {{"qry"}, 234, "ERROR: Invalid msg params! msgId: [0], msg: [NULL]"},
        {{"qry", "-m", "80"}, 234, "ERROR: Invalid msg params!"},
        {{"qry", "-m", "0 {}"}, 234, "ERROR: Invalid msg params!"},
    };
    for (const Case &c : cases) {
        const pev_test::ProgramResult r = home.runToEnd(c.args);
        std::string shown;
        for (const auto &a : c.args) {
            // Cuts each argument to 20 characters, so the 300-character paths don't flood a
            // failure message.
            shown += a.substr(0, 20) + " ";
        }
        EXPECT_EQ(r.status, c.status) << shown << r.err;
        EXPECT_TRUE(contains(r.err, c.err)) << shown << r.err;
        // A child killed by a signal has to fail here even if its output already held the expected
        // text.
        EXPECT_EQ(r.signal, 0) << shown;
    }
}

TEST(ZeqTesterFrame, VersionAndMainUsage) {
    ZeqTesterHome home("tcp://127.0.0.1:1");
    const pev_test::ProgramResult r = home.runToEnd({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.err, "Commands are:\n"
            "    async-tcp (atcp)            execute async tcp market data receive test\n"
            "    async-udp (audp)            execute async udp market data receive test\n"
            "    query (qry)                 execute query service test\n"
            "    tcp-mktdt (tcp)             execute tcp market data service test\n")) << r.err;
    EXPECT_TRUE(contains(r.err, "Samples:\n    ./zeq_tester atcp \n    ./zeq_tester audp \n")) << r.err;
    EXPECT_TRUE(contains(r.err, "zeq_tester (ZEQ Tester)")) << r.err;
    // The version is spelled out, so this line has to change together with the version the program
    // prints.
    EXPECT_TRUE(contains(r.err, "0.15.12 (v20210323)")) << r.err;
}

// A change-password body the decoder refuses: its text (the passwords) reaches no log line.
TEST(ZeqTesterFrame, RefusedPasswordTextIsNotLogged) {
    ZeqTesterHome home("tcp://127.0.0.1:1");
    // The JSON breaks off after the newPassword key, so decoding must fail, yet by then the old
    // password has been given in full and could be echoed by an error message.
    const pev_test::ProgramResult r = home.runToEnd(
            {"qry", "-m", "60 {\"username\":\"u1\", \"oldPassword\":\"OldSecret9\", \"newPassword\":"});
    EXPECT_EQ(r.status, 234);
    EXPECT_TRUE(contains(r.err, "ERROR: Invalid msg params!")) << r.err;
    // Both output streams and the log file are searched together. The home sets the log threshold
    // to TRACE, so detailed log lines are covered too.
    EXPECT_FALSE(contains(r.err + r.out + home.log(), "OldSecret9"));
}

}  // namespace
