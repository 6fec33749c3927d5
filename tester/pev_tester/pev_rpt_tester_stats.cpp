// Turns received messages into counters and latency sums, and prints them as one table when asked.
// PevRptStats_Count picks a case by message id, reads the body's time stamps through a BodyView
// and hands their differences to take(), which keeps sum, max, min and last. PevRptStats_Print
// later derives averages, time ranges and speeds from that state. The state lives in the caller's
// PevRptStats, which must start zeroed, because a zero min or first time means "none yet"; nothing
// here locks it. The metric index ties both halves together: m[i] in a counting function is
// printed with row i of the matching label table.
#define SLOG_THIS_MASK      0
#define SLOG_SOURCE_NAME    "pev_rpt_tester"

#include "pev_tester/pev_rpt_tester_stats.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/tester_util.hpp"
#include "log/nuv_log.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_ord_records.h"
#include "pev_api/pev_api_rpt_records.h"
#include "pev_api/pev_api_session_records.h"

namespace {

// Report bodies start with this head, so the offsets into a report's record add its size. The test
// request echo is read without it.
constexpr size_t kRptHeadSize = sizeof(PevRptHead);
// NaN passes through every subtraction and addition and fails every greater-than test, so one
// missing stamp silences each metric built on it without a check at the call sites.
constexpr double kNoStamp = std::numeric_limits<double>::quiet_NaN();

// A report's bytes behind a zeroed copy, so that a short body never reads past its end.
struct BodyView {
    // One size serves all message types read here: the furthest stamp is the order confirmation's
    // last one, and the trade and test request offsets lie well before it. Bytes of a longer body
    // are cut off. A new record with stamps further back needs a larger array, since the readers
    // below don't check their offset.
    char bytes[kRptHeadSize + sizeof(PevOrdCnfm)] = {};

