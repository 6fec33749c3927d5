#ifndef PEV_CODEC_ZEQ_LATENCY_STATS_HELPER_H
#define PEV_CODEC_ZEQ_LATENCY_STATS_HELPER_H

/*
 * Latency statistics of received market data. A caller keeps one zeroed ZeqLatencyStats, resets
 * its totals, hands every received message to ZeqLatencyStats_AnalyseMktMsg, and at the end of
 * each period resets the span and prints the LATEST and TOTAL reports. All of it runs on the
 * thread that owns the record.
 *
 * The analysis is compiled into its callers (it is inline below); the library exports a copy of
 * the same name for callers that cannot compile it (they define ZEQ_LATENCY_STATS_EXPORTED_COPY before
 * including this header and get its prototype instead). It reads the body without a length: pass
 * only bodies of at least ZeqLatencyStats_LeastBodyLength(msgId) bytes.
 */

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include "util/export.h"
#include "codec/latency_stats_common.h"
#include "zeq_api/zeq_api_md_records.h"
#include "zeq_api/zeq_api_session_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Items per period: exchange index 0 (none; also the session messages), 1 Shanghai, 2 Shenzhen. */
#define ZEQ_LATENCY_STATS_EXCH_COUNT        3
/* Span slots 0 to 2 rotate; the fourth is part of the record and never used. */
#define ZEQ_LATENCY_STATS_SPAN_SLOTS        4

/* One latency metric: microseconds, or milliseconds for the delay metrics. */
typedef struct ZeqLatencyMetric {
    double      sum;                /* the delay metrics add sample + 1,000,000 */
    double      maximum;            /* LATENCY_STATS_BLANK_MAXIMUM until the first sample */
    double      minimum;            /* 0: none yet */
    double      last;
    double      lastDeviation;      /* delay metrics: |last - reference lag| */
    double      avgDeviation;       /* delay metrics: |average - reference lag| */
    double      average;            /* set by ZeqLatencyStats_CalcMktAvgLatency */
} ZeqLatencyMetric;
PEV_STATIC_ASSERT(sizeof(ZeqLatencyMetric) == 56, "statistics layout");

/* The message categories, in the order of the blocks below. */
typedef enum ZeqLatencyCategory {
    ZEQ_LATENCY_CAT_L1              = 0,    /* level-1 snapshots */
    ZEQ_LATENCY_CAT_L2              = 1,    /* level-2 snapshots, best orders, incrementals, overview */
    ZEQ_LATENCY_CAT_TRADE           = 2,
    ZEQ_LATENCY_CAT_ORDER           = 3,
    ZEQ_LATENCY_CAT_SESS_STS        = 4,    /* trading-session status */
    ZEQ_LATENCY_CAT_SECU_STS        = 5,    /* security status */
    ZEQ_LATENCY_CAT_COUNT           = 6
} ZeqLatencyCategory;

typedef struct ZeqLatencyCategoryStats {
    ZeqLatencyMetric batchUnpack;       /* two-value: sum and maximum */
    ZeqLatencyMetric totalInternal;
    ZeqLatencyMetric collect;           /* two-value */
    ZeqLatencyMetric process;           /* two-value */
    ZeqLatencyMetric reportLatency;     /* two-value */
    ZeqLatencyMetric endToEnd;
    ZeqLatencyMetric delay;             /* milliseconds against the exchange clock */
    int32_t     latestExchTime;         /* HHMMSSsss */
    int32_t     __filler;
    LatencyRateStats rate;
} ZeqLatencyCategoryStats;
PEV_STATIC_ASSERT(sizeof(ZeqLatencyCategoryStats) == 440, "statistics layout");

typedef struct ZeqLatencyRecvTimes {
    STimespec64 first;
    STimespec64 last;
} ZeqLatencyRecvTimes;

