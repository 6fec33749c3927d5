#ifndef PEV_LOG_NUV_LOG_INSTANCE_H
#define PEV_LOG_NUV_LOG_INSTANCE_H

#include <stdint.h>
#include "util/export.h"
#include "log/nuv_log_level.h"
#include "log/nuv_log_mode.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the buffer one line is formatted in; a longer line is cut to 8191 bytes and a newline. */
#define SLOG_MAX_LINE_SIZE      8192
/* Appenders of the log instance. */
#define SLOG_MAX_APPENDER_COUNT 16

/*
 * The log call. Filters by the thread or process minimum level, hides the line from the
 * appender kinds in the mask (the process-wide mask replaces it when set), formats the line
 * once and hands it to every accepting appender. errno survives when it was positive on entry.
 */
PEV_API void _SLog_LogImpl(const char *pFile, int32_t fileNameSize, int32_t line, const char *pFunction,
        SLogMask mask, const SLogLevel *pLevel, const char *pFmt, ...) PEV_PRINTF(7, 8);

/*
 * The lowest level a line can pass the level filters at: the process minimum level, lowered to
 * the lowest level any thread has ever set for itself (-1: every line goes on to the log call).
 * The log macros compare a line's level with it before they call, so a line filtered out costs
 * one load and one compare. Written only by the level setters below; read it atomically.
 */
PEV_API extern int8_t __NUV_slogFilterLevel;

/* Level filters. */
PEV_API const SLogLevel *SLog_GetMinLogLevel(void);
PEV_API void SLog_SetMinLogLevel(const SLogLevel *pLevel);
PEV_API void SLog_SetThreadMinLogLevel(const SLogLevel *pLevel);
PEV_API const SLogLevel *SLog_GetMinLevelLimit(void);
PEV_API void SLog_SetMinLevelLimit(const SLogLevel *pLevel);
PEV_API int32_t SLog_IsLogLevelAble(const SLogLevel *pLevel);

/* Process-wide mask: -1 unset, 0 everything reaches every appender, 0xFFFF nothing does. */
PEV_API int32_t SLog_GetLogMask(void);
PEV_API void SLog_SetLogMask(int32_t mask);
PEV_API void SLog_ResetLogMask(void);
PEV_API void SLog_DisableAllMask(void);
PEV_API void SLog_EnableAllMask(void);
PEV_API void SLog_EnableSpecifyMask(int32_t bits);
PEV_API void SLog_DisableSpecifyMask(int32_t bits);

PEV_API int32_t SLog_IsInstanceInitialized(void);
PEV_API SLogAppender *SLog_GetDefaultLogAppender(void);

/*
 * Fixed-argument convenience family: like the log call with an empty file name, line 0, an
 * empty function name and mask 0. The Masked twins behave identically.
 */
PEV_API void _SLog_LogSimpleness(const char *pFmt, ...) PEV_PRINTF(1, 2);
PEV_API void _SLog_LogSimplenessMasked(const char *pFmt, ...) PEV_PRINTF(1, 2);
PEV_API void _SLog_LogFullSimpleness(const SLogLevel *pLevel, const char *pFmt, ...) PEV_PRINTF(2, 3);
PEV_API void _SLog_LogFullSimplenessMasked(const SLogLevel *pLevel, const char *pFmt, ...) PEV_PRINTF(2, 3);
PEV_API void _SLog_TraceSimpleness(const char *pFmt, ...) PEV_PRINTF(1, 2);
PEV_API void _SLog_TraceSimplenessMasked(const char *pFmt, ...) PEV_PRINTF(1, 2);
PEV_API void _SLog_DebugSimpleness(const char *pFmt, ...) PEV_PRINTF(1, 2);
PEV_API void _SLog_DebugSimplenessMasked(const char *pFmt, ...) PEV_PRINTF(1, 2);
PEV_API void _SLog_InfoSimpleness(const char *pFmt, ...) PEV_PRINTF(1, 2);
PEV_API void _SLog_InfoSimplenessMasked(const char *pFmt, ...) PEV_PRINTF(1, 2);
PEV_API void _SLog_WarnSimpleness(const char *pFmt, ...) PEV_PRINTF(1, 2);
PEV_API void _SLog_WarnSimplenessMasked(const char *pFmt, ...) PEV_PRINTF(1, 2);
PEV_API void _SLog_ErrorSimpleness(const char *pFmt, ...) PEV_PRINTF(1, 2);
PEV_API void _SLog_ErrorSimplenessMasked(const char *pFmt, ...) PEV_PRINTF(1, 2);
PEV_API void _SLog_BzInfoSimpleness(const char *pFmt, ...) PEV_PRINTF(1, 2);
PEV_API void _SLog_BzInfoSimplenessMasked(const char *pFmt, ...) PEV_PRINTF(1, 2);
PEV_API void _SLog_BzWarnSimpleness(const char *pFmt, ...) PEV_PRINTF(1, 2);
PEV_API void _SLog_BzWarnSimplenessMasked(const char *pFmt, ...) PEV_PRINTF(1, 2);
PEV_API void _SLog_BzErrorSimpleness(const char *pFmt, ...) PEV_PRINTF(1, 2);
PEV_API void _SLog_BzErrorSimplenessMasked(const char *pFmt, ...) PEV_PRINTF(1, 2);
PEV_API void _SLog_FatalSimpleness(const char *pFmt, ...) PEV_PRINTF(1, 2);
PEV_API void _SLog_FatalSimplenessMasked(const char *pFmt, ...) PEV_PRINTF(1, 2);

/* Logs "[ERROR] ASSERT: FALSE - <message>" at ERROR when the condition is 0. */
PEV_API void _SLog_AssertSimpleness(int32_t condition, const char *pFmt, ...) PEV_PRINTF(2, 3);
/* The same; returns value unchanged either way. */
PEV_API intptr_t _SLog_AssertSimplenessRV(int32_t condition, intptr_t value, const char *pFmt, ...)
        PEV_PRINTF(3, 4);

#ifdef __cplusplus
}
#endif
#endif /* PEV_LOG_NUV_LOG_INSTANCE_H */
