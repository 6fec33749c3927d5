#define SLOG_THIS_MASK 0

#include "log/nuv_log_instance_lock.hpp"

#include <cerrno>

#include "log/nuv_log.h"
#include "log/nuv_log_instance_internal.hpp"

namespace pev::log {

namespace {

thread_local bool _isHolder = false;

// Should the robust priority-inheriting form be refused by the platform, a plain error-checking
// mutex serves the same purpose.
void initInstanceMutex(SMutex &mutex) {
    if (SMutex_Init(&mutex, 0, SMUTEX_TYPE_ERRORCHECK) != 0) {
        const pthread_mutex_t fallback = PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP;
        mutex.mutex = fallback;
        mutex.magicNumber = PEV_VALIDITY_MARK;
    }
}

}  // namespace

SMutex &instanceMutex() {
    // Built on first use, which C++ makes thread-safe.
    static SMutex mutex;
    static const bool isReady = [] {
        initInstanceMutex(mutex);
        return true;
    }();
    (void) isReady;
    return mutex;
}

namespace {

// Made when the library is loaded, before any thread exists: a fork racing with a first use
// would leave the child waiting on the half-done initialisation.
const bool _isMutexMade = (instanceMutex(), true);

}  // namespace

bool holdsInstanceLock() {
    return _isHolder;
}

void resetInstanceMutexInChild() {
    if (!_isHolder) {
        initInstanceMutex(instanceMutex());
    }
}

InstanceLock::InstanceLock() {
    const int32_t ret = __SMutex_pthread_mutex_lock(&instanceMutex().mutex);
    if (ret == 0) {
        isHeld_ = mustUnlock_ = true;
        _isHolder = true;
    } else if (ret == EDEADLK) {
        isHeld_ = true;
    } else {
        SLOG_ERROR("Lock mutex failure! ret[%d], isBusy[%d]", ret, ret == EBUSY);
    }
}

InstanceLock::~InstanceLock() {
    if (mustUnlock_) {
        // A template expanded meanwhile (for example by a thread's own rebuild) may have renamed
        // the system without publishing it.
        publishPendingLogName();
        _isHolder = false;
        const int ret = pthread_mutex_unlock(&instanceMutex().mutex);
        if (ret != 0) {
            SLOG_ERROR("Unlock mutex failure! ret[%d]", ret);
        }
    }
}

}  // namespace pev::log
