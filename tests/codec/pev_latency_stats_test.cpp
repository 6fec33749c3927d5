// The order side's latency statistics: the analysis on the edge cases of its sampling rules, the
// exported copy against the inline one, the resets, and the LATEST and TOTAL reports at a fixed
// time against golden files, to a file and to the log.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/pev_latency_stats_helper.h"
#include "latency_test_support.hpp"
#include "log/nuv_log_instance.h"
#include "pev_api/pev_api_msg_types.h"
#include "support/process_helpers.hpp"

// Feeds hand-built message bodies with fixed timestamps to the analysis and reads the counters,
// sums and report texts back from one statistics block. The builders place times at known offsets
// from kBase, so each expected latency is a plain difference. The fixture resets a fresh block for
// each test, and an accepted market message is counted both in the current span's item and in the
// total item of its market. Report tests fill the block with fillScenario, and those that write a
// filled span first end it with a span reset. The assembler label here binds a second C++ name to
// the library symbol, so both copies can be called side by side.
extern "C" int32_t PevLatencyStats_AnalyseMktMsgExported(PevLatencyStats *, const void *, uint8_t, const PevTimespec32 *)
        __asm__("PevLatencyStats_AnalyseMktMsg");

namespace {

using latency_test::golden;
using latency_test::reportOf;
using latency_test::withoutHeadTime;

// ReportHeadShowsTheWallClock expects this instant as the text 20251217-09:30:00.000, so the two
// must change together.
constexpr int32_t kBase = 1765935000;     // 2025-12-17 09:30:00 at UTC+8

// The second argument is in nanoseconds while the expected latencies are in microseconds: at(sec,
// 100000) lies 100 µs after the second.
PevTimespec32 at(int32_t sec, int32_t nsec = 0) { return PevTimespec32{sec, nsec}; }

// Head and record lie back to back because the analysis takes the body as one untyped pointer. The
// tests send this layout as both 0x13 and 0x14.
struct OrdBody {
    PevRptHead head;
    PevOrdCnfm cnfm;
};
// The body sent as 0x12.
struct RejBody {
    PevRptHead head;
    PevOrdReject rej;
};
// The body sent as 0x15.
struct TrdBody {
    PevRptHead head;
    PevTrdCnfm trd;
};

// An order report whose path took: risk 20 µs, declare 30 µs, exchange 400 µs, way back 50 µs.
OrdBody ordReport(uint8_t mktId, int32_t sec, uint8_t execType = 1) {
    // Value initialisation leaves the reject reason and the exclude flag at 0, so a test sets only
    // the field whose effect it checks.
    OrdBody b{};
    b.head.execType = execType;
    b.cnfm.mktId = mktId;
    b.cnfm.bsType = 1;
    // The stamps lie 0, 100, 120, 150, 550 and 600 µs after the second. Door to door is therefore
    // 600 - 100 = 500 µs. End to end also needs the receive time that the caller passes to the
    // analysis.
    b.cnfm.__ordReqOrigSendTime = at(sec, 0);
    b.cnfm.__ordReqOrigRecvTime = at(sec, 100000);
    b.cnfm.__ordReqProcessedTime = at(sec, 120000);
    b.cnfm.__ordDeclareDoneTime = at(sec, 150000);
    b.cnfm.__ordCnfmOrigRecvTime = at(sec, 550000);
    b.cnfm.__ordCnfmProcessedTime = at(sec, 600000);
    return b;
}

// Carries no stamp but the send time, so its end-to-end latency depends on the receive time given
// to the analysis.
RejBody rejection(uint8_t mktId, int32_t sec) {
    RejBody b{};
    b.rej.mktId = mktId;
    b.rej.__ordReqOrigSendTime = at(sec, 0);
    return b;
}

// The downstream stamps are 30 µs apart (730 - 700), a sample that needs no receive time from the
// caller.
TrdBody trade(uint8_t mktId, int32_t sec) {
    TrdBody b{};
    b.trd.mktId = mktId;
    b.trd.__downstreamStartTime = at(sec, 700000);
    b.trd.__downstreamEndTime = at(sec, 730000);
    return b;
}

// Collecting takes 210 - 200 = 10 µs, pushing 260 - 210 = 50 µs and both together 60 µs. The
// request's send time travels inside the id, at the full second, so the end-to-end latency equals
// the microsecond part of the receive time.
PevTestRequestRsp testReply(int32_t sec) {
    PevTestRequestRsp r{};
    const int64_t send[2] = {sec, 0};      // the 16-byte form the testers write
    memcpy(r.testReqId, send, sizeof(send));
    r.__recvTime = at(sec, 200000);
    r.__collectedTime = at(sec, 210000);
    r.__pushingTime = at(sec, 260000);
    return r;
}

class PevLatencyStatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        pStats_.reset(new PevLatencyStats());
        // Two tests compare whole blocks with memcmp, so every byte has to start from a known
        // value.
        memset(pStats_.get(), 0, sizeof(PevLatencyStats));
        const STimespec64 start{kBase, 0};
        // A zeroed block is not yet a reset one: the resets stamp the market indexes, the start
        // times and the blank maxima. The span reset also moves the current span from slot 0 to
        // slot 1.
        PevLatencyStats_ResetTotalLatencyStats(pStats_.get(), &start);
        PevLatencyStats_ResetSpanLatencyStats(pStats_.get(), &start);
    }

    // Copies the body to a heap buffer before the call. Messages without a body are sent with a
    // plain 0 as the body, which makes B an int.
    template <typename B>
    int32_t analyse(uint8_t msgId, const B &body, const PevTimespec32 *pRecv) {
        // exactly the least length the header names, so a read beyond it is caught
        const int32_t least = PevLatencyStats_LeastBodyLength(msgId);
        // A least length of 0 or below still gives one byte, so the analysis gets a valid pointer.
        // Bytes that the body does not fill stay 0.
        std::vector<char> buf(static_cast<size_t>(least > 0 ? least : 1));
        // The smaller of the two sizes bounds the copy: a long record must not overrun the buffer,
        // and an int must not be read past its end.
        memcpy(buf.data(), &body, std::min(buf.size(), sizeof(B)));
        return PevLatencyStats_AnalyseMktMsg(pStats_.get(), buf.data(), msgId, pRecv);
    }

    // Looks up the current slot at each call, so after a span reset the same call names another
    // item.
    PevLatencyStatsItem &span(int mkt) { return pStats_->spanItems[pStats_->currSpanIdx][mkt]; }
    // Item 0 collects what belongs to no known market, such as session messages; markets 1 to 3
    // have their own items.
    PevLatencyStatsItem &total(int mkt) { return pStats_->totalItems[mkt]; }

    std::unique_ptr<PevLatencyStats> pStats_;
};

