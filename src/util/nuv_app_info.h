#ifndef PEV_UTIL_NUV_APP_INFO_H
#define PEV_UTIL_NUV_APP_INFO_H

#include <stddef.h>
#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Room of the path buffers the file lookups fill (255 characters and the NUL). */
#define SENV_MAX_PATH_SIZE          256

/*
 * What a program knows about itself. One process-wide record, filled by main before threads
 * start; the directory and number fields are caches that the getters fill on first use
 * (empty text, or a negative value, means not yet known).
 */
typedef struct SAppInfo {
    char    appHomeVar[64];         /* environment variable of the home directory */
    char    appEnvNumVar[64];       /* ... of the environment number */
    char    appHostNumVar[64];      /* ... of the host number */
    char    appSetNumVar[64];       /* ... of the set number */
    char    appName[64];
    char    appFullname[128];
    char    appVersion[64];
    char    appVersionTag[64];
    char    appVersionDetail[128];
    char    home[256];
    char    startDir[256];
    char    envNum[16];
    char    hostNum[16];
    char    setNum[16];
    int32_t envNumValue;
    int32_t hostNumValue;
    int32_t setNumValue;
    int32_t useParentPathAsHome;    /* non-zero: home is always the start directory's parent */
} SAppInfo;
PEV_STATIC_ASSERT(sizeof(SAppInfo) == 1280, "SAppInfo layout");
PEV_STATIC_ASSERT(offsetof(SAppInfo, home) == 704, "SAppInfo layout");
PEV_STATIC_ASSERT(offsetof(SAppInfo, envNumValue) == 1264, "SAppInfo layout");

/* Texts of the record: getters return the field (never NULL); setters keep a trimmed copy. */
PEV_API const char *SEnv_GetAppHomeVar(void);
PEV_API void SEnv_SetAppHomeVar(const char *pName);
PEV_API const char *SEnv_GetAppEnvNumVar(void);
PEV_API void SEnv_SetAppEnvNumVar(const char *pName);
PEV_API const char *SEnv_GetAppHostNumVar(void);
PEV_API void SEnv_SetAppHostNumVar(const char *pName);
PEV_API const char *SEnv_GetAppSetNumVar(void);
PEV_API void SEnv_SetAppSetNumVar(const char *pName);
PEV_API const char *SEnv_GetAppName(void);
PEV_API void SEnv_SetAppName(const char *pText);
PEV_API const char *SEnv_GetAppFullname(void);
PEV_API void SEnv_SetAppFullname(const char *pText);
PEV_API const char *SEnv_GetAppVersion(void);
PEV_API void SEnv_SetAppVersion(const char *pText);
PEV_API const char *SEnv_GetAppVersionTag(void);
PEV_API void SEnv_SetAppVersionTag(const char *pText);
PEV_API const char *SEnv_GetAppVersionDetail(void);
PEV_API void SEnv_SetAppVersionDetail(const char *pText);

/* "name (full name)\nVersion: version (detail)" in one process-wide buffer. */
PEV_API const char *SEnv_GetAppFullVersionInfo(void);
/* "name version (detail)" into buf (size bytes with the NUL) when buf and size > 0; returns buf. */
PEV_API char *SEnv_GetAppSimplifyVersionInfo(char *pBuf, int32_t size);

/* Home and start directory. */
PEV_API int32_t SEnv_IsUseParentPathAsHome(void);
PEV_API void SEnv_SetUseParentPathAsHome(int32_t isUseParentPath);
/* The home directory named by the home variable (never "PWD"), or NULL. */
PEV_API const char *SEnv_GetOriginalHome(void);
/* The home directory: variable, else the start directory (its parent for bin, sbin); else ".". */
PEV_API const char *SEnv_GetHome(void);
PEV_API void SEnv_SetHome(const char *pPath);
PEV_API int32_t SEnv_IsHomeValid(void);
PEV_API const char *SEnv_GetStartDir(void);
PEV_API void SEnv_SetStartDir(const char *pPath);
/*
 * Resolves the start directory from the program's path (the working directory for NULL) and
 * changes into it. Returns it, or NULL when it cannot be found or does not fit in 255 characters.
 */
PEV_API const char *SEnv_ResolveStartDir(const char *pProgramPath);

/*
 * File lookup after macro expansion of the name: home/name, home/conf/name (home/bin/name for
 * the executable form), then the name itself. buf holds SENV_MAX_PATH_SIZE bytes; returns buf with
 * the first existing path, or NULL (buf then holds the trimmed name as given). A candidate that
 * does not fit in the buffer counts as absent.
 */
PEV_API char *SEnv_GetCfgFilePath(char *pBuf, const char *pFileName);
PEV_API char *SEnv_GetExecFilePath(char *pBuf, const char *pFileName);

/*
 * Environment, host and set numbers. Original: the text the program set or the variable holds,
 * NULL when unset. The plain getters fall back to "00" (the host number to the environment
 * number). Values: the integer of the text, -1 when it is none. Setting a negative value clears.
 */
PEV_API const char *SEnv_GetOriginalEnvNum(void);
PEV_API const char *SEnv_GetEnvNum(void);
PEV_API int32_t SEnv_GetEnvNumValue(void);
PEV_API int32_t SEnv_GetOriginalEnvNumValue(void);
PEV_API int32_t SEnv_SetEnvNumValue(int32_t value);
PEV_API int32_t SEnv_SetEnvNum(const char *pText);

PEV_API const char *SEnv_GetOriginalHostNum(void);
PEV_API const char *SEnv_GetHostNum(void);
PEV_API int32_t SEnv_GetHostNumValue(void);
PEV_API int32_t SEnv_GetOriginalHostNumValue(void);
PEV_API int32_t SEnv_SetHostNumValue(int32_t value);
PEV_API int32_t SEnv_SetHostNum(const char *pText);

PEV_API const char *SEnv_GetOriginalSetNum(void);
PEV_API const char *SEnv_GetSetNum(void);
PEV_API int32_t SEnv_GetSetNumValue(void);
PEV_API int32_t SEnv_GetOriginalSetNumValue(void);
PEV_API int32_t SEnv_SetSetNumValue(int32_t value);
PEV_API int32_t SEnv_SetSetNum(const char *pText);

#ifdef __cplusplus
}
#endif
#endif /* PEV_UTIL_NUV_APP_INFO_H */
