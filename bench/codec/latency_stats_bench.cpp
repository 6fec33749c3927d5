// The latency analyses against plain analyses a caller would write over the same records: for
// the order side's exchange confirmation the same eight latencies and the same rule for a normal
// sample, for the market-data snapshot the same internal latencies and the delay against the
// exchange clock; every metric, counter, rate block and receive time kept in the span item and
// the total item alike. Each pair keeps its results in the same record, compared byte for byte
// after a varied stream before timing.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <type_traits>

#include "codec/pev_latency_stats_helper.h"
#include "codec/zeq_latency_stats_helper.h"

namespace {

// Times two pairs of rows, a kit call and its plain counterpart, on one fixed order report and one
// fixed snapshot. AnalyseRow carries all four: it first has a comparison function drive both
// analyses through 1000 varied records into two fresh statistics records, checking the return
// codes at each step and the bytes at the end, and then times one analysis on a further fresh
// record. The plain functions must therefore follow the kit's branches and its floating-point
// arithmetic closely, since one differing bit in a sum stops the row. The comparison also relies
// on freshStats giving both sides the same starting bytes.
struct OrdReport {
    PevRptHead head;
    PevOrdCnfm cnfm;
};

// The stamps share one second, so the latencies follow from the nanoseconds: upstream 50 us,
// declare 30 us, exchange 400 us, downstream 50 us, door to door 500 us. With kRecv as the receive
// time, end to end is 850 us.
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

const STimespec64 kStart{1765935000, 0};

// Both sides of a comparison must start from equal bytes, padding included, because memcmp reads
// those too. Hence the memset before the resets, and the fixed kStart instead of the current time.
template <typename Stats>
std::unique_ptr<Stats> freshStats() {
    std::unique_ptr<Stats> p(new Stats());
    memset(p.get(), 0, sizeof(Stats));
    // The choice falls at compile time; the branch for the other record type is discarded, so its
    // reset functions are not checked against this pointer type.
    if constexpr (std::is_same_v<Stats, PevLatencyStats>) {
        PevLatencyStats_ResetTotalLatencyStats(p.get(), &kStart);
        PevLatencyStats_ResetSpanLatencyStats(p.get(), &kStart);
    } else {
        ZeqLatencyStats_ResetTotalLatencyStats(p.get(), &kStart);
    }
    return p;
}

// Microseconds from b to a, negative when a is earlier. Seconds and nanoseconds are subtracted
// apart, so no borrow is needed: {10, 100000} minus {9, 999900000} gives 1000000 - 999800 = 200.
double plainUs(const PevTimespec32 &a, const PevTimespec32 &b) {
    return static_cast<double>(static_cast<int64_t>(a.tv_sec) - b.tv_sec) * 1000000.0
            + static_cast<double>(static_cast<int64_t>(a.tv_nsec) - b.tv_nsec) / 1000.0;
}

// A latency of zero or less leaves the metric untouched. plainAnalyse relies on this: it passes 0
// for a latency it cannot compute. A minimum at or below LATENCY_STATS_MIN_SAMPLE counts as not
// yet set, so the first sample replaces it.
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

// Peak and sum take in a second only when a different one arrives, so the running second is still
// missing from both. From a zeroed block, three calls in second 100 and one in 101 leave peak 3,
// sum 3, seconds 2 and count 1.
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
    // This comes before the market check, so a report of this type returns 0 whatever its mktId
    // and leaves no trace in the counters.
    if (r.head.execType == 3) {
        return 0;
    }
    if (c.mktId > 3) {
        return 22;
    }
    const double upstream = plainUs(c.__ordDeclareDoneTime, c.__ordReqOrigRecvTime);
    const double totalOrdRisk = plainUs(c.__ordReqProcessedTime, c.__ordReqOrigRecvTime);
    // Without a declare time, exchange and declare become 0 and plainAdd drops them, while the
    // limit on exchange still passes. Upstream and the round trip come out hugely negative in that
    // case and are dropped as well.
    const bool declared = c.__ordDeclareDoneTime.tv_sec >= 1;
    const double exchange = declared ? plainUs(c.__ordCnfmOrigRecvTime, c.__ordDeclareDoneTime) : 0;
    const double declare = declared ? plainUs(c.__ordDeclareDoneTime, c.__ordReqProcessedTime) : 0;
    const double downstream = plainUs(c.__ordCnfmProcessedTime, c.__ordCnfmOrigRecvTime);
    const double doorToDoor = plainUs(c.__ordCnfmProcessedTime, c.__ordReqOrigRecvTime);
    const double endToEnd = pRecv != nullptr ? plainUs(*pRecv, c.__ordReqOrigSendTime) : 0;
    // The receive time, or the processed time when there is none, decides which second the report
    // is counted in and what the receive times store.
    const PevTimespec32 key = pRecv != nullptr ? *pRecv : c.__ordCnfmProcessedTime;

