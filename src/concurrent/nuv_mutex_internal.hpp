// Building blocks shared by the mutex and the condition records.
#ifndef PEV_CONCURRENT_NUV_MUTEX_INTERNAL_HPP
#define PEV_CONCURRENT_NUV_MUTEX_INTERNAL_HPP

#include <pthread.h>

#include <cstdint>

#include "log/nuv_log.h"

// An ERROR line that names the exported function a shared helper works for, so that a failure
// reads the same whichever record type met it.
#define SLOG_ERROR_AS(pFunction, ...)                                                       \
    _SLog_LogImpl(SLOG_FILE_NAME, (int32_t) sizeof(SLOG_FILE_NAME), __LINE__, (pFunction),  \
            SLOG_THIS_MASK, &__NUV_slogLevels[SLOG_LEVEL_ERROR], __VA_ARGS__)

namespace pev::concurrent {

// Builds a robust, priority-inheriting mutex of the given type (negative: the library's
// default), process-shared on request. Returns 0 or the failing call's error number, logged
// under pCaller's name.
int32_t initPlatformMutex(pthread_mutex_t *pMutex, int32_t isProcessShared, int32_t mutexType,
        const char *pCaller);

}  // namespace pev::concurrent

#endif  // PEV_CONCURRENT_NUV_MUTEX_INTERNAL_HPP
