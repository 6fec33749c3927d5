#ifndef PEV_LOG_NUV_ASYNC_LOG_APPENDER_INTERNAL_HPP
#define PEV_LOG_NUV_ASYNC_LOG_APPENDER_INTERNAL_HPP

#include <stdint.h>

#include "collection/ring_buf/ring_buf.h"

namespace pev::log {

enum class AsyncPut {
    kPut,       // the record is published and the writer will see it
    kGaveUp,    // the is-terminated callback made the producer give the line up
    kLate,      // the sequence was given up on (skipped by the writer or superseded): claim another one
};

// One record at a sequence the caller has already claimed from totalCount.
AsyncPut asyncPutClaimed(SRingBuf *pQueue, int64_t q, int16_t level, const char *pLogMsg, int32_t msgLength);

// The writer's cursor as it publishes it in the queue header: every sequence up to it has been
// written or skipped, so an unhandled record at or below it is never handled by the writer.
inline int64_t asyncWriterCursor(const SRingBufHead *pHead) {
    return __atomic_load_n(&pHead->ownerCursor, __ATOMIC_ACQUIRE);
}

inline void asyncPublishWriterCursor(SRingBufHead *pHead, int64_t cursor) {
    __atomic_store_n(&pHead->ownerCursor, cursor, __ATOMIC_RELEASE);
}

}  // namespace pev::log

#endif  // PEV_LOG_NUV_ASYNC_LOG_APPENDER_INTERNAL_HPP