    const bool inRange = doorToDoor > LATENCY_STATS_MIN_SAMPLE && doorToDoor < 30000000.0 && exchange < 3000000.0;
    const bool szAutoCanc = r.head.execType == 4 && c.mktId == 2;
    int sampleCat = -1;
    // Choosing where the latencies go is separate from choosing where the report is counted. An
    // automatic cancellation without the exclude flag is sampled as a confirmation or reject; with
    // the flag set it still gets sampled, under its own category, where other excluded reports are
    // not.
    if (inRange && c.__latencyExcludeFlag == 0) {
        sampleCat = c.ordRejReason == 0 ? PEV_LATENCY_CAT_EXCH_CNFM : PEV_LATENCY_CAT_EXCH_REJECT;
    } else if (inRange && szAutoCanc) {
        sampleCat = PEV_LATENCY_CAT_SZ_AUTO_CANC;
    }
    // Rejection is tested first, so a rejected cancellation counts as a reject. In the comparison
    // stream, i = 14 has market 2, execType 4 and no reject: it is sampled as a confirmation but
    // counted as an automatic cancellation.
    const int countCat = c.ordRejReason != 0 ? PEV_LATENCY_CAT_EXCH_REJECT
            : szAutoCanc                     ? PEV_LATENCY_CAT_SZ_AUTO_CANC
                                             : PEV_LATENCY_CAT_EXCH_CNFM;
    const STimespec64 keyTime{key.tv_sec, key.tv_nsec};

    // The current span and the running total of the market receive identical updates, so the body
    // runs once for either item.
    for (PevLatencyStatsItem *pIt : {&s.spanItems[s.currSpanIdx][c.mktId], &s.totalItems[c.mktId]}) {
        PevLatencyStatsItem &it = *pIt;
        if (sampleCat >= 0) {
            // ordReports starts at the confirmation category and needs the offset taken off;
            // sampledCounts and categoryCounts take the category number as it is.
            PevOrdReportLatency &m = it.ordReports[sampleCat - PEV_LATENCY_CAT_EXCH_CNFM];
            plainAdd(m.downstream, downstream);
            plainAdd(m.upstream, upstream);
            plainAdd(m.totalOrdRisk, totalOrdRisk);
            plainAdd(m.declare, declare);
            plainAdd(m.exchange, exchange);
            plainAdd(m.doorToDoor, doorToDoor);
            plainAdd(m.totalRoundTrip, upstream + downstream);
            plainAdd(m.endToEnd, endToEnd);
            it.sampledCounts[sampleCat]++;
        }
        // From here on the report is counted even if its latencies were out of range or excluded,
        // so the category counts can exceed the sampled counts.
        it.categoryCounts[countCat]++;
        it.rptCount++;
        plainRate(it.ordReports[countCat - PEV_LATENCY_CAT_EXCH_CNFM].rate, key.tv_sec);
        if (c.bsType == 30) {
            it.cancelCnfmCount++;
        }
        plainRate(it.itemRate, key.tv_sec);
        PevLatencyRecvTimes &t = it.recvTimes[PEV_LATENCY_GROUP_ORD_REPORT];
        t.last = keyTime;
        // A zero second marks the first receive time as not yet set; later reports move just the
        // last one.
        if (t.first.tv_sec == 0) {
            t.first = keyTime;
        }
    }
    return 0;
}

