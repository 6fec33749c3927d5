// The market-data latency statistics: the exported copy of the inline analysis, the resets, the
// average calculation and the LATEST and TOTAL reports.
#define ZEQ_LATENCY_STATS_EXPORTED_COPY 1
#define SLOG_THIS_MASK 2
#define SLOG_SOURCE_NAME "zeq_latency_stats_helper"

#include "codec/zeq_latency_stats_helper.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "codec/latency_stats_report.hpp"
#include "log/nuv_log.h"

namespace {

using namespace pev::codec::latency;

// Counts the metrics of ZeqLatencyCategoryStats; a metric added there needs this number and the
// list below changed together.
constexpr int kCategoryMetrics = 7;

// The delay must stay last: ZeqLatencyStats_CalcMktAvgLatency treats the first kCategoryMetrics -
// 1 pointers as plain sums and finishes the delay by a rule of its own.
ZeqLatencyMetric *const *categoryMetrics(ZeqLatencyCategoryStats &c, ZeqLatencyMetric *(&out)[kCategoryMetrics]) {
    ZeqLatencyMetric *const all[kCategoryMetrics] = {&c.batchUnpack, &c.totalInternal, &c.collect, &c.process,
            &c.reportLatency, &c.endToEnd, &c.delay};
    memcpy(out, all, sizeof(all));
    return out;
}

// All zero but the maximum of each of the 47 metrics.
ZeqLatencyStatsItem makeBlank() {
    ZeqLatencyStatsItem it;
    memset(&it, 0, sizeof(it));
    for (ZeqLatencyCategoryStats &c : it.categories) {
        ZeqLatencyMetric *m[kCategoryMetrics];
        categoryMetrics(c, m);
        for (ZeqLatencyMetric *p : m) {
            // A maximum starting at 0 would hide negative samples: a first delay of -5 ms would
            // never replace it.
            p->maximum = LATENCY_STATS_BLANK_MAXIMUM;
        }
    }
    // The metrics outside the categories need the same start value. They are 5, and the 6
    // categories hold 7 each, which gives 6 * 7 + 5 = 47.
    for (ZeqLatencyMetric *p : {&it.l2Lag, &it.endToEnd, &it.testReqTotalInternal, &it.testReqReportLatency,
                 &it.testReqEndToEnd}) {
        p->maximum = LATENCY_STATS_BLANK_MAXIMUM;
    }
    return it;
}

// Built once during static initialisation and then only copied, so a reset is a plain struct
// assignment.
const ZeqLatencyStatsItem _blankLatencyStats = makeBlank();

// Handed as a callback to the span rotation and the total reset. The stamps must follow the
// assignment, which overwrites the whole item. A non-zero exchIdx also tells the reports that an
// exchange item has been reset, as they skip items where it is 0.
void resetItem(ZeqLatencyStatsItem &it, uint8_t exchIdx, const STimespec64 &now) {
    it = _blankLatencyStats;
    it.exchIdx = exchIdx;
    it.startTime = now;
}

// a later than b by at least a whole (rounded) microsecond: the rule that orders receive times.
bool isLaterUs(const STimespec64 &a, const STimespec64 &b) {
    // Adding 500 before the division rounds to the nearest microsecond: within one second, a lead
    // of 499 ns gives 999 / 1000 = 0 and is not later, while 500 ns gives 1 and is.
    const int64_t secs = a.tv_sec - b.tv_sec;
    const int64_t nsecs = a.tv_nsec - b.tv_nsec;
    return secs * 1000000 + (nsecs + 500) / 1000 > 0;
}

// The delay metrics: average over the delay samples less the 1,000,000 per sample, and the
// distances from the reference lag.
void finishDelay(ZeqLatencyMetric &m, uint32_t samples, double refLag) {
    // Samples of -20 and 50 ms were stored as 999,980 and 1,000,050, so the sum is 2,000,030 and
    // the average 1,000,015 - 1,000,000 = 15 ms. With a refLag of 10, lastDeviation is 40 and
    // avgDeviation 5. Without samples the three results keep their values.
    if (m.sum > LATENCY_STATS_MIN_SAMPLE && samples > 0) {
        m.average = m.sum / samples - 1000000.0;
        m.lastDeviation = std::fabs(m.last - refLag);
        m.avgDeviation = std::fabs(m.average - refLag);
    }
    // The analysis accepts delays from -999,999 to 999,999 ms only, so a maximum this low cannot
    // come from a sample and is shown as 0.
    if (m.maximum <= -1000000.0) {
        m.maximum = 0;
    }
}

// The two Tag tables are indexed by the span flag, 0 for totals and 1 for the latest span, and the
// two exchange tables by exchange index. A line's prefix joins two pieces: "[SH" and "-L]" give
// "[SH-L]".
constexpr const char *kMsgPrefixTag[] = {"### Total Latency", "### Latest Latency"};
constexpr const char *kExchangeInfo[] = {"XXX", "SSE", "SZSE"};
constexpr const char *kItemPrefixExch[] = {"[XX", "[SH", "[SZ"};
constexpr const char *kItemPrefixTag[] = {"-T]", "-L]"};
// The order must follow ZeqLatencyCategory, whose values index this table. The names are padded to
// one width so that the columns line up.
constexpr const char *kCategoryNames[] = {"Snapshot1 ", "Snapshot2 ", "Trade     ", "Order     ", "SessSts   ",
        "SecuSts   "};

// The counters a report adds up over its items.
struct ReportSums {
    int64_t msgCount = 0, sessMsgCount = 0;
    uint32_t l1Stock = 0, l1Index = 0, l1Option = 0, l2 = 0, trade = 0, order = 0, sessSts = 0, secuSts = 0;
    uint32_t testReq = 0, heartBt = 0, mdSubRsp = 0, unknown = 0;

