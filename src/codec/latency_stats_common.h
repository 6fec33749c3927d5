#ifndef PEV_CODEC_LATENCY_STATS_COMMON_H
#define PEV_CODEC_LATENCY_STATS_COMMON_H

/*
 * What the market-data and the order-side latency statistics share: the per-second rate block,
 * the sample formula and the rate counting rule. The analyses that use them are compiled into
 * their callers' receive paths, so these helpers are inline and plain C.
 */

#include <stdint.h>
#include <string.h>
#include "util/export.h"
#include "net/general_client_env/general_client_env.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The value a metric's maximum holds until its first sample. */
#define LATENCY_STATS_BLANK_MAXIMUM     (-99999999.0)
/* A sample (µs) counts only above this. */
#define LATENCY_STATS_MIN_SAMPLE        0.0000001

/* Messages per second: the count of the running second and what the finished seconds held. */
typedef struct LatencyRateStats {
    int32_t     count;              /* messages of currentSecond */
    int32_t     peak;               /* largest count of a finished second */
    int32_t     seconds;            /* distinct seconds seen */
    int32_t     __filler;
    int64_t     currentSecond;
    int64_t     sum;                /* messages of the finished seconds */
    double      average;            /* messages per second, set by the average calculation */
} LatencyRateStats;
PEV_STATIC_ASSERT(sizeof(LatencyRateStats) == 40, "statistics layout");

/* The latency from b (earlier) to a (later) in microseconds; 64-bit differences, so no stamp overflows. */
static inline double __LatencyStats_DiffUs(int32_t aSec, int32_t aNsec, int32_t bSec, int32_t bNsec) {
    return (double) ((int64_t) aSec - (int64_t) bSec) * 1000000.0
            + (double) ((int64_t) aNsec - (int64_t) bNsec) / 1000.0;
}

/* Counts one message whose key time falls in the given second. */
static inline void __LatencyRateStats_Count(LatencyRateStats *pRate, int64_t second) {
    if (second == pRate->currentSecond) {
        pRate->count++;
        return;
    }
    if (pRate->count > 0) {
        if (pRate->count > pRate->peak) {
            pRate->peak = pRate->count;
        }
        pRate->sum += pRate->count;
    }
    pRate->seconds++;
    pRate->count = 1;
    pRate->currentSecond = second;
}

/* An 8-byte time stamp (int32 seconds, int32 nanoseconds) read from a body at any alignment. */
typedef struct __LatencyStamp {
    int32_t     sec;
    int32_t     nsec;
} __LatencyStamp;

static inline __LatencyStamp __LatencyStats_ReadStamp(const void *pBody, size_t offset) {
    __LatencyStamp t;
    memcpy(&t, (const char *) pBody + offset, sizeof(t));
    return t;
}

static inline double __LatencyStats_StampDiffUs(__LatencyStamp a, __LatencyStamp b) {
    return __LatencyStats_DiffUs(a.sec, a.nsec, b.sec, b.nsec);
}

#ifdef __cplusplus
}
#endif
#endif /* PEV_CODEC_LATENCY_STATS_COMMON_H */
