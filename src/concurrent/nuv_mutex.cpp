#include "concurrent/nuv_mutex.h"

#include <cstring>

#include "concurrent/nuv_mutex_internal.hpp"
#include "log/nuv_log.h"
#include "util/result.hpp"

namespace pev::concurrent {

int32_t initPlatformMutex(pthread_mutex_t *pMutex, int32_t isProcessShared, int32_t mutexType,
        const char *pCaller) {
    pthread_mutexattr_t attr;
    int32_t ret = pthread_mutexattr_init(&attr);
    if (unlikely(ret != 0)) {
        SLOG_ERROR_AS(pCaller, "pthread_mutexattr_init failure! ret[%d]", ret);
        return ret;
    }

    // Every mutex survives the death of its owner and lends its owner the waiter's priority.
    const char *pFailedCall = nullptr;
    if (mutexType >= 0 && (ret = pthread_mutexattr_settype(&attr, mutexType)) != 0) {
        pFailedCall = "pthread_mutexattr_settype";
    } else if (isProcessShared && (ret = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED)) != 0) {
        pFailedCall = "pthread_mutexattr_setpshared";
    } else if ((ret = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST)) != 0) {
        pFailedCall = "pthread_mutexattr_setrobust_np";
    } else if ((ret = pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT)) != 0) {
        pFailedCall = "pthread_mutexattr_setprotocol";
    } else if ((ret = pthread_mutex_init(pMutex, &attr)) != 0) {
        pFailedCall = "pthread_mutex_init";
    }
    if (unlikely(pFailedCall)) {
        SLOG_ERROR_AS(pCaller, "%s failure! ret[%d]", pFailedCall, ret);
    }
    pthread_mutexattr_destroy(&attr);
    return ret;
}

}  // namespace pev::concurrent

extern "C" {

int32_t SMutex_Init(SMutex *pMutex, int32_t isProcessShared, int32_t mutexType) {
    if (unlikely(!pMutex)) {
        SLOG_ERROR("Invalid params! pMutex[%p]", static_cast<void *>(pMutex));
        return EINVAL;
    }
    memset(static_cast<void *>(pMutex), 0, sizeof(SMutex));
    const int32_t ret = pev::concurrent::initPlatformMutex(&pMutex->mutex, isProcessShared, mutexType, __func__);
    if (ret == 0) {
        pMutex->magicNumber = PEV_VALIDITY_MARK;
    }
    return ret;
}

int32_t SMutex_Destroy(SMutex *pMutex) {
    if (!pMutex) {
        return 0;
    }
    pMutex->magicNumber = 0;
    // A robust mutex refuses an unlock by a thread that does not own it, so this is harmless
    // when the caller does not hold it.
    pthread_mutex_unlock(&pMutex->mutex);
    pthread_mutex_destroy(&pMutex->mutex);
    return 0;
}

}  // extern "C"
