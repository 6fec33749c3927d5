// API functions log under mask 0.
#define SLOG_THIS_MASK 0
#define SLOG_SOURCE_NAME "pev_api"

#include <cerrno>
#include <cstdint>

#include "pev_api/pev_api_log.hpp"
#include "net/general_client_env/general_client_logon.h"
#include "pev_api/pev_api_logon.h"
#include "pev_api/pev_api_session.hpp"
#include "pev_api/pev_api_settings.hpp"
#include "util/result.hpp"

namespace pev {
namespace {

using ClusterLogonFunc = int32_t (*)(SSessionInfo *, const SAddrInfo *, int32_t, SAddrCursor *, int32_t,
        const SSocketOptionCfg *, SLogonWithConnectedCallback, void *);

int32_t logonCluster(const char *pFunction, ClusterLogonFunc fnClusterLogon, SSessionInfo *pOutSessionInfo,
        int32_t channelType, const char *pUriList, const char *pUsername, const char *pPassword, int8_t clEnvId,
        int32_t heartBtInt, const SSocketOptionCfg *pSocketOptions) {
    if (unlikely(!pOutSessionInfo || !pUriList)) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR,
                "Invalid params! pOutSessionInfo[%p], pUriList[%s]",
                static_cast<void *>(pOutSessionInfo), pUriList ? pUriList : "NULL");
        pevSetLastError(EINVAL);
        return 0;
    }
    if (unlikely(refuseLiveSession(pFunction, pOutSessionInfo))) {
        return 0;
    }
    SAddrInfo addrList[SGENERAL_CLIENT_MAX_ADDR_COUNT] = {};
    const int32_t addrCnt = PevApi_ParseAddrListString(pUriList, addrList, SGENERAL_CLIENT_MAX_ADDR_COUNT);
    if (unlikely(addrCnt <= 0)) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR,
                "Invalid uri list string! ret[%d], uriList[%s]", addrCnt,
                pUriList);
        if (addrCnt == 0) {
            pevSetLastError(EINVAL);
        }
        return 0;
    }

    pOutSessionInfo->channelInfo.protocolType = SOCKET_PROTOCOL_TCP;
    PevApiLogonParams params = {};
    params.pUsername = pUsername;
    params.pPassword = pPassword;
    params.heartBtInt = heartBtInt;
    // A value outside 0..255 must not wrap onto a valid channel type.
    params.channelType = channelType >= 0 && channelType <= UINT8_MAX ? static_cast<uint8_t>(channelType) : 0;
    params.clEnvId = clEnvId;
    params.cfgClEnvId = -1;
    params.cfgBusinessType = -1;
    params.businessType = 0;
    __PevApi_threadLastError = 0;
    if (fnClusterLogon(pOutSessionInfo, addrList, addrCnt, nullptr, 0, pSocketOptions, PevApi_LogonWithConnected,
                &params) == 0) {
        return 1;
    }
    if (__PevApi_threadLastError == 0) {
        __PevApi_threadLastError = __SGeneralClient_threadLastError;
    }
    return 0;
}

}  // namespace
}  // namespace pev

extern "C" {

int32_t PevApi_LogonReplicaSet(SSessionInfo *pOutSessionInfo, int32_t channelType, const char *pUriList,
        const char *pUsername, const char *pPassword, int8_t clEnvId, int32_t heartBtInt,
        const SSocketOptionCfg *pSocketOptions) {
    return pev::logonCluster(__func__, SGeneralClient_TryLogonNuvReplicaSet, pOutSessionInfo, channelType, pUriList,
            pUsername, pPassword, clEnvId, heartBtInt, pSocketOptions);
}

int32_t PevApi_LogonPeerNodes(SSessionInfo *pOutSessionInfo, int32_t channelType, const char *pUriList,
        const char *pUsername, const char *pPassword, int8_t clEnvId, int32_t heartBtInt,
        const SSocketOptionCfg *pSocketOptions) {
    return pev::logonCluster(__func__, SGeneralClient_TryLogonPeerNodes, pOutSessionInfo, channelType, pUriList,
            pUsername, pPassword, clEnvId, heartBtInt, pSocketOptions);
}

int32_t PevApi_ParseAddrListString(const char *pUriList, SAddrInfo *pOutAddrList, int32_t addrListLength) {
    const int32_t ret = SGeneralClient_ParseAddrListString(pUriList, pOutAddrList, addrListLength);
    __PevApi_threadLastError = ret < 0 ? -ret : 0;
    return ret;
}

}  // extern "C"
