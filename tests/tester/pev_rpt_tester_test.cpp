// The report sub-command against the simulator: counting, the data file, the statistics table,
// the sender threads and how the run ends.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "pev_api/pev_api_msg_types.h"
#include "tester_fixture.hpp"

namespace {

using pev_test::TesterSetup;

// Starts the sub-command and waits until its report channel has subscribed.
class RptRun {
public:
    RptRun(TesterSetup &setup, const std::vector<std::string> &args, int timeoutMs = 20000)
            : setup_(setup), child_(setup.home.run(args, timeoutMs)) {
        isSubscribed_ = pev_test::waitUntil([&] {
            for (const auto &req : setup_.sim.requests()) {
                if (req.channelType == PEV_CHANNEL_TYPE_REPORT && req.msgId == PEV_MSGTYPE_RPT_SYNCHRONIZATION) {
                    return true;
                }
            }
            return false;
        });
    }
    bool isSubscribed() const { return isSubscribed_; }
    pev_test::ProgramResult wait() { return child_.wait(); }

private:
    TesterSetup &setup_;
    pev_test::ProgramChild child_;
    bool isSubscribed_ = false;
};

// Lines of the data file for one msgType.
size_t countType(const std::vector<std::string> &lines, const char *pType) {
    size_t n = 0;
    for (const auto &line : lines) {
        n += line.rfind(std::string("{\"msgType\":") + pType + ",", 0) == 0;
    }
    return n;
}

void publishMix(pev_test::OrderSim &sim) {
    sim.publishTypedReports("customer1", PEV_MSGTYPE_RPT_ORDER_INSERT, 3, '0');
    sim.publishTypedReports("customer1", PEV_MSGTYPE_RPT_BUSINESS_REJECT, 1, 8);
    sim.publishTypedReports("customer1", PEV_MSGTYPE_RPT_ORDER_REPORT, 2, 2);
    sim.publishTypedReports("customer1", PEV_MSGTYPE_RPT_ORDER_REPORT, 1, 3);
    sim.publishTypedReports("customer1", PEV_MSGTYPE_RPT_TRADE_REPORT, 2, 'F');
    sim.publishTypedReports("customer1", PEV_MSGTYPE_RPT_CASH_ASSET_VARIATION, 1, 0);
}

TEST(PevRptTester, MaximumEndsTheRun) {
    struct BannerCase {
        std::vector<std::string> args;
        bool isTable;
    };
    const BannerCase cases[] = {{{"rpt", "-n", "10"}, true}, {{"rpt", "-n", "10", "-N"}, false}};
    for (const BannerCase &c : cases) {
        TesterSetup setup;
        RptRun run(setup, c.args);
        ASSERT_TRUE(run.isSubscribed());
        setup.sim.publishTypedReports("customer1", PEV_MSGTYPE_RPT_ORDER_INSERT, 20, 0);
        const pev_test::ProgramResult r = run.wait();
        ASSERT_EQ(r.status, 0) << r.err << setup.home.log();
        if (!c.isTable) {
            EXPECT_EQ(r.out, "");
            continue;
        }
        EXPECT_NE(r.out.find("#-----  [ BEGIN    ] ["), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Prepare recv Max [11] message from Server [10.213.0.1:"
                + std::to_string(setup.sim.port()) + "] ..."), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("#----- *  [ END      (00)] [(00) "), std::string::npos) << r.out;
    }
}

// The connection dropped after ten reports: the run ends with ABORT and -1, its table and its
// data file complete; an older, longer data file keeps nothing of its own.
TEST(PevRptTester, CountsTableAndFileAfterADroppedConnection) {
    TesterSetup setup;
    const std::string data = setup.home.file("rpt.txt");
    std::ofstream(data) << std::string(200000, 'X') << "\n";
    // The largest -n: one more than it is still counted in 64 bits, and reads as unlimited.
    RptRun run(setup, {"rpt", "-o" + data, "-n", "2147483647"});
    ASSERT_TRUE(run.isSubscribed());
    setup.sim.dropReportChannelAfterSent(10);
    publishMix(setup.sim);
    const pev_test::ProgramResult r = run.wait();
    EXPECT_EQ(r.status, 255) << r.err << setup.home.log();
    EXPECT_NE(r.out.find("Prepare recv Max [Unlimited] message"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("#----- !  [ ABORT    (00)] [(00) "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("#-----          >>>        OrdInsert[ 3         ],               OrdReject[ 1         ]\n"),
            std::string::npos) << r.out;
    EXPECT_NE(r.out.find("#-----          >>>        OrdReport[ 3         ],               TrdReport[ 2         ]\n"),
            std::string::npos) << r.out;
    EXPECT_NE(r.out.find("#-----          >>>     CashAssetVar[ 1         ],           StkHoldingVar[ 0         ]\n"),
            std::string::npos) << r.out;
    EXPECT_NE(r.out.find("==>  OrdReport  >>>                        Count: [* 2 / 3], TimeRange: "), std::string::npos)
            << r.out;
    // The simulator's stamps are fixed steps apart.
    EXPECT_NE(r.out.find("==>  OrdInsert  >>>   Door-to-Door Response Time: { avg: [       70.00] us, max: [       "
            "70.00] us, min: [     70.00] us }\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("==>  OrdReport  ..   Round-Trip Internal Latency: { avg: [       50.00] us"),
            std::string::npos) << r.out;
    EXPECT_NE(r.out.find("==>  TrdReport  ..                  Wait Process: { avg: [        2.00] us"), std::string::npos)
            << r.out;
    const std::string text = pev_test::readFile(data);
    EXPECT_EQ(text.find('X'), std::string::npos);
    const auto lines = pev_test::splitLines(text);
    EXPECT_EQ(countType(lines, "0x13"), 3u);
    EXPECT_EQ(countType(lines, "0x14"), 3u);
    EXPECT_EQ(countType(lines, "0x15"), 2u);
    EXPECT_EQ(countType(lines, "0x12"), 1u);
    EXPECT_EQ(countType(lines, "0x18"), 1u);
    EXPECT_EQ(countType(lines, "0x11"), 1u);
    EXPECT_EQ(lines.size(), 11u);
}

// Reports compressed alone and in batches are written as the plain reports were made.
TEST(PevRptTester, CompressedReportsWrittenAsTheOriginals) {
    TesterSetup setup;
    const std::string data = setup.home.file("rpt.bin");
    RptRun run(setup, {"rpt", "--binary", "-o" + data});
    ASSERT_TRUE(run.isSubscribed());
    setup.sim.publishTypedReports("customer1", PEV_MSGTYPE_RPT_ORDER_REPORT, 1, 2);
    setup.sim.setReportPacking({true, 1});
    setup.sim.publishTypedReports("customer1", PEV_MSGTYPE_RPT_TRADE_REPORT, 2, 'F');
    setup.sim.setReportPacking({true, 3});
    setup.sim.publishTypedReports("customer1", PEV_MSGTYPE_RPT_ORDER_INSERT, 3, 0);
    setup.sim.dropReportChannelAfterSent(1);
    setup.sim.setReportPacking({});
    setup.sim.publishTypedReports("customer1", PEV_MSGTYPE_RPT_CASH_ASSET_VARIATION, 1, 0);
    const pev_test::ProgramResult r = run.wait();
    EXPECT_EQ(r.status, 255) << r.err;
    std::string expected;
    for (const std::string &report : setup.sim.reportLog("customer1")) {
        expected += report;
    }
    const std::string written = pev_test::readFile(data);
    // The file starts with the answer to the report synchronisation (8 + 16 bytes).
    ASSERT_GE(written.size(), 24u);
    EXPECT_EQ(static_cast<uint8_t>(written[1]), PEV_MSGTYPE_RPT_SYNCHRONIZATION);
    EXPECT_TRUE(written.substr(24) == expected) << written.size() << " / " << expected.size() + 24;
}

// Reports the encoder has no form for get a null body, once logged; the ones behind them follow.
// A report too long for a queue slot is counted and left out of the file.
TEST(PevRptTester, UnencodableAndOversizedReports) {
    TesterSetup setup;
    const std::string data = setup.home.file("rpt.txt");
    RptRun run(setup, {"rpt", "-o" + data});
    ASSERT_TRUE(run.isSubscribed());
    setup.sim.dropReportChannelAfterSent(6);
    setup.sim.publishTypedReports("customer1", PEV_MSGTYPE_RPT_NOTIFY_INFO, 2, 0);
    setup.sim.publishTypedReports("customer1", PEV_MSGTYPE_RPT_OPTION_HOLDING_VARIATION, 1, 0);
    setup.sim.publishReport("customer1", PEV_MSGTYPE_RPT_ORDER_REPORT, 3, std::string(1000, '\1'));
    setup.sim.publishTypedReports("customer1", PEV_MSGTYPE_RPT_ORDER_INSERT, 2, 0);
    const pev_test::ProgramResult r = run.wait();
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_NE(r.out.find("OptHoldingVar[ 1         ], OptUnderlyingHoldingVar[ 0         ]"), std::string::npos)
            << r.out;
    EXPECT_NE(r.out.find("NotifyInfo[ 0         ],                  Others[ 1         ]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("OrdReport[ 1         ]"), std::string::npos) << r.out;
    const auto lines = pev_test::splitLines(pev_test::readFile(data));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1].rfind("{\"msgType\":0x1E, \"clRecvTime\":", 0), 0u) << lines[1];
    EXPECT_EQ(lines[1].substr(lines[1].size() - 15), "\"msgData\":null}") << lines[1];
    EXPECT_EQ(lines[2].substr(lines[2].size() - 15), "\"msgData\":null}") << lines[2];
    EXPECT_EQ(countType(lines, "0x13"), 2u);
    EXPECT_EQ(countType(lines, "0x14"), 0u);
    const std::string log = setup.home.log();
    const std::string failure = "编码接收到的回报消息失败! msgFlag[0], msgType[30]";
    EXPECT_NE(log.find(failure), std::string::npos) << log;
    EXPECT_EQ(log.find(failure, log.find(failure) + 1), std::string::npos);
    EXPECT_NE(log.find("无效的消息类型! msgId[0x1E]"), std::string::npos);
    EXPECT_NE(log.find("Message too large for the output queue"), std::string::npos);
}

// A writer that fails stops marking records handled: once the queue has come round, the receiver
// stops waiting for it and the run ends with ABORT instead of hanging.
TEST(PevRptTester, WriterFailureEndsTheRun) {
    TesterSetup setup;
    RptRun run(setup, {"rpt", "-o/dev/full", "-I", "4"});
    ASSERT_TRUE(run.isSubscribed());
    setup.sim.publishTypedReports("customer1", PEV_MSGTYPE_RPT_ORDER_INSERT, 2, '0');
    ASSERT_TRUE(pev_test::waitUntil([&] {
        return setup.home.log().find("write rpt-data file failed!") != std::string::npos;
    }));
    setup.sim.publishTypedReports("customer1", PEV_MSGTYPE_RPT_ORDER_INSERT, 10, '0');
    const pev_test::ProgramResult r = run.wait();
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_NE(r.out.find("#----- !  [ ABORT    (00)]"), std::string::npos) << r.out;
    const std::string log = setup.home.log();
    EXPECT_NE(log.find("Async rpt-data writer thread aborted!"), std::string::npos) << log;
    EXPECT_NE(log.find("[FATAL] put message to async queue failed! ret[-4]"), std::string::npos) << log;
}

// Heartbeat and test-request threads at their shortest interval: the echoes are counted with
// the clock the requests carried, and the threads end cleanly when the server drops the channel.
TEST(PevRptTester, SenderThreads) {
    TesterSetup setup;
    const std::string data = setup.home.file("rpt.txt");
    // Counted from the subscription on, so that a heartbeat sent before the test could set the
    // count cannot lengthen the run: the subscription and four requests.
    setup.sim.dropAfterReceived(5);
    RptRun run(setup, {"rpt", "-b", "1", "-t", "1", "-o" + data, "-I", "4"});
    ASSERT_TRUE(run.isSubscribed());
    const pev_test::ProgramResult r = run.wait();
    EXPECT_EQ(r.status, 255) << r.err << setup.home.log();
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("TestReq[ 0 "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("==>  TestReq    >>>     Total End-To-End Latency: { avg: [        0.00] us"),
            std::string::npos) << r.out;
    EXPECT_NE(r.out.find("==>  TestReq    >>>       Total Internal Latency: { avg: [        5.00] us"),
            std::string::npos) << r.out;
    EXPECT_EQ(pev_test::splitLines(pev_test::readFile(data)).size(), 4u);
}

}  // namespace
