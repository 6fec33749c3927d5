#ifndef PEV_NET_DATA_BUFFER_DATA_BUFFER_H
#define PEV_NET_DATA_BUFFER_DATA_BUFFER_H

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include "util/export.h"
#include "log/nuv_log.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A growable byte buffer of a session (receive and decompression buffers). */
typedef struct SDataBuffer {
    int32_t     dataSize;       /* bytes in use: the fill level of a receive buffer, the undelivered
                                 * rest of a failed batch in a decompression buffer */
    int32_t     bufSize;        /* allocated bytes; 0 when no memory is held */
    char        *buffer;        /* owned by the session; NULL when none */
    char        *currentPoint;  /* set to buffer on every allocation */
} SDataBuffer;
PEV_STATIC_ASSERT(sizeof(SDataBuffer) == 24, "SDataBuffer layout");

/* Largest allocation a buffer may ask for (32 MiB). */
#define SDATABUF_MAX_BUF_SIZE       0x2000000
#define SDATABUF_MIN_BUF_SIZE       4096

/*
 * Gives the buffer a new allocation of at least newSize bytes and empties it: 1 on success, else
 * 0 with errno (ERANGE above SDATABUF_MAX_BUF_SIZE, the buffer then unchanged). A growth rounds to
 * 1 KiB and a first allocation to 4 KiB, both one unit above the request. When the memory cannot
 * be had the buffer is left empty (its old memory freed), never pointing at a lost block.
 */
static inline int32_t SDataBuf_Realloc(SDataBuffer *pBuf, int32_t newSize) {
    if (PEV_UNLIKELY(newSize > SDATABUF_MAX_BUF_SIZE)) {
        SLOG_LOG_MASKED(SLOG_MASK_CONSOLE, SLOG_LEVEL_ERROR, "Request buffer size(%d) above limit size(%d)!",
                newSize, SDATABUF_MAX_BUF_SIZE);
        errno = ERANGE;
        return 0;
    }

    char *pMem;
    int32_t size;
    if (pBuf->buffer) {
        size = newSize < SDATABUF_MIN_BUF_SIZE ? SDATABUF_MIN_BUF_SIZE : (newSize / 1024) * 1024 + 1024;
        pMem = (char *) realloc(pBuf->buffer, (size_t) size);
        if (PEV_UNLIKELY(!pMem)) {
            int32_t err = errno;
            SLOG_LOG_MASKED(SLOG_MASK_CONSOLE, SLOG_LEVEL_FATAL, "realloc memory failure! bufSize[%d], error[%d]",
                    size, err);
            free(pBuf->buffer);
            errno = err;
        }
    } else {
        pBuf->dataSize = 0;
        size = newSize < SDATABUF_MIN_BUF_SIZE ? SDATABUF_MIN_BUF_SIZE : (newSize / 4096) * 4096 + 4096;
        pMem = (char *) malloc((size_t) size);
        if (PEV_UNLIKELY(!pMem)) {
            SLOG_LOG_MASKED(SLOG_MASK_CONSOLE, SLOG_LEVEL_FATAL, "malloc memory failure! bufSize[%d], error[%d]",
                    size, errno);
        }
    }

    pBuf->dataSize = 0;
    pBuf->buffer = pMem;
    pBuf->currentPoint = pMem;
    pBuf->bufSize = pMem ? size : 0;
    return pMem != NULL;
}

#ifdef __cplusplus
}
#endif
#endif /* PEV_NET_DATA_BUFFER_DATA_BUFFER_H */
