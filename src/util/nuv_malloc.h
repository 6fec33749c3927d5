#ifndef PEV_UTIL_NUV_MALLOC_H
#define PEV_UTIL_NUV_MALLOC_H

#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Large zeroed blocks, from huge pages when asked and available, else from the heap.
 * *pIsHugepage (optional) asks for huge pages on input and says on output whether the block
 * came from them; the caller keeps it and the size to free the block. NULL with errno EINVAL
 * for a size below 1, with the allocator's errno otherwise.
 */
PEV_API void *SMalloc_MallocHugepageAble(int64_t size, int32_t *pIsHugepage);
/* Unmaps a huge-page block (size as allocated) or frees a heap block; errno EINVAL on bad arguments. */
PEV_API void SMalloc_FreeHugepageAble(void *pMem, int64_t size, int32_t isHugepage);

#ifdef __cplusplus
}
#endif
#endif /* PEV_UTIL_NUV_MALLOC_H */
