// The market-data latency statistics: the analysis on the edge cases of repeats, sources, delays
// and exchanges, the average calculation (delay averages over the delay samples), the exported
// copy against the inline one, and the LATEST and TOTAL reports at a fixed time against golden
// files, to a file and to the log.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/pev_latency_stats_helper.h"
#include "codec/zeq_latency_stats_helper.h"
#include "latency_test_support.hpp"

// Feeds hand-built message bodies with known time stamps to the latency analysis and checks the
// counters, sums, averages and report texts that result. The asm label binds this second name to
// the library's symbol, so one test can run the linked function beside the header's inline one.
// The fixture starts each test with zeroed, then reset statistics; body() builds a message,
// analyse() feeds it in, and span() and total() pick the item of an exchange. Averages are valid
// only after ZeqLatencyStats_CalcMktAvgLatency, and a span report needs the running span to be
// closed by a span reset first. The last test stands apart and times the alignment sleep.
extern "C" int32_t ZeqLatencyStats_AnalyseMktMsgExported(ZeqLatencyStats *, const void *, uint8_t, const ZeqTimespec32 *)
        __asm__("ZeqLatencyStats_AnalyseMktMsg");

namespace {

using latency_test::golden;
using latency_test::reportOf;
using latency_test::withoutHeadTime;

constexpr int32_t kBase = 1765935000;     // 2025-12-17 09:30:00.000 at UTC+8
constexpr int32_t kOpen = 93000000;       // the same as an exchange time

ZeqTimespec32 at(int32_t sec, int32_t nsec) { return ZeqTimespec32{sec, nsec}; }

// A message body with its exchange fields and the five internal stamps at stampsAt: the server
// received it 100 µs after the exchange sent it, then took 10 µs to collect, 20 to process and 30
// to push; its processed time lies delayMs after the exchange time (09:30:00.000).
std::vector<char> body(uint8_t msgId, uint8_t exchId, int32_t delayMs, int8_t isRepeated = 0, uint8_t source = 1) {
    // The five stamps take 8 bytes each and, in the types sized by number, end the body: 80 + 40 =
    // 120 and 56 + 40 = 96.
    size_t size, stampsAt;
    switch (msgId) {
    case 0x0D: size = sizeof(ZeqTrdSessionStatus); stampsAt = offsetof(ZeqTrdSessionStatus, __origNetTime); break;
    case 0x0E: size = sizeof(ZeqSecurityStatus); stampsAt = offsetof(ZeqSecurityStatus, __origNetTime); break;
    case 0x16: size = 120; stampsAt = 80; break;
    case 0x17: case 0x1C: size = 96; stampsAt = 56; break;
    default: size = sizeof(ZeqMktDataSnapshotHead); stampsAt = offsetof(ZeqMktDataSnapshotHead, __origNetTime); break;
    }
    // The buffer has exactly the least length for its type, so a read beyond that length would
    // leave the vector.
    EXPECT_EQ(static_cast<int32_t>(size), ZeqLatencyStats_LeastBodyLength(msgId));
    std::vector<char> b(size, 0);
    // Exchange, repeat mark, source and exchange time sit at the same offsets, 0, 2, 3 and 8, in
    // every body type used here.
    b[0] = static_cast<char>(exchId);
    b[2] = static_cast<char>(isRepeated);
    b[3] = static_cast<char>(source);
    memcpy(&b[8], &kOpen, 4);
    // For delayMs 5, p is 5,000,000 ns and the stamps are 4,870,000, 4,970,000, 4,980,000,
    // 5,000,000 and 5,030,000. With a delay of 0 or less, some nanoseconds go negative and nothing
    // is borrowed from the seconds. The product fits 32 bits up to 2147 ms.
    const int32_t p = delayMs * 1000000;
    const ZeqTimespec32 stamps[5] = {at(kBase, p - 130000), at(kBase, p - 30000), at(kBase, p - 20000), at(kBase, p),
            at(kBase, p + 30000)};
    memcpy(&b[stampsAt], stamps, sizeof(stamps));
    return b;
}

class ZeqLatencyStatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        pStats_.reset(new ZeqLatencyStats());
        // Clears the padding bytes too, since some tests compare whole structures with memcmp.
        memset(pStats_.get(), 0, sizeof(ZeqLatencyStats));
        const STimespec64 start{kBase, 0};
        ZeqLatencyStats_ResetTotalLatencyStats(pStats_.get(), &start);
    }

    // A null pRecv means that the client has no receive time. The result is 0 for a counted
    // message and 22 for a refused one.
    int32_t analyse(uint8_t msgId, const std::vector<char> &b, const ZeqTimespec32 *pRecv = nullptr) {
        return ZeqLatencyStats_AnalyseMktMsg(pStats_.get(), b.data(), msgId, pRecv);
    }

    // Looks up the current span anew on each call, so it follows any change of currSpanIdx.
    ZeqLatencyStatsItem &span(int exch) { return pStats_->spanItems[pStats_->currSpanIdx][exch]; }
    ZeqLatencyStatsItem &total(int exch) { return pStats_->totalItems[exch]; }

    std::unique_ptr<ZeqLatencyStats> pStats_;
};