TEST_F(PevLatencyStatsTest, ResetsRotateSpansAndStampIndexes) {
    // SetUp has already done one span reset, which took the current slot from 0 to 1 and left 0 as
    // the previous one.
    EXPECT_EQ(pStats_->prevSpanIdx, 0);
    EXPECT_EQ(pStats_->currSpanIdx, 1);
    for (int m = 0; m < PEV_LATENCY_STATS_MARKET_COUNT; m++) {
        EXPECT_EQ(span(m).mktIdx, m);
        EXPECT_EQ(span(m).ordReports[2].totalRoundTrip.maximum, LATENCY_STATS_BLANK_MAXIMUM);
        EXPECT_EQ(total(m).testReqEndToEnd.maximum, LATENCY_STATS_BLANK_MAXIMUM);
        EXPECT_EQ(total(m).startTime.tv_sec, kBase);
    }
    // A null start time is accepted. Two more resets go 1 to 2 and 2 to 0, which shows the
    // rotation over three slots.
    PevLatencyStats_ResetSpanLatencyStats(pStats_.get(), nullptr);
    PevLatencyStats_ResetSpanLatencyStats(pStats_.get(), nullptr);
    EXPECT_EQ(pStats_->prevSpanIdx, 2);
    EXPECT_EQ(pStats_->currSpanIdx, 0);
}

