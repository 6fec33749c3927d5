// The order side's latency statistics: the exported copy of the inline analysis, the resets, the
// average calculation and the LATEST and TOTAL reports.
#define PEV_LATENCY_STATS_EXPORTED_COPY 1
#define SLOG_THIS_MASK 2
#define SLOG_SOURCE_NAME "pev_latency_stats_helper"

#include "codec/pev_latency_stats_helper.h"

#include <cstring>

#include "codec/latency_stats_report.hpp"
#include "log/nuv_log.h"

namespace {

using namespace pev::codec::latency;

// Set by the widest category, the order reports with 13 metrics. Narrower categories leave the
// rest of the array null, so loops must stop at count and not at this constant.
constexpr int kMaxCategoryMetrics = 13;

// The metrics and the rate block of one category, in the category's own order.
struct CategoryView {
    // These pointers lead into the item the view was made from. The view owns nothing and must not
    // outlive that item; writing through it changes the item.
    PevLatencyMetric *metrics[kMaxCategoryMetrics];
    int count;
    LatencyRateStats *pRate;
};

CategoryView categoryView(PevLatencyStatsItem &it, int cat) {
    // Lets the blank set-up and the average calculation treat every category alike. Across the six
    // categories the views cover 6 + 1 + 3 * 13 + 7 = 53 metrics; the four of the test requests
    // come from testReqMetrics, which makes 57.
    switch (cat) {
    case PEV_LATENCY_CAT_ORD_INSERT: {
        PevOrdInsertLatency &b = it.ordInsert;
        return {{&b.internal, &b.collect, &b.processWait, &b.process, &b.pushing, &b.endToEnd}, 6, &b.rate};
    }
    case PEV_LATENCY_CAT_ORD_REJECT:
        return {{&it.ordReject.endToEnd}, 1, &it.ordReject.rate};
    case PEV_LATENCY_CAT_TRD_REPORT: {
        PevTrdReportLatency &b = it.trdReport;
        return {{&b.downstream, &b.collect, &b.processWait, &b.process, &b.pushing, &b.firstExchange,
                        &b.firstDoorToDoor}, 7, &b.rate};
    }
    default: {
        // The three order report categories share one block type, picked by their distance from
        // EXCH_CNFM, so their ids must stay consecutive. A new category of another kind needs its
        // own case above, or this index would run outside ordReports.
        PevOrdReportLatency &b = it.ordReports[cat - PEV_LATENCY_CAT_EXCH_CNFM];
        return {{&b.downstream, &b.collect, &b.processWait, &b.process, &b.pushing, &b.upstream, &b.totalOrdRisk,
                        &b.waitDeclare, &b.declare, &b.exchange, &b.endToEnd, &b.doorToDoor, &b.totalRoundTrip},
                13, &b.rate};
    }
    }
}

// Fills the caller's array with pointers to the four test request metrics and returns that same
// array by reference, so the call can stand directly in a range-based for. The array lives with
// the caller, the metrics in the item.
PevLatencyMetric *(&testReqMetrics(PevLatencyStatsItem &it, PevLatencyMetric *(&out)[4]))[4] {
    out[0] = &it.testReqTotalInternal;
    out[1] = &it.testReqCollect;
    out[2] = &it.testReqReportLatency;
    out[3] = &it.testReqEndToEnd;
    return out;
}

// All zero but the maximum of each of the 57 metrics.
PevLatencyStatsItem makeBlank() {
    PevLatencyStatsItem it;
    memset(&it, 0, sizeof(it));
    for (int cat = 0; cat < PEV_LATENCY_CAT_COUNT; cat++) {
        // Going through the view means that a metric added to categoryView gets its starting
        // maximum here too, with no second list to maintain.
        const CategoryView v = categoryView(it, cat);
        for (int i = 0; i < v.count; i++) {
            v.metrics[i]->maximum = LATENCY_STATS_BLANK_MAXIMUM;
        }
    }
    PevLatencyMetric *tr[4];
    for (PevLatencyMetric *m : testReqMetrics(it, tr)) {
        m->maximum = LATENCY_STATS_BLANK_MAXIMUM;
    }
    return it;
}

// Filled once by makeBlank during this file's static initialisation and only copied after that. A
// reset must therefore not run before that initialisation is done.
const PevLatencyStatsItem _blankLatencyStats = makeBlank();

void resetItem(PevLatencyStatsItem &it, uint8_t mktIdx, const STimespec64 &now) {
    // The copy overwrites the whole item, so the market index and the start time have to be set
    // after it. The function is handed to both the span and the total reset, which thus start from
    // the same blank state.
    it = _blankLatencyStats;
    it.mktIdx = mktIdx;
    it.startTime = now;
}

// pick(a, b): a when it is a usable latency not above b, else b.
double pick(double a, double b) {
    // pick(80, 120) gives 80, while pick(0, 120) gives 120 because zero is no usable latency. b is
    // returned without a test of its own, so the order of the arguments matters.
    return a > 0.50000000000001 && a <= b ? a : b;
}

// Indexed by span, 0 for the totals and 1 for the latest span, as is kItemPrefixTag. The two
// tables between them are indexed by market and must keep the same length, as one bound check
// covers both.
constexpr const char *kMsgPrefixTag[] = {"### Total Latency", "### Latest Latency"};
constexpr const char *kExchangeInfo[] = {"XXX", "SSE-A-Share", "SZSE-A-Share", "SSE-Option", "SZSE-Option", "XXX",
        "XXX", "XXX"};
// The bracket is opened here and closed by kItemPrefixTag: market 1 of the latest span becomes
// "[SHA" plus "-L]", which prints as [SHA-L].
constexpr const char *kItemPrefixExch[] = {"[XXX", "[SHA", "[SZA", "[SHO", "[SZO", "XXX", "XXX", "XXX"};
constexpr const char *kItemPrefixTag[] = {"-T]", "-L]"};

void appendMetric(BoundedText &t, const char *pName, const PevLatencyMetric &m) {
    // The order inside the brackets is average, maximum, minimum. The numbers are printed as
    // stored, so they must have been calculated before.
    t.appendf(", %s[%.2f /%.2f /%.2f]", pName, m.average, m.maximum, m.minimum);
}

// The head of a category line: "==> [SHA-L]OrdInsert  >>> Count[..], Speed[..], TPS[..]".
void appendCategoryHead(BoundedText &t, const char *pPrefix, const char *pName, int32_t sampled, int32_t count,
        double rangeUs, const LatencyRateStats &rate) {
    // A range of zero or less counts as one second, which avoids a division by zero: 500 messages
    // in 250000 us print a speed of 2000, and in an empty range 500, with 0.000s shown beside it.
    // The Count pair is sampled first, then all counted.
    t.appendf("%s%s>>> Count[%d /%d], Speed[%.0f /%.03fs], TPS[%.0f /%d /%ds]", pPrefix, pName, sampled, count,
            static_cast<double>(count) * 1000000.0 / (rangeUs > 0 ? rangeUs : 1000000.0), rangeUs / 1000000.0,
            rate.average, rate.peak, rate.seconds);
}

void appendOrdReportLine(BoundedText &t, const char *pPrefix, const char *pName, const PevLatencyStatsItem &it,
        int cat) {
    const PevOrdReportLatency &b = it.ordReports[cat - PEV_LATENCY_CAT_EXCH_CNFM];
    // All three order report lines use the common ordReportTimeRange and not a range of their own,
    // so the speed of a rare category is measured over the time of the whole group.
    appendCategoryHead(t, pPrefix, pName, it.sampledCounts[cat], it.categoryCounts[cat], it.ordReportTimeRange, b.rate);
    appendMetric(t, "Upstream", b.upstream);
    appendMetric(t, "totalOrdRisk", b.totalOrdRisk);
    appendMetric(t, "waitDeclare", b.waitDeclare);
    appendMetric(t, "declare", b.declare);
    appendMetric(t, "Downstream", b.downstream);
    appendMetric(t, "collect", b.collect);
    appendMetric(t, "process", b.process);
    appendMetric(t, "process-wait", b.processWait);
    appendMetric(t, "pushing", b.pushing);
    appendMetric(t, "DoorToDoor", b.doorToDoor);
    appendMetric(t, "totalRoundTrip", b.totalRoundTrip);
    appendMetric(t, "exchange", b.exchange);
    appendMetric(t, "EndToEnd", b.endToEnd);
    t.appendf("\n");
}

int64_t categorySum(const PevLatencyStatsItem &it) {
    // The sum is 64-bit so that adding several int32 counters cannot overflow.
    int64_t sum = 0;
    for (int32_t c : it.categoryCounts) {
        sum += c;
    }
    return sum;
}

int64_t riskSum(const PevLatencyRiskInfo &r) {
    // Casting the first operand is enough: the additions run from left to right, so each of them
    // is done in 64 bits.
    return static_cast<int64_t>(r.mismatchOrdCnfm) + r.dupOrdCnfm + r.dupDeclaredOrdCnfm + r.mismatchTrd
            + r.unexpectedTrd;
}

// The counters a report adds up over its items.
struct ReportSums {
    int64_t rptCount = 0;
    uint32_t categories[PEV_LATENCY_CAT_COUNT] = {};
    uint32_t cashAssetVariation = 0, stkHoldingVariation = 0, optHoldingVariation = 0,
            optUnderlyingHoldingVariation = 0, fundTrsfReport = 0, fundTrsfReject = 0, notifyInfo = 0, testReq = 0,
            heartBt = 0, others = 0;

