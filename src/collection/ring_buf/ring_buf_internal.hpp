// Pieces shared by the ring queue's lifecycle source and its read and wait methods.
#ifndef PEV_COLLECTION_RING_BUF_RING_BUF_INTERNAL_HPP
#define PEV_COLLECTION_RING_BUF_RING_BUF_INTERNAL_HPP

#include "collection/ring_buf/ring_buf.h"
#include "log/nuv_log.h"

// Log lines of the queue name its module and, for the blocking waits, the put or poll that
// waits, whichever source file and helper the line is written from.
#define SRINGBUF_LOG_AS(pModule, pFunction, levelValue, ...)                                \
    _SLog_LogImpl((pModule), (int32_t) sizeof(pModule), __LINE__, (pFunction),             \
            SRINGBUF_LOG_MASK, &__NUV_slogLevels[(levelValue)], __VA_ARGS__)

#define SRINGBUF_MODULE         "nuv_ring_buf"
#define SRINGBUF_WAIT_MODULE    "_nuv_ring_buf"

namespace pev::ringbuf {

// Installs the put and poll methods that the queue's configuration calls for.
void assembleMethods(SRingBuf *pQueue);

// SRingBuf_InitAndAttach over a data area its owner knows to be zero-filled (fresh from the
// system): the area is not written, so none of its pages is made resident before a record uses it.
int32_t initAndAttachZeroed(SRingBuf *pQueue, SRingBufHead *pHead, int32_t maxItem, int32_t maxDataSize,
        void *pDataArea, int64_t dataAreaSize);

// SRingBuf_Release; with isClearStaticArea false a static data area is left as it is, for an
// owner that frees the area right after.
int32_t release(SRingBuf *pQueue, bool isClearStaticArea);

}  // namespace pev::ringbuf

#endif  // PEV_COLLECTION_RING_BUF_RING_BUF_INTERNAL_HPP