// The messages add up in one block. Market 1 gets three of them and market 2 gets two, so the
// counts further down depend on the steps before them.
TEST_F(PevLatencyStatsTest, OrderReportSamples) {
    const PevTimespec32 recv = at(kBase, 900000);

    // a zero declare time: exchange and declare 0, upstream and round trip negative; still normal
    OrdBody noDeclare = ordReport(1, kBase);
    noDeclare.cnfm.__ordDeclareDoneTime = at(0, 0);
    ASSERT_EQ(analyse(0x14, noDeclare, &recv), 0);
    const PevOrdReportLatency &c = total(1).ordReports[0];
    EXPECT_EQ(total(1).sampledCounts[PEV_LATENCY_CAT_EXCH_CNFM], 1);
    // None of these four needs the declare time: 600 - 550 = 50, 120 - 100 = 20, 600 - 100 = 500,
    // and 900 - 0 = 900 with the receive time passed in.
    EXPECT_DOUBLE_EQ(c.downstream.sum, 50);
    EXPECT_DOUBLE_EQ(c.totalOrdRisk.sum, 20);
    EXPECT_DOUBLE_EQ(c.doorToDoor.sum, 500);
    EXPECT_DOUBLE_EQ(c.endToEnd.sum, 900);
    // Negative differences are not added, so the sums stay 0 although the report counted as a
    // sample.
    EXPECT_EQ(c.upstream.sum, 0);
    EXPECT_EQ(c.exchange.sum, 0);
    EXPECT_EQ(c.declare.sum, 0);
    EXPECT_EQ(c.totalRoundTrip.sum, 0);

    // door-to-door of exactly 30 s: not normal, no sample, but counted
    OrdBody slow = ordReport(1, kBase);
    // The nanoseconds equal those of the request's receive time, which puts the difference exactly
    // on the limit and not just beside it.
    slow.cnfm.__ordCnfmProcessedTime = at(kBase + 30, 100000);
    ASSERT_EQ(analyse(0x14, slow, nullptr), 0);
    EXPECT_EQ(total(1).sampledCounts[PEV_LATENCY_CAT_EXCH_CNFM], 1);
    EXPECT_EQ(total(1).categoryCounts[PEV_LATENCY_CAT_EXCH_CNFM], 2);

    // Shenzhen automatic cancels: flagged ones sample as szAutoCanc, unflagged as ExchCnfm; both count as szAutoCanc
    OrdBody autoCanc = ordReport(2, kBase, 4);
    autoCanc.cnfm.__latencyExcludeFlag = 1;
    ASSERT_EQ(analyse(0x14, autoCanc, nullptr), 0);
    autoCanc.cnfm.__latencyExcludeFlag = 0;
    ASSERT_EQ(analyse(0x14, autoCanc, nullptr), 0);
    EXPECT_EQ(total(2).sampledCounts[PEV_LATENCY_CAT_SZ_AUTO_CANC], 1);
    EXPECT_EQ(total(2).sampledCounts[PEV_LATENCY_CAT_EXCH_CNFM], 1);
    EXPECT_EQ(total(2).categoryCounts[PEV_LATENCY_CAT_SZ_AUTO_CANC], 2);
    EXPECT_EQ(total(2).categoryCounts[PEV_LATENCY_CAT_EXCH_CNFM], 0);
    // One sample of 550 - 150 = 400 µs. Had the unflagged report been sampled here too, the sum
    // would be 800.
    EXPECT_DOUBLE_EQ(total(2).ordReports[1].exchange.sum, 400);

    // a rejection reason makes it ExchReject; a cancel (bsType 30) counts CancelCnfm
    OrdBody rejected = ordReport(1, kBase);
    rejected.cnfm.ordRejReason = 1234;
    rejected.cnfm.bsType = 30;
    ASSERT_EQ(analyse(0x14, rejected, nullptr), 0);
    // The reject reason picks the category while bsType feeds the cancel count on its own, so one
    // message raises both.
    EXPECT_EQ(span(1).categoryCounts[PEV_LATENCY_CAT_EXCH_REJECT], 1);
    EXPECT_EQ(span(1).sampledCounts[PEV_LATENCY_CAT_EXCH_REJECT], 1);
    EXPECT_EQ(span(1).cancelCnfmCount, 1);
    // The report without a declare time, the slow one and the rejected one; being left out of the
    // samples does not keep a report out of this count.
    EXPECT_EQ(span(1).rptCount, 3);
}