/* The statistics of one exchange index over one period. */
typedef struct ZeqLatencyStatsItem {
    uint8_t     exchIdx;            /* 0 to 2; stamped on reset */
    uint8_t     __filler1[7];
    ZeqLatencyRecvTimes recvTimes[ZEQ_LATENCY_CAT_COUNT];
    int64_t     msgCount;           /* market-data messages, also those whose latency part was skipped */
    int64_t     sessMsgCount;       /* heartbeats, test-request and subscription replies (item 0) */
    LatencyRateStats itemRate;
    uint32_t    l1Count;            /* the category counts count analysed messages only */
    uint32_t    l1StockCount;
    uint32_t    l1IndexCount;
    uint32_t    l1OptionCount;
    uint32_t    l2Count;
    uint32_t    tradeCount;
    uint32_t    orderCount;
    uint32_t    sessStsCount;
    uint32_t    secuStsCount;
    uint32_t    testReqCount;
    uint32_t    heartBtCount;
    uint32_t    mdSubRspCount;
    uint32_t    unknownCount;
    uint32_t    __filler2;
    int64_t     sampledMsgCount;    /* total items only; printed nowhere */
    int32_t     latestExchTime;     /* HHMMSSsss */
    int32_t     __filler3;
    ZeqLatencyMetric l2Lag;         /* delay of level-2 snapshots (not the overview), trades and orders */
    ZeqLatencyMetric endToEnd;      /* filled by the average calculation only */
    ZeqLatencyCategoryStats categories[ZEQ_LATENCY_CAT_COUNT];
    ZeqLatencyMetric testReqTotalInternal;
    ZeqLatencyMetric testReqReportLatency;  /* two-value */
    ZeqLatencyMetric testReqEndToEnd;
    STimespec64 startTime;
    STimespec64 calcTime;
    STimespec64 earliestFirstRecvTime;
    STimespec64 latestLastRecvTime;
    double      runTime;            /* µs, set by the average calculation, as the ranges */
    double      timeRange;
    double      categoryTimeRanges[ZEQ_LATENCY_CAT_COUNT];
    /* Delay samples taken, the divisors of the delay averages (a category also counts messages without one). */
    uint32_t    delaySampleCounts[ZEQ_LATENCY_CAT_COUNT];
    uint32_t    l2LagSampleCount;
    uint32_t    __filler4;
} ZeqLatencyStatsItem;
PEV_ASSERT_OFFSET(ZeqLatencyStatsItem, msgCount, 200);
PEV_ASSERT_OFFSET(ZeqLatencyStatsItem, l2Lag, 328);
PEV_ASSERT_OFFSET(ZeqLatencyStatsItem, categories, 440);
PEV_STATIC_ASSERT(sizeof(ZeqLatencyStatsItem) == 3408, "statistics layout");

typedef struct ZeqLatencyStats {
    uint8_t     prevSpanIdx;        /* the slot the LATEST report prints */
    uint8_t     currSpanIdx;        /* the slot the analysis fills */
    uint8_t     __filler[6];
    ZeqLatencyStatsItem totalItems[ZEQ_LATENCY_STATS_EXCH_COUNT];
    ZeqLatencyStatsItem spanItems[ZEQ_LATENCY_STATS_SPAN_SLOTS][ZEQ_LATENCY_STATS_EXCH_COUNT];
} ZeqLatencyStats;

/*
 * Where the analysis reads a market-data record: every one begins with exchId, mdProductType,
 * __isRepeated and __origMdSource, has its exchange time (HHMMSSsss) at byte 8, and carries the
 * five internal time stamps (origNet, recv, collected, processed, pushing) back to back.
 */
#define __ZEQ_LATENCY_EXCH_TIME_OFFSET      8
PEV_ASSERT_OFFSET(ZeqMktDataSnapshotHead, updateTime, __ZEQ_LATENCY_EXCH_TIME_OFFSET);
PEV_ASSERT_OFFSET(ZeqTrdSessionStatus, updateTime, __ZEQ_LATENCY_EXCH_TIME_OFFSET);
PEV_ASSERT_OFFSET(ZeqSecurityStatus, updateTime, __ZEQ_LATENCY_EXCH_TIME_OFFSET);
PEV_ASSERT_OFFSET(ZeqL2Trade, TransactTime, __ZEQ_LATENCY_EXCH_TIME_OFFSET);
PEV_ASSERT_OFFSET(ZeqL2Order, TransactTime, __ZEQ_LATENCY_EXCH_TIME_OFFSET);

