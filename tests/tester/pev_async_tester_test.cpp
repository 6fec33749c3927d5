// The asynchronous sub-commands of pev_tester against one or more order-server simulators: which
// channels they open (numbered keys, clones), what each channel announces and sends, how failed
// sends end, and the sender threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "pev_api/pev_api_msg_types.h"
#include "tester_fixture.hpp"

namespace {

using pev_test::OrderSim;
using pev_test::ProgramChild;
using pev_test::ProgramResult;
using pev_test::SimConnectionView;
using pev_test::TesterHome;
using pev_test::TesterSetup;

const char kOrder[] = "0x01 {\"mktId\":1, \"invAcctId\":\"A188800001\", \"securityId\":\"600000\", \"bsType\":1, "
        "\"ordType\":0, \"ordQty\":100, \"ordPrice\":12345};";
const char kCancelPrevious[] = "0x02 {\"mktId\":1, \"origClSeqNo\":-1};";

std::string writeFile(const TesterHome &home, const std::string &name, const std::string &text) {
    const std::string path = home.file(name);
    std::ofstream(path) << text;
    return path;
}

std::vector<SimConnectionView> connectionsOf(const OrderSim &sim, uint8_t channelType) {
    std::vector<SimConnectionView> views;
    for (const SimConnectionView &v : sim.connectionViews()) {
        if (v.channelType == channelType) {
            views.push_back(v);
        }
    }
    return views;
}

std::vector<int> clEnvIds(const std::vector<SimConnectionView> &views) {
    std::vector<int> ids;
    for (const auto &v : views) {
        ids.push_back(v.clEnvId);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

int countOrders(const OrderSim &sim) {
    return static_cast<int>(sim.requestFields(PEV_MSGTYPE_ORD_NEW_ORDER).size());
}

// -C 3 with only "ordServer": the channel and two clones, numbered by clEnvId 1, 2, 3.
TEST(PevAsyncOrdTester, ClonesByEnvId) {
    TesterSetup setup;
    const ProgramResult r = pev_test::runTester(setup.home, {"aord", "-C", "3", "-m", kOrder});
    ASSERT_EQ(r.status, 0) << r.err << setup.home.log();
    const auto views = connectionsOf(setup.sim, PEV_CHANNEL_TYPE_ORDER);
    EXPECT_EQ(clEnvIds(views), (std::vector<int>{1, 2, 3}));
    for (const auto &v : views) {
        EXPECT_EQ(v.clSeqNos.size(), 1u);
    }
    const std::string log = setup.home.log();
    EXPECT_NE(log.find("ordServer.C01"), std::string::npos);
    EXPECT_NE(log.find("ordServer.C02"), std::string::npos);
    EXPECT_EQ(log.find("ordServer.C03"), std::string::npos);
}

// -c shards the sequence numbers: 10,000,000 apart, 1,000,000 above 20 channels.
TEST(PevAsyncOrdTester, ShardedSeqNos) {
    const struct {
        const char *pConcurrent;
        int64_t step;
    } kCases[] = {{"2", 10000000}, {"21", 1000000}};
    for (const auto &c : kCases) {
        TesterSetup setup;
        // 21 channels log on one after another: on a loaded runner under ThreadSanitizer that alone
        // has taken 20 s, the default time-out.
        const ProgramResult r = pev_test::runTester(setup.home, {"aord", "-c", c.pConcurrent, "-s", "100", "-m",
                kOrder}, 120000);
        ASSERT_EQ(r.status, 0) << c.pConcurrent << r.err << setup.home.log();
        std::vector<int64_t> seqs;
        for (const auto &v : connectionsOf(setup.sim, PEV_CHANNEL_TYPE_ORDER)) {
            EXPECT_EQ(v.clEnvId, 0);
            ASSERT_EQ(v.clSeqNos.size(), 1u) << c.pConcurrent;
            seqs.push_back(v.clSeqNos[0]);
        }
        std::sort(seqs.begin(), seqs.end());
        const int count = atoi(c.pConcurrent);
        ASSERT_EQ(seqs.size(), static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(seqs[i], 101 + i * c.step) << c.pConcurrent << " channel " << i;
        }
    }
}

// -n 0 sends each item once on every channel, each channel numbering its own requests; the
// relative cancel names the order of its own channel; a test request carries its 32-byte id.
TEST(PevAsyncOrdTester, EachItemOncePerChannel) {
    TesterSetup setup;
    const std::string path = writeFile(setup.home, "orders.txt", std::string(kOrder) + "\n" + kCancelPrevious
            + "\n0xFB {\"testReqId\":\"T-1\"};\n");
    const ProgramResult r = pev_test::runTester(setup.home, {"aord", "-C", "2", "-s", "7", "-F", path});
    ASSERT_EQ(r.status, 0) << r.err << setup.home.log();
    const auto views = connectionsOf(setup.sim, PEV_CHANNEL_TYPE_ORDER);
    ASSERT_EQ(views.size(), 2u);
    for (const auto &v : views) {
        EXPECT_EQ(v.clSeqNos, (std::vector<int32_t>{8, 9}));
        ASSERT_EQ(v.testReqIds.size(), 1u);
        EXPECT_EQ(v.testReqIds[0], std::string("T-1") + std::string(29, '\0'));
    }
    const auto cancels = setup.sim.requestFields(PEV_MSGTYPE_ORD_CANCEL_REQUEST);
    ASSERT_EQ(cancels.size(), 2u);
    for (const auto &c : cancels) {
        EXPECT_EQ(c.origClSeqNo, 8);
    }
}

// Numbered keys come before clones: with "ordServer.1" on a second server, -c 2 gives one
// channel on each, -c 3 a clone of the first ("ordServer.C02") beside them.
TEST(PevAsyncOrdTester, NumberedKeysThenClones) {
    for (const char *pConcurrent : {"2", "3"}) {
        OrderSim first(pev_test::testerSimConfig());
        OrderSim second(pev_test::testerSimConfig());
        TesterHome home(first.uri(), "", "ordServer.1 = " + second.uri() + "\n");
        const ProgramResult r = pev_test::runTester(home, {"aord", "-c", pConcurrent, "-m", kOrder,
                "--private-ip", "10.213.0.77", "--private-mac", "02:11:22:33:44:55"});
        ASSERT_EQ(r.status, 0) << r.err << home.log();
        const size_t onFirst = std::string(pConcurrent) == "2" ? 1 : 2;
        EXPECT_EQ(connectionsOf(first, PEV_CHANNEL_TYPE_ORDER).size(), onFirst) << pConcurrent;
        EXPECT_EQ(connectionsOf(second, PEV_CHANNEL_TYPE_ORDER).size(), 1u) << pConcurrent;
        for (const OrderSim *pSim : {&first, &second}) {
            for (const auto &v : connectionsOf(*pSim, PEV_CHANNEL_TYPE_ORDER)) {
                EXPECT_EQ(v.clientIp, "10.213.0.77");
                EXPECT_EQ(v.clientMac, "02:11:22:33:44:55");
            }
        }
        EXPECT_EQ(home.log().find("ordServer.C02") != std::string::npos, onFirst == 2) << pConcurrent;
    }
}

// A send that fails while the server is away is tried again until the server is back; the
// channel numbers on across the reconnection, never reusing a clSeqNo.
TEST(PevAsyncOrdTester, FailedSendRetriedUntilAccepted) {
    TesterSetup setup;
    const std::string path = writeFile(setup.home, "orders.txt", std::string(kOrder) + "\nsleep 300\n" + kOrder
            + "\n");
    ProgramChild child(setup.home.run({"aord", "-F", path}, 30000));
    ASSERT_TRUE(pev_test::waitUntil([&] { return countOrders(setup.sim) == 1; }));
    setup.sim.restart(1500);
    const ProgramResult r = child.wait();
    ASSERT_EQ(r.status, 0) << r.err << setup.home.log();
    const auto orders = setup.sim.requestFields(PEV_MSGTYPE_ORD_NEW_ORDER);
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_GT(orders[1].clSeqNo, orders[0].clSeqNo);
}

// A context that no longer runs (the take-over start returned) reconnects nothing: once the
// server is gone for good the run ends with -1 instead of retrying for ever; with
// --ignoreSendError the failed sends are passed over and the run completes.
TEST(PevAsyncOrdTester, StoppedContextEndsTheRun) {
    const struct {
        const char *pIgnore;
        int status;
    } kCases[] = {{"--ignoreSendError=0", 255}, {"--ignoreSendError", 0}};
    for (const auto &c : kCases) {
        TesterSetup setup;
        const std::string path = writeFile(setup.home, "orders.txt", std::string(kOrder) + "\nsleep 100\n");
        ProgramChild child(setup.home.run({"aord", "-F", path, "-n", "20", "--isTakeoverStartThread", c.pIgnore},
                30000));
        ASSERT_TRUE(pev_test::waitUntil([&] { return countOrders(setup.sim) >= 1; }));
        setup.sim.stop();
        const ProgramResult r = child.wait();
        EXPECT_EQ(r.status, c.status) << c.pIgnore << r.err << setup.home.log();
    }
}

int64_t int64At(const std::string &bytes, size_t at) {
    int64_t value = 0;
    memcpy(&value, bytes.data() + at, sizeof(value));
    return value;
}

// Two heartbeat and two test-request threads on two channels: every channel gets test requests
// whose id is the 16-byte clock (int64 seconds, int64 nanoseconds), and the heartbeat threads,
// asleep for their long interval, end with the run at once.
TEST(PevAsyncOrdTester, SenderThreads) {
    TesterSetup setup;
    const std::string path = writeFile(setup.home, "orders.txt", std::string(kOrder) + "\nsleep 1200\n");
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult r = pev_test::runTester(setup.home, {"aord", "-C", "2", "-F", path, "-b", "8000", "-t",
            "300", "--heartbt-concurrent", "2", "--testreq-concurrent", "2"});
    const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.status, 0) << r.err << setup.home.log();
    EXPECT_LT(elapsedMs, 6000);
    const int64_t now = time(nullptr);
    const auto views = connectionsOf(setup.sim, PEV_CHANNEL_TYPE_ORDER);
    ASSERT_EQ(views.size(), 2u);
    for (const auto &v : views) {
        ASSERT_GE(v.testReqIds.size(), 2u);
        for (const std::string &id : v.testReqIds) {
            EXPECT_LE(std::abs(int64At(id, 0) - now), 30);
            EXPECT_GE(int64At(id, 8), 0);
            EXPECT_LT(int64At(id, 8), 1000000000);
            EXPECT_EQ(id.find_first_not_of('\0', 16), std::string::npos);
        }
    }
}

// Options: ranges and the usage.
// A line of -F that does not parse is logged under the asynchronous sub-command's own parsers.
TEST(PevAsyncOrdTester, BadLineNamesItsParsers) {
    TesterSetup setup;
    const struct {
        const char *line;
        const char *pFunction;      // of the line's own refusal
    } kCases[] = {
        {"0x01 {\"mktId\":\"x\"\n", "_PevAsyncOrdTester_ParseMsgBody"},
        {"nonsense\n", "_PevAsyncOrdTester_ParseMsgData"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.line);
        const std::string path = writeFile(setup.home, "bad.txt", c.line);
        const ProgramResult r = pev_test::runTester(setup.home, {"aord", "-F", path});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find("ERROR: Parse data file failure!"), std::string::npos) << r.err;
        const std::string log = setup.home.log() + r.err + r.out;
        EXPECT_NE(log.find(std::string(".") + c.pFunction + "> - "), std::string::npos) << log;
        EXPECT_NE(log.find("._PevAsyncOrdTester_ParseDataFile> - 解析数据失败! file["), std::string::npos) << log;
        EXPECT_EQ(log.find("_PevOrdTester_Parse"), std::string::npos) << log;
    }
    EXPECT_TRUE(setup.sim.connectionViews().empty());
}

TEST(PevAsyncOrdTester, RefusedOptions) {
    TesterSetup setup;
    const struct {
        std::vector<std::string> args;
        const char *pMessage;
    } kCases[] = {
        {{"aord", "-b", "1000001", "-m", kOrder}, "ERROR: Invalid heart-bt interval value!"},
        {{"aord", "--testreq-concurrent", "0", "-m", kOrder}, "ERROR: Invalid testReq-concurrent value!"},
        {{"aord", "--ignoreSendError=x", "-m", kOrder}, "ERROR: Invalid ignoreSendError value!"},
        {{"aord", "--private-iport", "p", "-m", kOrder}, "ERROR: Invalid private iport params! param[p]"},
        {{"aord"}, "ERROR: Invalid msg params! msgId: [0], msg: [NULL]"},
    };
    for (const auto &c : kCases) {
        const ProgramResult r = pev_test::runTester(setup.home, c.args);
        EXPECT_NE(r.status, 0) << c.pMessage;
        EXPECT_NE(r.err.find(c.pMessage), std::string::npos) << r.err;
    }
    EXPECT_TRUE(setup.sim.connectionViews().empty());
}


std::vector<int> subscribeEnvIds(const std::vector<SimConnectionView> &views) {
    std::vector<int> ids;
    for (const auto &v : views) {
        ids.push_back(v.subscribeEnvId);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

int countLines(const std::string &text, const std::string &prefix) {
    int n = 0;
    for (const std::string &line : pev_test::splitLines(text)) {
        n += line.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    }
    return n;
}

// -n 100 ends once 101 messages went through the queue (the synchronisation's answer counts),
// not before; -o alone puts the reports on standard output, with the output thread's statistics
// behind them; -d is accepted and ignored.
TEST(PevAsyncRptTester, CountAndOutput) {
    TesterSetup setup;
    setup.sim.publishReports("customer1", 99);
    ProgramChild child(setup.home.run({"arpt", "-n", "100", "-o", "-d", "5"}, 30000));
    ASSERT_TRUE(pev_test::waitUntil([&] {
        const auto rpt = connectionsOf(setup.sim, PEV_CHANNEL_TYPE_REPORT);
        return !rpt.empty() && rpt[0].subscribeEnvId >= 0;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(child.outSoFar().find("TotalAsyncPicked["), std::string::npos) << "ended at 100 messages";
    setup.sim.publishReports("customer1", 1);
    const ProgramResult r = child.wait();
    ASSERT_EQ(r.status, 0) << r.err << setup.home.log();
    EXPECT_NE(r.out.find("Prepare recv Max [101] message from Server [1] [tcp://"), std::string::npos) << r.out;
    EXPECT_EQ(countLines(r.out, "{\"msgType\":0x14,"), 100);
    EXPECT_NE(r.out.find("TotalAsyncPicked[101]"), std::string::npos) << r.out;
}

// The channels and the environment ids the server sees: -E when -C is not given; with
// --enable-ord-channel the order channel beside the report channel, clones only beyond them.
TEST(PevAsyncRptTester, ChannelsAndEnvIds) {
    const struct {
        std::vector<std::string> args;
        std::vector<int> rptEnvIds;
        std::vector<int> rptSubscribeEnvIds;
        std::vector<int> ordEnvIds;
        const char *pClone;         // a tag the log must show, or NULL for no clone at all
    } kCases[] = {
        {{"-E", "5"}, {0}, {5}, {}, nullptr},
        {{"-C", "2", "--enable-ord-channel"}, {1}, {1}, {1}, nullptr},
        {{"-C", "3", "--enable-ord-channel"}, {1, 2}, {1, 2}, {1}, "rptServer.C02"},
        {{"-C", "3", "-E", "5"}, {1, 2, 3}, {1, 2, 3}, {}, "rptServer.C02"},
    };
    for (const auto &c : kCases) {
        TesterSetup setup;
        // Reports to end the run on: the synchronisation's answer alone is one message.
        setup.sim.publishReports("customer1", 3);
        std::vector<std::string> args = {"arpt", "-n", "1", "--isPreconnectAble"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramResult r = pev_test::runTester(setup.home, args);
        ASSERT_EQ(r.status, 0) << r.err << setup.home.log();
        const auto rpt = connectionsOf(setup.sim, PEV_CHANNEL_TYPE_REPORT);
        const auto ord = connectionsOf(setup.sim, PEV_CHANNEL_TYPE_ORDER);
        EXPECT_EQ(clEnvIds(rpt), c.rptEnvIds) << c.args[1];
        EXPECT_EQ(subscribeEnvIds(rpt), c.rptSubscribeEnvIds) << c.args[1];
        EXPECT_EQ(clEnvIds(ord), c.ordEnvIds) << c.args[1];
        const std::string log = setup.home.log();
        if (c.pClone) {
            EXPECT_NE(log.find(c.pClone), std::string::npos) << c.pClone;
        } else {
            EXPECT_EQ(log.find("Server.C0"), std::string::npos) << c.args[1];
        }
    }
}

double endToEndAvgUs(const std::string &out) {
    const size_t at = out.find("TestReq   >>> ");
    const size_t e2e = at == std::string::npos ? at : out.find("EndToEnd[", at);
    return e2e == std::string::npos ? -1 : atof(out.c_str() + e2e + strlen("EndToEnd["));
}

// Two heartbeat and two test-request threads on two report channels: the echoes end the run,
// and the output thread reads the test-request id as the send clock (a loopback's latency).
TEST(PevAsyncRptTester, SenderThreads) {
    TesterSetup setup;
    const ProgramResult r = pev_test::runTester(setup.home, {"arpt", "-C", "2", "-n", "8", "--isPreconnectAble",
            "-b", "1000", "-t", "1000", "--heartbt-concurrent", "2", "--testreq-concurrent", "2"});
    ASSERT_EQ(r.status, 0) << r.err << setup.home.log();
    for (const auto &v : connectionsOf(setup.sim, PEV_CHANNEL_TYPE_REPORT)) {
        EXPECT_GE(v.testReqIds.size(), 2u);
    }
    const double e2e = endToEndAvgUs(r.out);
    EXPECT_GT(e2e, 0) << r.out;
    EXPECT_LT(e2e, 1000000) << r.out;
}

}  // namespace
