#ifndef PEV_CODEC_PEV_LATENCY_STATS_HELPER_H
#define PEV_CODEC_PEV_LATENCY_STATS_HELPER_H

/*
 * Latency statistics of the order side's report stream. A caller keeps one zeroed PevLatencyStats,
 * resets its totals and a span, hands every received message to PevLatencyStats_AnalyseMktMsg,
 * and at the end of each period resets the span and prints the LATEST and TOTAL reports. All of
 * it runs on the thread that owns the record.
 *
 * The analysis is compiled into its callers (it is inline below); the library exports a copy of
 * the same name for callers that cannot compile it (they define PEV_LATENCY_STATS_EXPORTED_COPY before
 * including this header and get its prototype instead). It reads the body without a length: pass
 * only bodies of at least PevLatencyStats_LeastBodyLength(msgId) bytes.
 */

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include "util/export.h"
#include "codec/latency_stats_common.h"
#include "codec/pev_json_parser.h"
#include "pev_api/pev_api_base_records.h"
#include "pev_api/pev_api_ord_records.h"
#include "pev_api/pev_api_rpt_records.h"
#include "pev_api/pev_api_session_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Items per period: market index 0 (session messages and reports of no market) to 3. */
#define PEV_LATENCY_STATS_MARKET_COUNT      4
/* Span slots 0 to 2 rotate; the fourth is part of the record and never used. */
#define PEV_LATENCY_STATS_SPAN_SLOTS        4

/* One latency metric in microseconds. A sample counts only when it is above 0. */
typedef struct PevLatencyMetric {
    double      sum;
    double      maximum;            /* LATENCY_STATS_BLANK_MAXIMUM until the first sample */
    double      minimum;            /* 0: none yet */
    double      last;
    double      __unused;
    double      average;            /* set by PevLatencyStats_CalcAvgLatency */
} PevLatencyMetric;
PEV_STATIC_ASSERT(sizeof(PevLatencyMetric) == 48, "statistics layout");

/* The report categories, in the order of the counters and blocks below. */
typedef enum PevLatencyCategory {
    PEV_LATENCY_CAT_ORD_INSERT      = 0,    /* 0x13 */
    PEV_LATENCY_CAT_ORD_REJECT      = 1,    /* 0x12 */
    PEV_LATENCY_CAT_EXCH_CNFM       = 2,    /* 0x14 without rejection reason */
    PEV_LATENCY_CAT_SZ_AUTO_CANC    = 3,    /* 0x14 of execution type 4 on market 2 */
    PEV_LATENCY_CAT_EXCH_REJECT     = 4,    /* 0x14 with a rejection reason */
    PEV_LATENCY_CAT_TRD_REPORT      = 5,    /* 0x15 */
    PEV_LATENCY_CAT_COUNT           = 6
} PevLatencyCategory;

typedef struct PevOrdInsertLatency {
    PevLatencyMetric internal;
    PevLatencyMetric collect;
    PevLatencyMetric processWait;
    PevLatencyMetric process;
    PevLatencyMetric pushing;
    PevLatencyMetric endToEnd;
    LatencyRateStats rate;
} PevOrdInsertLatency;

typedef struct PevOrdRejectLatency {
    PevLatencyMetric endToEnd;
    LatencyRateStats rate;
} PevOrdRejectLatency;

/* ExchCnfm, szAutoCanc and ExchReject. */
typedef struct PevOrdReportLatency {
    PevLatencyMetric downstream;
    PevLatencyMetric collect;
    PevLatencyMetric processWait;
    PevLatencyMetric process;
    PevLatencyMetric pushing;
    PevLatencyMetric upstream;
    PevLatencyMetric totalOrdRisk;
    PevLatencyMetric waitDeclare;
    PevLatencyMetric declare;
    PevLatencyMetric exchange;
    PevLatencyMetric endToEnd;
    PevLatencyMetric doorToDoor;
    PevLatencyMetric totalRoundTrip;
    LatencyRateStats rate;
} PevOrdReportLatency;

typedef struct PevTrdReportLatency {
    PevLatencyMetric downstream;
    PevLatencyMetric collect;
    PevLatencyMetric processWait;
    PevLatencyMetric process;
    PevLatencyMetric pushing;
    PevLatencyMetric firstExchange;
    PevLatencyMetric firstDoorToDoor;
    LatencyRateStats rate;
} PevTrdReportLatency;

