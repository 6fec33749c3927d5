// The query sub-command against the simulator: each query of the dispatch, its answer and item
// lines, rejections and failures.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_query_records.h"
#include "zeq_tester_fixture.hpp"

namespace {

using pev_test::ZeqTesterSetup;

size_t countPrefix(const std::vector<std::string> &lines, const std::string &prefix) {
    size_t n = 0;
    for (const auto &line : lines) {
        n += line.rfind(prefix, 0) == 0;
    }
    return n;
}

TEST(ZeqQryTester, EveryQueryWritesItsLines) {
    ZeqTesterSetup setup;
    struct Case {
        const char *pMsg;
        const char *pAnswerPrefix;
        size_t itemLines;
    };
    const Case cases[] = {
        {"80 {\"exchId\":1, \"mdProductType\":1, \"instrId\":600000};", "{\"msgType\":0x50, \"cliRecvTime\":", 0},
        {"81 {\"exchId\":1, \"mdProductType\":1, \"instrId\":600001};", "{\"msgType\":0x51, \"cliRecvTime\":", 0},
        {"82 {\"exchId\":1, \"mdProductType\":1};", "{\"msgType\":0x52, \"cliRecvTime\":", 0},
        {"86 {\"exchId\":0, \"mdProductType\":0, \"securityCodeList\":[{\"instrId\":600000}, {\"instrId\":600001}]};",
                "{\"msgType\":0x56, \"cliRecvTime\":", 2},
        {"88 {\"securityId\":\"\", \"exchId\":0, \"pevSecurityType\":0};", "{\"msgType\":0x58, \"cliRecvTime\":", 3},
        {"89 {\"exchId\":0, \"pevSecurityType\":0, \"securityCodeList\":[{\"instrId\":600000}]};",
                "{\"msgType\":0x59, \"cliRecvTime\":", 1},
        {"115 {}", "{\"msgType\":0x73, \"cliRecvTime\":", 0},
    };
    for (const Case &c : cases) {
        const pev_test::ProgramResult r = setup.home.runToEnd({"qry", "-m", c.pMsg, "-o"});
        ASSERT_EQ(r.status, 0) << c.pMsg << r.err << setup.home.log();
        const auto lines = pev_test::splitLines(r.out);
        EXPECT_EQ(countPrefix(lines, c.pAnswerPrefix), 1u) << c.pMsg << r.out;
        const std::string itemPrefix = std::string(c.pAnswerPrefix, 16) + " \"itemSeqNo\":";
        EXPECT_EQ(countPrefix(lines, itemPrefix), c.itemLines) << c.pMsg << r.out;
        EXPECT_EQ(lines.size(), c.itemLines + 1) << c.pMsg << r.out;
    }
}

// The list's codes go as six-digit texts, 000001 for 1, and reach the server as those three.
TEST(ZeqQryTester, CodeListReachesTheServer) {
    ZeqTesterSetup setup;
    const pev_test::ProgramResult r = setup.home.runToEnd({"qry", "-m",
            "86 {\"exchId\":0, \"mdProductType\":0, \"securityCodeList\":[{\"instrId\":600000}, {\"instrId\":600001}, "
            "{\"instrId\":1}]};", "-o"});
    ASSERT_EQ(r.status, 0) << r.err << setup.home.log();
    const auto arrivals = setup.sim.arrivals(ZEQ_MSGTYPE_QRY_SNAPSHOT_LIST);
    ASSERT_FALSE(arrivals.empty());
    std::set<int32_t> codes;
    for (const auto &a : arrivals) {
        ZeqQrySnapshotListReq req = {};
        memcpy(&req, a.body.data(), std::min(a.body.size(), sizeof(req)));
        for (int32_t i = 0; i < req.securityCodeCnt && i < ZEQ_QRY_MAX_PAGE_ITEMS; ++i) {
            codes.insert(req.securityCodeList[i].instrId);
        }
    }
    EXPECT_EQ(codes, (std::set<int32_t>{600000, 600001, 1}));
    EXPECT_EQ(countPrefix(pev_test::splitLines(r.out), "{\"msgType\":0x56, \"itemSeqNo\":"), 3u) << r.out;
}

// A SIGTERM during a list query ends it with the page in hand: no later page is asked for and no
// answer line written. The server answers each page request with traffic control first, which the
// kit retries for five seconds, time enough for the signal to reach the run.
TEST(ZeqQryTester, StopEndsAListQueryBeforeItsNextPage) {
    ZeqTesterSetup setup;
    pev_test::MdSimConfig config = pev_test::zeqTesterSimConfig();
    config.qryPageSize = 1;
    config.qryTrafficControlTimes = 100;
    setup.sim.updateConfig(config);
    const std::string data = setup.home.file("data.txt");
    pev_test::ProgramChild child(setup.home.run(
            {"qry", "-m", "88 {\"securityId\":\"\", \"exchId\":0, \"pevSecurityType\":0};", "-o" + data}, 60000));
    ASSERT_TRUE(pev_test::waitUntil([&] {
        return !setup.sim.arrivals(ZEQ_MSGTYPE_QRY_STOCK_STATIC_INFO).empty();
    }, 20000)) << setup.home.log();
    ASSERT_EQ(kill(child.pid(), SIGTERM), 0);
    ASSERT_TRUE(pev_test::waitUntil([&] { return !pev_test::isSignalPending(child.pid(), SIGTERM); }, 20000));
    const pev_test::ProgramResult r = child.wait();
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err << setup.home.log();
    const auto lines = pev_test::splitLines(pev_test::readFile(data));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("{\"msgType\":0x58, \"itemSeqNo\":1, \"isEnd\":0,", 0), 0u) << lines[0];
    for (const pev_test::MdSimArrival &a : setup.sim.arrivals(ZEQ_MSGTYPE_QRY_STOCK_STATIC_INFO)) {
        int32_t lastPosition = -1;
        ASSERT_GE(a.body.size(), 8u);
        // Every paged request carries its lastPosition at offset 4.
        memcpy(&lastPosition, a.body.data() + 4, sizeof(lastPosition));
        EXPECT_EQ(lastPosition, 0);
    }
}