/*
 * The least body length ZeqLatencyStats_AnalyseMktMsg reads for a msgId (0 for the kinds whose
 * body it does not read). A shorter body must not be analysed.
 */
static inline int32_t ZeqLatencyStats_LeastBodyLength(uint8_t msgId) {
    switch (msgId) {
    case 0x02:  return (int32_t) sizeof(ZeqTestRequestRsp);
    case 0x0A: case 0x0B: case 0x0C: case 0x14: case 0x15: case 0x18: case 0x19: case 0x1A:
        return (int32_t) sizeof(ZeqMktDataSnapshotHead);
    case 0x0D:  return (int32_t) sizeof(ZeqTrdSessionStatus);
    case 0x0E:  return (int32_t) sizeof(ZeqSecurityStatus);
    case 0x16:  return (int32_t) sizeof(ZeqL2Trade);
    case 0x17: case 0x1C:
        return (int32_t) sizeof(ZeqL2Order);
    default:    return 0;
    }
}

/* Two-value metric: sum and maximum. */
static inline void __ZeqLatencyMetric_Add2(ZeqLatencyMetric *pMetric, double d) {
    pMetric->sum += d;
    if (d > pMetric->maximum) {
        pMetric->maximum = d;
    }
}

/* Four-value metric: minimum, maximum, last and the sum of absolute values. */
static inline void __ZeqLatencyMetric_Add4(ZeqLatencyMetric *pMetric, double d) {
    if (d < pMetric->minimum || pMetric->minimum <= LATENCY_STATS_MIN_SAMPLE) {
        pMetric->minimum = d;
    }
    if (d > pMetric->maximum) {
        pMetric->maximum = d;
    }
    pMetric->last = d;
    pMetric->sum += d < 0 ? -d : d;
}

/* Delay metric (milliseconds): the sum is kept positive by adding 1,000,000 per sample. */
static inline void __ZeqLatencyMetric_AddDelay(ZeqLatencyMetric *pMetric, double d) {
    if (d < pMetric->minimum || pMetric->minimum == 0.0) {
        pMetric->minimum = d;
    }
    if (d > pMetric->maximum) {
        pMetric->maximum = d;
    }
    pMetric->last = d;
    pMetric->sum += d + 1000000.0;
}

/* A latency sample counts within (1e-7, 600 s) µs. */
static inline int __ZeqLatencyStats_IsSample(double d) {
    return d > LATENCY_STATS_MIN_SAMPLE && d < 600000000.0;
}

typedef void (*__ZeqLatencyMetricAdder)(ZeqLatencyMetric *pMetric, double d);

/* The same sample into the span and the total metric at the given offset of their category. */
static inline void __ZeqLatencyStats_Sample(ZeqLatencyCategoryStats *pSpan, ZeqLatencyCategoryStats *pTotal,
        size_t metricOffset, __ZeqLatencyMetricAdder fnAdd, double d) {
    if (__ZeqLatencyStats_IsSample(d)) {
        fnAdd((ZeqLatencyMetric *) ((char *) pSpan + metricOffset), d);
        fnAdd((ZeqLatencyMetric *) ((char *) pTotal + metricOffset), d);
    }
}

#define __ZEQ_LATENCY_SAMPLE(pSpanCat, pTotalCat, field, fnAdd, d) \
    __ZeqLatencyStats_Sample((pSpanCat), (pTotalCat), offsetof(ZeqLatencyCategoryStats, field), (fnAdd), (d))

/* Milliseconds of the day of a HHMMSSsss time. */
static inline int64_t __ZeqLatencyStats_DayMs(int64_t t) {
    return (t / 10000000) * 3600000 + ((t % 10000000) / 100000) * 60000 + t % 100000;
}