/* Anomalies of the report stream; the reports print them, nothing in the kit counts them. */
typedef struct PevLatencyRiskInfo {
    int32_t     mismatchOrdCnfm;
    int32_t     dupOrdCnfm;
    int32_t     dupDeclaredOrdCnfm;
    int32_t     mismatchTrd;
    int32_t     unexpectedTrd;
    int32_t     __filler;
} PevLatencyRiskInfo;
PEV_STATIC_ASSERT(sizeof(PevLatencyRiskInfo) == 24, "statistics layout");

/* First and last receive time of a group of reports in the period. */
typedef struct PevLatencyRecvTimes {
    STimespec64 first;
    STimespec64 last;
} PevLatencyRecvTimes;

/* Receive-time groups: order entry (0x12, 0x13) and order report (0x14, 0x15). */
#define PEV_LATENCY_GROUP_ORD_ENTRY     0
#define PEV_LATENCY_GROUP_ORD_REPORT    1

/* The statistics of one market over one period. */
typedef struct PevLatencyStatsItem {
    uint8_t     mktIdx;             /* 0 to 3; stamped on reset */
    uint8_t     __filler1[7];
    PevLatencyRecvTimes recvTimes[2];   /* by PEV_LATENCY_GROUP_* */
    LatencyRateStats itemRate;      /* every counted report of the item */
    int64_t     rptCount;           /* reports counted (every kind but the Others) */
    int32_t     categoryCounts[PEV_LATENCY_CAT_COUNT];
    int32_t     sampledCounts[PEV_LATENCY_CAT_COUNT];   /* reports that gave latency samples */
    int32_t     cancelReqCount;     /* 0x13 of bsType 30 */
    int32_t     cancelCnfmCount;    /* 0x14 of bsType 30 */
    int32_t     batchOrdInsertCount;
    int32_t     batchOrdRejectCount;
    int32_t     cashAssetVariationCount;
    int32_t     stkHoldingVariationCount;
    int32_t     optHoldingVariationCount;
    int32_t     optUnderlyingHoldingVariationCount;
    int32_t     fundTrsfReportCount;
    int32_t     fundTrsfRejectCount;
    int32_t     notifyInfoCount;
    int32_t     testReqCount;
    int32_t     heartBtCount;
    int32_t     othersCount;        /* every other msgId; not a report */
    PevOrdInsertLatency ordInsert;
    PevOrdRejectLatency ordReject;
    PevOrdReportLatency ordReports[3];  /* ExchCnfm, szAutoCanc, ExchReject */
    PevTrdReportLatency trdReport;
    PevLatencyMetric testReqTotalInternal;
    PevLatencyMetric testReqCollect;
    PevLatencyMetric testReqReportLatency;
    PevLatencyMetric testReqEndToEnd;
    PevLatencyRiskInfo riskInfo;
    STimespec64 startTime;
    STimespec64 calcTime;
    STimespec64 earliestFirstRecvTime;
    STimespec64 latestLastRecvTime;
    double      runTime;            /* µs, set by the average calculation, as the three below */
    double      timeRange;
    double      ordEntryTimeRange;
    double      ordReportTimeRange;
} PevLatencyStatsItem;
PEV_STATIC_ASSERT(sizeof(PevLatencyStatsItem) == 3320, "statistics layout");
PEV_ASSERT_OFFSET(PevLatencyStatsItem, recvTimes, 8);
PEV_ASSERT_OFFSET(PevLatencyStatsItem, itemRate, 72);
PEV_ASSERT_OFFSET(PevLatencyStatsItem, rptCount, 112);
PEV_ASSERT_OFFSET(PevLatencyStatsItem, ordInsert, 224);

typedef struct PevLatencyStats {
    uint8_t     prevSpanIdx;        /* the slot the LATEST report prints */
    uint8_t     currSpanIdx;        /* the slot the analysis fills */
    uint8_t     __filler[6];
    PevLatencyStatsItem totalItems[PEV_LATENCY_STATS_MARKET_COUNT];
    PevLatencyStatsItem spanItems[PEV_LATENCY_STATS_SPAN_SLOTS][PEV_LATENCY_STATS_MARKET_COUNT];
} PevLatencyStats;