// A stream of confirmations over a few seconds, normal, rejected, excluded and Shenzhen
// cancellations among them, analysed by both: the two records must end up the same.
bool sameOrderStatistics(benchmark::State &state) {
    std::unique_ptr<PevLatencyStats> pKit = freshStats<PevLatencyStats>();
    std::unique_ptr<PevLatencyStats> pPlain = freshStats<PevLatencyStats>();
    OrdReport r = sampleReport();
    for (int i = 0; i < 1000; ++i) {
        r.cnfm.mktId = static_cast<uint8_t>(i % 4);
        // The test for 7 comes first, so i = 119, a multiple of both 7 and 17, gets type 4 and not
        // 3.
        r.head.execType = static_cast<uint8_t>(i % 7 == 0 ? 4 : i % 17 == 0 ? 3 : 1);
        r.cnfm.ordRejReason = i % 5 == 0 ? 1001 : 0;
        r.cnfm.__latencyExcludeFlag = static_cast<uint8_t>(i % 11 == 0);
        r.cnfm.bsType = static_cast<uint8_t>(i % 3 == 0 ? 30 : 1);
        r.cnfm.__ordCnfmProcessedTime.tv_nsec = 600000 + i * 10;
        const PevTimespec32 recv{kRecv.tv_sec + i / 300, kRecv.tv_nsec};
        // Without a receive time the key falls back to the processed time, whose second stays at
        // 1765935000. At i = 312 the key thus steps back from the following second, and the rate
        // blocks must treat that as a new second on both sides.
        const PevTimespec32 *pRecv = i % 13 == 0 ? nullptr : &recv;
        if (PevLatencyStats_AnalyseMktMsg(pKit.get(), &r, 0x14, pRecv) != plainAnalyse(*pPlain, r, pRecv)) {
            state.SkipWithError("the kit and the plain analysis return different results");
            return false;
        }
    }
    // The sums are doubles and are compared bit for bit, so even adding the same samples in
    // another order could fail here.
    if (memcmp(pKit.get(), pPlain.get(), sizeof(PevLatencyStats)) != 0) {
        state.SkipWithError("the kit and the plain analysis keep different statistics");
        return false;
    }
    return true;
}

// Both clocks are reduced to milliseconds of the day, the local one shifted by 8 hours. Second
// 1765935000 gives 09:30:00, or 34200000; with 121 ms it is 34200121. An exchange time of 93000120
// gives 32400000 + 1800000 + 120 = 34200120, so the delay is 1. No date takes part: a pair on
// either side of midnight differs by nearly a day and falls outside the caller's range.
double delayMs(const ZeqTimespec32 &local, int32_t exchTime) {
    const int64_t sec = local.tv_sec;
    const int64_t localMs = (((sec / 3600 + 8) % 24) * 3600 + sec / 60 % 60 * 60 + sec % 60) * 1000
            + local.tv_nsec / 1000000;
    const int64_t exchMs = exchTime / 10000000 * 3600000 + exchTime % 10000000 / 100000 * 60000 + exchTime % 100000;
    return static_cast<double>(localMs - exchMs);
}

// The upper limit is 600 seconds in microseconds, and both bounds are exclusive.
bool isZeqSample(double d) {
    return d > LATENCY_STATS_MIN_SAMPLE && d < 600000000.0;
}

// Sum and maximum.
void plainAdd2(ZeqLatencyMetric &m, double d) {
    m.sum += d;
    m.maximum = d > m.maximum ? d : m.maximum;
}

// Minimum, maximum, last and the sum of absolute values.
void plainAdd4(ZeqLatencyMetric &m, double d) {
    if (d < m.minimum || m.minimum <= LATENCY_STATS_MIN_SAMPLE) {
        m.minimum = d;
    }
    m.maximum = d > m.maximum ? d : m.maximum;
    m.last = d;
    m.sum += d < 0 ? -d : d;
}

// The offset of 1000000 keeps each addend positive, as the caller admits no delay below -999999: a
// delay of -989 adds 999011. An average therefore has to take 1000000 off again. A minimum of
// exactly 0 counts as not set, so a delay of 0 is replaced by the next sample.
void plainAddDelay(ZeqLatencyMetric &m, double d) {
    if (d < m.minimum || m.minimum == 0.0) {
        m.minimum = d;
    }
    m.maximum = d > m.maximum ? d : m.maximum;
    m.last = d;
    m.sum += d + 1000000.0;
}

