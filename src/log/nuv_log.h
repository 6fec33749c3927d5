#ifndef PEV_LOG_NUV_LOG_H
#define PEV_LOG_NUV_LOG_H

/*
 * The kit's logging macros. Each passes the source file name and its size, the line, the
 * function and the module's mask to the log call, so no module spells them out by hand.
 *
 * A source file sets its mask by defining SLOG_THIS_MASK before including this header:
 * foundation modules keep the default 2 (their lines stay off console appenders unless the
 * process-wide mask replaces it); the logger itself, the endpoint and the API functions use 0.
 * Inline helpers of public headers, which run inside every module, pass their mask explicitly
 * through SLOG_LOG_MASKED.
 */

#include "log/nuv_log_level.h"
#include "log/nuv_log_mode.h"
#include "log/nuv_log_instance.h"

#ifndef SLOG_THIS_MASK
#  define SLOG_THIS_MASK    SLOG_MASK_CONSOLE
#endif

#ifdef __FILE_NAME__
#  define SLOG_FILE_NAME    __FILE_NAME__
#else
#  define SLOG_FILE_NAME    __FILE__
#endif

/*
 * The name a line carries in its source field. A source file that belongs to a named module
 * (operators grep logs by it: "pev_api", "general_client_env") defines SLOG_SOURCE_NAME as a
 * string literal before including this header; otherwise the file's own name is used. Inline
 * helpers of headers keep the header's name (SLOG_LOG_MASKED) or pass their module's explicitly.
 */
#ifndef SLOG_SOURCE_NAME
#  define SLOG_SOURCE_NAME  SLOG_FILE_NAME
#endif

/*
 * Whether a line of a level value (0 to 9, which is also its row) may pass the level filters.
 * A line that fails here would fail inside the log call too; one that passes is checked again
 * there against the calling thread's own level.
 */
#define SLOG_MAY_PASS(levelValue)                                                           \
    ((int8_t) (levelValue) >= __atomic_load_n(&__NUV_slogFilterLevel, __ATOMIC_RELAXED))

/* A line under a given source name (a string literal) and the current function. */
#define SLOG_LOG_SOURCE(pSource, mask, levelValue, ...)                                     \
    (SLOG_MAY_PASS(levelValue)                                                              \
            ? _SLog_LogImpl((pSource), (int32_t) sizeof(pSource), __LINE__, __func__,       \
                    (mask), &__NUV_slogLevels[(levelValue)], __VA_ARGS__)                   \
            : (void) 0)

#define SLOG_LOG_MASKED(mask, levelValue, ...)                                              \
    SLOG_LOG_SOURCE(SLOG_FILE_NAME, mask, levelValue, __VA_ARGS__)

#define SLOG_TRACE(...)     SLOG_LOG_SOURCE(SLOG_SOURCE_NAME, SLOG_THIS_MASK, SLOG_LEVEL_TRACE, __VA_ARGS__)
#define SLOG_DEBUG(...)     SLOG_LOG_SOURCE(SLOG_SOURCE_NAME, SLOG_THIS_MASK, SLOG_LEVEL_DEBUG, __VA_ARGS__)
#define SLOG_INFO(...)      SLOG_LOG_SOURCE(SLOG_SOURCE_NAME, SLOG_THIS_MASK, SLOG_LEVEL_INFO, __VA_ARGS__)
#define SLOG_WARN(...)      SLOG_LOG_SOURCE(SLOG_SOURCE_NAME, SLOG_THIS_MASK, SLOG_LEVEL_WARN, __VA_ARGS__)
#define SLOG_ERROR(...)     SLOG_LOG_SOURCE(SLOG_SOURCE_NAME, SLOG_THIS_MASK, SLOG_LEVEL_ERROR, __VA_ARGS__)
#define SLOG_BZINFO(...)    SLOG_LOG_SOURCE(SLOG_SOURCE_NAME, SLOG_THIS_MASK, SLOG_LEVEL_BZINF, __VA_ARGS__)
#define SLOG_BZWARN(...)    SLOG_LOG_SOURCE(SLOG_SOURCE_NAME, SLOG_THIS_MASK, SLOG_LEVEL_BZWRN, __VA_ARGS__)
#define SLOG_BZERROR(...)   SLOG_LOG_SOURCE(SLOG_SOURCE_NAME, SLOG_THIS_MASK, SLOG_LEVEL_BZERR, __VA_ARGS__)
#define SLOG_FATAL(...)     SLOG_LOG_SOURCE(SLOG_SOURCE_NAME, SLOG_THIS_MASK, SLOG_LEVEL_FATAL, __VA_ARGS__)

/* A line at a level given by a row pointer (for example one read from configuration). */
#define SLOG_LOG_LEVEL(pLevel, ...)                                                         \
    _SLog_LogImpl(SLOG_SOURCE_NAME, (int32_t) sizeof(SLOG_SOURCE_NAME), __LINE__, __func__, \
            SLOG_THIS_MASK, (pLevel), __VA_ARGS__)

#endif /* PEV_LOG_NUV_LOG_H */
