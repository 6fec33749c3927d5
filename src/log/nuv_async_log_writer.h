#ifndef PEV_LOG_NUV_ASYNC_LOG_WRITER_H
#define PEV_LOG_NUV_ASYNC_LOG_WRITER_H

#include <stdint.h>
#include "util/export.h"
#include "log/nuv_log_mode.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Records one gathering write takes at most. */
#define SASYNCLOG_WRITER_BATCH_SIZE     256

/*
 * Starts one writer thread per asynchronous appender of the kept configuration items, after
 * switching this process's own asynchronous appenders back to their files. NULL flags mean the
 * internal ones. The number of threads started, 0 without items, -1 on failure or when a
 * writer aborted. With waitForThreads non-zero it returns once all writers ended.
 */
PEV_API int32_t SLog_StartAsyncLogWriterThreads(volatile int32_t *pNormalTerminatedFlag,
        volatile int32_t *pExceptionAbortedFlag, int32_t waitForThreads);

/*
 * Drains the appender's queue into its log file until told to stop (it drains what is left
 * first) or until it fails. 0 after a normal termination, -1 otherwise.
 */
PEV_API int32_t SAsyncLogWriter_ThreadMain(SLogAppender *pLogAppender);

/* Point the writers at a flag of the caller's (NULL: the internal one); return the internal flag. */
PEV_API volatile int32_t *SAsyncLogWriter_SetNormalTerminatedFlagRef(volatile int32_t *pFlag);
PEV_API int32_t SAsyncLogWriter_IsNormalTerminated(void);
PEV_API volatile int32_t *SAsyncLogWriter_SetExceptionAbortedFlagRef(volatile int32_t *pFlag);
PEV_API int32_t SAsyncLogWriter_IsExceptionAborted(void);
/* Set when a writer fails; every writer of the process stops at its next pass. */
PEV_API void SAsyncLogWriter_SetInternalAborted(int32_t value);
PEV_API int32_t SAsyncLogWriter_IsInternalAborted(void);

#ifdef __cplusplus
}
#endif
#endif /* PEV_LOG_NUV_ASYNC_LOG_WRITER_H */