/* The category count of an item. */
static inline uint32_t *__ZeqLatencyStats_CategoryCount(ZeqLatencyStatsItem *pItem, int cat) {
    switch (cat) {
    case ZEQ_LATENCY_CAT_L1:        return &pItem->l1Count;
    case ZEQ_LATENCY_CAT_L2:        return &pItem->l2Count;
    case ZEQ_LATENCY_CAT_TRADE:     return &pItem->tradeCount;
    case ZEQ_LATENCY_CAT_ORDER:     return &pItem->orderCount;
    case ZEQ_LATENCY_CAT_SESS_STS:  return &pItem->sessStsCount;
    default:                        return &pItem->secuStsCount;
    }
}

/* The latency part of a market-data message (its repeat check passed). */
static inline void __ZeqLatencyStats_AnalyseLatency(ZeqLatencyStatsItem *pSpan, ZeqLatencyStatsItem *pTotal,
        const char *pBody, size_t stampsOffset, uint8_t msgId, int cat, const ZeqTimespec32 *pRecvTime) {
    ZeqLatencyCategoryStats *const pSc = &pSpan->categories[cat];
    ZeqLatencyCategoryStats *const pTc = &pTotal->categories[cat];
    const __LatencyStamp o = __LatencyStats_ReadStamp(pBody, stampsOffset);
    const __LatencyStamp r = __LatencyStats_ReadStamp(pBody, stampsOffset + 8);
    const __LatencyStamp c = __LatencyStats_ReadStamp(pBody, stampsOffset + 16);
    const __LatencyStamp p = __LatencyStats_ReadStamp(pBody, stampsOffset + 24);
    const __LatencyStamp s = __LatencyStats_ReadStamp(pBody, stampsOffset + 32);
    const uint8_t origMdSource = (uint8_t) pBody[3];
    int32_t exchTime;
    __LatencyStamp local;
    int64_t localMs, delay;
    int isL2Lag;

    memcpy(&exchTime, pBody + __ZEQ_LATENCY_EXCH_TIME_OFFSET, sizeof(exchTime));
    __ZEQ_LATENCY_SAMPLE(pSc, pTc, collect, __ZeqLatencyMetric_Add2, __LatencyStats_StampDiffUs(c, r));
    __ZEQ_LATENCY_SAMPLE(pSc, pTc, process, __ZeqLatencyMetric_Add2, __LatencyStats_StampDiffUs(p, c));
    if (pRecvTime == NULL) {
        __ZEQ_LATENCY_SAMPLE(pSc, pTc, totalInternal, __ZeqLatencyMetric_Add4, __LatencyStats_StampDiffUs(p, r));
        if (origMdSource != 8) {
            __ZEQ_LATENCY_SAMPLE(pSc, pTc, batchUnpack, __ZeqLatencyMetric_Add2, __LatencyStats_StampDiffUs(r, o));
        }
        local = p;
    } else {
        const __LatencyStamp sent = s.sec >= 1 ? s : p;
        local.sec = pRecvTime->tv_sec;
        local.nsec = pRecvTime->tv_nsec;
        __ZEQ_LATENCY_SAMPLE(pSc, pTc, reportLatency, __ZeqLatencyMetric_Add2, __LatencyStats_StampDiffUs(sent, p));
        __ZEQ_LATENCY_SAMPLE(pSc, pTc, totalInternal, __ZeqLatencyMetric_Add4, __LatencyStats_StampDiffUs(sent, r));
        if (origMdSource == 8) {
            __ZEQ_LATENCY_SAMPLE(pSc, pTc, endToEnd, __ZeqLatencyMetric_Add4, __LatencyStats_StampDiffUs(local, o));
        } else {
            __ZEQ_LATENCY_SAMPLE(pSc, pTc, batchUnpack, __ZeqLatencyMetric_Add2, __LatencyStats_StampDiffUs(r, o));
            __ZEQ_LATENCY_SAMPLE(pSc, pTc, endToEnd, __ZeqLatencyMetric_Add4, __LatencyStats_StampDiffUs(local, r));
        }
    }

    /* The delay against the exchange clock, both as milliseconds of the day at UTC+8. */
    localMs = ((((int64_t) local.sec / 3600 + 8) % 24) * 3600 + ((int64_t) local.sec / 60) % 60 * 60
            + (int64_t) local.sec % 60) * 1000 + local.nsec / 1000000;
    delay = localMs - __ZeqLatencyStats_DayMs(exchTime);
    if (delay >= -999999 && delay <= 999999 && msgId != 0x1A) {
        isL2Lag = cat == ZEQ_LATENCY_CAT_L2 || cat == ZEQ_LATENCY_CAT_TRADE || cat == ZEQ_LATENCY_CAT_ORDER;
        __ZeqLatencyMetric_AddDelay(&pSc->delay, (double) delay);
        __ZeqLatencyMetric_AddDelay(&pTc->delay, (double) delay);
        pSpan->delaySampleCounts[cat]++;
        pTotal->delaySampleCounts[cat]++;
        if (isL2Lag) {
            __ZeqLatencyMetric_AddDelay(&pSpan->l2Lag, (double) delay);
            __ZeqLatencyMetric_AddDelay(&pTotal->l2Lag, (double) delay);
            pSpan->l2LagSampleCount++;
            pTotal->l2LagSampleCount++;
        }
    }

    /* The decisions read the span item; the total item takes the same value. */
    if (exchTime > pSc->latestExchTime) {
        pSc->latestExchTime = exchTime;
        pTc->latestExchTime = exchTime;
        if (exchTime > pSpan->latestExchTime) {
            pSpan->latestExchTime = exchTime;
            pTotal->latestExchTime = exchTime;
        }
    }

    (*__ZeqLatencyStats_CategoryCount(pSpan, cat))++;
    (*__ZeqLatencyStats_CategoryCount(pTotal, cat))++;
    if (msgId == 0x0A) {
        pSpan->l1StockCount++;
        pTotal->l1StockCount++;
    } else if (msgId == 0x0B) {
        pSpan->l1IndexCount++;
        pTotal->l1IndexCount++;
    } else if (msgId == 0x0C) {
        pSpan->l1OptionCount++;
        pTotal->l1OptionCount++;
    }
    pTotal->sampledMsgCount++;
}

