#ifndef PEV_LOG_NUV_LOG_LEVEL_H
#define PEV_LOG_NUV_LOG_LEVEL_H

#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One row of the level table; a log line names its level by the address of a row. */
typedef struct SLogLevel {
    int8_t  level;
    char    name[32];
} SLogLevel;
PEV_STATIC_ASSERT(sizeof(SLogLevel) == 33, "SLogLevel layout");

/* Level values; rows 0 to 9 of the table are indexed by them. */
enum {
    SLOG_LEVEL_TRACE = 0,
    SLOG_LEVEL_DEBUG = 1,
    SLOG_LEVEL_INFO = 2,
    SLOG_LEVEL_WARN = 3,
    SLOG_LEVEL_ERROR = 4,
    SLOG_LEVEL_BZINF = 5,
    SLOG_LEVEL_BZWRN = 6,
    SLOG_LEVEL_BZERR = 7,
    SLOG_LEVEL_FATAL = 8,
    SLOG_LEVEL_NONE = 9,
    SLOG_LEVEL_ROW_COUNT = 13
};

/* Rows 10 to 12 are the alternative names BZ_INFO, BZ_WARN and BZ_ERROR. */
PEV_API extern const SLogLevel __NUV_slogLevels[SLOG_LEVEL_ROW_COUNT];

/* Row 0..9 for 0..9, TRACE for a negative value, NONE for 10..127; never NULL. */
PEV_API const SLogLevel *SLog_GetLogLevelByValue(int8_t value);

/* Case-insensitive lookup over the 13 names; NULL when nothing matches. */
PEV_API const SLogLevel *SLog_GetLogLevel(const char *pName);

#ifdef __cplusplus
}
#endif
#endif /* PEV_LOG_NUV_LOG_LEVEL_H */