/* Offsets of what the analysis reads behind the 16-byte report head. */
#define __PEV_LATENCY_REC(type, field)  (sizeof(PevRptHead) + offsetof(type, field))

/*
 * The least body length PevLatencyStats_AnalyseMktMsg reads for a msgId (0 for the kinds whose
 * body it does not read). A shorter body must not be analysed.
 */
static inline int32_t PevLatencyStats_LeastBodyLength(uint8_t msgId) {
    switch (msgId) {
    case 0x12:  return (int32_t) (sizeof(PevRptHead) + sizeof(PevOrdReject));
    case 0x13:
    case 0x14:  return (int32_t) (sizeof(PevRptHead) + sizeof(PevOrdCnfm));
    case 0x15:  return (int32_t) (sizeof(PevRptHead) + sizeof(PevTrdCnfm));
    case 0xFB:  return (int32_t) sizeof(PevTestRequestRsp);
    default:    return 0;
    }
}

static inline void __PevLatencyMetric_Add(PevLatencyMetric *pMetric, double d) {
    if (d > 0) {
        if (d < pMetric->minimum || pMetric->minimum <= LATENCY_STATS_MIN_SAMPLE) {
            pMetric->minimum = d;
        }
        if (d > pMetric->maximum) {
            pMetric->maximum = d;
        }
        pMetric->last = d;
        pMetric->sum += d;
    }
}

/* The same sample into the span item and the total item. */
#define __PEV_LATENCY_BOTH(pSpan, pTotal, ...)   do { \
        PevLatencyStatsItem *const __pIt[2] = { (pSpan), (pTotal) }; \
        int __i; \
        for (__i = 0; __i < 2; __i++) { PevLatencyStatsItem *const pIt = __pIt[__i]; __VA_ARGS__ } \
    } while (0)

/* The key time of a report: the receive time when given, else the record's own stamp. */
static inline __LatencyStamp __PevLatencyStats_KeyTime(const PevTimespec32 *pRecvTime, __LatencyStamp own) {
    if (pRecvTime) {
        __LatencyStamp x;
        x.sec = pRecvTime->tv_sec;
        x.nsec = pRecvTime->tv_nsec;
        return x;
    }
    return own;
}

/* The tail of the reports 0x12 to 0x15: the item rate and the group's receive times. */
static inline void __PevLatencyStats_CountTail(PevLatencyStatsItem *pSpan, PevLatencyStatsItem *pTotal,
        int group, __LatencyStamp key) {
    STimespec64 k;
    k.tv_sec = key.sec;
    k.tv_nsec = key.nsec;
    __LatencyRateStats_Count(&pSpan->itemRate, key.sec);
    __LatencyRateStats_Count(&pTotal->itemRate, key.sec);
    pSpan->recvTimes[group].last = k;
    pTotal->recvTimes[group].last = k;
    if (pSpan->recvTimes[group].first.tv_sec == 0) {
        pSpan->recvTimes[group].first = k;
    }
    if (pTotal->recvTimes[group].first.tv_sec == 0) {
        pTotal->recvTimes[group].first = k;
    }
}

