#ifndef PEV_CONCURRENT_NUV_CONDITION_H
#define PEV_CONCURRENT_NUV_CONDITION_H

#include <stddef.h>
#include <stdint.h>
#include <pthread.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * A condition variable with its own robust, priority-inheriting mutex. The ring queue keeps
 * it in headers that may lie in shared memory, so its layout is fixed at 96 bytes.
 * Results are positive error numbers as for the mutex (22: record without its mark).
 */
typedef struct SCondition {
    int32_t         magicNumber;        /* PEV_VALIDITY_MARK once initialised, 0 otherwise */
    int32_t         waiters;            /* threads inside a wait call; changed with the mutex held,
                                         * read without it by signallers that skip idle conditions */
    pthread_cond_t  cond;               /* process-shared on request */
    pthread_mutex_t mutex;              /* attributes as SMutex */
} SCondition;
PEV_STATIC_ASSERT(sizeof(SCondition) == 96, "SCondition shared layout");
PEV_STATIC_ASSERT(offsetof(SCondition, waiters) == 4, "SCondition shared layout");
PEV_STATIC_ASSERT(offsetof(SCondition, cond) == 8, "SCondition shared layout");
PEV_STATIC_ASSERT(offsetof(SCondition, mutex) == 56, "SCondition shared layout");

/* A bare condition variable; its user pairs it with a mutex of its own. */
typedef struct SPrimitiveCondition {
    int32_t         magicNumber;
    int32_t         waiters;
    pthread_cond_t  cond;
} SPrimitiveCondition;
PEV_STATIC_ASSERT(sizeof(SPrimitiveCondition) == 56, "SPrimitiveCondition layout");
PEV_STATIC_ASSERT(offsetof(SPrimitiveCondition, cond) == 8, "SPrimitiveCondition layout");

/* Returns non-zero when the awaited state holds; runs with the condition's mutex held. */
typedef int32_t (*F_SCONDITION_CHECKER_T)(void *param);

PEV_API int32_t SCondition_Init(SCondition *pCond, int32_t isProcessShared, int32_t mutexType);
/* Clears the mark, unlocks and destroys the mutex and destroys the condition; always 0. */
PEV_API int32_t SCondition_Destroy(SCondition *pCond);

/* Lock results as the mutex header's lock functions: 0 held, 35 already held, else not held. */
PEV_API int32_t SCondition_Lock(SCondition *pCond);
PEV_API int32_t SCondition_TryLock(SCondition *pCond);
PEV_API int32_t SCondition_Unlock(SCondition *pCond);

/*
 * Waits are made with the mutex held; they release it while waiting and hold it again when
 * they return. Time-outs are whole seconds on the calendar clock (the wait ends at the start
 * of the second now + timeoutSec); 0 or less waits without limit.
 */
PEV_API int32_t SCondition_Wait(SCondition *pCond);
PEV_API int32_t SCondition_TimedWait(SCondition *pCond, int32_t timeoutSec);
PEV_API int32_t SCondition_WaitWithChecker(SCondition *pCond, F_SCONDITION_CHECKER_T fnChecker, void *param);
PEV_API int32_t SCondition_TimedWaitWithChecker(SCondition *pCond, int32_t timeoutSec,
        F_SCONDITION_CHECKER_T fnChecker, void *param);

PEV_API int32_t SCondition_Signal(SCondition *pCond);
PEV_API int32_t SCondition_Broadcast(SCondition *pCond);

PEV_API int32_t SPrimitiveCondition_Init(SPrimitiveCondition *pCond, int32_t isProcessShared);
PEV_API int32_t SPrimitiveCondition_Destroy(SPrimitiveCondition *pCond);

#ifdef __cplusplus
}
#endif
#endif /* PEV_CONCURRENT_NUV_CONDITION_H */
