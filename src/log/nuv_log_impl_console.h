#ifndef PEV_LOG_NUV_LOG_IMPL_CONSOLE_H
#define PEV_LOG_NUV_LOG_IMPL_CONSOLE_H

#include "log/nuv_log_mode.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Write the line to standard output or standard error in one write call. */
PEV_API int32_t SLog_ConsoleStdoutLoggerImpl(SLogAppender *pLogAppender, const char *pLogFile,
        const SLogLevel *pLevel, const char *pLogMsg, int32_t msgLength);
PEV_API int32_t SLog_ConsoleStderrLoggerImpl(SLogAppender *pLogAppender, const char *pLogFile,
        const SLogLevel *pLevel, const char *pLogMsg, int32_t msgLength);

#ifdef __cplusplus
}
#endif
#endif /* PEV_LOG_NUV_LOG_IMPL_CONSOLE_H */