TEST_F(ZeqLatencyStatsTest, TotalResetAlsoStartsASpan) {
    // From zeroed memory, one reset leaves span 0 as the previous one and moves the current one on
    // to 1.
    EXPECT_EQ(pStats_->prevSpanIdx, 0);
    EXPECT_EQ(pStats_->currSpanIdx, 1);
    EXPECT_EQ(span(2).exchIdx, 2);
    EXPECT_EQ(span(2).l2Lag.maximum, LATENCY_STATS_BLANK_MAXIMUM);
    EXPECT_EQ(total(1).categories[5].delay.maximum, LATENCY_STATS_BLANK_MAXIMUM);
}

TEST_F(ZeqLatencyStatsTest, RepeatMarks) {
    ASSERT_EQ(analyse(0x0A, body(0x0A, 1, 5, -1)), 0);     // a repeated snapshot
    ASSERT_EQ(analyse(0x16, body(0x16, 1, 5, 1)), 0);      // a repeated trade
    // Repeats still count as messages and in the rates, but add nothing to the per-type counts or
    // the latency sums.
    EXPECT_EQ(total(1).msgCount, 2);
    EXPECT_EQ(total(1).itemRate.count, 2);
    EXPECT_EQ(total(1).l1Count + total(1).tradeCount, 0u);
    EXPECT_EQ(total(1).categories[ZEQ_LATENCY_CAT_L1].collect.sum, 0);
    EXPECT_EQ(total(1).categories[ZEQ_LATENCY_CAT_TRADE].rate.count, 1);

    // The mark -1 means a repeat for the snapshot above but not for a trade.
    ASSERT_EQ(analyse(0x16, body(0x16, 1, 5, -1)), 0);     // a trade marked -1 is analysed
    EXPECT_EQ(total(1).tradeCount, 1u);
    EXPECT_DOUBLE_EQ(total(1).categories[ZEQ_LATENCY_CAT_TRADE].collect.sum, 10);
    EXPECT_DOUBLE_EQ(total(1).categories[ZEQ_LATENCY_CAT_TRADE].process.sum, 20);
    EXPECT_EQ(total(1).sampledMsgCount, 1);
}

TEST_F(ZeqLatencyStatsTest, OverviewGivesNoDelaySample) {
    ASSERT_EQ(analyse(0x1A, body(0x1A, 2, 5)), 0);
    const ZeqLatencyCategoryStats &l2 = total(2).categories[ZEQ_LATENCY_CAT_L2];
    // In microseconds: collecting takes 10, the internal latency is 10 + 20 = 30 because it ends
    // at the processed time when no receive time is given, and the unpacking before it takes 100.
    EXPECT_DOUBLE_EQ(l2.collect.sum, 10);
    EXPECT_DOUBLE_EQ(l2.totalInternal.sum, 30);
    EXPECT_DOUBLE_EQ(l2.batchUnpack.sum, 100);
    EXPECT_EQ(l2.delay.sum, 0);
    EXPECT_EQ(total(2).l2Lag.sum, 0);
    EXPECT_EQ(total(2).delaySampleCounts[ZEQ_LATENCY_CAT_L2], 0u);
    EXPECT_EQ(total(2).l2Count, 1u);
}