static inline void __ZeqLatencyStats_AnalyseTestReq(ZeqLatencyStatsItem *pSpan, ZeqLatencyStatsItem *pTotal,
        const char *pBody, const ZeqTimespec32 *pRecvTime) {
    const __LatencyStamp r = __LatencyStats_ReadStamp(pBody, offsetof(ZeqTestRequestRsp, __recvTime));
    const __LatencyStamp c = __LatencyStats_ReadStamp(pBody, offsetof(ZeqTestRequestRsp, __collectedTime));
    const __LatencyStamp s = __LatencyStats_ReadStamp(pBody, offsetof(ZeqTestRequestRsp, __pushingTime));
    ZeqLatencyStatsItem *const items[2] = { pSpan, pTotal };
    int i;

    for (i = 0; i < 2; i++) {
        ZeqLatencyStatsItem *const pIt = items[i];
        if (pRecvTime == NULL) {
            const double totalInternal = __LatencyStats_StampDiffUs(c, r);
            if (__ZeqLatencyStats_IsSample(totalInternal)) {
                __ZeqLatencyMetric_Add4(&pIt->testReqTotalInternal, totalInternal);
            }
        } else {
            /* the sender's 16-byte time value at the start of testReqId: the low 32 bits of each half */
            int64_t sendTime[2];
            double d;
            memcpy(sendTime, pBody + offsetof(ZeqTestRequestRsp, testReqId), sizeof(sendTime));
            d = __LatencyStats_StampDiffUs(s, c);
            if (__ZeqLatencyStats_IsSample(d)) {
                __ZeqLatencyMetric_Add2(&pIt->testReqReportLatency, d);
            }
            d = __LatencyStats_StampDiffUs(s, r);
            if (__ZeqLatencyStats_IsSample(d)) {
                __ZeqLatencyMetric_Add4(&pIt->testReqTotalInternal, d);
            }
            d = __LatencyStats_DiffUs(pRecvTime->tv_sec, pRecvTime->tv_nsec, (int32_t) sendTime[0], (int32_t) sendTime[1]);
            if (__ZeqLatencyStats_IsSample(d)) {
                __ZeqLatencyMetric_Add4(&pIt->testReqEndToEnd, d);
            }
        }
        pIt->testReqCount++;
        pIt->sessMsgCount++;
    }
}

