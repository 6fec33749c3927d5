#ifndef PEV_LOG_NUV_ASYNC_LOG_APPENDER_H
#define PEV_LOG_NUV_ASYNC_LOG_APPENDER_H

#include <stdint.h>
#include "util/export.h"
#include "collection/ring_buf/ring_buf.h"
#include "log/nuv_log_mode.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The queue of one asynchronous appender: a System V segment holding a ring-queue header
 * (offset 0, its memo naming the appender's log file) and maxItem slots of 8192 data bytes
 * (offset 896). Producers of any process claim a slot with one atomic add, take it with a
 * compare-and-swap of its sequence to the negated sequence they write and publish the record
 * by swapping in the sequence itself; the writer marks slots handled (flags 128) to free them.
 * The slot head's spare 16-bit field carries the line's level value.
 *
 * The writer publishes its cursor in the header's owner field (offset 200). It gives a record
 * up that stays unfinished for a whole second by swapping the slot's sequence to the record's
 * own: the slot then holds it as if it had been written, the late producer's swap fails and it
 * claims another sequence for its line. A record at or below the cursor that still reads unhandled is
 * never handled by the writer, so the next producer of its slot takes the slot over.
 *
 * Segments are created with permission bits 0664: every process of the same group, which may
 * run under another user, attaches and produces into them.
 */
#define SASYNCLOG_SHM_MODE          0664
#define SASYNCLOG_MAX_DATA_SIZE     8192
#define SASYNCLOG_SLOT_SIZE         (SRINGBUF_ITEM_HEAD_SIZE + SASYNCLOG_MAX_DATA_SIZE)
#define SASYNCLOG_SLOTS_OFFSET      SRINGBUF_HEAD_SIZE
/* Environment variable that asks for huge pages behind new segments (boolean text). */
#define SASYNCLOG_USE_HUGEPAGE_ENV  "NUV_ASYNC_LOG_USE_HUGEPAGE"

/* Bytes of the segment for a queue of the given size (raised to a power of two), padded to 32. */
PEV_API int64_t SAsyncLogAppender_CalcShmSize(int32_t asyncQueueSize);

/* Non-zero makes a producer waiting for a slot give its line up. */
typedef int32_t (*F_SASYNCLOG_IS_TERMINATED_T)(struct SRingBuf *pQueue, void *pParams);
PEV_API void SAsyncLogAppender_SetIsTerminatedCallback(F_SASYNCLOG_IS_TERMINATED_T fnCallback);
PEV_API F_SASYNCLOG_IS_TERMINATED_T SAsyncLogAppender_GetIsTerminatedCallback(void);

/*
 * The producer: copies the line (cut to 8192 bytes) into the appender's queue; the path is not
 * used. Never blocks in the kernel. 0, -4 when the callback made it give the line up, or the
 * file logger's result when the appender has no queue.
 */
PEV_API int32_t SAsyncLogAppender_QueueLoggerImpl(SLogAppender *pLogAppender, const char *pLogFile,
        const SLogLevel *pLevel, const char *pLogMsg, int32_t msgLength);

#ifdef __cplusplus
}
#endif
#endif /* PEV_LOG_NUV_ASYNC_LOG_APPENDER_H */
