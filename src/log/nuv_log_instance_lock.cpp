#define SLOG_THIS_MASK 0

#include "log/nuv_log_instance_lock.hpp"

#include <cerrno>

#include "log/nuv_log.h"

namespace pev::log {

SMutex &instanceMutex() {
    // Built on first use, which C++ makes thread-safe; should the robust priority-inheriting
    // form be refused by the platform, a plain error-checking mutex serves the same purpose.
    static SMutex mutex;
    static const bool isReady = [] {
        if (SMutex_Init(&mutex, 0, SMUTEX_TYPE_ERRORCHECK) != 0) {
            const pthread_mutex_t fallback = PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP;
            mutex.mutex = fallback;
            mutex.magicNumber = PEV_VALIDITY_MARK;
        }
        return true;
    }();
    (void) isReady;
    return mutex;
}

InstanceLock::InstanceLock() {
    const int32_t ret = __SMutex_pthread_mutex_lock(&instanceMutex().mutex);
    if (ret == 0) {
        isHeld_ = mustUnlock_ = true;
    } else if (ret == EDEADLK) {
        isHeld_ = true;
    } else {
        SLOG_ERROR("Lock mutex failure! ret[%d], isBusy[%d]", ret, ret == EBUSY);
    }
}

InstanceLock::~InstanceLock() {
    if (mustUnlock_) {
        const int ret = pthread_mutex_unlock(&instanceMutex().mutex);
        if (ret != 0) {
            SLOG_ERROR("Unlock mutex failure! ret[%d]", ret);
        }
    }
}

}  // namespace pev::log