// The market-data analysis of a level-1 or level-2 snapshot (or its relatives sharing the head).
int32_t plainAnalyseSnapshot(ZeqLatencyStats &s, const ZeqMktDataSnapshotHead &h, uint8_t msgId,
        const ZeqTimespec32 *pRecv) {
    if (s.currSpanIdx > 2) {
        return 22;
    }
    if (h.exchId >= ZEQ_LATENCY_STATS_EXCH_COUNT) {
        return 22;
    }
    const int cat = msgId == 0x0A || msgId == 0x0B || msgId == 0x0C ? ZEQ_LATENCY_CAT_L1 : ZEQ_LATENCY_CAT_L2;
    ZeqLatencyStatsItem &span = s.spanItems[s.currSpanIdx][h.exchId];
    ZeqLatencyStatsItem &total = s.totalItems[h.exchId];
    // One range check serves both items. The member pointer selects the metric and the function
    // pointer the way it accumulates, so each call below names a latency just once.
    const auto sample = [&](ZeqLatencyMetric ZeqLatencyCategoryStats::*metric, void (*add)(ZeqLatencyMetric &, double),
                                double d) {
        if (isZeqSample(d)) {
            add(span.categories[cat].*metric, d);
            add(total.categories[cat].*metric, d);
        }
    };
    // A negative __isRepeated skips the latencies, the delay and the level counters, but the
    // message still reaches the message count, rates and receive times further down.
    if (h.__isRepeated >= 0) {
        const ZeqTimespec32 &o = h.__origNetTime, &r = h.__recvTime, &c = h.__collectedTime, &p = h.__processedTime,
                            &sent0 = h.__pushingTime;
        sample(&ZeqLatencyCategoryStats::collect, plainAdd2, plainUs(c, r));
        sample(&ZeqLatencyCategoryStats::process, plainAdd2, plainUs(p, c));
        ZeqTimespec32 local = p;
        if (pRecv == nullptr) {
            sample(&ZeqLatencyCategoryStats::totalInternal, plainAdd4, plainUs(p, r));
            if (h.__origMdSource != 8) {
                sample(&ZeqLatencyCategoryStats::batchUnpack, plainAdd2, plainUs(r, o));
            }
        } else {
            // A push time without seconds means it was not stamped, and the processed time stands
            // in for it, which makes the report latency 0 for that message.
            const ZeqTimespec32 &sent = sent0.tv_sec >= 1 ? sent0 : p;
            local = *pRecv;
            sample(&ZeqLatencyCategoryStats::reportLatency, plainAdd2, plainUs(sent, p));
            sample(&ZeqLatencyCategoryStats::totalInternal, plainAdd4, plainUs(sent, r));
            // For source 8 end to end starts at the network time and there is no batch unpack
            // step; for other sources it starts at the receive time.
            if (h.__origMdSource == 8) {
                sample(&ZeqLatencyCategoryStats::endToEnd, plainAdd4, plainUs(local, o));
            } else {
                sample(&ZeqLatencyCategoryStats::batchUnpack, plainAdd2, plainUs(r, o));
                sample(&ZeqLatencyCategoryStats::endToEnd, plainAdd4, plainUs(local, r));
            }
        }
        const double delay = delayMs(local, h.updateTime);
        // The delay is in milliseconds, so the range is just under 1000 seconds either way.
        // Message 0x1A takes part in the other statistics but not in this one.
        if (delay >= -999999 && delay <= 999999 && msgId != 0x1A) {
            for (ZeqLatencyStatsItem *pIt : {&span, &total}) {
                plainAddDelay(pIt->categories[cat].delay, delay);
                pIt->delaySampleCounts[cat]++;
            }
            if (cat == ZEQ_LATENCY_CAT_L2) {
                for (ZeqLatencyStatsItem *pIt : {&span, &total}) {
                    plainAddDelay(pIt->l2Lag, delay);
                    pIt->l2LagSampleCount++;
                }
            }
        }
        // The span item alone decides, and the total item takes the same value. The inner test can
        // sit inside the outer one because the item's latest time is at least that of its
        // categories.
        if (h.updateTime > span.categories[cat].latestExchTime) {
            span.categories[cat].latestExchTime = total.categories[cat].latestExchTime = h.updateTime;
            if (h.updateTime > span.latestExchTime) {
                span.latestExchTime = total.latestExchTime = h.updateTime;
            }
        }
        for (ZeqLatencyStatsItem *pIt : {&span, &total}) {
            (cat == ZEQ_LATENCY_CAT_L1 ? pIt->l1Count : pIt->l2Count)++;
            pIt->l1StockCount += msgId == 0x0A;
            pIt->l1IndexCount += msgId == 0x0B;
            pIt->l1OptionCount += msgId == 0x0C;
        }
        total.sampledMsgCount++;
    }
    const ZeqTimespec32 key = pRecv != nullptr ? *pRecv : h.__processedTime;
    const STimespec64 keyTime{key.tv_sec, key.tv_nsec};
    for (ZeqLatencyStatsItem *pIt : {&span, &total}) {
        pIt->msgCount++;
        plainRate(pIt->itemRate, key.tv_sec);
        plainRate(pIt->categories[cat].rate, key.tv_sec);
        pIt->recvTimes[cat].last = keyTime;
    }
    // The total's first time is looked at only when the span's is still empty, as both are filled
    // by the same first message.
    if (span.recvTimes[cat].first.tv_sec == 0) {
        span.recvTimes[cat].first = keyTime;
        if (total.recvTimes[cat].first.tv_sec == 0) {
            total.recvTimes[cat].first = keyTime;
        }
    }
    return 0;
}

