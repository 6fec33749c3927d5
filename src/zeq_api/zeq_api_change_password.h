#ifndef PEV_ZEQ_API_ZEQ_API_CHANGE_PASSWORD_H
#define PEV_ZEQ_API_ZEQ_API_CHANGE_PASSWORD_H

#include <stdint.h>
#include "util/export.h"
#include "net/general_client_env/general_client_env.h"
#include "zeq_api/zeq_api_query_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Changes the logon password of the query channel's user: the old password goes as its MD5 digest,
 * the new one as text, both DES-enciphered. The request's fields must end with a NUL within their
 * width. 0; the server's code (status * 100 + detail, a positive number) when it refuses; -22 for
 * refused arguments (nothing sent); the negative errno of a transport failure. The reply lands in
 * pOutChangePasswordRsp when it is not NULL. Shares the 500 ms spacing with the heartbeats.
 */
PEV_API int32_t ZeqApi_SendChangePasswordReq(SSessionInfo *pQryChannel, const ZeqChangePasswordReq *pChangePasswordReq,
        ZeqChangePasswordRsp *pOutChangePasswordRsp);

#ifdef __cplusplus
}
#endif
#endif /* PEV_ZEQ_API_ZEQ_API_CHANGE_PASSWORD_H */
