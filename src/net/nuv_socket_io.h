#ifndef PEV_NET_NUV_SOCKET_IO_H
#define PEV_NET_NUV_SOCKET_IO_H

#include <stdint.h>
#include <stdio.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the descriptor is non-blocking, else 0 (also for a descriptor that cannot be read). */
PEV_API int32_t SIo_IsNonblock(int32_t fd);

/* Change the blocking mode; 0 when it already was so (nothing changed), else 0 or -1 with errno. */
PEV_API int32_t SIo_SetBlock(int32_t fd);
PEV_API int32_t SIo_SetNonblock(int32_t fd);

/* Make standard output and standard error, or one stream, unbuffered; 0 on success. */
PEV_API int32_t SIo_CloseStdoutBuffer(void);
PEV_API int32_t SIo_CloseStdioBuffer(FILE *pStream);

/* Shut both directions down and close; the result of the close (0, or -1 with errno). */
PEV_API int32_t SIo_CloseSocket(int32_t socketFd);

/* Shut both directions down without closing: wakes a thread blocked on the socket. */
PEV_API int32_t SIo_ShutdownSocket(int32_t socketFd);

/*
 * Waits for a non-blocking connect to finish: 1 when connected, -110 (errno ETIMEDOUT) when the
 * time passed, else minus the connect's error. A timeout of 0 looks once; a negative one waits
 * without limit.
 */
PEV_API int32_t SIo_WaitConnectComplete(int32_t socketFd, int32_t timeoutMs);

#ifdef __cplusplus
}
#endif
#endif /* PEV_NET_NUV_SOCKET_IO_H */
