#ifndef PEV_NET_NUV_PASSING_FD_H
#define PEV_NET_NUV_PASSING_FD_H

#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Passing one open descriptor with a block of data over a Unix-domain stream socket.
 * Both return the bytes moved (the whole block unless the peer closed or a later call failed),
 * 0 when the peer closed at once, or -1 with errno. A write to a closed peer raises SIGPIPE
 * unless the program ignores it.
 */
PEV_API int32_t SIo_WriteFd2(int32_t socketFd, const void *pData, int32_t dataLen, int32_t sendFd);

/* The received descriptor is close-on-exec and goes to *pOutFd; -1 there when the data came
 * without one. A control message of another kind fails with -1 and leaves *pOutFd alone. */
PEV_API int32_t SIo_ReadFd2(int32_t socketFd, void *pBuf, int32_t bufLen, int32_t *pOutFd);

#ifdef __cplusplus
}
#endif
#endif /* PEV_NET_NUV_PASSING_FD_H */