    // Split from addMarket because item 0 adds only these counters and its rptCount. Its category
    // counts stay out of the sums.
    void addOthers(const PevLatencyStatsItem &it) {
        cashAssetVariation += static_cast<uint32_t>(it.cashAssetVariationCount);
        stkHoldingVariation += static_cast<uint32_t>(it.stkHoldingVariationCount);
        optHoldingVariation += static_cast<uint32_t>(it.optHoldingVariationCount);
        optUnderlyingHoldingVariation += static_cast<uint32_t>(it.optUnderlyingHoldingVariationCount);
        fundTrsfReport += static_cast<uint32_t>(it.fundTrsfReportCount);
        fundTrsfReject += static_cast<uint32_t>(it.fundTrsfRejectCount);
        notifyInfo += static_cast<uint32_t>(it.notifyInfoCount);
        testReq += static_cast<uint32_t>(it.testReqCount);
        heartBt += static_cast<uint32_t>(it.heartBtCount);
        others += static_cast<uint32_t>(it.othersCount);
    }
    void addMarket(const PevLatencyStatsItem &it) {
        // Runs only for markets that the report lists, so the category sums match the sections
        // printed under the header.
        rptCount += it.rptCount;
        for (int c = 0; c < PEV_LATENCY_CAT_COUNT; c++) {
            categories[c] += static_cast<uint32_t>(it.categoryCounts[c]);
        }
        addOthers(it);
    }
};

int32_t outputStatsList(PevLatencyStats *pStats, int32_t isSpan, const STimespec64 *pNow, FILE *fp) {
    if (pStats == nullptr) {
        SLOG_ERROR("Invalid params! pStats[%p]", static_cast<void *>(pStats));
        return 0;
    }
    const STimespec64 now = nowOr(pNow);
    // Reads the index of the span that the LATEST report shows. Values above 2 do not point to a
    // usable span, so that report is left out and 0 returned; the TOTAL report does not depend on
    // the index.
    const uint8_t prev = pStats->prevSpanIdx;
    if (isSpan && prev > 2) {
        return 0;
    }
    PevLatencyStatsItem *const pItems = isSpan ? pStats->spanItems[prev] : pStats->totalItems;
    PevLatencyStatsItem &item0 = pItems[0];
    ReportText text;

    ReportSums sums;
    int64_t reportRisk = 0;
    // This total takes in the others of every market, including those the loop then skips, whereas
    // sums.others covers just the listed markets and item 0.
    int64_t othersOfAll = item0.othersCount;
    STimespec64 earliestStart{}, latestCalc{}, earliestFirst{}, latestLast{};
    double lead = 0;
    // Starts at 1 because slot 0 is no market: it holds counters such as test requests and
    // heartbeats and is merged after the loop.
    for (uint8_t mkt = 1; mkt < PEV_LATENCY_STATS_MARKET_COUNT; mkt++) {
        PevLatencyStatsItem &r = pItems[mkt];
        // The averages have to be brought up to date before anything below reads them: lead, the
        // receive times and the assembled text all depend on this call. It is made before the
        // skip, so an idle market is refreshed too.
        PevLatencyStats_CalcAvgLatency(&r, &now);
        const int64_t risk = riskSum(r.riskInfo);
        reportRisk += risk;
        othersOfAll += r.othersCount;
        // A market is listed when it has reports or at least one risk event, so one whose only
        // news is a mismatch still shows up.
        if (r.rptCount <= 0 && risk <= 0) {
            continue;
        }
        sums.addMarket(r);
        keepEarliest(earliestStart, r.startTime, LATENCY_STATS_MIN_SAMPLE);
        keepLatest(latestCalc, r.calcTime, LATENCY_STATS_MIN_SAMPLE);
        keepEarliest(earliestFirst, r.earliestFirstRecvTime, LATENCY_STATS_MIN_SAMPLE);
        keepLatest(latestLast, r.latestLastRecvTime, LATENCY_STATS_MIN_SAMPLE);
        // Carries one value through all markets: it is first compared with the market's insert
        // average, then the result with its reject average. Later it widens the overall time
        // range.
        lead = pick(pick(lead, r.ordInsert.endToEnd.average), r.ordReject.endToEnd.average);
        if (!text.empty()) {
            text.appendf("\n");
        }
        // The section is written straight into the free room of text, and advance then moves the
        // end by the returned length. Item 0 goes along with every market, so its counters appear
        // in each section's TotalCount: with 102 messages of the market and 6 of item 0 the line
        // shows 108. Sections must not be added up for that reason.
        text.advance(PevLatencyStats_AssembleStatsResult(&r, &item0, &r.riskInfo, isSpan, mkt, text.end(),
                text.room()));
    }

    sums.rptCount += item0.rptCount;
    sums.addOthers(item0);
    // Item 0 is calculated only here, as its averages are used for nothing but this line. Without
    // test requests both the calculation and the line are dropped.
    if (item0.testReqCount > 0) {
        PevLatencyStats_CalcAvgLatency(&item0, &now);
        if (!text.empty()) {
            text.appendf("\n");
        }
        text.appendf("==> [CL-%c]TestReq   >>> Count[%u], TotalInternal[%.2f /%.2f /%.2f], "
                "ReportLatency[%.2f /%.2f /%.2f], EndToEnd[%.2f /%.2f /%.2f]\n", isSpan ? 'L' : 'T',
                static_cast<uint32_t>(item0.testReqCount), item0.testReqTotalInternal.average,
                item0.testReqTotalInternal.maximum, item0.testReqTotalInternal.minimum,
                item0.testReqReportLatency.average, item0.testReqReportLatency.maximum,
                item0.testReqReportLatency.minimum, item0.testReqEndToEnd.average, item0.testReqEndToEnd.maximum,
                item0.testReqEndToEnd.minimum);
    }

    const int64_t totalCount = sums.rptCount + othersOfAll;
    int64_t catSum = 0;
    for (uint32_t c : sums.categories) {
        catSum += c;
    }
    // Nothing was received and no risk event counted, so no report is written. No market was added
    // to the sums in that case, which makes the returned value 0.
    if (totalCount < 1 && reportRisk < 1) {
        return static_cast<int32_t>(catSum);
    }
    const double runTime = diffUs(latestCalc, earliestStart);
    // The span of the receive times begins with the first message that came in; lead adds the
    // picked end-to-end average in front of it. runTime instead measures from the earliest reset
    // to the latest calculation, idle time included.
    const double timeRange = diffUs(latestLast, earliestFirst) + lead;
    const TimeText nowText(wallClock());

    // Sized for a full section text plus the fixed header. snprintf is given the real size, so a
    // longer report would be cut and not written past the end.
    char report[ReportText::kSize + 2048];
    // The arguments must follow the format in exact order. The OrdReport cell shows the exchange
    // confirmations alone, while catSum also holds exchange rejects and automatic cancels: 10
    // inserts, 9 confirmations and 1 exchange reject show cells of 10 and 9 beside a category
    // total of 20.
    snprintf(report, sizeof(report),
            "\n#===============================================================================\n"
            "#------ %6s  [%s] TotalCount[%lld (%lld)], Speed[%.0f (%.0f)] t/s, RunTime[%.03f (%.03f)] secs\n"
            "#-----          >>>        OrdInsert[ %-10u],               OrdReject[ %-10u]\n"
            "#-----          >>>        OrdReport[ %-10u],               TrdReport[ %-10u]\n"
            "#-----          >>>     CashAssetVar[ %-10u],           StkHoldingVar[ %-10u]\n"
            "#-----          >>>    OptHoldingVar[ %-10u], OptUnderlyingHoldingVar[ %-10u]\n"
            "#-----          >>>   FundTrsfReject[ %-10u],          FundTrsfReport[ %-10u]\n"
            "#-----          >>>       NotifyInfo[ %-10u],                  Others[ %-10u]\n"
            "#-----          >>>          testReq[ %-10u],                 heartBt[ %-10u]\n"
            "#-------------------------------------------------------------------------------\n"
            "%s#===============================================================================\n\n",
            isSpan ? "LATEST" : "TOTAL ", nowText.text, static_cast<long long>(totalCount),
            static_cast<long long>(catSum), perSecond(static_cast<double>(totalCount), runTime),
            perSecond(static_cast<double>(catSum), timeRange), runTime / 1000000.0, timeRange / 1000000.0,
            sums.categories[PEV_LATENCY_CAT_ORD_INSERT], sums.categories[PEV_LATENCY_CAT_ORD_REJECT],
            sums.categories[PEV_LATENCY_CAT_EXCH_CNFM], sums.categories[PEV_LATENCY_CAT_TRD_REPORT],
            sums.cashAssetVariation, sums.stkHoldingVariation, sums.optHoldingVariation,
            sums.optUnderlyingHoldingVariation, sums.fundTrsfReject, sums.fundTrsfReport, sums.notifyInfo, sums.others,
            sums.testReq, sums.heartBt, text.text());
    return writeReport(fp, report, "pev_latency_stats_helper", sizeof("pev_latency_stats_helper"),
            "_PevLatencyStats_OutputSpanStatsList");
}

} // namespace