TEST_F(PevLatencyStatsTest, IgnoredAndRefusedMessagesChangeNothing) {
    // The whole block is saved, so a stray change to any counter, time or index shows in the
    // comparison at the end.
    const PevLatencyStats before = *pStats_;
    EXPECT_EQ(analyse(0x14, ordReport(1, kBase, 3), nullptr), 0);      // execType 3
    // Unknown markets are refused with 22, whereas the execType 3 report above is passed over with
    // 0. Market 4 is the first one beyond the three known.
    EXPECT_EQ(analyse(0x13, ordReport(5, kBase), nullptr), 22);
    EXPECT_EQ(analyse(0x14, ordReport(4, kBase), nullptr), 22);
    EXPECT_EQ(analyse(0x15, trade(9, kBase), nullptr), 22);
    // Slots run from 0 to 2, so 3 makes the analysis refuse even a message that needs no body.
    pStats_->currSpanIdx = 3;
    EXPECT_EQ(analyse(0xFA, 0, nullptr), 22);
    // The index has to be put back before the comparison, or the test's own change would count as
    // a difference.
    pStats_->currSpanIdx = before.currSpanIdx;
    EXPECT_EQ(memcmp(&before, pStats_.get(), sizeof(before)), 0);
}

TEST_F(PevLatencyStatsTest, EntriesTradesAndSessionMessages) {
    // a rejection of an unknown market counts in item 0
    const PevTimespec32 recv = at(kBase, 300000);
    EXPECT_EQ(analyse(0x12, rejection(5, kBase), &recv), 0);
    EXPECT_EQ(total(0).categoryCounts[PEV_LATENCY_CAT_ORD_REJECT], 1);
    // Received at 300 µs and sent at 0.
    EXPECT_DOUBLE_EQ(total(0).ordReject.endToEnd.sum, 300);

    // no receive time and an internal latency of 0: counted, no sample
    OrdBody flat = ordReport(1, kBase);
    // Makes the processed time equal to the receive time: 100 - 100 = 0 µs.
    flat.cnfm.__ordReqProcessedTime = flat.cnfm.__ordReqOrigRecvTime;
    EXPECT_EQ(analyse(0x13, flat, nullptr), 0);
    EXPECT_EQ(total(1).categoryCounts[PEV_LATENCY_CAT_ORD_INSERT], 1);
    EXPECT_EQ(total(1).sampledCounts[PEV_LATENCY_CAT_ORD_INSERT], 0);
    // The group's first time is noted even though the message gave no sample.
    EXPECT_EQ(total(1).recvTimes[PEV_LATENCY_GROUP_ORD_ENTRY].first.tv_nsec, 100000);

    EXPECT_EQ(analyse(0x15, trade(3, kBase), nullptr), 0);
    EXPECT_DOUBLE_EQ(total(3).trdReport.downstream.sum, 30);

    // These ids need no body and go to item 0 as others.
    for (uint8_t id : {0x1B, 0x1C, 0x1D, 0x1E, 0x10}) {
        EXPECT_EQ(analyse(id, 0, nullptr), 0);
    }
    EXPECT_EQ(total(0).othersCount, 5);
    // The 1 is the rejection of market 5 from the start of the test; the five session messages do
    // not add to it.
    EXPECT_EQ(total(0).rptCount, 1);

    const PevTimespec32 replyRecv = at(kBase, 400000);
    EXPECT_EQ(analyse(0xFB, testReply(kBase), &replyRecv), 0);
    // Internal 260 - 200, collect 210 - 200, report 260 - 210, and end to end 400 - 0, since the
    // reply's id holds a send time on the full second.
    EXPECT_DOUBLE_EQ(total(0).testReqTotalInternal.sum, 60);
    EXPECT_DOUBLE_EQ(total(0).testReqCollect.sum, 10);
    EXPECT_DOUBLE_EQ(total(0).testReqReportLatency.sum, 50);
    EXPECT_DOUBLE_EQ(total(0).testReqEndToEnd.sum, 400);
    EXPECT_EQ(total(0).testReqCount, 1);
}

TEST_F(PevLatencyStatsTest, ExportedCopyMatchesInline) {
    // Both copies of the analysis must start from the same bytes, or the comparison would prove
    // nothing.
    std::unique_ptr<PevLatencyStats> pOther(new PevLatencyStats(*pStats_));
    const OrdBody b = ordReport(2, kBase);
    const PevTimespec32 recv = at(kBase, 800000);
    EXPECT_EQ(PevLatencyStats_AnalyseMktMsg(pStats_.get(), &b, 0x14, &recv), 0);
    EXPECT_EQ(PevLatencyStats_AnalyseMktMsgExported(pOther.get(), &b, 0x14, &recv), 0);
    EXPECT_EQ(memcmp(pOther.get(), pStats_.get(), sizeof(PevLatencyStats)), 0);
}

