#ifndef PEV_UTIL_NUV_DAEMON_H
#define PEV_UTIL_NUV_DAEMON_H

#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* keepFd value that closes no descriptor at all. */
#define SPROC_DAEMON_KEEP_ALL_FDS   (-2147483647 - 1)

/*
 * Detaches a forked child from the terminal: it gives up its controlling terminal, closes every
 * descriptor from 3 upward except keepFd, and reads standard input from /dev/null; standard
 * output and error stay, unbuffered. One fork and no new session. The child's id in the parent
 * (which carries on), 0 in the detached child, -1 on failure.
 */
PEV_API int32_t SProc_TurnToDaemon(int32_t keepFd);

#ifdef __cplusplus
}
#endif
#endif /* PEV_UTIL_NUV_DAEMON_H */