    BodyView(const void *pBody, int32_t msgSize) {
        // A negative msgSize is raised to 0 before the cast; cast directly it would become a huge
        // size_t and the whole array would be copied from pBody.
        const size_t n = std::min(sizeof(bytes), static_cast<size_t>(std::max(msgSize, 0)));
        if (n > 0) {
            memcpy(bytes, pBody, n);
        }
    }
    uint8_t byteAt(size_t off) const {
        return static_cast<uint8_t>(bytes[off]);
    }
    // An (int32 seconds, int32 nanoseconds) stamp at the offset, in microseconds. A stamp the
    // server left zero is no time at all: NaN, so that every difference with it is dropped
    // instead of counting the whole epoch as latency.
    double stampUs(size_t off) const {
        int32_t t[2];
        // The copy avoids reading an int32_t through a char array, which has neither the alignment
        // nor the type for it.
        memcpy(t, bytes + off, sizeof(t));
        // Seconds 10 and nanoseconds 500000 give 10 * 1e6 + 500 = 10000500 us. Both parts must be
        // zero for the stamp to count as missing.
        return t[0] == 0 && t[1] == 0 ? kNoStamp : static_cast<double>(t[0]) * 1e6 + static_cast<double>(t[1]) / 1e3;
    }
    // The test-request thread's 16-byte clock: 64-bit seconds and nanoseconds.
    double clock64Us(size_t off) const {
        int64_t t[2];
        memcpy(t, bytes + off, sizeof(t));
        return t[0] == 0 && t[1] == 0 ? kNoStamp : static_cast<double>(t[0]) * 1e6 + static_cast<double>(t[1]) / 1e3;
    }
};

// Takes a value when it is a real interval; zero and negative differences are stamps missing or skewed.
double take(PevRptLatencyMetric &m, double value) {
    // NaN fails this test as well, so a missing stamp leaves the metric untouched. The small bound
    // also drops a difference of exactly zero.
    if (value > 1e-7) {
        m.max = std::max(m.max, value);
        // A min of 0 stands for "no value yet", which is unambiguous because only positive values
        // get here. Without this test the zeroed start value would stay the minimum forever.
        if (m.min <= 0 || value < m.min) {
            m.min = value;
        }
        m.last = value;
        m.sum += value;
    }
    // The value goes back even when it was not counted, so that a caller can build a sum from it
    // and NaN carries on into that sum.
    return value;
}

// Keeps the receive times of a group's first and latest message. Receive times are microseconds
// since the epoch, so 0 can mark a group that has seen nothing.
void markGroup(double &first, double &last, double recvUs) {
    if (first <= 0) {
        first = recvUs;
    }
    last = recvUs;
}

// Offsets of the order confirmation's stamps behind the report head.
constexpr size_t kOrdOrigSend = kRptHeadSize + 64;
constexpr size_t kOrdReqRecv = kRptHeadSize + 208;
constexpr size_t kOrdReqCollected = kRptHeadSize + 216;
constexpr size_t kOrdReqProcessStart = kRptHeadSize + 224;
constexpr size_t kOrdReqProcessed = kRptHeadSize + 232;
constexpr size_t kOrdCnfmRecv = kRptHeadSize + 240;
constexpr size_t kOrdCnfmCollected = kRptHeadSize + 248;
constexpr size_t kOrdCnfmProcessStart = kRptHeadSize + 256;
constexpr size_t kOrdCnfmProcessed = kRptHeadSize + 264;
// The record's layout is not the order of events: the declare stamps lie behind the confirmation
// stamps, yet the latencies below treat declaring as the step between request processing and the
// receipt of the confirmation.
constexpr size_t kOrdDeclare = kRptHeadSize + 272;
constexpr size_t kOrdDeclareDone = kRptHeadSize + 280;
constexpr size_t kOrdPushing = kRptHeadSize + 288;
// Pins the first and last of eleven consecutive 8-byte stamps, 208 to 288, so a shifted record
// stops the build instead of turning other fields into latencies.
static_assert(offsetof(PevOrdCnfm, __ordReqOrigRecvTime) == 208 && offsetof(PevOrdCnfm, __pushingTime) == 288,
        "order confirmation stamps");
static_assert(offsetof(PevTrdCnfm, __downstreamStartTime) == 152, "trade confirmation stamps");
static_assert(offsetof(PevTestRequestRsp, __recvTime) == 80 && offsetof(PevTestRequestRsp, __pushingTime) == 96,
        "test request echo stamps");

// Index 5 must remain the end-to-end latency, because PevRptStats_Print reads its min by number.
void countOrdInsert(PevRptStats &s, const BodyView &b, double recv) {
    PevRptLatencyMetric *m = s.ordInsertLat;
    take(m[0], b.stampUs(kOrdPushing) - b.stampUs(kOrdReqRecv));
    take(m[1], b.stampUs(kOrdReqCollected) - b.stampUs(kOrdReqRecv));
    take(m[2], b.stampUs(kOrdReqProcessed) - b.stampUs(kOrdReqCollected));
    take(m[3], b.stampUs(kOrdReqProcessStart) - b.stampUs(kOrdReqCollected));
    take(m[4], b.stampUs(kOrdPushing) - b.stampUs(kOrdReqProcessed));
    take(m[5], recv - b.stampUs(kOrdOrigSend));
}

// With request received at 100 us, declare done at 150, confirmation received at 900 and pushed at
// 940, upstream is 50, downstream 40, their sum in m[11] 90, the exchange part in m[12] 750 and
// door-to-door in m[10] 840, which is 90 + 750.
void countOrdReport(PevRptStats &s, const BodyView &b, double recv) {
    PevRptLatencyMetric *m = s.ordReportLat;
    const double upstream = take(m[0], b.stampUs(kOrdDeclareDone) - b.stampUs(kOrdReqRecv));
    take(m[1], b.stampUs(kOrdReqProcessed) - b.stampUs(kOrdReqRecv));
    take(m[2], b.stampUs(kOrdDeclare) - b.stampUs(kOrdReqProcessed));
    take(m[3], b.stampUs(kOrdDeclareDone) - b.stampUs(kOrdDeclare));
    const double downstream = take(m[4], b.stampUs(kOrdPushing) - b.stampUs(kOrdCnfmRecv));
    take(m[5], b.stampUs(kOrdCnfmCollected) - b.stampUs(kOrdCnfmRecv));
    take(m[6], b.stampUs(kOrdCnfmProcessed) - b.stampUs(kOrdCnfmCollected));
    take(m[7], b.stampUs(kOrdCnfmProcessStart) - b.stampUs(kOrdCnfmCollected));
    take(m[8], b.stampUs(kOrdPushing) - b.stampUs(kOrdCnfmProcessed));
    take(m[9], recv - b.stampUs(kOrdOrigSend));
    take(m[10], b.stampUs(kOrdPushing) - b.stampUs(kOrdReqRecv));
    take(m[11], downstream + upstream);
    take(m[12], b.stampUs(kOrdCnfmRecv) - b.stampUs(kOrdDeclareDone));
}

void countTrdReport(PevRptStats &s, const BodyView &b) {
    // Five consecutive 8-byte stamps of the trade record; the static_assert above pins the first
    // one at 152.
    const size_t recv = kRptHeadSize + 152, collected = kRptHeadSize + 160, start = kRptHeadSize + 168,
            processed = kRptHeadSize + 176, pushing = kRptHeadSize + 184;
    PevRptLatencyMetric *m = s.trdReportLat;
    take(m[0], b.stampUs(pushing) - b.stampUs(recv));
    take(m[1], b.stampUs(collected) - b.stampUs(recv));
    take(m[2], b.stampUs(processed) - b.stampUs(collected));
    take(m[3], b.stampUs(start) - b.stampUs(collected));
    take(m[4], b.stampUs(pushing) - b.stampUs(processed));
}

void countTestReq(PevRptStats &s, const BodyView &b, double recv) {
    PevRptLatencyMetric *m = s.testReqLat;
    take(m[0], b.stampUs(96) - b.stampUs(80));
    take(m[1], b.stampUs(88) - b.stampUs(80));
    take(m[2], b.stampUs(96) - b.stampUs(88));
    // The start of this interval is the 16-byte clock at offset 0, so it needs clock64Us; stampUs
    // would take the two halves of the 64-bit seconds for seconds and nanoseconds.
    take(m[3], recv - b.clock64Us(0));
}

// A row's position is its metric index. A table with fewer entries than its declared size would
// end in null pointers, which printRowHead passes to strlen.
struct MetricRow {
    const char *pMark;
    const char *pLabel;
};

const MetricRow kOrdInsertRows[PEV_RPT_ORD_INSERT_METRICS] = {
    {">>>", "Door-to-Door Response Time"}, {".", "Collect Latency"}, {".+", "Process Latency"},
    {"..", "Wait Process"}, {".", "Report Latency"}, {">>>", "Total End-To-End Latency"},
};
const MetricRow kOrdRejectRows[PEV_RPT_ORD_REJECT_METRICS] = {
    {">>>", "Total End-To-End Latency"},
};
const MetricRow kOrdReportRows[PEV_RPT_ORD_REPORT_METRICS] = {
    {">>>", "Total Upstream Latency"}, {".", "Total Risk Latency"}, {".", "Wait Declare Latency"},
    {".", "Declare Latency"}, {">>>", "Total Downstream Latency"}, {".", "Collect Latency"},
    {".+", "Process Latency"}, {"..", "Wait Process"}, {".", "Report Latency"},
    {">>>", "Total End-to-End Latency"}, {".+", "Door-to-Door Response Time"},
    {"..", "Round-Trip Internal Latency"}, {"..", "Exchange Latency"},
};
const MetricRow kTrdReportRows[PEV_RPT_TRD_REPORT_METRICS] = {
    {">>>", "Total Downstream Latency"}, {".", "Collect Latency"}, {".+", "Process Latency"},
    {"..", "Wait Process"}, {".", "Report Latency"},
};
const MetricRow kTestReqRows[PEV_RPT_TEST_REQ_METRICS] = {
    {">>>", "Total Internal Latency"}, {".", "Collect Latency"}, {".", "Report Latency"},
    {">>>", "Total End-To-End Latency"},
};

const char kLineDashes[] = "#-------------------------------------------------------------------------------\n";
const char kLineEquals[] = "#===============================================================================\n";

// The text in front of a row's colon: "==>  ", the category in 11 characters, the mark, and the
// label right-aligned so that the whole is 48 characters.
void printRowHead(FILE *pOut, const char *pCategory, const char *pMark, const char *pLabel) {
    // The mark takes its room from the label: ">>>" leaves 48 - 5 - 11 - 3 = 29 characters, "."
    // leaves 31. A longer label is not cut and would push the colon out of line.
    const int width = 48 - 5 - 11 - static_cast<int>(strlen(pMark));
    fprintf(pOut, "==>  %-11s%s%*s", pCategory, pMark, width, pLabel);
}

void printMetrics(FILE *pOut, const char *pCategory, const MetricRow *pRows, const PevRptLatencyMetric *pMetrics,
        int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        printRowHead(pOut, pCategory, pRows[i].pMark, pRows[i].pLabel);
        fprintf(pOut, ": { avg: [%12.2f] us, max: [%12.2f] us, min: [%10.2f] us }\n", pMetrics[i].avg,
                pMetrics[i].max, pMetrics[i].min);
    }
}

