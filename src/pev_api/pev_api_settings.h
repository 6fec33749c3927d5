#ifndef PEV_PEV_API_PEV_API_SETTINGS_H
#define PEV_PEV_API_PEV_API_SETTINGS_H

#include <stdint.h>
#include "util/export.h"
#include "util/nuv_errno.h"
#include "pev_api/pev_api_handshake.h"
#include "pev_api/pev_api_order_keys.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The version text of the order API, sent at logon. */
#define PEV_API_VERSION_TEXT    "0.15.12"

/*
 * The calling thread's last error of the order API: 0 after a success, else a positive errno value
 * or a server error number (status x 100 + detail status). Read it with PevApi_GetLastError.
 */
PEV_API extern PEV_THREAD_LOCAL int32_t __PevApi_threadLastError;

/*
 * Logon defaults of the calling thread, used when a logon is given no explicit value. The text
 * setters accept any text: leading and trailing blanks are dropped, the user name keeps at most 31
 * characters and the password 39, and a NULL, empty or all-blank text clears the value.
 */
PEV_API void PevApi_SetThreadUsername(const char *pUsername);
PEV_API const char *PevApi_GetThreadUsername(void);

/* The password may start with a scheme prefix ("txt:", "plain:", "md5:", "sha:", "des:", "aes:",
 * "rsa:", any case) that gives its encryption type; a prefix with nothing after it clears it. */
PEV_API void PevApi_SetThreadPassword(const char *pPassword);

/* Client environment id and business type of the logon; -1 (the initial value) means unset. */
PEV_API void PevApi_SetThreadEnvId(int8_t clEnvId);
PEV_API int8_t PevApi_GetThreadEnvId(void);
PEV_API void PevApi_SetThreadBusinessType(int8_t businessType);
PEV_API int32_t PevApi_GetThreadBusinessType(void);

/* Client environment id whose reports the report channel subscribes; 0 (initial) means unset. */
PEV_API void PevApi_SetThreadSubscribeEnvId(int8_t subscribeEnvId);
PEV_API int8_t PevApi_GetThreadSubscribeEnvId(void);

/* Debug flag of the calling thread's logon; no log line shows a password whatever its value. */
PEV_API void __PevApi_DebugSensitiveData(int32_t isDebug);

/*
 * Process-wide values of the order API; set them before the threads log on (no lock guards them).
 * The customised IP and MAC stand in when the logon cannot find the local address. Their setters
 * return 1, or 0 with last error and errno EINVAL for a text that names no real client (loopback,
 * 0.x, 255.x; an all-zero or all-one MAC), keeping the earlier value; a blank text clears.
 */
PEV_API int32_t PevApi_SetCustomizedIp(const char *pIpStr);
PEV_API const char *PevApi_GetCustomizedIp(void);
PEV_API int32_t PevApi_SetCustomizedMac(const char *pMacStr);
PEV_API const char *PevApi_GetCustomizedMac(void);
/* 0 when the IP is refused (the MAC is then left alone), else the MAC setter's result. */
PEV_API int32_t PevApi_SetCustomizedIpAndMac(const char *pIpStr, const char *pMacStr);

/* At most 23 characters; characters outside '!'..'~' are stored as ' ' (blanks) or '?'. Returns 1. */
PEV_API int32_t PevApi_SetCustomizedDriverId(const char *pDriverId);
/* The driver id the logon sends: the customised one, else the configured one (never NULL). */
PEV_API const char *PevApi_GetCustomizedDriverId(void);

/* Initially "C-API_0.15.12"; a blank text clears it. At most 31 characters. */
PEV_API void PevApi_SetSenderCompId(const char *pSenderCompId);
PEV_API const char *PevApi_GetSenderCompId(void);

/* With the flag set (its low byte counts), a connect keeps the channel's extension data. */
PEV_API void PevApi_SetRetainExtDataAble(int32_t isRetainExtDataAble);
PEV_API int32_t PevApi_IsRetainExtDataAble(void);

/* Stores the low byte of the source type, 17 when that byte is 0; returns the argument, or 17. */
PEV_API int32_t __PevApi_SetSourceType(int32_t sourceType);
PEV_API uint8_t __PevApi_GetSourceType(void);

/* "0.15.12" */
PEV_API const char *PevApi_GetApiVersion(void);

/* The calling thread's last error. */
PEV_API int32_t PevApi_GetLastError(void);
PEV_API void PevApi_SetLastError(int32_t errCode);

/*
 * The text of an error number, never NULL: "" for 0; the errno text of |errCode| up to 1000; beyond,
 * the order side's text of |errCode|, else the foundation's, else "".
 */
PEV_API const char *PevApi_GetErrorMsg(int32_t errCode);
/* The text of a rejection's status and detail status (status x 100 + detail); "" when unknown. */
PEV_API const char *PevApi_GetErrorMsg2(uint8_t status, uint8_t detailStatus);

/* 1 when the row is given and carries the error number / the status and detail status. */
PEV_API int32_t PevApi_IsErrorOf(int32_t errCode, const SErrMsg *pErrMsg);
PEV_API int32_t PevApi_IsErrorOf2(uint8_t status, uint8_t detailStatus, const SErrMsg *pErrMsg);

#ifdef __cplusplus
}
#endif
#endif /* PEV_PEV_API_PEV_API_SETTINGS_H */
