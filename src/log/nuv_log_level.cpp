/*
 * Keeps the constant table of log levels and turns a number or a name into a pointer to one of its
 * static rows, which callers never free.
 */
#include "log/nuv_log_level.h"

#include <strings.h>

extern "C" {

const SLogLevel __NUV_slogLevels[SLOG_LEVEL_ROW_COUNT] = {
    {0, "TRACE"}, {1, "DEBUG"}, {2, "INFO"},  {3, "WARN"},  {4, "ERROR"},
    {5, "BZINF"}, {6, "BZWRN"}, {7, "BZERR"}, {8, "FATAL"}, {9, "NONE"},
    {5, "BZ_INFO"}, {6, "BZ_WARN"}, {7, "BZ_ERROR"},
};

const SLogLevel *SLog_GetLogLevelByValue(int8_t value) {
    if (value < 0) {
        return &__NUV_slogLevels[SLOG_LEVEL_TRACE];
    }
    if (value > SLOG_LEVEL_NONE) {
        return &__NUV_slogLevels[SLOG_LEVEL_NONE];
    }
    return &__NUV_slogLevels[value];
}

const SLogLevel *SLog_GetLogLevel(const char *pName) {
    if (!pName) {
        return nullptr;
    }
    for (const SLogLevel &row : __NUV_slogLevels) {
        // Level and mode names are plain ASCII, so strncasecmp folds them the same in every locale.
        if (strncasecmp(pName, row.name, sizeof(row.name)) == 0) {
            // Indexing by the row's level folds an alias into its main row: BZ_INFO sits in row 10
            // with level 5, so row 5, BZINF, is returned.
            return &__NUV_slogLevels[row.level];
        }
    }
    return nullptr;
}

}  // extern "C"