TEST_F(ZeqLatencyStatsTest, ReceiveTimeAndSources) {
    // no pushing time: the report latency d(P, P) = 0 is dropped, the internal latency ends at P
    std::vector<char> b = body(0x0A, 1, 5);
    memset(&b[offsetof(ZeqMktDataSnapshotHead, __pushingTime)], 0, 8);
    // The server received the message at 4,970,000 ns, so the end-to-end latency is 5,500,000 -
    // 4,970,000 ns = 530 µs.
    const ZeqTimespec32 recv = at(kBase, 5500000);
    ASSERT_EQ(analyse(0x0A, b, &recv), 0);
    const ZeqLatencyCategoryStats &l1 = total(1).categories[ZEQ_LATENCY_CAT_L1];
    EXPECT_EQ(l1.reportLatency.sum, 0);
    EXPECT_DOUBLE_EQ(l1.totalInternal.sum, 30);
    EXPECT_DOUBLE_EQ(l1.endToEnd.sum, 530);        // from R
    EXPECT_DOUBLE_EQ(l1.batchUnpack.sum, 100);

    // source 8: no batch unpack; with a receive time the end-to-end runs from O
    ASSERT_EQ(analyse(0x0D, body(0x0D, 1, 5, 0, 8)), 0);
    ASSERT_EQ(analyse(0x0D, body(0x0D, 1, 5, 0, 8), &recv), 0);
    const ZeqLatencyCategoryStats &sess = total(1).categories[ZEQ_LATENCY_CAT_SESS_STS];
    EXPECT_EQ(sess.batchUnpack.sum, 0);
    // Only the second message has a receive time, so the sum holds one sample: 5,500,000 -
    // 4,870,000 ns = 630 µs.
    EXPECT_DOUBLE_EQ(sess.endToEnd.sum, 630);
    // Pushing less processed time is 30 µs, added once: without a receive time the first message
    // gives no report latency.
    EXPECT_DOUBLE_EQ(sess.reportLatency.sum, 30);
}

TEST_F(ZeqLatencyStatsTest, DelayWindowAndExchanges) {
    std::vector<char> edge = body(0x0E, 1, 0);
    const int32_t justInside = 91320001;     // 999,999 ms before 09:30:00.000
    memcpy(&edge[8], &justInside, 4);
    ASSERT_EQ(analyse(0x0E, edge), 0);
    // 09:13:20.000 is 1,000,000 ms before the processed time, so the delay is dropped, yet the
    // message itself is accepted and the last delay stays 999999.
    const int32_t justOutside = 91320000;
    memcpy(&edge[8], &justOutside, 4);
    ASSERT_EQ(analyse(0x0E, edge), 0);
    EXPECT_EQ(total(1).delaySampleCounts[ZEQ_LATENCY_CAT_SECU_STS], 1u);
    EXPECT_DOUBLE_EQ(total(1).categories[ZEQ_LATENCY_CAT_SECU_STS].delay.last, 999999);
    // Delays of security status messages do not feed the level-2 lag.
    EXPECT_EQ(total(1).l2LagSampleCount, 0u);

    // Refused calls must leave no trace, so the whole structure is kept for a byte comparison.
    const ZeqLatencyStats before = *pStats_;
    EXPECT_EQ(analyse(0x14, body(0x14, 3, 5)), 22);
    pStats_->currSpanIdx = 3;
    EXPECT_EQ(analyse(0x01, body(0x14, 1, 5)), 22);
    // The index is part of the compared bytes and has to be put back before the memcmp.
    pStats_->currSpanIdx = before.currSpanIdx;
    EXPECT_EQ(memcmp(&before, pStats_.get(), sizeof(before)), 0);

    ASSERT_EQ(analyse(0x0A, body(0x0A, 0, 5)), 0);       // exchange 0 counts in item 0
    EXPECT_EQ(total(0).l1StockCount, 1u);
}

// Ten level-2 snapshots 5 ms late and ten overviews: the lag is 5 ms, not a fifth of a million.
TEST_F(ZeqLatencyStatsTest, DelayAveragesOverDelaySamples) {
    for (int i = 0; i < 10; i++) {
        ASSERT_EQ(analyse(0x14, body(0x14, 1, 5)), 0);
        ASSERT_EQ(analyse(0x1A, body(0x1A, 1, 5)), 0);
    }
    const STimespec64 now{kBase + 1, 0};
    ZeqLatencyStats_CalcMktAvgLatency(&total(1), &now, 0);
    // Twenty messages give only ten delay samples: the delay averages divide by 10, while the
    // collect average divides by all 20, 200 / 20 = 10.
    EXPECT_DOUBLE_EQ(total(1).l2Lag.average, 5);
    EXPECT_DOUBLE_EQ(total(1).categories[ZEQ_LATENCY_CAT_L2].delay.average, 5);
    EXPECT_DOUBLE_EQ(total(1).categories[ZEQ_LATENCY_CAT_L2].collect.average, 10);
}

