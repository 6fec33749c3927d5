#ifndef PEV_UTIL_NUV_SIG_PROCESS_H
#define PEV_UTIL_NUV_SIG_PROCESS_H

#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*F_SSIG_HANDLER_T)(int signo);

/*
 * Installs a handler with an empty blocked-signal mask, restarting interrupted system calls,
 * except for SIGALRM, which interrupts them. Returns the previous handler, or SIG_ERR.
 */
PEV_API F_SSIG_HANDLER_T SSig_Signal(int32_t signo, F_SSIG_HANDLER_T fnHandler);
/* Ignores every signal up to the last real-time one, except SIGABRT, SIGKILL, SIGTERM, SIGCHLD,
 * SIGSTOP and SIGPROF; numbers the platform refuses are skipped. */
PEV_API void SSig_InitHandlers(void);
/* Reads the calling thread's mask and tests a few signals in it; prints nothing, keeps errno. */
PEV_API void SSig_PrintSigalMask(void);

#ifdef __cplusplus
}
#endif
#endif /* PEV_UTIL_NUV_SIG_PROCESS_H */