    // Kept apart from addExchange because item 0 contributes only these counters to the sums; its
    // message counts are added separately when the report forms its total.
    void addSession(const ZeqLatencyStatsItem &it) {
        testReq += it.testReqCount;
        heartBt += it.heartBtCount;
        mdSubRsp += it.mdSubRspCount;
        unknown += it.unknownCount;
    }
    void addExchange(const ZeqLatencyStatsItem &it) {
        msgCount += it.msgCount;
        sessMsgCount += it.sessMsgCount;
        l1Stock += it.l1StockCount;
        l1Index += it.l1IndexCount;
        l1Option += it.l1OptionCount;
        l2 += it.l2Count;
        trade += it.tradeCount;
        order += it.orderCount;
        sessSts += it.sessStsCount;
        secuSts += it.secuStsCount;
        addSession(it);
    }
};

// Builds both reports. It is not a pure read: the averages are calculated inside the items of
// pStats as it goes. The span report prints slot prevSpanIdx, so the span must have been reset
// first for that slot to hold the period just ended.
int32_t outputStatsList(ZeqLatencyStats *pStats, int32_t isSpan, const STimespec64 *pNow, FILE *fp,
        int32_t childNo) {
    if (pStats == nullptr) {
        SLOG_ERROR("Invalid params! pStats[%p]", static_cast<void *>(pStats));
        return 0;
    }
    const STimespec64 now = nowOr(pNow);
    const uint8_t prev = pStats->prevSpanIdx;
    ReportText text;
    ReportSums sums;
    STimespec64 earliestStart{}, latestCalc{}, earliestFirst{}, latestLast{};

    // Index 0 is left out because it belongs to no exchange and is handled after the loop. The
    // test on prev keeps the loop to the slots that rotate, and is needed for the totals too,
    // since they read q as well.
    for (uint8_t exch = 1; exch < ZEQ_LATENCY_STATS_EXCH_COUNT && prev <= 2; exch++) {
        ZeqLatencyStatsItem &q = pStats->spanItems[prev][exch];
        ZeqLatencyStatsItem &r = isSpan ? q : pStats->totalItems[exch];
        if (r.exchIdx == 0) {
            continue;
        }
        // The reference lag is the smallest level-2 delay of the ended span, in the TOTAL report
        // too, so both reports measure their deviations from the same value.
        ZeqLatencyStats_CalcMktAvgLatency(&r, &now, q.l2Lag.minimum);
        if (r.msgCount <= 0 && r.sessMsgCount <= 0) {
            continue;
        }
        sums.addExchange(r);
        // The report covers all exchanges at once: its run time goes from the earliest start to
        // the latest calculation, and its receive range from the earliest first message to the
        // latest last one.
        keepEarliest(earliestStart, r.startTime, LATENCY_STATS_MIN_SAMPLE);
        keepEarliest(earliestFirst, r.earliestFirstRecvTime, LATENCY_STATS_MIN_SAMPLE);
        keepLatest(latestCalc, r.calcTime, 0);
        keepLatest(latestLast, r.latestLastRecvTime, LATENCY_STATS_MIN_SAMPLE);
        if (!text.empty()) {
            text.appendf("\n");
        }
        // The block is written straight into the free end of text, and advance then accounts for
        // it. The returned length follows snprintf, so it can be larger than the room that was
        // offered.
        text.advance(ZeqLatencyStats_AssembleStatsResult(&r, isSpan, exch, text.end(), text.room()));
    }

    // The span report has no item to read for such a slot, while the totals can still go on with
    // item 0.
    if (isSpan && prev > 2) {
        return 0;
    }
    ZeqLatencyStatsItem &item0 = isSpan ? pStats->spanItems[prev][0] : pStats->totalItems[0];
    sums.addSession(item0);
    // Item 0 has averages to print only when test requests were counted, so the calculation is
    // skipped otherwise. Each bracket shows average, maximum and minimum, in that order.
    if (item0.testReqCount != 0) {
        ZeqLatencyStats_CalcMktAvgLatency(&item0, &now, item0.l2Lag.minimum);
        if (!text.empty()) {
            text.appendf("\n");
        }
        text.appendf("==> [CL-%c]TestReq   >>> Count[%u], TotalInternal[%.2f /%.2f /%.2f], "
                "ReportLatency[%.2f /%.2f /%.2f], EndToEnd[%.2f /%.2f /%.2f]\n", isSpan ? 'L' : 'T',
                item0.testReqCount, item0.testReqTotalInternal.average, item0.testReqTotalInternal.maximum,
                item0.testReqTotalInternal.minimum, item0.testReqReportLatency.average,
                item0.testReqReportLatency.maximum, item0.testReqReportLatency.minimum,
                item0.testReqEndToEnd.average, item0.testReqEndToEnd.maximum, item0.testReqEndToEnd.minimum);
    }

    // Unknown messages are added on their own because the analysis counts them in neither msgCount
    // nor sessMsgCount. With 100 market-data messages, 5 heartbeats and 2 unknown ones the total
    // is 107.
    const int64_t totalCount = sums.msgCount + sums.sessMsgCount + item0.msgCount + item0.sessMsgCount + sums.unknown;
    if (totalCount <= 0) {
        return 0;
    }
    // Both are microseconds. The head's first speed divides all messages by the run time; the one
    // in parentheses divides only the market data by the time between first and last receipt.
    const double runTime = diffUs(latestCalc, earliestStart);
    const double timeRange = diffUs(latestLast, earliestFirst);
    const int64_t mdCount = sums.msgCount + item0.msgCount;
    const TimeText nowText(wallClock());

    // The extra 2048 bytes are for the head and frame lines around the text; snprintf cuts off
    // whatever goes beyond the array.
    char report[ReportText::kSize + 2048];
    snprintf(report, sizeof(report),
            "\n#===============================================================================\n"
            "#------ %6s  [(%02d) %s] TotalCount[%lld], Speed[%.0f (%.0f)] t/s, RunTime[%.03f (%.03f)] secs\n"
            "#------         >>>     L1-Stock[ %-9u],     Index[ %-9u],    Option[ %-9u]\n"
            "#------         >>>  L2-Snapshot[ %-9u],     Trade[ %-9u],     Order[ %-9u]\n"
            "#------         >>>      SessSts[ %-9u],   SecuSts[ %-9u],   Unknown[ %-9u]\n"
            "#------         >>>      heartBt[ %-9u],   testReq[ %-9u],  mdSubReq[ %-9u]\n"
            "#-------------------------------------------------------------------------------\n"
            "%s#===============================================================================\n\n",
            isSpan ? "LATEST" : "TOTAL ", childNo, nowText.text, static_cast<long long>(totalCount),
            perSecond(static_cast<double>(totalCount), runTime), perSecond(static_cast<double>(mdCount), timeRange),
            runTime / 1000000.0, timeRange / 1000000.0, sums.l1Stock, sums.l1Index, sums.l1Option, sums.l2,
            sums.trade, sums.order, sums.sessSts, sums.secuSts, sums.unknown, sums.heartBt, sums.testReq,
            sums.mdSubRsp, text.text());
    return writeReport(fp, report, "zeq_latency_stats_helper", sizeof("zeq_latency_stats_helper"),
            "_ZeqLatencyStats_OutputStatsListImpl");
}

} // namespace

