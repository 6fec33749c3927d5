#ifndef PEV_LOG_NUV_LOG_ASYNC_QUEUE_H
#define PEV_LOG_NUV_LOG_ASYNC_QUEUE_H

#include <stdint.h>
#include "util/export.h"
#include "log/nuv_log_mode.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The shared-memory queues of the asynchronous appenders of the kept configuration items.
 * Creating makes every segment exclusively (an existing one is an error) and rolls back what it
 * made on failure; releasing removes only segments whose memo names the appender's own log
 * file. 1 on success (also with no items), 0 on failure.
 */
PEV_API int32_t SLog_CreateAsyncLogQueues(void);
PEV_API int32_t SLog_ReleaseAsyncLogQueues(void);

/*
 * Attaches the appender to its segment and switches it to the queue logger. 1 or 0. An appender
 * of the instance (SLog_GetLogAppender) is switched as the plural call switches them all.
 */
PEV_API int32_t SLog_EnableAsyncLogAppender(SLogAppender *pLogAppender);
/* Every asynchronous appender of the instance; one that cannot attach keeps its file. Returns 1. */
PEV_API int32_t SLog_EnableAsyncLogAppenders(void);

/*
 * Back to the file logger; with detach non-zero also leaves the segment: a record of the caller's
 * own at once, an appender of the instance as SLog_DisableAsyncLogAppenders does. Return 1.
 */
PEV_API int32_t SLog_DisableAsyncLogAppender2(SLogAppender *pLogAppender, int32_t detach);
PEV_API int32_t SLog_DisableAsyncLogAppender(SLogAppender *pLogAppender);
/*
 * Every asynchronous appender of the instance back to its file, without waiting for anyone: a
 * line still on its way into a queue (one waiting for room, say) goes in, and the segment is left
 * once no such line remains, at a later change of the instance. Returns 1.
 */
PEV_API int32_t SLog_DisableAsyncLogAppenders(void);

/* 1 when the appender is attached to its queue (also when it already was), 0 otherwise. */
PEV_API int32_t _SLog_AttachAsyncLogAppender(SLogAppender *pLogAppender);

#ifdef __cplusplus
}
#endif
#endif /* PEV_LOG_NUV_LOG_ASYNC_QUEUE_H */