TEST_F(ZeqLatencyStatsTest, LagOfEarlyAndLateMessages) {
    // With -5 the processed time lies before the exchange time, which gives a negative delay.
    ASSERT_EQ(analyse(0x16, body(0x16, 2, -5)), 0);
    ASSERT_EQ(analyse(0x16, body(0x16, 2, 7)), 0);
    const STimespec64 now{kBase + 1, 0};
    ZeqLatencyStats_CalcMktAvgLatency(&total(2), &now, 2);
    const ZeqLatencyMetric &d = total(2).categories[ZEQ_LATENCY_CAT_TRADE].delay;
    // The sum carries an offset of 1,000,000 for each sample: (1,000,000 - 5) + (1,000,000 + 7) =
    // 2,000,002. The average takes it off again, 2,000,002 / 2 - 1,000,000 = 1, and maximum and
    // minimum are kept without it.
    EXPECT_DOUBLE_EQ(d.sum, 2000002);
    EXPECT_DOUBLE_EQ(d.average, 1);
    EXPECT_DOUBLE_EQ(d.maximum, 7);
    EXPECT_DOUBLE_EQ(d.minimum, -5);
    EXPECT_DOUBLE_EQ(d.lastDeviation, 5);
    EXPECT_DOUBLE_EQ(d.avgDeviation, 1);
}

TEST_F(ZeqLatencyStatsTest, ItemEndToEndMinimumChain) {
    ZeqLatencyStatsItem &it = total(1);
    const double minima[ZEQ_LATENCY_CAT_COUNT] = {120, 0, 95, 0, 0, 0};
    for (int c = 0; c < ZEQ_LATENCY_CAT_COUNT; c++) {
        it.categories[c].endToEnd.minimum = minima[c];
        it.categories[c].endToEnd.sum = minima[c];
    }
    // These counts form the divisor of the item's average: (120 + 95) / (1 + 1) = 107.5.
    it.l1Count = 1;
    it.tradeCount = 1;
    const STimespec64 now{kBase + 1, 0};
    ZeqLatencyStats_CalcMktAvgLatency(&it, &now, 0);
    EXPECT_EQ(it.endToEnd.minimum, 0);
    EXPECT_DOUBLE_EQ(it.endToEnd.average, 107.5);
}

TEST_F(ZeqLatencyStatsTest, TestRequestReply) {
    ZeqTestRequestRsp r{};
    // The request id carries the sending time as raw bytes of two 64-bit integers, the seconds
    // first.
    const int64_t send[2] = {kBase, 0};
    memcpy(r.testReqId, send, sizeof(send));
    r.__recvTime = at(kBase, 200000);
    r.__collectedTime = at(kBase, 210000);
    r.__pushingTime = at(kBase, 260000);
    const ZeqTimespec32 recv = at(kBase, 400000);
    ASSERT_EQ(ZeqLatencyStats_AnalyseMktMsg(pStats_.get(), &r, 0x02, &recv), 0);
    ASSERT_EQ(ZeqLatencyStats_AnalyseMktMsg(pStats_.get(), &r, 0x02, nullptr), 0);
    // Only the reply with a receive time gives an end-to-end sample: 400,000 ns after sending is
    // 400 µs.
    EXPECT_DOUBLE_EQ(total(0).testReqEndToEnd.sum, 400);
    EXPECT_DOUBLE_EQ(total(0).testReqReportLatency.sum, 50);
    // With a receive time the internal latency runs to the pushing time, 260 - 200 = 60 µs;
    // without one it stops at the collected time, 210 - 200 = 10 µs. The report latency, 260 - 210
    // = 50 µs, comes from the first reply alone.
    EXPECT_DOUBLE_EQ(total(0).testReqTotalInternal.sum, 60 + 10);
    EXPECT_EQ(total(0).testReqCount, 2u);
    EXPECT_EQ(total(0).sessMsgCount, 2);
}

