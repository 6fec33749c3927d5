#ifndef PEV_NET_NUV_PING_H
#define PEV_NET_NUV_PING_H

#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The ping program SNet_Ping starts unless another is set. */
#define SNET_DEFAULT_PING_PROGRAM   "/usr/sbin/ping"

/*
 * 1 when one echo request to the host is answered, else 0. The host must be a dotted IPv4 text
 * or a name of letters, digits, '.' and '-' not starting with '-' (else 0 with errno EINVAL and
 * nothing started); the program runs directly, without a shell.
 */
PEV_API int32_t SNet_Ping(const char *pHost);

/*
 * Sets the ping program's path (NULL restores the default); 0, or -22 for an empty path and -36
 * for one longer than PATH_MAX. Set it at start-up: the setting is process-wide.
 */
PEV_API int32_t SNet_SetPingProgram(const char *pProgramPath);

#ifdef __cplusplus
}
#endif
#endif /* PEV_NET_NUV_PING_H */
