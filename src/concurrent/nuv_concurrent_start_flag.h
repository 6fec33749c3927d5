#ifndef PEV_CONCURRENT_NUV_CONCURRENT_START_FLAG_H
#define PEV_CONCURRENT_NUV_CONCURRENT_START_FLAG_H

#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * One start flag per process: a counter of ready participants in a 4-byte System V segment
 * (key from the home directory and the process id mod 100), so that threads and processes
 * forked after the initialisation start a piece of work together. Workers count themselves
 * ready and wait by yielding the processor; a coordinator may set the counter to release them.
 * The counter functions need a successful SStartFlag_InitShm in this process or in the one it
 * was forked from; before it they do nothing (the getters give 0, the waits return at once).
 */

/* Creates or attaches the segment, removes it at normal exit, sets the counter to 0; 1 or 0. */
PEV_API int32_t SStartFlag_InitShm(void);
/* Marks the segment for removal (it goes when the last process detaches); shmctl's result, 0 for none. */
PEV_API int32_t SStartFlag_ReleaseShm(void);

/* Adds 1 atomically; the new value. */
PEV_API int32_t SStartFlag_IncReadyCnt(void);
/* Plain store, for the coordinator. */
PEV_API void SStartFlag_SetReadyCnt(int32_t readyCnt);
PEV_API int32_t SStartFlag_GetReadyCnt(void);
/* The counter's address (NULL before the initialisation). */
PEV_API volatile int32_t *SStartFlag_GetFlagRef(void);
/* Return once the counter is at least expectedCnt (at once for 0 or less); no time limit. */
PEV_API void SStartFlag_WaitAllReady(int32_t expectedCnt);
PEV_API void SStartFlag_WaitAllThreadReady(int32_t expectedCnt);

#ifdef __cplusplus
}
#endif
#endif /* PEV_CONCURRENT_NUV_CONCURRENT_START_FLAG_H */
