#ifndef PEV_NET_GENERAL_CLIENT_ENV_GENERAL_CLIENT_LOGON_H
#define PEV_NET_GENERAL_CLIENT_ENV_GENERAL_CLIENT_LOGON_H

#include <stdint.h>
#include "util/export.h"
#include "net/nuv_socket_types.h"
#include "net/general_client_env/general_client_env.h"
#include "net/general_client_env/remote_cfg.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The API's log-on step on a socket just opened to pAddrInfo (pConnectedChannel is the session's
 * channelInfo). Nonzero when the server accepted: the session is then initialised and carries at
 * least remoteSetNum, remoteHostNum, remoteIsLeader, leaderHostNum, heartBtInt, channelType,
 * senderCompId and targetCompId from the answer. 0 with errno set when it did not; the walk then
 * destroys the session.
 */
typedef int32_t (*SLogonWithConnectedCallback)(SSessionInfo *pOutSessionInfo, SSocketChannelInfo *pConnectedChannel,
        const SAddrInfo *pAddrInfo, const SSocketOptionCfg *pSocketOptions, void *pCallbackParams);

/*
 * Walks the address list and logs on through fnLogonWithConnected: peer nodes end at the first
 * node that accepts, a replica set at the first that accepts and leads, moving straight to the
 * leader a follower names. isUnblockAble 0 blocks in every connect (pAddrCursor may be NULL);
 * otherwise a call returns 11 while a connect is pending and the caller calls again with the
 * same cursor. Results: 0 logged on (session open, cursor fresh), 11 pending, -22 bad arguments
 * or a cursor that cannot go on, -2 no node could be logged on to, else the negated errno of the
 * last failed log-on (or move to a leader). A failed attempt leaves no socket open.
 */
PEV_API int32_t SGeneralClient_TryLogonPeerNodes(SSessionInfo *pOutSessionInfo, const SAddrInfo *pAddrList,
        int32_t addrCnt, SAddrCursor *pAddrCursor, int32_t isUnblockAble, const SSocketOptionCfg *pSocketOptions,
        SLogonWithConnectedCallback fnLogonWithConnected, void *pCallbackParams);
PEV_API int32_t SGeneralClient_TryLogonNuvReplicaSet(SSessionInfo *pOutSessionInfo, const SAddrInfo *pAddrList,
        int32_t addrCnt, SAddrCursor *pAddrCursor, int32_t isUnblockAble, const SSocketOptionCfg *pSocketOptions,
        SLogonWithConnectedCallback fnLogonWithConnected, void *pCallbackParams);

#ifdef __cplusplus
}
#endif
#endif /* PEV_NET_GENERAL_CLIENT_ENV_GENERAL_CLIENT_LOGON_H */
