#ifndef PEV_LOG_NUV_LOG_IMPL_FILE_H
#define PEV_LOG_NUV_LOG_IMPL_FILE_H

#include "log/nuv_log_mode.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Longest backup suffix a rolling file may get (".2147483647"); a path leaving no room for it is refused. */
#define SLOG_MAX_BACKUP_SUFFIX_LEN  11

/* Appends the line to the path and rolls the file by size into numbered backups. */
PEV_API int32_t SLog_FileRollingLoggerImpl(SLogAppender *pLogAppender, const char *pLogFile,
        const SLogLevel *pLevel, const char *pLogMsg, int32_t msgLength);

/* Appends the line to the path's file of the current day (UTC+8), named "<path>.YYYYMMDD". */
PEV_API int32_t SLog_FileDailyLoggerImpl(SLogAppender *pLogAppender, const char *pLogFile,
        const SLogLevel *pLevel, const char *pLogMsg, int32_t msgLength);

/* 1 when a file can be created beside the path; otherwise prints why to stderr and returns 0. */
PEV_API int32_t SLog_TestFilePath(const char *pLogFile);

#ifdef __cplusplus
}
#endif
#endif /* PEV_LOG_NUV_LOG_IMPL_FILE_H */