// A level-2 snapshot at 09:30:00.120 Beijing time, received 0.9 ms after its exchange time. The
// whole record is handed over: the analysis may read as far as the longest body it knows.
ZeqMktDataSnapshot sampleSnapshot() {
    // With kSnapshotRecv this gives collect 30 us, process 40 us, report 40 us, internal 110 us
    // and end to end 120850 us. __origMdSource stays 0, so the timed rows take the path that
    // includes batch unpack.
    ZeqMktDataSnapshot snapshot{};
    ZeqMktDataSnapshotHead &h = snapshot.head;
    h.exchId = 1;
    h.mdProductType = 1;
    h.tradeDate = 20251217;
    h.updateTime = 93000120;
    h.mdStreamType = 20;
    h.__origNetTime = {1765935000, 100000};
    h.__recvTime = {1765935000, 150000};
    h.__collectedTime = {1765935000, 180000};
    h.__processedTime = {1765935000, 220000};
    h.__pushingTime = {1765935000, 260000};
    return snapshot;
}

const ZeqTimespec32 kSnapshotRecv{1765935000, 121000000};

// Level-1 and level-2 snapshots of the three exchange indexes and one beyond, repeated ones,
// direct-source ones, with and without a receive time, over a few seconds.
bool sameSnapshotStatistics(benchmark::State &state) {
    std::unique_ptr<ZeqLatencyStats> pKit = freshStats<ZeqLatencyStats>();
    std::unique_ptr<ZeqLatencyStats> pPlain = freshStats<ZeqLatencyStats>();
    static const uint8_t kMsgIds[] = {0x0A, 0x0B, 0x0C, 0x14, 0x15, 0x18, 0x19, 0x1A};
    ZeqMktDataSnapshot snapshot = sampleSnapshot();
    ZeqMktDataSnapshotHead &h = snapshot.head;
    for (int i = 0; i < 1000; ++i) {
        const uint8_t msgId = kMsgIds[i % 8];
        h.exchId = static_cast<uint8_t>(i % 37 == 0 ? 3 : i % 3);
        // The test for 11 wins: i = 13 gets -1, whereas i = 143 gets 1 and so reaches the latency
        // branch without a receive time.
        h.__isRepeated = static_cast<int8_t>(i % 11 == 0 ? 1 : i % 13 == 0 ? -1 : 0);
        h.__origMdSource = static_cast<uint8_t>(i % 5 == 0 ? 8 : 1);
        // Up to 49 seconds are added, so the digits remain a valid time of day, and the value
        // rises and falls to exercise the latest-time rule. At i = 49 the exchange time is 48999
        // ms ahead of the local clock, a negative delay.
        h.updateTime = 93000120 + (i % 50) * 1000 - (i % 7) * 10;
        h.__pushingTime.tv_sec = i % 9 == 0 ? 0 : 1765935000;
        // Beyond i = 400 the processed time passes the push time of 260000 ns, so the report
        // latency turns negative: -10 us at i = 500.
        h.__processedTime.tv_nsec = 220000 + i * 100;
        const ZeqTimespec32 recv{kSnapshotRecv.tv_sec + i / 300, kSnapshotRecv.tv_nsec + i * 1000};
        const ZeqTimespec32 *pRecv = i % 13 == 0 ? nullptr : &recv;
        if (ZeqLatencyStats_AnalyseMktMsg(pKit.get(), &snapshot, msgId, pRecv)
                != plainAnalyseSnapshot(*pPlain, h, msgId, pRecv)) {
            state.SkipWithError("the kit and the plain analysis return different results");
            return false;
        }
    }
    if (memcmp(pKit.get(), pPlain.get(), sizeof(ZeqLatencyStats)) != 0) {
        state.SkipWithError("the kit and the plain analysis keep different statistics");
        return false;
    }
    return true;
}

