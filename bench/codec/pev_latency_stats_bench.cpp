// The order side's latency analysis of an exchange confirmation against a plain analysis a
// caller would write over the same record: the same eight latencies, the same rule for a normal
// sample, every metric, counter, rate block and receive time kept in the span item and the total
// item alike. Both keep their results in the same record, compared byte for byte before timing.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "codec/pev_latency_stats_helper.h"

namespace {

// Measures one order confirmation analysis in the kit and in a plain version. Each row first
// passes sameStatistics, which feeds 1000 varied reports to both versions and compares return
// codes and then the two complete statistics records; a mismatch sets an error and nothing is
// timed. After that AnalyseRow repeats the chosen analysis on the unchanging sample report,
// accumulating into a fresh record. Changes to plainAnalyse have to keep the kit's branch order
// and arithmetic, as the comparison covers the bits of the sums.
struct OrdReport {
    PevRptHead head;
    PevOrdCnfm cnfm;
};

OrdReport sampleReport() {
    OrdReport r{};
    r.cnfm.mktId = 1;
    r.cnfm.__ordReqOrigSendTime = {1765935000, 50000};
    r.cnfm.__ordReqOrigRecvTime = {1765935000, 100000};
    r.cnfm.__ordReqProcessedTime = {1765935000, 120000};
    r.cnfm.__ordDeclareDoneTime = {1765935000, 150000};
    r.cnfm.__ordCnfmOrigRecvTime = {1765935000, 550000};
    r.cnfm.__ordCnfmProcessedTime = {1765935000, 600000};
    return r;
}

const PevTimespec32 kRecv{1765935000, 900000};

std::unique_ptr<PevLatencyStats> freshStats() {
    std::unique_ptr<PevLatencyStats> p(new PevLatencyStats());
    // Clears padding along with the fields, since the comparison reads raw bytes. The fixed time
    // passed to both resets keeps two records made at different moments equal.
    memset(p.get(), 0, sizeof(PevLatencyStats));
    const STimespec64 now{1765935000, 0};
    PevLatencyStats_ResetTotalLatencyStats(p.get(), &now);
    PevLatencyStats_ResetSpanLatencyStats(p.get(), &now);
    return p;
}

// Casting to 64 bits before subtracting keeps a negative nanosecond difference correct: 550000
// minus 600000 gives -50 us.
double plainUs(const PevTimespec32 &a, const PevTimespec32 &b) {
    return static_cast<double>(static_cast<int64_t>(a.tv_sec) - b.tv_sec) * 1000000.0
            + static_cast<double>(static_cast<int64_t>(a.tv_nsec) - b.tv_nsec) / 1000.0;
}

// Zero and negative latencies are dropped, which lets the caller pass 0 for a missing stamp. The
// minimum is replaced while it is still at or below the sample threshold.
void plainAdd(PevLatencyMetric &m, double d) {
    if (d <= 0) {
        return;
    }
    if (d < m.minimum || m.minimum <= LATENCY_STATS_MIN_SAMPLE) {
        m.minimum = d;
    }
    if (d > m.maximum) {
        m.maximum = d;
    }
    m.last = d;
    m.sum += d;
}

// A second is added to peak and sum once another one follows, and one that comes back counts as
// new. From a zeroed block, the seconds 10, 10, 11, 10 leave seconds 3, peak 2, sum 3 and count 1.
void plainRate(LatencyRateStats &r, int64_t second) {
    if (second == r.currentSecond) {
        r.count++;
        return;
    }
    if (r.count > 0) {
        r.peak = r.count > r.peak ? r.count : r.peak;
        r.sum += r.count;
    }
    r.seconds++;
    r.count = 1;
    r.currentSecond = second;
}

int32_t plainAnalyse(PevLatencyStats &s, const OrdReport &r, const PevTimespec32 *pRecv) {
    const PevOrdCnfm &c = r.cnfm;
    if (s.currSpanIdx > 2) {
        return 22;
    }
    // Reports of this type end here with success, before the market is checked and before anything
    // is counted.
    if (r.head.execType == 3) {
        return 0;
    }
    if (c.mktId > 3) {
        return 22;
    }
    const double upstream = plainUs(c.__ordDeclareDoneTime, c.__ordReqOrigRecvTime);
    const double totalOrdRisk = plainUs(c.__ordReqProcessedTime, c.__ordReqOrigRecvTime);
    // An order with no declare time has no exchange or declare latency. Leaving exchange at 0 also
    // keeps the limit on it from rejecting the sample.
    const bool declared = c.__ordDeclareDoneTime.tv_sec >= 1;
    const double exchange = declared ? plainUs(c.__ordCnfmOrigRecvTime, c.__ordDeclareDoneTime) : 0;
    const double declare = declared ? plainUs(c.__ordDeclareDoneTime, c.__ordReqProcessedTime) : 0;
    const double downstream = plainUs(c.__ordCnfmProcessedTime, c.__ordCnfmOrigRecvTime);
    const double doorToDoor = plainUs(c.__ordCnfmProcessedTime, c.__ordReqOrigRecvTime);
    const double endToEnd = pRecv != nullptr ? plainUs(*pRecv, c.__ordReqOrigSendTime) : 0;
    const PevTimespec32 key = pRecv != nullptr ? *pRecv : c.__ordCnfmProcessedTime;

    // The limits are in microseconds: door to door must stay below 30 seconds and the exchange
    // part below 3 seconds.
    const bool inRange = doorToDoor > LATENCY_STATS_MIN_SAMPLE && doorToDoor < 30000000.0 && exchange < 3000000.0;
    const bool szAutoCanc = r.head.execType == 4 && c.mktId == 2;
    int sampleCat = -1;
    // An excluded report is sampled only if it is an automatic cancellation. In the stream i = 154
    // is one: market 2, type 4 and the flag set.
    if (inRange && c.__latencyExcludeFlag == 0) {
        sampleCat = c.ordRejReason == 0 ? PEV_LATENCY_CAT_EXCH_CNFM : PEV_LATENCY_CAT_EXCH_REJECT;
    } else if (inRange && szAutoCanc) {
        sampleCat = PEV_LATENCY_CAT_SZ_AUTO_CANC;
    }
    // This category gets the count and the rate, and it may differ from the sampled one: a
    // cancellation without the flag adds its latencies to the confirmations.
    const int countCat = c.ordRejReason != 0 ? PEV_LATENCY_CAT_EXCH_REJECT
            : szAutoCanc                     ? PEV_LATENCY_CAT_SZ_AUTO_CANC
                                             : PEV_LATENCY_CAT_EXCH_CNFM;
    const STimespec64 keyTime{key.tv_sec, key.tv_nsec};

    // Writing through both pointers keeps the span and the total in step.
    for (PevLatencyStatsItem *pIt : {&s.spanItems[s.currSpanIdx][c.mktId], &s.totalItems[c.mktId]}) {
        PevLatencyStatsItem &it = *pIt;
        if (sampleCat >= 0) {
            PevOrdReportLatency &m = it.ordReports[sampleCat - PEV_LATENCY_CAT_EXCH_CNFM];
            plainAdd(m.downstream, downstream);
            plainAdd(m.upstream, upstream);
            plainAdd(m.totalOrdRisk, totalOrdRisk);
            plainAdd(m.declare, declare);
            plainAdd(m.exchange, exchange);
            plainAdd(m.doorToDoor, doorToDoor);
            // The round trip leaves out the time at the exchange: 50 + 50 = 100 us for the sample
            // report, against 500 us door to door.
            plainAdd(m.totalRoundTrip, upstream + downstream);
            plainAdd(m.endToEnd, endToEnd);
            it.sampledCounts[sampleCat]++;
        }
        it.categoryCounts[countCat]++;
        it.rptCount++;
        plainRate(it.ordReports[countCat - PEV_LATENCY_CAT_EXCH_CNFM].rate, key.tv_sec);
        if (c.bsType == 30) {
            it.cancelCnfmCount++;
        }
        plainRate(it.itemRate, key.tv_sec);
        PevLatencyRecvTimes &t = it.recvTimes[PEV_LATENCY_GROUP_ORD_REPORT];
        t.last = keyTime;
        if (t.first.tv_sec == 0) {
            t.first = keyTime;
        }
    }
    return 0;
}

// A stream of confirmations over a few seconds, normal, rejected, excluded and Shenzhen
// cancellations among them, analysed by both: the two records must end up the same.
bool sameStatistics(benchmark::State &state) {
    std::unique_ptr<PevLatencyStats> pKit = freshStats();
    std::unique_ptr<PevLatencyStats> pPlain = freshStats();
    OrdReport r = sampleReport();
    for (int i = 0; i < 1000; ++i) {
        r.cnfm.mktId = static_cast<uint8_t>(i % 4);
        r.head.execType = static_cast<uint8_t>(i % 7 == 0 ? 4 : i % 17 == 0 ? 3 : 1);
        r.cnfm.ordRejReason = i % 5 == 0 ? 1001 : 0;
        r.cnfm.__latencyExcludeFlag = static_cast<uint8_t>(i % 11 == 0);
        r.cnfm.bsType = static_cast<uint8_t>(i % 3 == 0 ? 30 : 1);
        // Ten nanoseconds more per step move door to door from 500 us to 509.99 us, so minimum,
        // maximum and last end up with different values to compare.
        r.cnfm.__ordCnfmProcessedTime.tv_nsec = 600000 + i * 10;
        const PevTimespec32 recv{kRecv.tv_sec + i / 300, kRecv.tv_nsec};
        const PevTimespec32 *pRecv = i % 13 == 0 ? nullptr : &recv;
        if (PevLatencyStats_AnalyseMktMsg(pKit.get(), &r, 0x14, pRecv) != plainAnalyse(*pPlain, r, pRecv)) {
            state.SkipWithError("the kit and the plain analysis return different results");
            return false;
        }
    }
    // Matching return codes do not show what was stored, so the records are compared as well, once
    // the stream has ended.
    if (memcmp(pKit.get(), pPlain.get(), sizeof(PevLatencyStats)) != 0) {
        state.SkipWithError("the kit and the plain analysis keep different statistics");
        return false;
    }
    return true;
}

template <typename Analyse>
void AnalyseRow(benchmark::State &state, Analyse analyse) {
    if (!sameStatistics(state)) {
        return;
    }
    std::unique_ptr<PevLatencyStats> pStats = freshStats();
    const OrdReport r = sampleReport();
    // The report and its receive time stay the same, so after the first pass the rate blocks just
    // raise their count.
    for (auto _ : state) {
        benchmark::DoNotOptimize(analyse(*pStats, r));
        benchmark::ClobberMemory();
    }
}

void AnalyseOrderKit(benchmark::State &state) {
    AnalyseRow(state, [](PevLatencyStats &s, const OrdReport &r) {
        return PevLatencyStats_AnalyseMktMsg(&s, &r, 0x14, &kRecv);
    });
}

void AnalyseOrderPlain(benchmark::State &state) {
    AnalyseRow(state, [](PevLatencyStats &s, const OrdReport &r) { return plainAnalyse(s, r, &kRecv); });
}

} // namespace

// Both rows go through AnalyseRow and repeat the comparison, so either can be run alone.
BENCHMARK(AnalyseOrderKit)->Name("pev_latency_analyse_order_report/kit");
BENCHMARK(AnalyseOrderPlain)->Name("pev_latency_analyse_order_report/peer");
BENCHMARK_MAIN();