static inline void __PevLatencyStats_AnalyseOrdReport(PevLatencyStatsItem *pSpan, PevLatencyStatsItem *pTotal,
        const char *pBody, uint8_t execType, uint8_t mktId, const PevTimespec32 *pRecvTime) {
    const __LatencyStamp send = __LatencyStats_ReadStamp(pBody, __PEV_LATENCY_REC(PevOrdCnfm, __ordReqOrigSendTime));
    const __LatencyStamp reqRecv = __LatencyStats_ReadStamp(pBody, __PEV_LATENCY_REC(PevOrdCnfm, __ordReqOrigRecvTime));
    const __LatencyStamp reqProc = __LatencyStats_ReadStamp(pBody, __PEV_LATENCY_REC(PevOrdCnfm, __ordReqProcessedTime));
    const __LatencyStamp cnfmRecv = __LatencyStats_ReadStamp(pBody, __PEV_LATENCY_REC(PevOrdCnfm, __ordCnfmOrigRecvTime));
    const __LatencyStamp cnfmProc = __LatencyStats_ReadStamp(pBody, __PEV_LATENCY_REC(PevOrdCnfm, __ordCnfmProcessedTime));
    const __LatencyStamp declDone = __LatencyStats_ReadStamp(pBody, __PEV_LATENCY_REC(PevOrdCnfm, __ordDeclareDoneTime));
    const __LatencyStamp key = __PevLatencyStats_KeyTime(pRecvTime, cnfmProc);
    const uint8_t excludeFlag = (uint8_t) pBody[__PEV_LATENCY_REC(PevOrdCnfm, __latencyExcludeFlag)];
    const uint8_t bsType = (uint8_t) pBody[__PEV_LATENCY_REC(PevOrdCnfm, bsType)];
    int32_t rejReason;
    double upstream, totalOrdRisk, exchange = 0, declare = 0, downstream, doorToDoor, endToEnd = 0, roundTrip;
    int isInRange, sampleCat = -1, countCat;

    memcpy(&rejReason, pBody + __PEV_LATENCY_REC(PevOrdCnfm, ordRejReason), sizeof(rejReason));
    upstream = __LatencyStats_StampDiffUs(declDone, reqRecv);
    totalOrdRisk = __LatencyStats_StampDiffUs(reqProc, reqRecv);
    if (declDone.sec >= 1) {
        exchange = __LatencyStats_StampDiffUs(cnfmRecv, declDone);
        declare = __LatencyStats_StampDiffUs(declDone, reqProc);
    }
    downstream = __LatencyStats_StampDiffUs(cnfmProc, cnfmRecv);
    doorToDoor = __LatencyStats_StampDiffUs(cnfmProc, reqRecv);
    if (pRecvTime) {
        endToEnd = __LatencyStats_DiffUs(pRecvTime->tv_sec, pRecvTime->tv_nsec, send.sec, send.nsec);
    }
    roundTrip = upstream + downstream;

    isInRange = doorToDoor > LATENCY_STATS_MIN_SAMPLE && doorToDoor < 30000000.0 && exchange < 3000000.0;
    if (excludeFlag == 0 && isInRange) {
        sampleCat = rejReason == 0 ? PEV_LATENCY_CAT_EXCH_CNFM : PEV_LATENCY_CAT_EXCH_REJECT;
    } else if (execType == 4 && mktId == 2 && isInRange) {
        sampleCat = PEV_LATENCY_CAT_SZ_AUTO_CANC;
    }
    if (sampleCat >= 0) {
        __PEV_LATENCY_BOTH(pSpan, pTotal, {
            PevOrdReportLatency *const pCat = &pIt->ordReports[sampleCat - PEV_LATENCY_CAT_EXCH_CNFM];
            __PevLatencyMetric_Add(&pCat->downstream, downstream);
            __PevLatencyMetric_Add(&pCat->upstream, upstream);
            __PevLatencyMetric_Add(&pCat->totalOrdRisk, totalOrdRisk);
            __PevLatencyMetric_Add(&pCat->declare, declare);
            __PevLatencyMetric_Add(&pCat->exchange, exchange);
            __PevLatencyMetric_Add(&pCat->doorToDoor, doorToDoor);
            __PevLatencyMetric_Add(&pCat->totalRoundTrip, roundTrip);
            __PevLatencyMetric_Add(&pCat->endToEnd, endToEnd);
            pIt->sampledCounts[sampleCat]++;
        });
    }

    if (rejReason != 0) {
        countCat = PEV_LATENCY_CAT_EXCH_REJECT;
    } else {
        countCat = execType == 4 && mktId == 2 ? PEV_LATENCY_CAT_SZ_AUTO_CANC : PEV_LATENCY_CAT_EXCH_CNFM;
    }
    __PEV_LATENCY_BOTH(pSpan, pTotal, {
        pIt->categoryCounts[countCat]++;
        pIt->rptCount++;
        __LatencyRateStats_Count(&pIt->ordReports[countCat - PEV_LATENCY_CAT_EXCH_CNFM].rate, key.sec);
        if (bsType == 30) {
            pIt->cancelCnfmCount++;
        }
    });
    __PevLatencyStats_CountTail(pSpan, pTotal, PEV_LATENCY_GROUP_ORD_REPORT, key);
}

