#define SLOG_THIS_MASK 0

#include "log/nuv_log_instance_lock.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "log/nuv_log.h"
#include "log/nuv_log_fork_guard.hpp"
#include "log/nuv_log_instance_internal.hpp"

namespace pev::log {

namespace {

// Should the robust priority-inheriting form be refused by the platform, a plain error-checking
// mutex serves the same purpose.
__attribute__((cold)) void initInstanceMutex(SMutex &mutex) {
    if (SMutex_Init(&mutex, 0, SMUTEX_TYPE_ERRORCHECK) != 0) {
        const pthread_mutex_t fallback = PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP;
        mutex.mutex = fallback;
        mutex.magicNumber = PEV_VALIDITY_MARK;
    }
}

}  // namespace

__attribute__((cold)) SMutex &instanceMutex() {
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

__attribute__((cold)) bool holdsInstanceLock() {
    return instance().holder.load(std::memory_order_relaxed) == currentThreadId();
}

void HeldLines::hold(Site site, const char *pFmt, va_list ap) {
    const int32_t room = static_cast<int32_t>(sizeof(room_) - sizeof(site)) - used_;
    if (room > 0) {
        char *pText = room_ + used_ + sizeof(site);
        site.length = std::clamp(vsnprintf(pText, static_cast<size_t>(room), pFmt, ap), 0, room - 1);
        memcpy(room_ + used_, &site, sizeof(site));
        used_ += static_cast<int32_t>(sizeof(site)) + site.length + 1;
    }
}

void HeldLines::deliver() {
    for (int32_t at = 0; at < used_;) {
        Site site;
        memcpy(&site, room_ + at, sizeof(site));
        _SLog_LogImpl(site.pFile, site.fileNameSize, site.line, site.pFunction, site.mask, site.pLevel, "%.*s",
                site.length, room_ + at + sizeof(site));
        at += static_cast<int32_t>(sizeof(site)) + site.length + 1;
    }
}

// The mutex's own word tells whether anybody holds it; a holder that is not the forking thread
// is gone in the child. A mutex nobody holds is left alone.
__attribute__((cold)) bool resetInstanceMutexInChild() {
    SMutex &mutex = instanceMutex();
    if (__atomic_load_n(&mutex.mutex.__data.__lock, __ATOMIC_RELAXED) == 0 || holdsInstanceLock()) {
        return false;
    }
    initInstanceMutex(mutex);
    instance().holder.store(0, std::memory_order_relaxed);
    return true;
}

InstanceLock::InstanceLock() {
    const int32_t ret = __SMutex_pthread_mutex_lock(&instanceMutex().mutex);
    if (ret == 0) {
        isHeld_ = mustUnlock_ = true;
        instance().pHeldLines = &heldLines_;
        instance().holder.store(currentThreadId(), std::memory_order_relaxed);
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
        instance().holder.store(0, std::memory_order_relaxed);
        instance().pHeldLines = nullptr;
        const int savedErrno = errno;   // the caller's result
        const int ret = pthread_mutex_unlock(&instanceMutex().mutex);
        if (ret != 0) {
            SLOG_ERROR("Unlock mutex failure! ret[%d]", ret);
        }
        heldLines_.deliver();
        errno = savedErrno;
    }
}

}  // namespace pev::log