TEST_F(ZeqLatencyStatsTest, ExportedCopyMatchesInline) {
    // The copy is taken before either call, so both functions start from the same state and any
    // differing write shows in the memcmp.
    std::unique_ptr<ZeqLatencyStats> pOther(new ZeqLatencyStats(*pStats_));
    const std::vector<char> b = body(0x17, 2, 3);
    const ZeqTimespec32 recv = at(kBase, 9000000);
    EXPECT_EQ(ZeqLatencyStats_AnalyseMktMsg(pStats_.get(), b.data(), 0x17, &recv), 0);
    EXPECT_EQ(ZeqLatencyStats_AnalyseMktMsgExported(pOther.get(), b.data(), 0x17, &recv), 0);
    EXPECT_EQ(memcmp(pOther.get(), pStats_.get(), sizeof(ZeqLatencyStats)), 0);
}

// Fills the statistics with fixed input for the report tests. The golden files depend on it, so a
// changed type, delay or round alters their expected text.
void fillScenario(ZeqLatencyStats *pStats) {
    // Each pair is a message type and its exchange: five types go to exchange 1 and seven to
    // exchange 2.
    static const uint8_t kKinds[][2] = {{0x0A, 1}, {0x0B, 1}, {0x0C, 1}, {0x0D, 1}, {0x0E, 1}, {0x14, 2},
            {0x15, 2}, {0x16, 2}, {0x17, 2}, {0x1C, 2}, {0x18, 2}, {0x1A, 2}};
    for (int s = 0; s < 3; s++) {
        for (const auto &k : kKinds) {
            std::vector<char> b = body(k[0], k[1], 4 + s);
            const ZeqTimespec32 recv = at(kBase + s, 9000000 + s * 1000);
            // Delays grow from 4 to 6 ms over the rounds, and the middle round has no receive
            // time, so both ways of analysis reach the reports.
            ZeqLatencyStats_AnalyseMktMsg(pStats, b.data(), k[0], s == 1 ? nullptr : &recv);
        }
        // This type, like the two after the loop, is passed without a body, so its analysis must
        // not read one.
        ZeqLatencyStats_AnalyseMktMsg(pStats, nullptr, 0x01, nullptr);
    }
    ZeqLatencyStats_AnalyseMktMsg(pStats, nullptr, 0x05, nullptr);
    ZeqLatencyStats_AnalyseMktMsg(pStats, nullptr, 0x63, nullptr);
    ZeqTestRequestRsp r{};
    r.__recvTime = at(kBase, 200000);
    r.__collectedTime = at(kBase, 210000);
    r.__pushingTime = at(kBase, 260000);
    ZeqLatencyStats_AnalyseMktMsg(pStats, &r, 0x02, nullptr);
}

TEST_F(ZeqLatencyStatsTest, ReportsMatchGoldenFiles) {
    fillScenario(pStats_.get());
    const STimespec64 end{kBase + 3, 0};
    // Closes the running span; the span report covers the span closed last, not the one just
    // begun.
    ZeqLatencyStats_ResetSpanLatencyStats(pStats_.get(), &end);
    // The report head carries the wall-clock time, which differs on every run, so it is removed
    // before the comparison.
    golden("zeq_latency_latest.txt", withoutHeadTime(reportOf([&](FILE *fp) {
        return ZeqLatencyStats_OutputSpanStatsList(pStats_.get(), &end, fp, 3);
    })));
    golden("zeq_latency_total.txt", withoutHeadTime(reportOf([&](FILE *fp) {
        return ZeqLatencyStats_OutputTotalStatsList(pStats_.get(), &end, fp, 0);
    })));
    // the next span is empty
    ZeqLatencyStats_ResetSpanLatencyStats(pStats_.get(), &end);
    EXPECT_EQ(reportOf([&](FILE *fp) { return ZeqLatencyStats_OutputSpanStatsList(pStats_.get(), &end, fp, 0); }), "");
}

TEST_F(ZeqLatencyStatsTest, ReportHeadShowsTheWallClock) {
    fillScenario(pStats_.get());
    const STimespec64 end{kBase + 3, 0};
    ZeqLatencyStats_ResetSpanLatencyStats(pStats_.get(), &end);
    latency_test::expectHeadsShowWallClock([&](FILE *fp, bool isSpan) {
        return isSpan ? ZeqLatencyStats_OutputSpanStatsList(pStats_.get(), &end, fp, 3)
                      : ZeqLatencyStats_OutputTotalStatsList(pStats_.get(), &end, fp, 3);
    }, "Begin[20251217-09:30:00.000]");
}

