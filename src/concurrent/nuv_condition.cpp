#include "concurrent/nuv_condition.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "concurrent/nuv_mutex.h"
#include "concurrent/nuv_mutex_internal.hpp"
#include "log/nuv_log.h"
#include "util/result.hpp"

namespace {

using pev::concurrent::initPlatformMutex;

bool isMarked(const SCondition *pCond, const char *pCaller) {
    if (likely(pCond && pCond->magicNumber == PEV_VALIDITY_MARK)) {
        return true;
    }
    SLOG_ERROR_AS(pCaller, "条件变量尚未初始化或已销毁");
    return false;
}

// Signallers read the counter without the mutex, so it is changed atomically even though
// every change happens under the mutex.
inline void addWaiter(int32_t &waiters, int32_t delta) {
    std::atomic_ref<int32_t>(waiters).fetch_add(delta, std::memory_order_relaxed);
}

int32_t initPlatformCond(pthread_cond_t *pCond, int32_t isProcessShared, const char *pCaller) {
    if (!isProcessShared) {
        const int32_t ret = pthread_cond_init(pCond, nullptr);
        if (unlikely(ret != 0)) {
            SLOG_ERROR_AS(pCaller, "pthread_cond_init failure! ret[%d]", ret);
        }
        return ret;
    }

    pthread_condattr_t attr;
    int32_t ret = pthread_condattr_init(&attr);
    if (unlikely(ret != 0)) {
        SLOG_ERROR_AS(pCaller, "pthread_condattr_init failure! ret[%d]", ret);
        return ret;
    }
    if ((ret = pthread_condattr_setpshared(&attr, PTHREAD_PROCESS_SHARED)) != 0) {
        SLOG_ERROR_AS(pCaller, "pthread_condattr_setpshared failure! ret[%d]", ret);
    } else if ((ret = pthread_cond_init(pCond, &attr)) != 0) {
        SLOG_ERROR_AS(pCaller, "pthread_cond_init failure! ret[%d]", ret);
    }
    pthread_condattr_destroy(&attr);
    return ret;
}

// A wait that wakes up on a mutex whose owner died holds that mutex in an inconsistent state.
// Handing 130 to the caller would leave it holding a lock it believes it lacks, and unlocking
// without repair would make the mutex unusable for every process; so the wait repairs it and
// returns as an ordinary (spurious) wake-up, the way the lock functions do.
int32_t repairAfterWait(pthread_mutex_t *pMutex) {
    SLOG_WARN("The last owner terminated while holding the mutex (EOWNERDEAD)! ret[%d], retryCount[%d]",
            EOWNERDEAD, 0);
    const int32_t ret = pthread_mutex_consistent(pMutex);
    if (unlikely(ret != 0)) {
        SLOG_ERROR("pthread_mutex_consistent_np failure! ret[%d]", ret);
        return EOWNERDEAD;
    }
    return 0;
}

// One wait, counted in waiters; without a deadline it waits without limit. A time-out is
// returned without a log line: timed waits are the ring queue's normal polling slices.
int32_t waitOnce(SCondition *pCond, const timespec *pDeadline, const char *pCaller) {
    addWaiter(pCond->waiters, 1);
    int32_t ret = pDeadline ? pthread_cond_timedwait(&pCond->cond, &pCond->mutex, pDeadline)
                            : pthread_cond_wait(&pCond->cond, &pCond->mutex);
    addWaiter(pCond->waiters, -1);
    if (likely(ret == 0 || ret == ETIMEDOUT)) {
        return ret;
    }
    if (ret == EOWNERDEAD) {
        return repairAfterWait(&pCond->mutex);
    }
    if (pDeadline) {
        SLOG_ERROR_AS(pCaller, "pthread_cond_timedwait failure! ret[%d]", ret);
    } else {
        SLOG_ERROR_AS(pCaller, "pthread_cond_wait failure! ret[%d]", ret);
    }
    return ret;
}

// Without a checker: one wait. With one: wait until it says yes; a time-out ends the loop at
// once, without asking the checker again.
int32_t waitUntil(SCondition *pCond, const timespec *pDeadline, F_SCONDITION_CHECKER_T fnChecker, void *param,
        const char *pCaller) {
    if (!fnChecker) {
        return waitOnce(pCond, pDeadline, pCaller);
    }
    while (!fnChecker(param)) {
        const int32_t ret = waitOnce(pCond, pDeadline, pCaller);
        if (ret != 0) {
            return ret;
        }
    }
    return 0;
}

// Whole seconds of the calendar clock, so the wait lasts between timeoutSec - 1 and timeoutSec.
timespec deadlineAfter(int32_t timeoutSec) {
    timespec deadline{};
    deadline.tv_sec = time(nullptr) + timeoutSec;
    return deadline;
}

}  // namespace