/* The body of the analysis; see ZeqLatencyStats_AnalyseMktMsg. */
static inline int32_t __ZeqLatencyStats_AnalyseMktMsgImpl(ZeqLatencyStats *pStats, const void *pMsgBody,
        uint8_t msgId, const ZeqTimespec32 *pRecvTime) {
    const char *const pBody = (const char *) pMsgBody;
    const uint8_t cur = pStats->currSpanIdx;
    size_t stampsOffset;
    int cat, isTick = 0;
    uint8_t exchId;
    ZeqLatencyStatsItem *pSpan;
    ZeqLatencyStatsItem *pTotal;
    __LatencyStamp key;
    STimespec64 k;

    if (cur > 2) {
        return 22;
    }
    switch (msgId) {
    case 0x0A: case 0x0B: case 0x0C:
        cat = ZEQ_LATENCY_CAT_L1;
        stampsOffset = offsetof(ZeqMktDataSnapshotHead, __origNetTime);
        break;
    case 0x14: case 0x15: case 0x18: case 0x19: case 0x1A:
        cat = ZEQ_LATENCY_CAT_L2;
        stampsOffset = offsetof(ZeqMktDataSnapshotHead, __origNetTime);
        break;
    case 0x0D:
        cat = ZEQ_LATENCY_CAT_SESS_STS;
        stampsOffset = offsetof(ZeqTrdSessionStatus, __origNetTime);
        break;
    case 0x0E:
        cat = ZEQ_LATENCY_CAT_SECU_STS;
        stampsOffset = offsetof(ZeqSecurityStatus, __origNetTime);
        break;
    case 0x16:
        cat = ZEQ_LATENCY_CAT_TRADE;
        stampsOffset = offsetof(ZeqL2Trade, __origNetTime);
        isTick = 1;
        break;
    case 0x17: case 0x1C:
        cat = ZEQ_LATENCY_CAT_ORDER;
        stampsOffset = offsetof(ZeqL2Order, __origNetTime);
        isTick = 1;
        break;
    default: {
        /* session messages and unrecognised ones: item 0 */
        ZeqLatencyStatsItem *const p0 = &pStats->spanItems[cur][0];
        ZeqLatencyStatsItem *const t0 = &pStats->totalItems[0];
        if (msgId == 0x02) {
            __ZeqLatencyStats_AnalyseTestReq(p0, t0, pBody, pRecvTime);
        } else if (msgId == 0x01) {
            p0->heartBtCount++, t0->heartBtCount++;
            p0->sessMsgCount++, t0->sessMsgCount++;
        } else if (msgId == 0x05) {
            p0->mdSubRspCount++, t0->mdSubRspCount++;
            p0->sessMsgCount++, t0->sessMsgCount++;
        } else {
            p0->unknownCount++, t0->unknownCount++;
        }
        return 0;
    }
    }

    exchId = (uint8_t) pBody[0];
    if (exchId >= ZEQ_LATENCY_STATS_EXCH_COUNT) {
        return 22;
    }
    pSpan = &pStats->spanItems[cur][exchId];
    pTotal = &pStats->totalItems[exchId];
    if (isTick ? (int8_t) pBody[2] <= 0 : (int8_t) pBody[2] >= 0) {
        __ZeqLatencyStats_AnalyseLatency(pSpan, pTotal, pBody, stampsOffset, msgId, cat, pRecvTime);
    }

    pSpan->msgCount++;
    pTotal->msgCount++;
    if (pRecvTime) {
        key.sec = pRecvTime->tv_sec;
        key.nsec = pRecvTime->tv_nsec;
    } else {
        key = __LatencyStats_ReadStamp(pBody, stampsOffset + 24);
    }
    __LatencyRateStats_Count(&pSpan->itemRate, key.sec);
    __LatencyRateStats_Count(&pTotal->itemRate, key.sec);
    __LatencyRateStats_Count(&pSpan->categories[cat].rate, key.sec);
    __LatencyRateStats_Count(&pTotal->categories[cat].rate, key.sec);
    k.tv_sec = key.sec;
    k.tv_nsec = key.nsec;
    pSpan->recvTimes[cat].last = k;
    pTotal->recvTimes[cat].last = k;
    if (pSpan->recvTimes[cat].first.tv_sec == 0) {
        pSpan->recvTimes[cat].first = k;
        if (pTotal->recvTimes[cat].first.tv_sec == 0) {
            pTotal->recvTimes[cat].first = k;
        }
    }
    return 0;
}