static inline void __PevLatencyStats_AnalyseTestReq(PevLatencyStatsItem *pSpan, PevLatencyStatsItem *pTotal,
        const char *pBody, const PevTimespec32 *pRecvTime) {
    const __LatencyStamp r = __LatencyStats_ReadStamp(pBody, offsetof(PevTestRequestRsp, __recvTime));
    const __LatencyStamp c = __LatencyStats_ReadStamp(pBody, offsetof(PevTestRequestRsp, __collectedTime));
    const __LatencyStamp s = __LatencyStats_ReadStamp(pBody, offsetof(PevTestRequestRsp, __pushingTime));
    const double totalInternal = __LatencyStats_StampDiffUs(s, r);
    const double collect = __LatencyStats_StampDiffUs(c, r);
    double reportLatency = 0, endToEnd = 0;
    int isSampled;

    if (pRecvTime) {
        int64_t sendTime[2];    /* the sender's 16-byte time value at the start of testReqId */
        memcpy(sendTime, pBody + offsetof(PevTestRequestRsp, testReqId), sizeof(sendTime));
        reportLatency = __LatencyStats_StampDiffUs(s, c);
        /* in doubles: the sender's 64-bit values may be anything */
        endToEnd = ((double) pRecvTime->tv_sec - (double) sendTime[0]) * 1000000.0
                + ((double) pRecvTime->tv_nsec - (double) sendTime[1]) / 1000.0;
        isSampled = totalInternal > LATENCY_STATS_MIN_SAMPLE || endToEnd > LATENCY_STATS_MIN_SAMPLE;
    } else {
        isSampled = totalInternal > LATENCY_STATS_MIN_SAMPLE;
    }
    __PEV_LATENCY_BOTH(pSpan, pTotal, {
        if (isSampled) {
            __PevLatencyMetric_Add(&pIt->testReqTotalInternal, totalInternal);
            __PevLatencyMetric_Add(&pIt->testReqCollect, collect);
            __PevLatencyMetric_Add(&pIt->testReqReportLatency, reportLatency);
            __PevLatencyMetric_Add(&pIt->testReqEndToEnd, endToEnd);
        }
        pIt->testReqCount++;
        pIt->rptCount++;
    });
}