// Two seconds of activity on three markets, then the span ends.
void fillScenario(PevLatencyStatsTest &, PevLatencyStats *pStats, int markets) {
    // Each second brings five messages per market and three session messages, so two markets give
    // 2 * (2 * 5 + 3) = 26 messages.
    for (int s = 0; s < 2; s++) {
        const int32_t sec = kBase + s;
        // Callers ask for 1 to 3 markets. The return codes are not checked here, so a refused
        // market 4 would go missing from the report without a failure.
        for (uint8_t mkt = 1; mkt <= markets; mkt++) {
            // The receive time differs by market (901, 902, 903 µs), so figures put under the
            // wrong market would show in the report.
            const PevTimespec32 recv = at(sec, 900000 + mkt * 1000);
            const OrdBody ins = ordReport(mkt, sec);
            PevLatencyStats_AnalyseMktMsg(pStats, &ins, 0x13, &recv);
            PevLatencyStats_AnalyseMktMsg(pStats, &ins, 0x14, &recv);
            OrdBody rej = ordReport(mkt, sec);
            rej.cnfm.ordRejReason = 5;
            PevLatencyStats_AnalyseMktMsg(pStats, &rej, 0x14, &recv);
            const TrdBody trd = trade(mkt, sec);
            PevLatencyStats_AnalyseMktMsg(pStats, &trd, 0x15, &recv);
            const RejBody busRej = rejection(mkt, sec);
            PevLatencyStats_AnalyseMktMsg(pStats, &busRej, 0x12, &recv);
        }
        const PevTimespec32 recv = at(sec, 500000);
        const PevTestRequestRsp reply = testReply(sec);
        PevLatencyStats_AnalyseMktMsg(pStats, &reply, 0xFB, &recv);
        PevLatencyStats_AnalyseMktMsg(pStats, &reply, 0xFA, nullptr);
        PevLatencyStats_AnalyseMktMsg(pStats, &reply, 0x18, nullptr);
    }
}

TEST_F(PevLatencyStatsTest, ReportsMatchGoldenFiles) {
    fillScenario(*this, pStats_.get(), 2);
    const STimespec64 end{kBase + 2, 0};
    // Ends the span so that the filled slot becomes the previous one before the LATEST report is
    // written.
    PevLatencyStats_ResetSpanLatencyStats(pStats_.get(), &end);
    // The head's time comes from the wall clock and differs on each run, so it is taken out before
    // the comparison.
    golden("pev_latency_latest.txt", withoutHeadTime(reportOf([&](FILE *fp) {
        return PevLatencyStats_OutputSpanStatsList(pStats_.get(), &end, fp);
    })));
    golden("pev_latency_total.txt", withoutHeadTime(reportOf([&](FILE *fp) {
        return PevLatencyStats_OutputTotalStatsList(pStats_.get(), &end, fp);
    })));
    char summary[16384];
    const int32_t n = PevLatencyStats_AssembleStatsResult2(&pStats_->totalItems[1], summary, sizeof(summary));
    ASSERT_GT(n, 0);
    // The result is the length of the full text, so a value below the buffer size proves that
    // nothing was cut.
    ASSERT_LT(n, static_cast<int32_t>(sizeof(summary)));
    // everything but the time text of the wall clock
    golden("pev_latency_summary.txt", std::string(summary).substr(strchr(summary, ']') - summary));
}

TEST_F(PevLatencyStatsTest, ReportHeadShowsTheWallClock) {
    fillScenario(*this, pStats_.get(), 2);
    const STimespec64 end{kBase + 2, 0};
    PevLatencyStats_ResetSpanLatencyStats(pStats_.get(), &end);
    // The helper asks for each kind of report through isSpan; the Begin text is kBase in local
    // form.
    latency_test::expectHeadsShowWallClock([&](FILE *fp, bool isSpan) {
        return isSpan ? PevLatencyStats_OutputSpanStatsList(pStats_.get(), &end, fp)
                      : PevLatencyStats_OutputTotalStatsList(pStats_.get(), &end, fp);
    }, "Begin[20251217-09:30:00.000]");
}

