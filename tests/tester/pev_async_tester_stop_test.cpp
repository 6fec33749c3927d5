// The asynchronous sub-commands of pev_tester ended early: by SIGINT, or by --stop of another
// invocation, which finds the running instance in the environment store of the home. The run
// ends as its normal end does: the context stopped and its output thread's data and statistics
// written whole.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "pev_api/pev_api_msg_types.h"
#include "tester_fixture.hpp"

namespace {

using pev_test::contains;
using pev_test::ProgramChild;
using pev_test::ProgramResult;
using pev_test::TesterSetup;

const char kOrder[] = "0x01 {\"mktId\":1, \"invAcctId\":\"A188800001\", \"securityId\":\"600000\", \"bsType\":1, "
        "\"ordType\":0, \"ordQty\":100, \"ordPrice\":12345};";

// --stop of another invocation, or a SIGINT also when the context's start has taken the main
// thread over.
TEST(PevAsyncTesterStop, StopEndsTheRunningReportInstance) {
    const struct {
        const char *pName;
        std::vector<std::string> extra;
        int signo;                          // 0: --stop
    } kCases[] = {
        {"--stop", {}, 0},
        {"take-over", {"--isTakeoverStartThread"}, SIGINT},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.pName);
        TesterSetup setup;
        setup.sim.publishReports("customer1", 20);
        const std::string data = setup.home.file("rpt.json");
        std::vector<std::string> args = {"arpt", "-o" + data};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ProgramChild child(setup.home.run(args, 60000));
        ASSERT_TRUE(pev_test::waitUntil([&] {
            return pev_test::splitLines(pev_test::readFile(data)).size() >= 20;
        }, 20000)) << setup.home.log();
        if (c.signo == 0) {
            const ProgramResult stop = pev_test::runTester(setup.home, {"arpt", "--stop"}, 60000);
            EXPECT_EQ(stop.status, 0) << stop.err;
            EXPECT_TRUE(contains(stop.out, "Tester instance stopped. subsys[async_rpt_tester], pid["
                    + std::to_string(child.pid()) + "]")) << stop.out << stop.err;
        } else {
            ASSERT_EQ(kill(child.pid(), c.signo), 0);
        }
        const ProgramResult r = child.wait();
        EXPECT_EQ(r.status, 128 + (c.signo == 0 ? SIGTERM : c.signo)) << r.err << setup.home.log();
        EXPECT_TRUE(contains(r.out, "TotalAsyncPicked[")) << r.out;
        const std::string text = pev_test::readFile(data);
        EXPECT_TRUE(pev_test::isWholeJsonRecords(text)) << text;
    }
}

// An order run without end stops on SIGINT between its sends; afterwards nothing is running.
TEST(PevAsyncTesterStop, SignalEndsTheOrderRun) {
    TesterSetup setup;
    ProgramChild child(setup.home.run({"aord", "-m", kOrder, "-n", "2000000000", "-d", "20000"}, 60000));
    ASSERT_TRUE(pev_test::waitUntil([&] {
        return setup.sim.requestFields(PEV_MSGTYPE_ORD_NEW_ORDER).size() >= 3;
    }, 20000)) << setup.home.log();
    ASSERT_EQ(kill(child.pid(), SIGINT), 0);
    const ProgramResult r = child.wait();
    EXPECT_EQ(r.status, 130) << r.err << setup.home.log();
    EXPECT_TRUE(contains(setup.home.log(), "即将退出...")) << setup.home.log();
    const ProgramResult stop = pev_test::runTester(setup.home, {"aord", "--stop"});
    EXPECT_NE(stop.status, 0);
    EXPECT_TRUE(contains(stop.err, "ERROR: No running tester instance to stop! subsys[async_ord_tester]"))
            << stop.err;
}

}  // namespace