/* The body of the analysis; see PevLatencyStats_AnalyseMktMsg. */
static inline int32_t __PevLatencyStats_AnalyseMktMsgImpl(PevLatencyStats *pStats, const void *pRptBody,
        uint8_t msgId, const PevTimespec32 *pRecvTime) {
    const char *const pBody = (const char *) pRptBody;
    const uint8_t cur = pStats->currSpanIdx;
    PevLatencyStatsItem *pSpan;
    PevLatencyStatsItem *pTotal;
    uint8_t mktId = 0;

    if (cur > 2) {
        return 22;
    }
    switch (msgId) {
    case 0x12: case 0x13: case 0x14:
        mktId = (uint8_t) pBody[__PEV_LATENCY_REC(PevOrdCnfm, mktId)];
        break;
    case 0x15:
        mktId = (uint8_t) pBody[__PEV_LATENCY_REC(PevTrdCnfm, mktId)];
        break;
    default:
        break;
    }
    if (msgId == 0x12 && mktId >= PEV_LATENCY_STATS_MARKET_COUNT) {
        mktId = 0;      /* a rejection of no known market still counts, in item 0 */
    } else if (msgId == 0x14 && (uint8_t) pBody[offsetof(PevRptHead, execType)] == 3) {
        return 0;
    } else if (mktId >= PEV_LATENCY_STATS_MARKET_COUNT) {
        return 22;
    }
    pSpan = &pStats->spanItems[cur][mktId];
    pTotal = &pStats->totalItems[mktId];

    switch (msgId) {
    case 0x12: {
        const __LatencyStamp send = __LatencyStats_ReadStamp(pBody, __PEV_LATENCY_REC(PevOrdReject, __ordReqOrigSendTime));
        const __LatencyStamp key = __PevLatencyStats_KeyTime(pRecvTime, send);
        const double endToEnd = pRecvTime ? __LatencyStats_StampDiffUs(key, send) : 0;
        __PEV_LATENCY_BOTH(pSpan, pTotal, {
            pIt->categoryCounts[PEV_LATENCY_CAT_ORD_REJECT]++;
            pIt->rptCount++;
            if (endToEnd > LATENCY_STATS_MIN_SAMPLE) {
                __PevLatencyMetric_Add(&pIt->ordReject.endToEnd, endToEnd);
                pIt->sampledCounts[PEV_LATENCY_CAT_ORD_REJECT]++;
            }
            __LatencyRateStats_Count(&pIt->ordReject.rate, key.sec);
        });
        __PevLatencyStats_CountTail(pSpan, pTotal, PEV_LATENCY_GROUP_ORD_ENTRY, key);
        break;
    }
    case 0x13: {
        const __LatencyStamp send = __LatencyStats_ReadStamp(pBody, __PEV_LATENCY_REC(PevOrdCnfm, __ordReqOrigSendTime));
        const __LatencyStamp reqRecv = __LatencyStats_ReadStamp(pBody, __PEV_LATENCY_REC(PevOrdCnfm, __ordReqOrigRecvTime));
        const __LatencyStamp reqProc = __LatencyStats_ReadStamp(pBody, __PEV_LATENCY_REC(PevOrdCnfm, __ordReqProcessedTime));
        const __LatencyStamp key = __PevLatencyStats_KeyTime(pRecvTime, reqProc);
        const double internal = __LatencyStats_StampDiffUs(reqProc, reqRecv);
        const double endToEnd = pRecvTime ? __LatencyStats_StampDiffUs(key, send) : 0;
        const uint8_t bsType = (uint8_t) pBody[__PEV_LATENCY_REC(PevOrdCnfm, bsType)];
        __PEV_LATENCY_BOTH(pSpan, pTotal, {
            if (internal > LATENCY_STATS_MIN_SAMPLE || endToEnd > LATENCY_STATS_MIN_SAMPLE) {
                __PevLatencyMetric_Add(&pIt->ordInsert.internal, internal);
                __PevLatencyMetric_Add(&pIt->ordInsert.endToEnd, endToEnd);
                pIt->sampledCounts[PEV_LATENCY_CAT_ORD_INSERT]++;
            }
            pIt->categoryCounts[PEV_LATENCY_CAT_ORD_INSERT]++;
            pIt->rptCount++;
            if (bsType == 30) {
                pIt->cancelReqCount++;
            }
            __LatencyRateStats_Count(&pIt->ordInsert.rate, key.sec);
        });
        __PevLatencyStats_CountTail(pSpan, pTotal, PEV_LATENCY_GROUP_ORD_ENTRY, key);
        break;
    }
    case 0x14:
        __PevLatencyStats_AnalyseOrdReport(pSpan, pTotal, pBody,
                (uint8_t) pBody[offsetof(PevRptHead, execType)], mktId, pRecvTime);
        break;
    case 0x15: {
        const __LatencyStamp start = __LatencyStats_ReadStamp(pBody, __PEV_LATENCY_REC(PevTrdCnfm, __downstreamStartTime));
        const __LatencyStamp end = __LatencyStats_ReadStamp(pBody, __PEV_LATENCY_REC(PevTrdCnfm, __downstreamEndTime));
        const __LatencyStamp key = __PevLatencyStats_KeyTime(pRecvTime, end);
        const double downstream = __LatencyStats_StampDiffUs(end, start);
        __PEV_LATENCY_BOTH(pSpan, pTotal, {
            if (downstream > LATENCY_STATS_MIN_SAMPLE) {
                __PevLatencyMetric_Add(&pIt->trdReport.downstream, downstream);
                pIt->sampledCounts[PEV_LATENCY_CAT_TRD_REPORT]++;
            }
            pIt->categoryCounts[PEV_LATENCY_CAT_TRD_REPORT]++;
            pIt->rptCount++;
            __LatencyRateStats_Count(&pIt->trdReport.rate, key.sec);
        });
        __PevLatencyStats_CountTail(pSpan, pTotal, PEV_LATENCY_GROUP_ORD_REPORT, key);
        break;
    }
    case 0x16: __PEV_LATENCY_BOTH(pSpan, pTotal, { pIt->fundTrsfRejectCount++; pIt->rptCount++; }); break;
    case 0x17: __PEV_LATENCY_BOTH(pSpan, pTotal, { pIt->fundTrsfReportCount++; pIt->rptCount++; }); break;
    case 0x18: __PEV_LATENCY_BOTH(pSpan, pTotal, { pIt->cashAssetVariationCount++; pIt->rptCount++; }); break;
    case 0x19: __PEV_LATENCY_BOTH(pSpan, pTotal, { pIt->stkHoldingVariationCount++; pIt->rptCount++; }); break;
    case 0x1A: __PEV_LATENCY_BOTH(pSpan, pTotal, { pIt->optHoldingVariationCount++; pIt->rptCount++; }); break;
    case 0xFA: __PEV_LATENCY_BOTH(pSpan, pTotal, { pIt->heartBtCount++; pIt->rptCount++; }); break;
    case 0xFB:
        __PevLatencyStats_AnalyseTestReq(pSpan, pTotal, pBody, pRecvTime);
        break;
    default:
        __PEV_LATENCY_BOTH(pSpan, pTotal, { pIt->othersCount++; });
        break;
    }
    return 0;
}

