#ifndef PEV_UTIL_NUV_RANDOM_H
#define PEV_UTIL_NUV_RANDOM_H

#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Draws come from the C library's process-wide random() generator. */

/* Seeds it with the time in seconds plus the process id. */
PEV_API void SRandom_InitSeed(void);
/* 1 with probability p (0 for p <= 0, always 1 for p >= 1), else 0. */
PEV_API int32_t __SRandom_Happened(double probability);
/* A uniformly distributed integer in [0, n), without modulo bias; 0 for n < 1. */
PEV_API int64_t __SRandom_Random(int64_t n);

#ifdef __cplusplus
}
#endif
#endif /* PEV_UTIL_NUV_RANDOM_H */
