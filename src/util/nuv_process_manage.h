#ifndef PEV_UTIL_NUV_PROCESS_MANAGE_H
#define PEV_UTIL_NUV_PROCESS_MANAGE_H

#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Forked children are kept in a process-wide table that is changed only with every signal
 * blocked in the calling thread, so the SIGCHLD handler, which removes reaped children, never
 * sees it half-changed. These functions are meant for one thread of the process (the one that
 * receives SIGCHLD); the parent installs SProc_DefaultSigChild itself.
 */

/* Forks and tracks the child: the child's id in the parent, 0 in the child, -1 on failure. */
PEV_API int32_t SProc_Fork(void);
/* SIGTERM and SIGKILL; the platform's kill result. */
PEV_API int32_t SProc_Abort(int32_t pid);
PEV_API int32_t SProc_Kill(int32_t pid);
/* 1 when the child exited (*pOutCode = its code as a signed 8-bit value) or is only stopped
 * (*pOutCode = 0); 0 when a signal ended it (*pOutCode = the signal). pUnused is not read. */
PEV_API int32_t SProc_GetExitStatus(const void *pUnused, int32_t waitStatus, int32_t *pOutCode);
PEV_API void SProc_RemoveSubProcess(int32_t pid);
/* SIGCHLD handler: reaps every ended child and removes it from the table. */
PEV_API void SProc_DefaultSigChild(int signo);
/* Sends the signal to every tracked child; entries stay until reaped. */
PEV_API void SProc_KillSubProcesses(int32_t signo);
PEV_API void SProc_AbortSubProcesses(void);
/* Ignores SIGCHLD, then sends SIGTERM to every child. */
PEV_API void SProc_AbortSubProcessesOnSigAbort(void);
/* SIGTERM handler of forked children: stops their own children, then ends at once with 0. */
PEV_API void SProc_DefaultSigAbort(int signo);
PEV_API int32_t SProc_HasSubProcess(void);
PEV_API void SProc_LogSubProcesses(void);

/* Names the calling thread with the first 15 characters (empty for NULL); the platform's result. */
PEV_API int32_t SProc_SetCurrentThreadName(const char *pName);
/* Logs every environment variable at DEBUG; values of names that look secret are masked. */
PEV_API void SProc_LogEnvironVars(const char *pPrefix);

#ifdef __cplusplus
}
#endif
#endif /* PEV_UTIL_NUV_PROCESS_MANAGE_H */
