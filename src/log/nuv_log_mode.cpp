/*
 * Ties each log mode to its kind, async flag and logger function in one constant table. A name is
 * first resolved to a row, and the two predicates then read that row's fields; they answer 0 for a
 * null row, so the result of a failed lookup can be passed straight to them.
 */
#include "log/nuv_log_mode.h"

#include <strings.h>

#include "log/nuv_log_impl_console.h"
#include "log/nuv_log_impl_file.h"

extern "C" {

// The asynchronous row writes like a rolling file until its appender is attached to its queue,
// which then switches the appender's own logger, never this row.
const SLogMode __NUV_slogModes[SLOG_MODE_ROW_COUNT] = {
    {SLOG_MODE_FILE, SLOG_KIND_FILE, 0, SLog_FileRollingLoggerImpl, "FILE"},
    {SLOG_MODE_FILE_ROLLING, SLOG_KIND_FILE, 0, SLog_FileRollingLoggerImpl, "FILE_ROLLING"},
    {SLOG_MODE_FILE_DAILY_ROLLING, SLOG_KIND_FILE, 0, SLog_FileRollingLoggerImpl, "FILE_DAILY_ROLLING"},
    {SLOG_MODE_FILE_DAILY, SLOG_KIND_FILE, 0, SLog_FileDailyLoggerImpl, "FILE_DAILY"},
    {SLOG_MODE_CONSOLE, SLOG_KIND_CONSOLE, 0, SLog_ConsoleStderrLoggerImpl, "CONSOLE"},
    {SLOG_MODE_CONSOLE_STDOUT, SLOG_KIND_CONSOLE, 0, SLog_ConsoleStdoutLoggerImpl, "CONSOLE_STDOUT"},
    {SLOG_MODE_CONSOLE_STDERR, SLOG_KIND_CONSOLE, 0, SLog_ConsoleStderrLoggerImpl, "CONSOLE_STDERR"},
    {SLOG_MODE_ASYNC_FILE, SLOG_KIND_FILE, 1, SLog_FileRollingLoggerImpl, "ASYNC_FILE"},
};

const SLogMode *SLog_GetLogMode(const char *pName) {
    if (!pName) {
        return nullptr;
    }
    for (const SLogMode &row : __NUV_slogModes) {
        // The bound of 32 reaches past the terminator of every name in the table, so only whole
        // names match: FILE_ROLLING differs from FILE at the fifth character and goes on to the
        // second row.
        if (strncasecmp(pName, row.name, sizeof(row.name)) == 0) {
            return &row;
        }
    }
    return nullptr;
}

int32_t SLog_IsFileLogAppender(const SLogMode *pLogMode) {
    return pLogMode && pLogMode->kind == SLOG_KIND_FILE;
}

int32_t SLog_IsAsyncLogAppender(const SLogMode *pLogMode) {
    return pLogMode ? pLogMode->isAsync : 0;
}

}  // extern "C"
