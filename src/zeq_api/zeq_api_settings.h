#ifndef PEV_ZEQ_API_ZEQ_API_SETTINGS_H
#define PEV_ZEQ_API_ZEQ_API_SETTINGS_H

#include <stdint.h>
#include "util/export.h"
#include "util/nuv_errno.h"
#include "zeq_api/zeq_api_handshake.h"
#include "zeq_api/zeq_api_query_keys.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The market-data API keeps its own copy of every setting: setting a value here never changes
 * the order API's, and the other way round.
 */

/*
 * The calling thread's last error of the market-data API: 0 after a success, else a positive errno
 * value or a server error number (status x 100 + detail status). Read it with ZeqApi_GetLastError.
 */
PEV_API extern PEV_THREAD_LOCAL int32_t __ZeqApi_threadLastError;

/*
 * Logon defaults of the calling thread, used when a logon is given no explicit value. Leading and
 * trailing blanks are dropped, the user name keeps at most 31 characters and the password 39, and
 * a NULL, empty or all-blank text clears the value. The password may start with a scheme prefix
 * ("txt:", "plain:", "md5:", "sha:", "des:", "aes:", "rsa:", any case).
 */
PEV_API void ZeqApi_SetThreadUsername(const char *pUsername);
PEV_API const char *ZeqApi_GetThreadUsername(void);
PEV_API void ZeqApi_SetThreadPassword(const char *pPassword);

/* Whether a TCP channel's start-up sends the configured subscription after its logon (initially on). */
PEV_API void ZeqApi_SetThreadAutoSubscribeOnLogon(int32_t isAutoSubscribe);

/*
 * Defaults of the calling thread's subscriptions by string; unset until first set, and not unset
 * again. The three tick values keep 0 to 127 and store 127 for anything else; RequireInitMd
 * stores 1 for a value above 0, else 0. The begin time takes HHMMSS (1 to 999999, stored times
 * 1000) or HHMMSSsss; 1000000 to 9999999 is logged as suspect and stored as given.
 */
PEV_API void ZeqApi_SetThreadSubscribeTickType(int32_t tickType);
PEV_API void ZeqApi_SetThreadSubscribeTickRebuildFlag(int32_t tickRebuildFlag);
PEV_API void ZeqApi_SetThreadSubscribeTickExpireType(int32_t tickExpireType);
PEV_API void ZeqApi_SetThreadSubscribeRequireInitMd(int32_t isRequireInitMd);
PEV_API void ZeqApi_SetThreadSubscribeBeginTime(int32_t beginTime);

/* Debug flag of the calling thread's logon; no log line shows a password, digest or key whatever its value. */
PEV_API void __ZeqApi_DebugSensitiveData(int32_t isDebug);

/*
 * Process-wide values of the market-data API; set them before the threads log on (no lock guards
 * them). The customised IP and MAC stand in when the logon cannot find a usable local address.
 * Their setters return 1, or 0 with last error and errno EINVAL for a text that names no real
 * client (loopback, 0.x, 255.x; an all-zero or all-one MAC), keeping the earlier value; a blank
 * text clears.
 */
PEV_API int32_t ZeqApi_SetCustomizedIp(const char *pIpStr);
PEV_API const char *ZeqApi_GetCustomizedIp(void);
PEV_API int32_t ZeqApi_SetCustomizedMac(const char *pMacStr);
PEV_API const char *ZeqApi_GetCustomizedMac(void);

/* At most 23 characters; characters outside '!'..'~' are stored as ' ' (blanks) or '?'. Returns 1. */
PEV_API int32_t ZeqApi_SetCustomizedDriverId(const char *pDriverId);
/* The driver id the logon sends: the customised one, else the configured one (never NULL). */
PEV_API const char *ZeqApi_GetCustomizedDriverId(void);

/* Initially "C-API_0.15.12"; a blank text clears it. At most 31 characters. */
PEV_API void ZeqApi_SetSenderCompId(const char *pSenderCompId);
PEV_API const char *ZeqApi_GetSenderCompId(void);

/* With the flag set (its low byte counts), a connect keeps the channel's extension data. */
PEV_API void ZeqApi_SetRetainExtDataAble(int32_t isRetainExtDataAble);
PEV_API int32_t ZeqApi_IsRetainExtDataAble(void);

/* Stores the low byte of the source type, 17 when that byte is 0; returns the argument, or 17. */
PEV_API int32_t __ZeqApi_SetSourceType(int32_t sourceType);
PEV_API uint8_t __ZeqApi_GetSourceType(void);

/* "0.15.12" */
PEV_API const char *ZeqApi_GetApiVersion(void);

/* The calling thread's last error. */
PEV_API int32_t ZeqApi_GetLastError(void);
PEV_API void ZeqApi_SetLastError(int32_t errCode);

/*
 * The text of an error number, never NULL: "" for 0; the errno text of |errCode| up to 1000;
 * beyond, the market-data side's text of |errCode|, else the foundation's, else "".
 */
PEV_API const char *ZeqApi_GetErrorMsg(int32_t errCode);
/* The text of a rejection's status and detail status (status x 100 + detail); "" when unknown. */
PEV_API const char *ZeqApi_GetErrorMsg2(uint8_t status, uint8_t detailStatus);

/* 1 when the row is given and carries the error number / the status and detail status. */
PEV_API int32_t ZeqApi_IsErrorOf(int32_t errCode, const SErrMsg *pErrMsg);
PEV_API int32_t ZeqApi_IsErrorOf2(uint8_t status, uint8_t detailStatus, const SErrMsg *pErrMsg);

#ifdef __cplusplus
}
#endif
#endif /* PEV_ZEQ_API_ZEQ_API_SETTINGS_H */