// A report in which only item 0 counted: no exchange item gives a period, so run time and time
// range are 0 and the speeds divide by one second.
TEST_F(ZeqLatencyStatsTest, OnlyItemZeroCounted) {
    for (int i = 0; i < 3; i++) {
        ZeqLatencyStats_AnalyseMktMsg(pStats_.get(), nullptr, 0x01, nullptr);
    }
    const STimespec64 end{kBase + 60, 0};
    const std::string report = reportOf([&](FILE *fp) {
        return ZeqLatencyStats_OutputTotalStatsList(pStats_.get(), &end, fp, 0);
    });
    // The end lies 60 s after the start, but that does not enter the result: the speed is 3 / 1 =
    // 3.
    EXPECT_NE(report.find("] TotalCount[3], Speed[3 (0)] t/s, RunTime[0.000 (0.000)] secs\n"), std::string::npos)
            << report;
    EXPECT_NE(report.find("heartBt[ 3        ]"), std::string::npos) << report;
}

TEST_F(ZeqLatencyStatsTest, NothingCountedWritesNothing) {
    const STimespec64 end{kBase + 3, 0};
    EXPECT_EQ(reportOf([&](FILE *fp) { return ZeqLatencyStats_OutputTotalStatsList(pStats_.get(), &end, fp, 0); }), "");
    // A null file sends the report to the log, where nothing may appear either.
    EXPECT_TRUE(latency_test::logRecordsOf([&] {
        ZeqLatencyStats_OutputTotalStatsList(pStats_.get(), &end, nullptr, 0);
    }, "_ZeqLatencyStats_OutputStatsListImpl").empty());
}

TEST_F(ZeqLatencyStatsTest, ReportToLogIsOneRecordAndNamesAreBounded) {
    fillScenario(pStats_.get());
    const STimespec64 end{kBase + 3, 0};
    const std::string expected = reportOf([&](FILE *fp) {
        return ZeqLatencyStats_OutputTotalStatsList(pStats_.get(), &end, fp, 1);
    });
    const std::vector<std::string> records = latency_test::logRecordsOf([&] {
        ZeqLatencyStats_OutputTotalStatsList(pStats_.get(), &end, nullptr, 1);
    }, "_ZeqLatencyStats_OutputStatsListImpl");
    // Stops the test here if the count is wrong, because the next line reads records[0].
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(withoutHeadTime(records[0]), withoutHeadTime(expected));

    char buf[8192];
    // Index 7 has no exchange name, so the labels fall back to XXX and XX, while the figures still
    // come from item 2.
    ASSERT_GT(ZeqLatencyStats_AssembleStatsResult(&total(2), 0, 7, buf, sizeof(buf)), 0);
    EXPECT_EQ(std::string(buf).rfind("### Total Latency -- XXX RunTime", 0), 0u) << buf;
    // The 12 is four message types counted in each of the scenario's three rounds.
    EXPECT_NE(std::string(buf).find("==> [XX-T]Snapshot2 >>> Count[12]"), std::string::npos) << buf;
}

} // namespace

namespace {

int gStopChecks = 0;
// Lets the first check pass and asks for a stop from the second on; the counter must be set to 0
// before use.
int32_t stopOnSecondCheck() { return ++gStopChecks >= 2; }

// The alignment sleep: a stop flag ends it at once; an alignment beyond 2,147,483 s is computed
// in 64 bits and sleeps in one-second steps until told to stop.
TEST(LatencyAlignmentSleep, StopsAndHandlesLongAlignments) {
    // The flag is set before the call, so the sleep has to end without waiting for the minute.
    volatile int32_t stop = 1;
    const auto t0 = std::chrono::steady_clock::now();
    ZeqLatencyStats_SleepToAlignmentTime(60, &stop, nullptr);
    PevLatencyStats_SleepToAlignmentTime(0, nullptr, nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));

    gStopChecks = 0;
    // 3,000,000 s are 3,000,000,000 ms, more than a signed 32-bit integer holds. The first check
    // allows one step of a second and the second check ends the sleep.
    ZeqLatencyStats_SleepToAlignmentTime(3000000, nullptr, stopOnSecondCheck);
    EXPECT_EQ(gStopChecks, 2);
    const auto elapsed = std::chrono::steady_clock::now() - t0;
    // The lower bound shows that one step was really slept, and the upper one that the sleep ended
    // soon after the stop request; both leave room for timer and scheduling inaccuracy.
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
    EXPECT_LT(elapsed, std::chrono::milliseconds(2500));
}

} // namespace
