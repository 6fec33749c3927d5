#ifndef PEV_UTIL_NUV_RUNTIME_ENV_H
#define PEV_UTIL_NUV_RUNTIME_ENV_H

#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Keys the system keeps in its directory of the environment store. */
#define SENV_KEY_SYSTEM_NAME        "ENV_SYSTEM_NAME"
#define SENV_KEY_SYSTEM_FULLNAME    "ENV_SYSTEM_FULLNAME"
#define SENV_KEY_MAIN_PID           "MAIN_PID"
#define SENV_KEY_MAIN_PGID          "MAIN_PGID"
#define SENV_KEY_SUB_PID_PREFIX     "SUB_PID_"
#define SENV_KEY_SYSTEM_STATUS      "SENV_SYSTEM_STATUS"

/*
 * Opens the store at home/.env/name (NULL: the current system name) and records a given name as
 * the system name; 1 on success, 0 on failure (also for an empty name or one with "/" or "..").
 */
PEV_API int32_t SEnv_InitSysEnv(const char *pSystemName);
/* Removes home/.env/name (NULL: the current system name); 1 or 0. */
PEV_API int32_t SEnv_ResetSysEnv(const char *pSystemName);
/* Removes home/.env; 1 or 0. */
PEV_API int32_t SEnv_ResetAllSysEnv(void);

/* Cached names; the getters read the store when the cache is blank. Setters return the write's result. */
PEV_API const char *SEnv_GetSystemName(void);
PEV_API int32_t SEnv_SetSystemName(const char *pName);
PEV_API const char *SEnv_GetSystemFullname(void);
PEV_API int32_t SEnv_SetSystemFullname(const char *pName);
PEV_API const char *SEnv_GetProcessName(void);
PEV_API void SEnv_SetProcessName(const char *pName);

/* Integers of the current system's directory: getters give 0 for nothing recorded; setters 0 or -1. */
PEV_API int32_t SEnv_GetMainProcessId(void);
PEV_API int32_t SEnv_SetMainProcessId(int32_t pid);
PEV_API int32_t SEnv_GetMainPGroupId(void);
PEV_API int32_t SEnv_SetMainPGroupId(int32_t pgid);
/* Key "SUB_PID_" and at most 55 characters of the name. */
PEV_API int32_t SEnv_GetSubProcessId(const char *pName);
PEV_API int32_t SEnv_SetSubProcessId(const char *pName, int32_t pid);
/* 1 running, 0 (or nothing recorded) shut down. */
PEV_API int32_t SEnv_GetSystemStatus(void);
PEV_API int32_t SEnv_SetSystemStatus(int32_t status);
PEV_API int32_t SEnv_IsRunning(void);
PEV_API int32_t SEnv_IsShutdown(void);
/* 1 when already running; else records the main process and group ids and status 1: that write's result. */
PEV_API int32_t SEnv_PollSystemRunningStatusInMaster(void);

/* The same for another system's directory under the store's root. */
PEV_API int32_t SEnv_GetSubsystemMainProcessId(const char *pSubsystem);
PEV_API int32_t SEnv_SetSubsystemMainProcessId(const char *pSubsystem, int32_t pid);
PEV_API int32_t SEnv_GetSubsystemStatus(const char *pSubsystem);
PEV_API int32_t SEnv_SetSubsystemStatus(const char *pSubsystem, int32_t status);
PEV_API int32_t SEnv_IsSubsystemRunning(const char *pSubsystem);
PEV_API int32_t SEnv_IsSubsystemShutdown(const char *pSubsystem);

#ifdef __cplusplus
}
#endif
#endif /* PEV_UTIL_NUV_RUNTIME_ENV_H */
