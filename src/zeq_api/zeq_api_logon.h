#ifndef PEV_ZEQ_API_ZEQ_API_LOGON_H
#define PEV_ZEQ_API_ZEQ_API_LOGON_H

#include <stdint.h>
#include "util/export.h"
#include "net/nuv_socket_types.h"
#include "net/general_client_env/general_client_env.h"
#include "net/general_client_env/remote_cfg.h"
#include "zeq_api/zeq_api_session_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Logons of a market-data TCP channel (channel type 11) or query channel (13); multicast channels
 * never log on. Each returns 1 when the server accepted, else 0; the thread's last error
 * (ZeqApi_GetLastError) and errno then hold the reason: a positive errno value, or the server's
 * error number (status x 100 + detail) of a rejection, with errno 13 for a bad user name or
 * password, 31 for too many connections, 3 when the node is not its set's leader, 14 otherwise.
 * Every step blocks its thread for at most 15 s. The session record must be zeroed once before its
 * first use; it can be logged on again after a logout, a destroy or a broken connection, but not
 * while it still holds its connection (last error 22).
 *
 * User name and password, in order of precedence: the explicit argument, the thread's default
 * (ZeqApi_SetThreadUsername / ZeqApi_SetThreadPassword), the address entry's, the configured one.
 * A password may carry a "scheme:" prefix: "md5:" gives its MD5 text; without a prefix (or with
 * "txt:" / "plain:") it is the plain password. Only these schemes are accepted.
 *
 * 127.0.0.1 is no client address a server accepts: on loopback set ZeqApi_SetCustomizedIp and
 * ZeqApi_SetCustomizedMac, or the channel's assigned-client block.
 */

/* Connects to one URI and logs on. */
PEV_API int32_t ZeqApi_Logon(SSessionInfo *pOutSessionInfo, int32_t channelType, const char *pUri,
        const char *pUsername, const char *pPassword, int32_t heartBtInt, const SSocketOptionCfg *pSocketOptions);

/*
 * Logs on to one node of a list of up to 8 URIs ("tcp://a:1, tcp://b:2"; a number 1..9 before a
 * URI gives its host number): a replica set ends on its leader, moving straight to the leader a
 * follower names; peer nodes end on the first node that accepts.
 */
PEV_API int32_t ZeqApi_LogonReplicaSet(SSessionInfo *pOutSessionInfo, int32_t channelType, const char *pUriList,
        const char *pUsername, const char *pPassword, int32_t heartBtInt, const SSocketOptionCfg *pSocketOptions);
PEV_API int32_t ZeqApi_LogonPeerNodes(SSessionInfo *pOutSessionInfo, int32_t channelType, const char *pUriList,
        const char *pUsername, const char *pPassword, int32_t heartBtInt, const SSocketOptionCfg *pSocketOptions);

/* Splits a URI list into at most addrListLength entries: their number (last error 0), or 0 with the
 * parser's error as last error. */
PEV_API int32_t ZeqApi_ParseAddrListString(const char *pUriList, SAddrInfo *pOutAddrList, int32_t addrListLength);

/*
 * The logon step on a socket just connected to pAddrInfo, as the cluster logon calls it; pParams
 * is a ZeqApiLogonParams. On failure the socket is closed (the session destroyed once it was set
 * up) and errno tells the cluster logon what happened. pSocketOptions is not read.
 */
PEV_API int32_t ZeqApi_LogonWithConnected(SSessionInfo *pOutSessionInfo, SSocketChannelInfo *pConnectedChannel,
        const SAddrInfo *pAddrInfo, const SSocketOptionCfg *pSocketOptions, void *pParams);

/* Always 1: a program built against headers of another version fails to link. */
PEV_API int32_t __ZeqApi_IsApiVersionMatched__1001512001(void);

#ifdef __cplusplus
}
#endif
#endif /* PEV_ZEQ_API_ZEQ_API_LOGON_H */
