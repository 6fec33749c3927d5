#ifndef PEV_LOG_NUV_LOG_MODE_H
#define PEV_LOG_NUV_LOG_MODE_H

#include <stdint.h>
#include "util/export.h"
#include "log/nuv_log_level.h"

#ifdef __cplusplus
extern "C" {
#endif

struct SLogAppender;
struct SRingBuf;

/* A logger receives one whole line; its result is not used by the log call. */
typedef int32_t (*F_SLOG_LOGGER_T)(struct SLogAppender *pLogAppender, const char *pLogFile,
        const SLogLevel *pLevel, const char *pLogMsg, int32_t msgLength);

/* Appender kinds, which are also the bits of a log mask. */
enum {
    SLOG_KIND_FILE = 1,
    SLOG_KIND_CONSOLE = 2
};

/* Mask values a log call passes: 0 reaches every appender, 2 keeps the line off consoles. */
typedef int32_t SLogMask;
#define SLOG_MASK_NONE      0
#define SLOG_MASK_FILE      1
#define SLOG_MASK_CONSOLE   2

/* One row of the mode table. */
typedef struct SLogMode {
    uint8_t         mode;
    uint8_t         kind;
    uint8_t         isAsync;
    F_SLOG_LOGGER_T fnLogger;
    char            name[32];
} SLogMode;

enum {
    SLOG_MODE_FILE = 0,
    SLOG_MODE_FILE_ROLLING = 1,
    SLOG_MODE_FILE_DAILY_ROLLING = 2,
    SLOG_MODE_FILE_DAILY = 3,
    SLOG_MODE_CONSOLE = 4,
    SLOG_MODE_CONSOLE_STDOUT = 5,
    SLOG_MODE_CONSOLE_STDERR = 6,
    SLOG_MODE_ASYNC_FILE = 7,
    SLOG_MODE_ROW_COUNT = 8
};

PEV_API extern const SLogMode __NUV_slogModes[SLOG_MODE_ROW_COUNT];

/* One appender of the log instance; the default appender has the same layout. */
typedef struct SLogAppender {
    const SLogMode  *pLogMode;
    F_SLOG_LOGGER_T fnLogger;           /* the mode's logger, or the queue logger once attached */
    void            *pAsyncShmAddr;     /* attached queue segment of an asynchronous appender */
    struct SRingBuf *pQueueAccessor;
    int8_t          minLogLevel;        /* the appender takes levels in [min, max] */
    int8_t          maxLogLevel;
    uint8_t         kind;
    uint8_t         isAsync;
    int32_t         maxFileLength;      /* bytes after which a rolling file rolls; <= 0 never */
    int32_t         maxBackupCount;
    int32_t         appenderIndex;      /* configuration item the appender was resolved from */
    int32_t         asyncQueueSize;     /* slots of an asynchronous appender's queue */
    int32_t         asyncQueueShmId;    /* System V key of its shared-memory segment */
    char            name[64];
    char            logFile[256];
} SLogAppender;

/* Case-insensitive lookup over the 8 mode names; NULL when nothing matches. */
PEV_API const SLogMode *SLog_GetLogMode(const char *pName);

/* 1 when the mode writes files (kind 1), asynchronous one included. */
PEV_API int32_t SLog_IsFileLogAppender(const SLogMode *pLogMode);

/* The mode's isAsync flag. */
PEV_API int32_t SLog_IsAsyncLogAppender(const SLogMode *pLogMode);

#ifdef __cplusplus
}
#endif
#endif /* PEV_LOG_NUV_LOG_MODE_H */