extern "C" {

// The macro defined before the include makes the header declare only the prototype, so this
// definition does not clash with the inline function of the same name. Both run the same
// implementation.
int32_t ZeqLatencyStats_AnalyseMktMsg(ZeqLatencyStats *pStats, const void *pMsgBody, uint8_t msgId,
        const ZeqTimespec32 *pRecvTime) {
    return __ZeqLatencyStats_AnalyseMktMsgImpl(pStats, pMsgBody, msgId, pRecvTime);
}

void ZeqLatencyStats_ResetSpanLatencyStats(ZeqLatencyStats *pStats, const STimespec64 *pNow) {
    if (pStats == nullptr) {
        return;
    }
    rotateSpanItems(*pStats, nowOr(pNow), resetItem);
}

void ZeqLatencyStats_ResetTotalLatencyStats(ZeqLatencyStats *pStats, const STimespec64 *pNow) {
    if (pStats == nullptr) {
        return;
    }
    // The clock is read once and &now handed on, so the totals and the new span start at the same
    // instant even when pNow is NULL.
    const STimespec64 now = nowOr(pNow);
    resetTotalItems(*pStats, &ZeqLatencyStatsItem::exchIdx, now, resetItem);
    ZeqLatencyStats_ResetSpanLatencyStats(pStats, &now);
}

void ZeqLatencyStats_SleepToAlignmentTime(int32_t alignSecs, volatile int32_t *pStopFlag,
        int32_t (*fnIsStopped)(void)) {
    sleepToAlignmentTime(alignSecs, pStopFlag, fnIsStopped);
}

// Derives the averages from sums and counts, which it leaves as they are, so the totals can be
// calculated again each period while messages keep being added.
// ZeqLatencyStats_AssembleStatsResult prints what is set here and has to be called afterwards.
void ZeqLatencyStats_CalcMktAvgLatency(ZeqLatencyStatsItem *pItem, const STimespec64 *pNow, double refLag) {
    if (pItem == nullptr) {
        return;
    }
    ZeqLatencyStatsItem &it = *pItem;
    it.calcTime = nowOr(pNow);
    it.runTime = diffUs(it.calcTime, it.startTime);

    STimespec64 earliest{}, latest{};
    for (int cat = 0; cat < ZEQ_LATENCY_CAT_COUNT; cat++) {
        ZeqLatencyCategoryStats &c = it.categories[cat];
        ZeqLatencyMetric *m[kCategoryMetrics];
        categoryMetrics(c, m);
        const uint32_t n = *__ZeqLatencyStats_CategoryCount(&it, cat);
        if (n > 0) {
            const ZeqLatencyRecvTimes &t = it.recvTimes[cat];
            // A tv_sec of 0 marks earliest as not yet set; without that test no real receive time
            // would ever come before it. latest needs no such test, since any real time is later
            // than zero.
            if (earliest.tv_sec == 0 || isLaterUs(earliest, t.first)) {
                earliest = t.first;
            }
            if (isLaterUs(t.last, latest)) {
                latest = t.last;
            }
            // Stops before the delay, the last pointer. The divisor is the category's message
            // count, so a message whose sample was rejected still counts: a sum of 250 µs over 10
            // messages gives 25, whichever of them had a sample.
            for (int i = 0; i < kCategoryMetrics - 1; i++) {
                m[i]->average = m[i]->sum > 0 ? m[i]->sum / n : 0;
                clampMaximum(m[i]->maximum);
            }
            // The delay is divided by its own sample count, because each sample carries an offset
            // of 1,000,000 and a message without one would pull the average far down.
            finishDelay(c.delay, it.delaySampleCounts[cat], refLag);
            finishRate(c.rate);
        } else {
            // An empty category has no averages to compute, but its maxima still hold the blank
            // start value, which should not reach the reports.
            for (int i = 0; i < kCategoryMetrics - 1; i++) {
                clampMaximum(m[i]->maximum);
            }
            if (c.delay.maximum <= -1000000.0) {
                c.delay.maximum = 0;
            }
        }
    }

    for (ZeqLatencyMetric *m : {&it.testReqTotalInternal, &it.testReqReportLatency, &it.testReqEndToEnd}) {
        if (it.testReqCount > 0) {
            m->average = m->sum > 0 ? m->sum / it.testReqCount : 0;
        }
        clampMaximum(m->maximum);
    }

    // Only these three categories feed the level-2 lag, so without any of them there is nothing to
    // average.
    if (it.l2Count + it.tradeCount + it.orderCount == 0) {
        clampMaximum(it.l2Lag.maximum);
    } else {
        finishDelay(it.l2Lag, it.l2LagSampleCount, refLag);
    }
    finishRate(it.itemRate);

    it.earliestFirstRecvTime = earliest;
    it.latestLastRecvTime = latest;
    it.timeRange = diffUs(latest, earliest);
    // A category that received nothing has both times at zero, and so a range of 0.
    for (int cat = 0; cat < ZEQ_LATENCY_CAT_COUNT; cat++) {
        it.categoryTimeRanges[cat] = diffUs(it.recvTimes[cat].last, it.recvTimes[cat].first);
    }

    // The analysis never samples the item's own endToEnd; it is derived here and weighted by
    // messages. Level-2 with 200 messages and a sum of 4,000 µs and trades with 300 and 11,000
    // give 15,000 / 500 = 30 µs.
    double sum = 0;
    int64_t n = 0;
    for (int cat = 0; cat < ZEQ_LATENCY_CAT_COUNT; cat++) {
        sum += it.categories[cat].endToEnd.sum;
        n += *__ZeqLatencyStats_CategoryCount(&it, cat);
    }
    ZeqLatencyMetric &e2e = it.endToEnd;
    // The sum stays 0 when messages were analysed without a client receive time, as end-to-end
    // samples are taken only with one. The average and minimum then keep their values.
    if (n == 0 || sum <= 0) {
        clampMaximum(e2e.maximum);
        return;
    }
    e2e.average = sum / static_cast<double>(n);
    double maximum = e2e.maximum > 0 ? e2e.maximum : 0;
    double minimum = e2e.minimum;
    for (const ZeqLatencyCategoryStats &c : it.categories) {
        if (c.endToEnd.maximum > maximum) {
            maximum = c.endToEnd.maximum;
        }
        if (!(minimum > 0 && c.endToEnd.minimum >= minimum)) {
            minimum = c.endToEnd.minimum;
        }
    }
    e2e.maximum = maximum;
    e2e.minimum = minimum;
}

// Only formats: the averages, rates and ranges must already have been set by
// ZeqLatencyStats_CalcMktAvgLatency. It writes one line for the item and one for each category,
// including those with a count of 0.
int32_t ZeqLatencyStats_AssembleStatsResult(const ZeqLatencyStatsItem *pItem, int32_t isSpan, uint8_t exchIdx,
        char *pBuf, int32_t bufSize) {
    if (pItem == nullptr) {
        return 0;
    }
    const ZeqLatencyStatsItem &it = *pItem;
    // Any non-zero isSpan becomes 1, because the value indexes the two-entry tag tables.
    const int span = isSpan != 0 ? 1 : 0;
    const uint8_t idx = exchIdx < ZEQ_LATENCY_STATS_EXCH_COUNT ? exchIdx : 0;
    BoundedText t(pBuf, bufSize);

    const int64_t totalCount = it.msgCount + it.sessMsgCount + it.unknownCount;
    // The units differ by source: times are stored in microseconds and divided by 1,000,000, while
    // the lag is stored in milliseconds and divided by 1,000, so 1,500 is printed as 1.500 s.
    // Delay shows the last deviation in milliseconds.
    t.appendf("%s -- %s RunTime[%.03f (%.03f)] secs, TotalCount[%lld (%lld)], Speed[%.0f (%.0f)] t/s, "
            "TPS[%.0f /%d /%ds], ExchTime[%d], Delay[%.0f]ms, L2-LAG[%.3f /%.3f /%.3f]s, "
            "EndToEnd[%.2f /%.2f /%.2f]us, Begin[%s]\n", kMsgPrefixTag[span], kExchangeInfo[idx],
            it.runTime / 1000000.0, it.timeRange / 1000000.0, static_cast<long long>(totalCount),
            static_cast<long long>(it.msgCount), perSecond(static_cast<double>(totalCount), it.runTime),
            perSecond(static_cast<double>(it.msgCount), it.timeRange), it.itemRate.average, it.itemRate.peak,
            it.itemRate.seconds, it.latestExchTime, it.l2Lag.lastDeviation, it.l2Lag.average / 1000.0,
            it.l2Lag.maximum / 1000.0, it.l2Lag.minimum / 1000.0, it.endToEnd.average, it.endToEnd.maximum,
            it.endToEnd.minimum, TimeText(it.startTime).text);

    for (int cat = 0; cat < ZEQ_LATENCY_CAT_COUNT; cat++) {
        const ZeqLatencyCategoryStats &c = it.categories[cat];
        // The helper takes a mutable item because the analysis increments through it; here the
        // count is only read.
        const uint32_t n = *__ZeqLatencyStats_CategoryCount(const_cast<ZeqLatencyStatsItem *>(&it), cat);
        const double range = it.categoryTimeRanges[cat];
        // Batch unpack, collect, process and report latency show only average and maximum, because
        // their samples never update a minimum. The argument order must follow the format exactly.
        t.appendf("==> %s%s%s>>> Count[%u], Speed[%.0f /%.03fs], TPS[%.0f /%d /%ds], ExchTime[%d], "
                "Delay[%.0f /%.1f]ms, LAG[%.3f /%.3f /%.3f]s, TotalInternal[%.2f /%.2f /%.2f], "
                "BatchUnpack[%.2f /%.2f], Collect[%.2f /%.2f], Process[%.2f /%.2f], ReportLatency[%.2f /%.2f], "
                "EndToEnd[%.2f /%.2f /%.2f]\n", kItemPrefixExch[idx], kItemPrefixTag[span], kCategoryNames[cat], n,
                perSecond(n, range), range / 1000000.0, c.rate.average, c.rate.peak, c.rate.seconds,
                c.latestExchTime, c.delay.lastDeviation, c.delay.avgDeviation, c.delay.average / 1000.0,
                c.delay.maximum / 1000.0, c.delay.minimum / 1000.0, c.totalInternal.average,
                c.totalInternal.maximum, c.totalInternal.minimum, c.batchUnpack.average, c.batchUnpack.maximum,
                c.collect.average, c.collect.maximum, c.process.average, c.process.maximum,
                c.reportLatency.average, c.reportLatency.maximum, c.endToEnd.average, c.endToEnd.maximum,
                c.endToEnd.minimum);
    }
    return t.length();
}

int32_t ZeqLatencyStats_OutputSpanStatsList(ZeqLatencyStats *pStats, const STimespec64 *pNow, FILE *fp,
        int32_t childNo) {
    return outputStatsList(pStats, 1, pNow, fp, childNo);
}

// Although it prints the totals, it still takes its reference lag from the previous span slot, so
// the span reset should come before it as well.
int32_t ZeqLatencyStats_OutputTotalStatsList(ZeqLatencyStats *pStats, const STimespec64 *pNow, FILE *fp,
        int32_t childNo) {
    return outputStatsList(pStats, 0, pNow, fp, childNo);
}

} // extern "C"
