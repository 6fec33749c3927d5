#include "concurrent/nuv_atomic_lock.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "util/export.h"

extern "C" {

int32_t SAtomicLock_Init(SAtomicLock *pLock) {
    if (!pLock) {
        return 0;
    }
    pLock->lockFlag = 0;
    pLock->ownerThreadId = 0;
    __atomic_store_n(&pLock->magicNumber, PEV_VALIDITY_MARK, __ATOMIC_RELEASE);
    return 0;
}

int32_t SAtomicLock_Destroy(SAtomicLock *pLock) {
    if (!pLock) {
        return 0;
    }
    __atomic_store_n(&pLock->magicNumber, 0, __ATOMIC_RELEASE);
    pLock->lockFlag = 0;
    pLock->ownerThreadId = 0;
    return 0;
}

// Not cached per thread: a child of fork would keep reading its parent's id.
int64_t __SAtomicLock_GetThreadId(void) {
    return static_cast<int64_t>(syscall(SYS_gettid));
}

}  // extern "C"
