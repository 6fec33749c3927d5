#ifndef PEV_CONCURRENT_NUV_MUTEX_H
#define PEV_CONCURRENT_NUV_MUTEX_H

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <pthread.h>
#include "util/export.h"
#include "log/nuv_log.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The synchronisation functions return positive error numbers of the platform (0, EBUSY 16,
 * EINVAL 22 for a record without its mark, EDEADLK 35 for a lock the calling thread already
 * holds, ETIMEDOUT 110, EOWNERDEAD 130), not the negated values the rest of the kit returns:
 * they sit on the thread library's own results and their callers test those numbers directly.
 */

/* Mutex type codes of the thread library; a negative type keeps the library's default. */
#define SMUTEX_TYPE_DEFAULT         (-1)
#define SMUTEX_TYPE_NORMAL          0
#define SMUTEX_TYPE_RECURSIVE       1
#define SMUTEX_TYPE_ERRORCHECK      2

/* Lock attempts spent on repairing mutexes left by dead owners before giving up with 130. */
#define SMUTEX_MAX_LOCK_ATTEMPTS    5

/* Mask of this module's log lines: kept off console appenders unless the process says so. */
#define SMUTEX_LOG_MASK             2

/* A robust, priority-inheriting mutex, process-shared on request (then placed in shared memory). */
typedef struct SMutex {
    int32_t         magicNumber;        /* PEV_VALIDITY_MARK once initialised, 0 otherwise */
    int32_t         _filler;
    pthread_mutex_t mutex;
} SMutex;
PEV_STATIC_ASSERT(sizeof(SMutex) == 48, "SMutex layout");
PEV_STATIC_ASSERT(offsetof(SMutex, mutex) == 8, "SMutex layout");

/* Zeroes the record, builds the mutex and writes the mark; 0 or the failing call's error. */
PEV_API int32_t SMutex_Init(SMutex *pMutex, int32_t isProcessShared, int32_t mutexType);
/* Clears the mark, unlocks (whoever calls) and destroys the mutex; always 0. */
PEV_API int32_t SMutex_Destroy(SMutex *pMutex);

/*
 * Strict POSIX compilations (plain -std=c11) do not see the repair call of robust mutexes,
 * although every C library with robust mutexes provides it.
 */
#if !defined(__cplusplus) && !defined(__USE_XOPEN2K8)
extern int pthread_mutex_consistent(pthread_mutex_t *__mutex);
#endif

/*
 * Shared body of the two lock functions below. A lock that reports a dead owner leaves the
 * calling thread holding an inconsistent mutex: mark it consistent, release it and try again,
 * so that the thread that finally gets it sees an ordinary lock. Repeated deaths are bounded
 * by SMUTEX_MAX_LOCK_ATTEMPTS. The data the mutex guards is not repaired.
 */
static inline int32_t _SMutex_LockWithRepair(pthread_mutex_t *pMutex, int32_t isTry) {
    int32_t retryCount;
    for (retryCount = 0; retryCount < SMUTEX_MAX_LOCK_ATTEMPTS; ++retryCount) {
        int32_t ret = isTry ? pthread_mutex_trylock(pMutex) : pthread_mutex_lock(pMutex);
        if (PEV_LIKELY(ret == 0)) {
            return 0;
        }
        if (ret == EBUSY && isTry) {
            return ret;
        }
        if (ret == EDEADLK) {
            SLOG_LOG_MASKED(SMUTEX_LOG_MASK, SLOG_LEVEL_DEBUG,
                    "Current thread already owns the mutex (EDEADLK)! ret[%d]", ret);
            return ret;
        }
        if (ret != EOWNERDEAD) {
            if (isTry) {
                SLOG_LOG_MASKED(SMUTEX_LOG_MASK, SLOG_LEVEL_ERROR,
                        "pthread_mutex_trylock failure! ret[%d]", ret);
            } else {
                SLOG_LOG_MASKED(SMUTEX_LOG_MASK, SLOG_LEVEL_ERROR,
                        "pthread_mutex_lock failure! ret[%d], isBusy[%d]", ret, ret == EBUSY);
            }
            return ret;
        }

        SLOG_LOG_MASKED(SMUTEX_LOG_MASK, SLOG_LEVEL_WARN,
                "The last owner terminated while holding the mutex (EOWNERDEAD)! ret[%d], retryCount[%d]",
                ret, retryCount);
        ret = pthread_mutex_consistent(pMutex);
        if (ret != 0) {
            SLOG_LOG_MASKED(SMUTEX_LOG_MASK, SLOG_LEVEL_ERROR,
                    "pthread_mutex_consistent_np failure! ret[%d]", ret);
        } else if ((ret = pthread_mutex_unlock(pMutex)) != 0) {
            SLOG_LOG_MASKED(SMUTEX_LOG_MASK, SLOG_LEVEL_ERROR,
                    "pthread_mutex_unlock after consistent failure! ret[%d]", ret);
        }
    }
    return EOWNERDEAD;
}

/*
 * Lock functions every locking user compiles in. 0: the lock is held, unlock it when done.
 * 35: the calling thread already held it; go on but leave the unlock to the outer holder.
 * Anything else (16 busy from the try-lock, 130 after too many dead owners, ...): the lock is
 * not held; log "Lock mutex failure! ret[%d], isBusy[%d]" and give up the operation.
 */
static inline int32_t __SMutex_pthread_mutex_lock(pthread_mutex_t *pMutex) {
    return _SMutex_LockWithRepair(pMutex, 0);
}

static inline int32_t __SMutex_pthread_mutex_trylock(pthread_mutex_t *pMutex) {
    return _SMutex_LockWithRepair(pMutex, 1);
}

#ifdef __cplusplus
}
#endif
#endif /* PEV_CONCURRENT_NUV_MUTEX_H */