TEST(ZeqQryTester, NoDataWritesNothingAndGoesOn) {
    ZeqTesterSetup setup;
    const pev_test::ProgramResult r = setup.home.runToEnd(
            {"qry", "-m", "80 {\"exchId\":1, \"mdProductType\":1, \"instrId\":600099};", "-o", "-n", "2"});
    EXPECT_EQ(r.status, 0) << r.err << setup.home.log();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(setup.sim.arrivals(ZEQ_MSGTYPE_QRY_MARKET_DATA_SNAPSHOT).size(), 2u);
}

// An answer without an item says so, once per query: the run's output alone cannot tell it from
// a code that was found (the help's own sample asks for a code the simulator does not know).
TEST(ZeqQryTester, AnswerWithoutItemIsSaid) {
    const struct {
        const char *pMsg;
        const char *pLine;
    } cases[] = {
        {"80 {\"exchId\":1, \"mdProductType\":1, \"instrId\":600099};", "The answer holds no item! msgId[80]."},
        {"81 {\"exchId\":2, \"mdProductType\":1, \"instrId\":300001}", "The answer holds no item! msgId[81]."},
    };
    for (const auto &c : cases) {
        ZeqTesterSetup setup;
        const pev_test::ProgramResult r = setup.home.runToEnd({"qry", "-m", c.pMsg, "-n", "2"});
        EXPECT_EQ(r.status, 0) << r.err << setup.home.log();
        size_t count = 0;
        for (const std::string &line : pev_test::splitLines(setup.home.log())) {
            count += pev_test::contains(line, c.pLine) && pev_test::contains(line, " WARN ") ? 1 : 0;
        }
        EXPECT_EQ(count, 2u) << c.pMsg << "\n" << setup.home.log();
    }
}

TEST(ZeqQryTester, IdOutsideTheDispatchFails) {
    ZeqTesterSetup setup;
    const pev_test::ProgramResult r = setup.home.runToEnd({"qry", "-m", "1 {}", "-o"});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(setup.home.log().find("Invalid msg id! msgId[1]"), std::string::npos);
}

// A refused password change writes its answer line and fails the run; no password is logged.
TEST(ZeqQryTester, RejectedPasswordChangeFails) {
    ZeqTesterSetup setup;
    const pev_test::ProgramResult r = setup.home.runToEnd({"qry", "-m",
            "60 {\"username\":\"mdUser1\", \"oldPassword\":\"WrongOld77\", \"newPassword\":\"NewPass88\", "
            "\"userInfo\":0} ", "-o"});
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_EQ(countPrefix(pev_test::splitLines(r.out), "{\"msgType\":0x3C, \"cliRecvTime\":"), 1u) << r.out;
    const std::string log = setup.home.log();
    EXPECT_EQ(log.find("WrongOld77"), std::string::npos);
    EXPECT_EQ(log.find("NewPass88"), std::string::npos);
}

}  // namespace