// The divisor is the number of messages, not of values taken: 10 and 20 us from three messages,
// one of them without a usable stamp, average 10. With no samples avg keeps its zero and nothing
// is divided by zero.
void computeAverages(PevRptLatencyMetric *pMetrics, int32_t count, uint32_t samples) {
    for (int32_t i = 0; i < count && samples > 0; ++i) {
        pMetrics[i].avg = pMetrics[i].sum / samples;
    }
}

// 500 messages in 250000 us give 2000 per second. A zero or negative range counts as one second,
// so a single message shows a speed of 1.0 instead of a division by zero.
double speedOf(uint32_t count, double rangeUs) {
    return count * 1e6 / (rangeUs > 1e-14 ? rangeUs : 1e6);
}

void printCounterPair(FILE *pOut, const char *pFirst, uint32_t first, const char *pSecond, uint32_t second) {
    fprintf(pOut, "#-----          >>>%17s[ %-10u],%24s[ %-10u]\n", pFirst, first, pSecond, second);
}

}  // namespace

bool PevRptStats_Count(PevRptStats *pStats, const SMsgHead *pHead, const void *pBody, const STimespec64 &recvTime) {
    PevRptStats &s = *pStats;
    // For present-day times this is about 1.7e15, where neighbouring doubles are 0.25 us apart;
    // latencies computed from it are no finer than that.
    const double recv = static_cast<double>(recvTime.tv_sec) * 1e6 + static_cast<double>(recvTime.tv_nsec) / 1e3;
    switch (pHead->msgId) {
    case PEV_MSGTYPE_RPT_ORDER_INSERT: {
        ++s.ordInsert;
        // Inserts and rejects share one group, so both of their table rows show the same time
        // range.
        markGroup(s.groupAFirst, s.groupALast, recv);
        countOrdInsert(s, BodyView(pBody, pHead->msgSize), recv);
        return true;
    }
    case PEV_MSGTYPE_RPT_BUSINESS_REJECT: {
        ++s.ordReject;
        markGroup(s.groupAFirst, s.groupALast, recv);
        // Uses the order confirmation's offset on the reject record, so both records must keep
        // this stamp at the same place behind the head.
        take(s.ordRejectLat[0], recv - BodyView(pBody, pHead->msgSize).stampUs(kOrdOrigSend));
        return true;
    }
    case PEV_MSGTYPE_RPT_ORDER_REPORT: {
        ++s.ordReport;
        markGroup(s.groupBFirst, s.groupBLast, recv);
        const BodyView body(pBody, pHead->msgSize);
        const uint8_t execType = body.byteAt(offsetof(PevRptHead, execType));
        // Reports with another execType raise ordReport and extend the group's range, but add no
        // latencies. The separate counter is therefore the divisor for this category's averages.
        if (execType == 2 || execType == 4) {
            ++s.ordReportWithLatency;
            countOrdReport(s, body, recv);
        }
        return true;
    }
    case PEV_MSGTYPE_RPT_TRADE_REPORT:
        ++s.trdReport;
        markGroup(s.groupBFirst, s.groupBLast, recv);
        countTrdReport(s, BodyView(pBody, pHead->msgSize));
        return true;
    // From here on messages join neither group, so asset changes, test requests and heartbeats
    // don't stretch the time ranges from which speeds are computed.
    case PEV_MSGTYPE_RPT_FUND_TRSF_REJECT:
        ++s.fundTrsfReject;
        return true;
    case PEV_MSGTYPE_RPT_FUND_TRSF_REPORT:
        ++s.fundTrsfReport;
        return true;
    case PEV_MSGTYPE_RPT_CASH_ASSET_VARIATION:
        ++s.cashAssetVar;
        return true;
    case PEV_MSGTYPE_RPT_STOCK_HOLDING_VARIATION:
        ++s.stkHoldingVar;
        return true;
    case PEV_MSGTYPE_RPT_OPTION_HOLDING_VARIATION:
        ++s.optHoldingVar;
        return true;
    case PEV_MSGTYPE_SESS_TEST_REQUEST:
        ++s.testReq;
        countTestReq(s, BodyView(pBody, pHead->msgSize), recv);
        return true;
    case PEV_MSGTYPE_SESS_HEARTBEAT:
        ++s.heartBt;
        return true;
    case PEV_MSGTYPE_RPT_MARKET_STATE:
    case PEV_MSGTYPE_RPT_SYNCHRONIZATION:
        ++s.others;
        return true;
    default:
        SLOG_ERROR("无效的消息类型! msgId[0x%02X]", pHead->msgId);
        return false;
    }
}

