#ifndef PEV_CONCURRENT_NUV_ATOMIC_LOCK_H
#define PEV_CONCURRENT_NUV_ATOMIC_LOCK_H

#include <stddef.h>
#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The record of a spin lock: a lock word and the kernel thread id of its holder. */
typedef struct SAtomicLock {
    int32_t             magicNumber;    /* PEV_VALIDITY_MARK once initialised, 0 otherwise */
    volatile uint32_t   lockFlag;       /* 0 free */
    volatile int64_t    ownerThreadId;  /* 0 when free */
} SAtomicLock;
PEV_STATIC_ASSERT(sizeof(SAtomicLock) == 16, "SAtomicLock layout");
PEV_STATIC_ASSERT(offsetof(SAtomicLock, ownerThreadId) == 8, "SAtomicLock layout");

/* Zeroes both words, then writes the mark; always 0. */
PEV_API int32_t SAtomicLock_Init(SAtomicLock *pLock);
/* Zeroes all three fields; always 0. */
PEV_API int32_t SAtomicLock_Destroy(SAtomicLock *pLock);
/* The kernel thread id of the calling thread. */
PEV_API int64_t __SAtomicLock_GetThreadId(void);

#ifdef __cplusplus
}
#endif
#endif /* PEV_CONCURRENT_NUV_ATOMIC_LOCK_H */