/*
 * Counts one received message (msgId of its head, its body) in the current span slot and the
 * totals, with its latency samples; pRecvTime is the client's receive time, or NULL. 0, or 22
 * (nothing changed) for an exchId above 2 or a span index above 2. The body must hold
 * ZeqLatencyStats_LeastBodyLength(msgId) bytes.
 */
#if defined(ZEQ_LATENCY_STATS_EXPORTED_COPY)
PEV_API int32_t ZeqLatencyStats_AnalyseMktMsg(ZeqLatencyStats *pStats, const void *pMsgBody, uint8_t msgId,
        const ZeqTimespec32 *pRecvTime);
#else
static inline int32_t ZeqLatencyStats_AnalyseMktMsg(ZeqLatencyStats *pStats, const void *pMsgBody, uint8_t msgId,
        const ZeqTimespec32 *pRecvTime) {
    return __ZeqLatencyStats_AnalyseMktMsgImpl(pStats, pMsgBody, msgId, pRecvTime);
}
#endif

/* Starts a new span period in the next slot; pNow NULL reads the real-time clock. */
PEV_API void ZeqLatencyStats_ResetSpanLatencyStats(ZeqLatencyStats *pStats, const STimespec64 *pNow);

/* Starts new totals and a new span period (previous 0, current 1 afterwards). */
PEV_API void ZeqLatencyStats_ResetTotalLatencyStats(ZeqLatencyStats *pStats, const STimespec64 *pNow);

/*
 * Sleeps until the next multiple of alignSecs seconds of the real-time clock, in steps of at most
 * one second, returning early once *pStopFlag or fnIsStopped() is non-zero.
 */
PEV_API void ZeqLatencyStats_SleepToAlignmentTime(int32_t alignSecs, volatile int32_t *pStopFlag,
        int32_t (*fnIsStopped)(void));

/* Averages, rates and ranges of one item as of *pNow (required); refLag in milliseconds. */
PEV_API void ZeqLatencyStats_CalcMktAvgLatency(ZeqLatencyStatsItem *pItem, const STimespec64 *pNow, double refLag);

/*
 * The text block of one exchange's item; snprintf semantics. An exchIdx beyond the name tables
 * prints index 0's names.
 */
PEV_API int32_t ZeqLatencyStats_AssembleStatsResult(const ZeqLatencyStatsItem *pItem, int32_t isSpan, uint8_t exchIdx,
        char *pBuf, int32_t bufSize);

/*
 * The LATEST report (the span that has just ended) and the TOTAL report, to fp or, when fp is
 * NULL, to the log at INFO (a report too long for one log line goes out as several records, split
 * at line ends). pNow NULL reads the real-time clock; childNo is printed in the head. Returns what
 * the write returned, or 0 and writes nothing when nothing was counted.
 */
PEV_API int32_t ZeqLatencyStats_OutputSpanStatsList(ZeqLatencyStats *pStats, const STimespec64 *pNow, FILE *fp,
        int32_t childNo);
PEV_API int32_t ZeqLatencyStats_OutputTotalStatsList(ZeqLatencyStats *pStats, const STimespec64 *pNow, FILE *fp,
        int32_t childNo);

#ifdef __cplusplus
}
#endif
#endif /* PEV_CODEC_ZEQ_LATENCY_STATS_HELPER_H */