void PevRptStats_Print(PevRptStats *pStats, FILE *pOut, const char *pMarker, const char *pStamp) {
    PevRptStats &s = *pStats;
    // Averages must be filled before any printMetrics call, which is why the statistics are not
    // const. They are recomputed from the sums, so printing again is harmless.
    computeAverages(s.ordInsertLat, PEV_RPT_ORD_INSERT_METRICS, s.ordInsert);
    computeAverages(s.ordRejectLat, PEV_RPT_ORD_REJECT_METRICS, s.ordReject);
    computeAverages(s.ordReportLat, PEV_RPT_ORD_REPORT_METRICS, s.ordReportWithLatency);
    computeAverages(s.trdReportLat, PEV_RPT_TRD_REPORT_METRICS, s.trdReport);
    computeAverages(s.testReqLat, PEV_RPT_TEST_REQ_METRICS, s.testReq);

    // The first order insert left before its stamp was taken: its end-to-end time belongs in the range.
    const double insertMin = s.ordInsertLat[5].min;
    const double rejectMin = s.ordRejectLat[0].min;
    const double adjustment = (insertMin > 0 && insertMin <= rejectMin) ? insertMin : rejectMin;
    const double rangeA = s.groupALast - s.groupAFirst + adjustment;
    const double rangeB = s.groupBLast - s.groupBFirst;
    const bool isGroupA = s.ordInsert > 0 || s.ordReject > 0;
    const bool isGroupB = s.ordReportWithLatency > 0 || s.trdReport > 0;
    double rangeAll = 0;
    // An absent group has first time 0, and taking the minimum with it would make the range span
    // the whole epoch; hence both groups are compared only when both are present.
    if (isGroupA || isGroupB) {
        const double first = isGroupA && isGroupB ? std::min(s.groupAFirst, s.groupBFirst)
                : (isGroupA ? s.groupAFirst : s.groupBFirst);
        const double last = isGroupA && isGroupB ? std::max(s.groupALast, s.groupBLast)
                : (isGroupA ? s.groupALast : s.groupBLast);
        rangeAll = last - first + adjustment;
    }
    // The first cast makes the whole sum 64-bit, so the 32-bit counters can't wrap while being
    // added. ordReportWithLatency is left out as a subset of ordReport, and others is printed but
    // not part of the total.
    const int64_t totalCount = static_cast<int64_t>(s.ordInsert) + s.ordReject + s.ordReport + s.trdReport
            + s.fundTrsfReject + s.fundTrsfReport + s.cashAssetVar + s.stkHoldingVar + s.optHoldingVar
            + s.optUnderlyingHoldingVar + s.notifyInfo + s.testReq + s.heartBt;

    fprintf(pOut, "\n\n%s", kLineEquals);
    fprintf(pOut, "#----- %s [(%02d) %s] TotalCount: [* %lld], TimeRange: [%.0f] us, Speed: [* %.1f ] t/s\n", pMarker,
            0, pStamp, static_cast<long long>(totalCount), rangeAll,
            speedOf(static_cast<uint32_t>(totalCount), rangeAll));
    printCounterPair(pOut, "OrdInsert", s.ordInsert, "OrdReject", s.ordReject);
    printCounterPair(pOut, "OrdReport", s.ordReport, "TrdReport", s.trdReport);
    printCounterPair(pOut, "CashAssetVar", s.cashAssetVar, "StkHoldingVar", s.stkHoldingVar);
    printCounterPair(pOut, "OptHoldingVar", s.optHoldingVar, "OptUnderlyingHoldingVar", s.optUnderlyingHoldingVar);
    printCounterPair(pOut, "FundTrsfReject", s.fundTrsfReject, "FundTrsfReport", s.fundTrsfReport);
    printCounterPair(pOut, "TestReq", s.testReq, "HeartBt", s.heartBt);
    printCounterPair(pOut, "NotifyInfo", s.notifyInfo, "Others", s.others);

    // Shared by three count rows; the arguments must be an unsigned count, the range and the
    // speed, in this order.
    const char *pRangeFormat = ": [* %u], TimeRange: [%.0f] us, Speed: [* %.1f ] t/s \n";
    fputs(kLineDashes, pOut);
    printRowHead(pOut, "OrdInsert", ">>>", "Count");
    fprintf(pOut, pRangeFormat, s.ordInsert, rangeA, speedOf(s.ordInsert, rangeA));
    printMetrics(pOut, "OrdInsert", kOrdInsertRows, s.ordInsertLat, PEV_RPT_ORD_INSERT_METRICS);
    fputs(kLineDashes, pOut);
    printRowHead(pOut, "OrdReject", ">>>", "Count");
    fprintf(pOut, pRangeFormat, s.ordReject, rangeA, speedOf(s.ordReject, rangeA));
    printMetrics(pOut, "OrdReject", kOrdRejectRows, s.ordRejectLat, PEV_RPT_ORD_REJECT_METRICS);
    fputs(kLineDashes, pOut);
    printRowHead(pOut, "OrdReport", ">>>", "Count");
    // Shows the reports with latencies against all order reports; the speed is based on all of
    // them.
    fprintf(pOut, ": [* %u / %u], TimeRange: [%.0f] us, Speed: [* %.1f ] t/s \n", s.ordReportWithLatency, s.ordReport,
            rangeB, speedOf(s.ordReport, rangeB));
    printMetrics(pOut, "OrdReport", kOrdReportRows, s.ordReportLat, PEV_RPT_ORD_REPORT_METRICS);
    fputs(kLineDashes, pOut);
    printRowHead(pOut, "TrdReport", ">>>", "Count");
    fprintf(pOut, pRangeFormat, s.trdReport, rangeB, speedOf(s.trdReport, rangeB));
    printMetrics(pOut, "TrdReport", kTrdReportRows, s.trdReportLat, PEV_RPT_TRD_REPORT_METRICS);
    fputs(kLineDashes, pOut);
    printRowHead(pOut, "TestReq", ">>>", "Count");
    fprintf(pOut, ": [%u] \n", s.testReq);
    printMetrics(pOut, "TestReq", kTestReqRows, s.testReqLat, PEV_RPT_TEST_REQ_METRICS);
    fprintf(pOut, "%s\n", kLineEquals);
    fflush(pOut);
}