// A report in which only item 0 counted: no market item gives a period, so run time and time
// range are 0 and the speeds divide by one second.
TEST_F(PevLatencyStatsTest, OnlyItemZeroCounted) {
    // This id is counted without a look at the body, so a null pointer will do.
    for (int i = 0; i < 3; i++) {
        PevLatencyStats_AnalyseMktMsg(pStats_.get(), nullptr, 0xFA, nullptr);
    }
    // The end lies 60 seconds after the start, yet the run time stays 0.000: the period comes from
    // the market items, not from this argument.
    const STimespec64 end{kBase + 60, 0};
    const std::string report = reportOf([&](FILE *fp) {
        return PevLatencyStats_OutputTotalStatsList(pStats_.get(), &end, fp);
    });
    // Three messages over the one-second divisor give a speed of 3.
    EXPECT_NE(report.find("] TotalCount[3 (0)], Speed[3 (0)] t/s, RunTime[0.000 (0.000)] secs\n"),
            std::string::npos) << report;
}

// SetUp's start times and blank maxima must not pass for activity: without a counted message not
// even a head is written.
TEST_F(PevLatencyStatsTest, NothingCountedWritesNothing) {
    const STimespec64 end{kBase + 2, 0};
    EXPECT_EQ(reportOf([&](FILE *fp) { return PevLatencyStats_OutputSpanStatsList(pStats_.get(), &end, fp); }), "");
    EXPECT_EQ(reportOf([&](FILE *fp) { return PevLatencyStats_OutputTotalStatsList(pStats_.get(), &end, fp); }), "");
}

TEST_F(PevLatencyStatsTest, UnknownMarketIndexPrintsIndexZeroNames) {
    char buf[8192];
    PevLatencyStatsItem &it = total(1);
    // Index 200 lies outside the known markets and must not be used to look up a name.
    ASSERT_GT(PevLatencyStats_AssembleStatsResult(&it, &total(0), &it.riskInfo, 1, 200, buf, sizeof(buf)), 0);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(std::string(buf).rfind("### Latest Latency -- XXX RunTime", 0), 0u) << buf;
    EXPECT_NE(std::string(buf).find("==> [XXX-L]OrdInsert  >>>"), std::string::npos);
    // snprintf semantics: a cut block reports its full length
    char small[16];
    const int32_t full = PevLatencyStats_AssembleStatsResult(&it, &total(0), &it.riskInfo, 1, 1, small, sizeof(small));
    EXPECT_GT(full, 1000);
    // 15 characters and the terminating NUL fill the 16 bytes.
    EXPECT_EQ(strlen(small), sizeof(small) - 1);
}

// Without a file the report goes to the log: one record when it fits a log line, else records
// split at line ends that together are the report.
TEST_F(PevLatencyStatsTest, ReportToLogSplitsAtLineEnds) {
    fillScenario(*this, pStats_.get(), 3);
    const STimespec64 end{kBase + 2, 0};
    const std::string expected = reportOf([&](FILE *fp) {
        return PevLatencyStats_OutputTotalStatsList(pStats_.get(), &end, fp);
    });
    // Guards the test's premise: a report that fits a log line would never be split. Three markets
    // are needed to get past that size.
    ASSERT_GT(expected.size(), 8192u);
    // The total report is also logged under the span function's name, so that name picks out the
    // records.
    const std::vector<std::string> records = latency_test::logRecordsOf([&] {
        PevLatencyStats_OutputTotalStatsList(pStats_.get(), &end, nullptr);
    }, "_PevLatencyStats_OutputSpanStatsList");
    ASSERT_GE(records.size(), 2u);
    std::string joined;
    for (const std::string &r : records) {
        EXPECT_LT(r.size(), 8192u);
        EXPECT_EQ(r.back(), '\n');
        joined += r;
    }
    // The two reports are written at different moments, so their head times may differ.
    EXPECT_EQ(withoutHeadTime(joined), withoutHeadTime(expected));
}

TEST_F(PevLatencyStatsTest, ShortReportToLogIsOneRecord) {
    // One market keeps the report short enough for a single record; the three markets of the
    // previous test do not.
    fillScenario(*this, pStats_.get(), 1);
    const STimespec64 end{kBase + 2, 0};
    const std::string expected = reportOf([&](FILE *fp) {
        return PevLatencyStats_OutputTotalStatsList(pStats_.get(), &end, fp);
    });
    const std::vector<std::string> records = latency_test::logRecordsOf([&] {
        PevLatencyStats_OutputTotalStatsList(pStats_.get(), &end, nullptr);
    }, "_PevLatencyStats_OutputSpanStatsList");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(withoutHeadTime(records[0]), withoutHeadTime(expected));
}

} // namespace