extern "C" {

int32_t PevLatencyStats_AnalyseMktMsg(PevLatencyStats *pStats, const void *pRptBody, uint8_t msgId,
        const PevTimespec32 *pRecvTime) {
    // Hands all arguments on unchanged and adds no check, so callers of the exported function get
    // the same result as those who compile the inline one.
    return __PevLatencyStats_AnalyseMktMsgImpl(pStats, pRptBody, msgId, pRecvTime);
}

void PevLatencyStats_ResetSpanLatencyStats(PevLatencyStats *pStats, const STimespec64 *pNow) {
    if (pStats == nullptr) {
        return;
    }
    // resetItem is passed as a callback, so a fresh span begins with the same blank maximums as
    // the totals. The LATEST report reads the span at prevSpanIdx and is therefore to be made
    // after this rotation.
    rotateSpanItems(*pStats, nowOr(pNow), resetItem);
}

void PevLatencyStats_ResetTotalLatencyStats(PevLatencyStats *pStats, const STimespec64 *pNow) {
    if (pStats == nullptr) {
        return;
    }
    // The time is taken once and shared, so all total items get the same startTime and their run
    // times can be compared.
    const STimespec64 now = nowOr(pNow);
    resetTotalItems(*pStats, &PevLatencyStatsItem::mktIdx, now, resetItem);
}

void PevLatencyStats_SleepToAlignmentTime(int32_t alignSecs, volatile int32_t *pStopFlag,
        int32_t (*fnIsStopped)(void)) {
    sleepToAlignmentTime(alignSecs, pStopFlag, fnIsStopped);
}

// Turns the collected sums into averages, rates and time ranges, writing them back into the item.
// The assemble functions only read these results, so this has to run before them. Averages are
// derived from the stored sums each time, so calling it again after more messages is fine.
void PevLatencyStats_CalcAvgLatency(PevLatencyStatsItem *pItem, const STimespec64 *pNow) {
    if (pItem == nullptr) {
        return;
    }
    PevLatencyStatsItem &it = *pItem;
    it.calcTime = nowOr(pNow);
    it.runTime = diffUs(it.calcTime, it.startTime);

    STimespec64 earliest{}, latest{};
    for (int cat = 0; cat < PEV_LATENCY_CAT_COUNT; cat++) {
        // A category without messages is passed over, so the receive times of a group enter the
        // result only if something was counted in it.
        if (it.categoryCounts[cat] < 1) {
            continue;
        }
        // Categories below EXCH_CNFM, the inserts and rejects, share the order entry group, and
        // the others the report group. The choice rests on the order of the category ids. Looking
        // at one group several times does no harm, because only the earliest and latest times are
        // kept.
        const PevLatencyRecvTimes &g = it.recvTimes[cat < PEV_LATENCY_CAT_EXCH_CNFM ? PEV_LATENCY_GROUP_ORD_ENTRY
                                                                                      : PEV_LATENCY_GROUP_ORD_REPORT];
        keepEarliest(earliest, g.first, LATENCY_STATS_MIN_SAMPLE);
        keepLatest(latest, g.last, LATENCY_STATS_MIN_SAMPLE);
    }

    for (int cat = 0; cat < PEV_LATENCY_CAT_COUNT; cat++) {
        const CategoryView v = categoryView(it, cat);
        const int32_t sampled = it.sampledCounts[cat];
        for (int i = 0; i < v.count; i++) {
            PevLatencyMetric &m = *v.metrics[i];
            // The divisor is the number of sampled messages, not of all counted ones: a sum of 900
            // over 3 samples gives 300 even if 10 messages arrived. Without samples the average
            // keeps its former value.
            if (sampled > 0) {
                m.average = m.sum > 0 ? m.sum / sampled : 0;
            }
            clampMaximum(m.maximum);
        }
        // The rate depends on all counted messages, so a category can get a rate though none of
        // its messages was sampled.
        if (it.categoryCounts[cat] >= 1) {
            finishRate(*v.pRate);
        }
    }
    PevLatencyMetric *tr[4];
    testReqMetrics(it, tr);
    for (PevLatencyMetric *m : tr) {
        // Test requests have no separate sample counter, so testReqCount is the divisor. Unlike
        // the category averages, this one is set to 0 when there is nothing to divide.
        m->average = it.testReqCount > 0 && m->sum > 0 ? m->sum / it.testReqCount : 0;
        clampMaximum(m->maximum);
    }
    finishRate(it.itemRate);

    it.earliestFirstRecvTime = earliest;
    it.latestLastRecvTime = latest;
    // Must stay below the averaging loop, since it reads two averages computed there.
    const double lead = pick(it.ordInsert.endToEnd.average, it.ordReject.endToEnd.average);
    const PevLatencyRecvTimes &entry = it.recvTimes[PEV_LATENCY_GROUP_ORD_ENTRY];
    const PevLatencyRecvTimes &report = it.recvTimes[PEV_LATENCY_GROUP_ORD_REPORT];
    // Receive times start with the first answer, so lead is added for the time ahead of it. With a
    // single answer, first and last are equal and the range is lead instead of zero. The report
    // range gets no such addition. If the group spans 2000000 us and lead is 200, the entry range
    // is 2000200 us.
    it.ordEntryTimeRange = diffUs(entry.last, entry.first) + lead;
    it.ordReportTimeRange = diffUs(report.last, report.first);
    it.timeRange = lead + diffUs(latest, earliest);
}

int32_t PevLatencyStats_AssembleStatsResult(const PevLatencyStatsItem *pItem, const PevLatencyStatsItem *pOtherItem,
        const PevLatencyRiskInfo *pRiskInfo, int32_t isSpan, uint8_t mktIdx, char *pBuf, int32_t bufSize) {
    // Writes one market's section and returns its length, or 0 without touching pBuf when there is
    // no item. It calculates nothing, so the item must have been through
    // PevLatencyStats_CalcAvgLatency.
    if (pItem == nullptr) {
        return 0;
    }
    // item 0 and the risk counters default to the item's own when not given
    const PevLatencyStatsItem &it = *pItem;
    const PevLatencyStatsItem &other = pOtherItem != nullptr ? *pOtherItem : it;
    const PevLatencyRiskInfo &risk = pRiskInfo != nullptr ? *pRiskInfo : it.riskInfo;
    const int span = isSpan != 0 ? 1 : 0;
    // An index beyond the eight entries falls back to 0 and prints the XXX names, so neither of
    // the two name tables is read past its end.
    const uint8_t idx = mktIdx < sizeof(kExchangeInfo) / sizeof(kExchangeInfo[0]) ? mktIdx : 0;
    BoundedText t(pBuf, bufSize);

    // The first total counts all messages, with those of item 0; the second, catSum, has only the
    // market's categorised ones. Each speed uses its own range: the total goes by run time and the
    // categories by receive time.
    const int64_t totalCount = it.rptCount + it.othersCount + other.rptCount + other.othersCount;
    const int64_t catSum = categorySum(it);
    t.appendf("%s -- %s RunTime[%.03f (%.03f)] secs, TotalCount[%lld (%lld)], Speed[%.0f (%.0f)] t/s, "
            "TPS[%.0f /%d /%ds], Begin[%s]\n", kMsgPrefixTag[span], kExchangeInfo[idx], it.runTime / 1000000.0,
            it.timeRange / 1000000.0, static_cast<long long>(totalCount), static_cast<long long>(catSum),
            perSecond(static_cast<double>(totalCount), it.runTime), perSecond(static_cast<double>(catSum), it.timeRange),
            it.itemRate.average, it.itemRate.peak, it.itemRate.seconds, TimeText(it.startTime).text);

    char prefix[32];
    // Every line after the heading begins with this prefix, for example "==> [SHA-L]", so the
    // lines can be told apart by market and by report kind.
    snprintf(prefix, sizeof(prefix), "==> %s%s", kItemPrefixExch[idx], kItemPrefixTag[span]);

    const PevOrdInsertLatency &ins = it.ordInsert;
    // Inserts and rejects both use the entry range, which already contains the added lead, so
    // their speeds refer to the same period.
    appendCategoryHead(t, prefix, "OrdInsert  ", it.sampledCounts[PEV_LATENCY_CAT_ORD_INSERT],
            it.categoryCounts[PEV_LATENCY_CAT_ORD_INSERT], it.ordEntryTimeRange, ins.rate);
    appendMetric(t, "Internal", ins.internal);
    appendMetric(t, "collect", ins.collect);
    appendMetric(t, "process", ins.process);
    appendMetric(t, "process-wait", ins.processWait);
    appendMetric(t, "pushing", ins.pushing);
    appendMetric(t, "EndToEnd", ins.endToEnd);
    t.appendf("\n");

    // Rejects counted under item 0 are added to the market's own, but the sampled figure is the
    // market's alone. Three sampled of 4 here and 2 more in item 0 print as Count[3 /6].
    appendCategoryHead(t, prefix, "OrdReject  ", it.sampledCounts[PEV_LATENCY_CAT_ORD_REJECT],
            it.categoryCounts[PEV_LATENCY_CAT_ORD_REJECT] + other.categoryCounts[PEV_LATENCY_CAT_ORD_REJECT],
            it.ordEntryTimeRange, it.ordReject.rate);
    appendMetric(t, "EndToEnd", it.ordReject.endToEnd);
    t.appendf("\n");

    appendOrdReportLine(t, prefix, "ExchCnfm   ", it, PEV_LATENCY_CAT_EXCH_CNFM);
    appendOrdReportLine(t, prefix, "ExchReject ", it, PEV_LATENCY_CAT_EXCH_REJECT);
    appendOrdReportLine(t, prefix, "szAutoCanc ", it, PEV_LATENCY_CAT_SZ_AUTO_CANC);

    const PevTrdReportLatency &trd = it.trdReport;
    appendCategoryHead(t, prefix, "TrdReport  ", it.sampledCounts[PEV_LATENCY_CAT_TRD_REPORT],
            it.categoryCounts[PEV_LATENCY_CAT_TRD_REPORT], it.ordReportTimeRange, trd.rate);
    appendMetric(t, "Downstream", trd.downstream);
    appendMetric(t, "collect", trd.collect);
    appendMetric(t, "process", trd.process);
    appendMetric(t, "process-wait", trd.processWait);
    appendMetric(t, "pushing", trd.pushing);
    appendMetric(t, "FirstDoorToDoor", trd.firstDoorToDoor);
    appendMetric(t, "firstExchange", trd.firstExchange);
    t.appendf("\n");

    // Both figures come from item 0 when it is given, so the same numbers are repeated under every
    // listed market.
    t.appendf("%sFundTrsf   >>> FundTrsfReport[%d], FundTrsfReject[%d]\n", prefix, other.fundTrsfReportCount,
            other.fundTrsfRejectCount);
    t.appendf("%sRiskInfo   >>> CancelReq[%d], CancelCnfm[%d], DupOrdCnfm[%d], DupDeclaredOrdCnfm[%d], "
            "MismatchOrdCnfm[%d], UnexpectedTrd[%d], MismatchTrd[%d]\n", prefix, it.cancelReqCount,
            it.cancelCnfmCount, risk.dupOrdCnfm, risk.dupDeclaredOrdCnfm, risk.mismatchOrdCnfm, risk.unexpectedTrd,
            risk.mismatchTrd);
    // The two batch counters belong to the market, the rest to item 0. Keep this split when adding
    // a counter, otherwise the line shows the zero of the wrong item.
    t.appendf("%sOthers     >>> BatchOrdInsert[%d], BatchOrdReject[%d], CashAssetVariation[%d], "
            "StkHoldingVariation[%d], OptHoldingVariation[%d], OptUnderlyingHoldingVariation[%d], NotifyInfo[%d], "
            "TestReq[%d], HeartBt[%d], Others[%d]\n", prefix, it.batchOrdInsertCount, it.batchOrdRejectCount,
            other.cashAssetVariationCount, other.stkHoldingVariationCount, other.optHoldingVariationCount,
            other.optUnderlyingHoldingVariationCount, other.notifyInfoCount, other.testReqCount, other.heartBtCount,
            other.othersCount);
    return t.length();
}

int32_t PevLatencyStats_AssembleStatsResult2(const PevLatencyStatsItem *pItem, char *pBuf, int32_t bufSize) {
    // The long form for a single item, with one line per metric and units spelled out. It takes
    // neither item 0 nor a separate risk record, and like the short form it needs an item that was
    // already calculated.
    if (pItem == nullptr) {
        return 0;
    }
    const PevLatencyStatsItem &it = *pItem;
    BoundedText t(pBuf, bufSize);
    const double entryRange = it.ordEntryTimeRange;
    const double reportRange = it.ordReportTimeRange;
    const int32_t *const n = it.categoryCounts;

    // The total and the speed rest on different counts: 1000 reports and 50 others in 2000000 us
    // print a total of 1050, but a speed of 500, because others are left out of the rate.
    t.appendf("\n\n#===============================================================================\n"
            "#----- [%s] TotalCount: [* %lld], TimeRange: [%.0f] us, Speed: [* %.1f ] t/s\n"
            "#-----          >>>        OrdInsert[ %-10u],               OrdReject[ %-10u]\n"
            "#-----          >>>        OrdReport[ %-10u],               TrdReport[ %-10u]\n"
            "#-----          >>>     CashAssetVar[ %-10u],           StkHoldingVar[ %-10u]\n"
            "#-----          >>>    OptHoldingVar[ %-10u], OptUnderlyingHoldingVar[ %-10u]\n"
            "#-----          >>>   FundTrsfReject[ %-10u],          FundTrsfReport[ %-10u]\n"
            "#-----          >>>          TestReq[ %-10u],                 HeartBt[ %-10u]\n"
            "#-----          >>>       NotifyInfo[ %-10u],                  Others[ %-10u]\n"
            "#-------------------------------------------------------------------------------\n",
            TimeText(wallClock()).text, static_cast<long long>(it.rptCount + it.othersCount), it.timeRange,
            perSecond(static_cast<double>(it.rptCount), it.timeRange),
            static_cast<uint32_t>(n[PEV_LATENCY_CAT_ORD_INSERT]), static_cast<uint32_t>(n[PEV_LATENCY_CAT_ORD_REJECT]),
            static_cast<uint32_t>(n[PEV_LATENCY_CAT_EXCH_CNFM]), static_cast<uint32_t>(n[PEV_LATENCY_CAT_TRD_REPORT]),
            static_cast<uint32_t>(it.cashAssetVariationCount), static_cast<uint32_t>(it.stkHoldingVariationCount),
            static_cast<uint32_t>(it.optHoldingVariationCount),
            static_cast<uint32_t>(it.optUnderlyingHoldingVariationCount),
            static_cast<uint32_t>(it.fundTrsfRejectCount), static_cast<uint32_t>(it.fundTrsfReportCount),
            static_cast<uint32_t>(it.testReqCount), static_cast<uint32_t>(it.heartBtCount),
            static_cast<uint32_t>(it.notifyInfoCount), static_cast<uint32_t>(it.othersCount));

    // Captures t by reference, so every call appends behind the text written so far, and the order
    // of the calls is the order of the lines.
    const auto countLine = [&t](const char *pName, int32_t count, double rangeUs) {
        t.appendf("==>  %s  >>>                        Count: [* %u], TimeRange: [%.0f] us, Speed: [* %.1f ] t/s \n",
                pName, static_cast<uint32_t>(count), rangeUs, perSecond(count, rangeUs));
    };
    const auto metricLine = [&t](const char *pText, const PevLatencyMetric &m) {
        // Here the order is average, maximum, minimum as in appendMetric; the fixed widths keep
        // the columns aligned over all blocks.
        t.appendf("%s: { avg: [%12.2f] us, max: [%12.2f] us, min: [%10.2f] us }\n", pText, m.average, m.maximum,
                m.minimum);
    };
    const char *const kRule = "#-------------------------------------------------------------------------------\n";

    const PevOrdInsertLatency &ins = it.ordInsert;
    countLine("OrdInsert", n[PEV_LATENCY_CAT_ORD_INSERT], entryRange);
    metricLine("==>  OrdInsert  >>>   Door-to-Door Response Time", ins.internal);
    metricLine("==>  OrdInsert  .                Collect Latency", ins.collect);
    metricLine("==>  OrdInsert  .+               Process Latency", ins.process);
    metricLine("==>  OrdInsert  ..                  Wait Process", ins.processWait);
    metricLine("==>  OrdInsert  .                 Report Latency", ins.pushing);
    metricLine("==>  OrdInsert  >>>     Total End-To-End Latency", ins.endToEnd);
    t.appendf("%s", kRule);

    countLine("OrdReject", n[PEV_LATENCY_CAT_ORD_REJECT], entryRange);
    metricLine("==>  OrdReject  >>>     Total End-To-End Latency", it.ordReject.endToEnd);
    t.appendf("%s", kRule);

    // Element 0 is the exchange confirmation block, the only one of the three shown in this form.
    // Exchange rejects and automatic cancels have to be taken from
    // PevLatencyStats_AssembleStatsResult.
    const PevOrdReportLatency &cnfm = it.ordReports[0];
    // Written out instead of using countLine because it shows two counts, sampled and all. The
    // speed is based on all confirmations.
    t.appendf("==>  OrdReport  >>>                        Count: [* %u / %u], TimeRange: [%.0f] us, "
            "Speed: [* %.1f ] t/s \n", static_cast<uint32_t>(it.sampledCounts[PEV_LATENCY_CAT_EXCH_CNFM]),
            static_cast<uint32_t>(n[PEV_LATENCY_CAT_EXCH_CNFM]), reportRange,
            perSecond(n[PEV_LATENCY_CAT_EXCH_CNFM], reportRange));
    metricLine("==>  OrdReport  >>>       Total Upstream Latency", cnfm.upstream);
    metricLine("==>  OrdReport  .             Total Risk Latency", cnfm.totalOrdRisk);
    metricLine("==>  OrdReport  .           Wait Declare Latency", cnfm.waitDeclare);
    metricLine("==>  OrdReport  .                Declare Latency", cnfm.declare);
    metricLine("==>  OrdReport  >>>     Total Downstream Latency", cnfm.downstream);
    metricLine("==>  OrdReport  .                Collect Latency", cnfm.collect);
    metricLine("==>  OrdReport  .+               Process Latency", cnfm.process);
    metricLine("==>  OrdReport  ..                  Wait Process", cnfm.processWait);
    metricLine("==>  OrdReport  .                 Report Latency", cnfm.pushing);
    metricLine("==>  OrdReport  >>>     Total End-to-End Latency", cnfm.endToEnd);
    metricLine("==>  OrdReport  .+    Door-to-Door Response Time", cnfm.doorToDoor);
    metricLine("==>  OrdReport  ..   Round-Trip Internal Latency", cnfm.totalRoundTrip);
    metricLine("==>  OrdReport  ..              Exchange Latency", cnfm.exchange);
    t.appendf("%s", kRule);

    // The metrics firstDoorToDoor and firstExchange are calculated but not listed here; the short
    // form does print them.
    const PevTrdReportLatency &trd = it.trdReport;
    countLine("TrdReport", n[PEV_LATENCY_CAT_TRD_REPORT], reportRange);
    metricLine("==>  TrdReport  >>>     Total Downstream Latency", trd.downstream);
    metricLine("==>  TrdReport  .                Collect Latency", trd.collect);
    metricLine("==>  TrdReport  .+               Process Latency", trd.process);
    metricLine("==>  TrdReport  ..                  Wait Process", trd.processWait);
    metricLine("==>  TrdReport  .                 Report Latency", trd.pushing);
    t.appendf("%s", kRule);

    // Test requests have no time range in the item, so this block gives a bare count without a
    // speed.
    t.appendf("==>  TestReq    >>>                        Count: [%u] \n", static_cast<uint32_t>(it.testReqCount));
    metricLine("==>  TestReq    >>>       Total Internal Latency", it.testReqTotalInternal);
    metricLine("==>  TestReq    .                Collect Latency", it.testReqCollect);
    metricLine("==>  TestReq    .                 Report Latency", it.testReqReportLatency);
    metricLine("==>  TestReq    >>>     Total End-To-End Latency", it.testReqEndToEnd);
    t.appendf("#===============================================================================\n\n");
    return t.length();
}

int32_t PevLatencyStats_OutputSpanStatsList(PevLatencyStats *pStats, const STimespec64 *pNow, FILE *fp) {
    // The flag 1 selects the span at prevSpanIdx, 0 in the function below the totals. Both
    // recalculate the items in place while printing, so pStats is changed and must not be updated
    // by another thread meanwhile.
    return outputStatsList(pStats, 1, pNow, fp);
}

int32_t PevLatencyStats_OutputTotalStatsList(PevLatencyStats *pStats, const STimespec64 *pNow, FILE *fp) {
    return outputStatsList(pStats, 0, pNow, fp);
}

} // extern "C"