// The framework may call a row several times to settle its iteration count, and the comparison
// then runs again, outside the timed loop. On failure it has already set the error, so returning
// is enough. The timed record keeps accumulating; as its receive second does not change, the loop
// measures the same-second path of the rate blocks.
template <typename Stats, typename Record, typename Analyse>
void AnalyseRow(benchmark::State &state, bool (*same)(benchmark::State &), const Record &r, Analyse analyse) {
    if (!same(state)) {
        return;
    }
    std::unique_ptr<Stats> pStats = freshStats<Stats>();
    for (auto _ : state) {
        benchmark::DoNotOptimize(analyse(*pStats, r));
        benchmark::ClobberMemory();
    }
}

void AnalyseOrderKit(benchmark::State &state) {
    AnalyseRow<PevLatencyStats>(state, sameOrderStatistics, sampleReport(), [](PevLatencyStats &s, const OrdReport &r) {
        return PevLatencyStats_AnalyseMktMsg(&s, &r, 0x14, &kRecv);
    });
}

void AnalyseOrderPlain(benchmark::State &state) {
    AnalyseRow<PevLatencyStats>(state, sameOrderStatistics, sampleReport(),
            [](PevLatencyStats &s, const OrdReport &r) { return plainAnalyse(s, r, &kRecv); });
}

void AnalyseSnapshotKit(benchmark::State &state) {
    AnalyseRow<ZeqLatencyStats>(state, sameSnapshotStatistics, sampleSnapshot(),
            [](ZeqLatencyStats &s, const ZeqMktDataSnapshot &r) {
                return ZeqLatencyStats_AnalyseMktMsg(&s, &r, 0x14, &kSnapshotRecv);
            });
}

void AnalyseSnapshotPlain(benchmark::State &state) {
    AnalyseRow<ZeqLatencyStats>(state, sameSnapshotStatistics, sampleSnapshot(),
            [](ZeqLatencyStats &s, const ZeqMktDataSnapshot &r) {
                return plainAnalyseSnapshot(s, r.head, 0x14, &kSnapshotRecv);
            });
}

} // namespace

// The two rows of a pair share the name before the slash and differ in the analysis passed to
// AnalyseRow.
BENCHMARK(AnalyseOrderKit)->Name("pev_latency_analyse_order_report/kit");
BENCHMARK(AnalyseOrderPlain)->Name("pev_latency_analyse_order_report/peer");
BENCHMARK(AnalyseSnapshotKit)->Name("zeq_latency_analyse_snapshot/kit");
BENCHMARK(AnalyseSnapshotPlain)->Name("zeq_latency_analyse_snapshot/peer");
BENCHMARK_MAIN();