/*
 * Counts one message of the report stream (msgId of its head, the body as received) in the
 * current span slot and the totals, with its latency samples; pRecvTime is the client's receive
 * time, or NULL. 0, or 22 (nothing changed) for a span index above 2 or a market above 3 in the
 * reports 0x13 to 0x15. The body must hold PevLatencyStats_LeastBodyLength(msgId) bytes.
 */
#if defined(PEV_LATENCY_STATS_EXPORTED_COPY)
PEV_API int32_t PevLatencyStats_AnalyseMktMsg(PevLatencyStats *pStats, const void *pRptBody,
        uint8_t msgId, const PevTimespec32 *pRecvTime);
#else
static inline int32_t PevLatencyStats_AnalyseMktMsg(PevLatencyStats *pStats, const void *pRptBody,
        uint8_t msgId, const PevTimespec32 *pRecvTime) {
    return __PevLatencyStats_AnalyseMktMsgImpl(pStats, pRptBody, msgId, pRecvTime);
}
#endif

/* Starts a new span period in the next slot; pNow NULL reads the real-time clock. */
PEV_API void PevLatencyStats_ResetSpanLatencyStats(PevLatencyStats *pStats, const STimespec64 *pNow);

/* Starts new totals (the caller resets a span next, which leaves previous 0 and current 1). */
PEV_API void PevLatencyStats_ResetTotalLatencyStats(PevLatencyStats *pStats, const STimespec64 *pNow);

/*
 * Sleeps until the next multiple of alignSecs seconds of the real-time clock, in steps of at most
 * one second, returning early once *pStopFlag or fnIsStopped() is non-zero.
 */
PEV_API void PevLatencyStats_SleepToAlignmentTime(int32_t alignSecs, volatile int32_t *pStopFlag,
        int32_t (*fnIsStopped)(void));

/* Averages, rates and ranges of one item as of *pNow (required). */
PEV_API void PevLatencyStats_CalcAvgLatency(PevLatencyStatsItem *pItem, const STimespec64 *pNow);

/*
 * The text block of one market's item (pOtherItem: item 0 of the same slot; pRiskInfo: the item's
 * risk counters); snprintf semantics. An mktIdx beyond the name tables prints index 0's names.
 */
PEV_API int32_t PevLatencyStats_AssembleStatsResult(const PevLatencyStatsItem *pItem,
        const PevLatencyStatsItem *pOtherItem, const PevLatencyRiskInfo *pRiskInfo, int32_t isSpan,
        uint8_t mktIdx, char *pBuf, int32_t bufSize);

/* A multi-line summary of one item whose averages are already calculated; snprintf semantics. */
PEV_API int32_t PevLatencyStats_AssembleStatsResult2(const PevLatencyStatsItem *pItem, char *pBuf,
        int32_t bufSize);

/*
 * The LATEST report (the span that has just ended) and the TOTAL report, to fp or, when fp is
 * NULL, to the log at INFO (a report too long for one log line goes out as several records, split
 * at line ends). pNow NULL reads the real-time clock. Returns what the write returned, or 0 and
 * writes nothing when nothing was counted.
 */
PEV_API int32_t PevLatencyStats_OutputSpanStatsList(PevLatencyStats *pStats, const STimespec64 *pNow, FILE *fp);
PEV_API int32_t PevLatencyStats_OutputTotalStatsList(PevLatencyStats *pStats, const STimespec64 *pNow, FILE *fp);

#ifdef __cplusplus
}
#endif
#endif /* PEV_CODEC_PEV_LATENCY_STATS_HELPER_H */