extern "C" {

int32_t SCondition_Init(SCondition *pCond, int32_t isProcessShared, int32_t mutexType) {
    if (unlikely(!pCond)) {
        SLOG_ERROR("Invalid params! pCond[%p]", static_cast<void *>(pCond));
        return EINVAL;
    }
    memset(static_cast<void *>(pCond), 0, sizeof(SCondition));
    int32_t ret = initPlatformMutex(&pCond->mutex, isProcessShared, mutexType, __func__);
    if (ret == 0) {
        ret = initPlatformCond(&pCond->cond, isProcessShared, __func__);
    }
    if (ret == 0) {
        pCond->waiters = 0;
        pCond->magicNumber = PEV_VALIDITY_MARK;
    }
    return ret;
}

int32_t SCondition_Destroy(SCondition *pCond) {
    if (!pCond) {
        return 0;
    }
    pCond->magicNumber = 0;
    pthread_mutex_unlock(&pCond->mutex);
    pthread_mutex_destroy(&pCond->mutex);
    pthread_cond_destroy(&pCond->cond);
    return 0;
}

int32_t SCondition_Lock(SCondition *pCond) {
    if (unlikely(!isMarked(pCond, __func__))) {
        return EINVAL;
    }
    return __SMutex_pthread_mutex_lock(&pCond->mutex);
}

int32_t SCondition_TryLock(SCondition *pCond) {
    if (unlikely(!isMarked(pCond, __func__))) {
        return EINVAL;
    }
    return __SMutex_pthread_mutex_trylock(&pCond->mutex);
}

int32_t SCondition_Unlock(SCondition *pCond) {
    if (unlikely(!isMarked(pCond, __func__))) {
        return EINVAL;
    }
    const int32_t ret = pthread_mutex_unlock(&pCond->mutex);
    if (unlikely(ret != 0)) {
        SLOG_ERROR("pthread_mutex_unlock failure! ret[%d]", ret);
    }
    return ret;
}

int32_t SCondition_Wait(SCondition *pCond) {
    if (unlikely(!isMarked(pCond, __func__))) {
        return EINVAL;
    }
    return waitOnce(pCond, nullptr, __func__);
}

int32_t SCondition_TimedWait(SCondition *pCond, int32_t timeoutSec) {
    if (timeoutSec <= 0) {
        return SCondition_Wait(pCond);
    }
    if (unlikely(!isMarked(pCond, __func__))) {
        return EINVAL;
    }
    const timespec deadline = deadlineAfter(timeoutSec);
    return waitOnce(pCond, &deadline, __func__);
}

int32_t SCondition_WaitWithChecker(SCondition *pCond, F_SCONDITION_CHECKER_T fnChecker, void *param) {
    if (unlikely(!isMarked(pCond, __func__))) {
        return EINVAL;
    }
    return waitUntil(pCond, nullptr, fnChecker, param, __func__);
}

int32_t SCondition_TimedWaitWithChecker(SCondition *pCond, int32_t timeoutSec, F_SCONDITION_CHECKER_T fnChecker,
        void *param) {
    if (timeoutSec < 1) {
        return SCondition_WaitWithChecker(pCond, fnChecker, param);
    }
    if (unlikely(!isMarked(pCond, __func__))) {
        return EINVAL;
    }
    const timespec deadline = deadlineAfter(timeoutSec);
    return waitUntil(pCond, &deadline, fnChecker, param, __func__);
}

int32_t SCondition_Signal(SCondition *pCond) {
    if (unlikely(!isMarked(pCond, __func__))) {
        return EINVAL;
    }
    const int32_t ret = pthread_cond_signal(&pCond->cond);
    if (unlikely(ret != 0)) {
        SLOG_ERROR("pthread_cond_signal failure! ret[%d]", ret);
    }
    return ret;
}

int32_t SCondition_Broadcast(SCondition *pCond) {
    if (unlikely(!isMarked(pCond, __func__))) {
        return EINVAL;
    }
    const int32_t ret = pthread_cond_broadcast(&pCond->cond);
    if (unlikely(ret != 0)) {
        SLOG_ERROR("pthread_cond_broadcast failure! ret[%d]", ret);
    }
    return ret;
}

int32_t SPrimitiveCondition_Init(SPrimitiveCondition *pCond, int32_t isProcessShared) {
    if (unlikely(!pCond)) {
        SLOG_ERROR("Invalid params! pCond[%p]", static_cast<void *>(pCond));
        return EINVAL;
    }
    memset(static_cast<void *>(pCond), 0, sizeof(SPrimitiveCondition));
    const int32_t ret = initPlatformCond(&pCond->cond, isProcessShared, __func__);
    if (ret == 0) {
        pCond->waiters = 0;
        pCond->magicNumber = PEV_VALIDITY_MARK;
    }
    return ret;
}

int32_t SPrimitiveCondition_Destroy(SPrimitiveCondition *pCond) {
    if (!pCond) {
        return 0;
    }
    pCond->magicNumber = 0;
    pthread_cond_destroy(&pCond->cond);
    return 0;
}

}  // extern "C"
