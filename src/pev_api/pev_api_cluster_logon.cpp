// API functions log under mask 0.
#define SLOG_THIS_MASK 0
// Logs an order-side channel on through a list of server addresses. The two logon entry points
// differ only in the SGeneralClient function they pick; logonPevCluster packs the caller's values
// into one parameter block and gives logonCluster that function together with
// PevApi_LogonWithConnected. Address-list parsing uses the same side description, kPevClusterSide.
#define SLOG_SOURCE_NAME "pev_api"

#include <cstdint>

#include "pev_api/api_logon_common.hpp"
#include "pev_api/pev_api_logon.h"
#include "pev_api/pev_api_settings.hpp"
#include "pev_api/pev_errors.h"

namespace pev {
namespace {

// Reached through a function because a constexpr table cannot hold the address of a per-thread
// variable; the reference lets shared code read or set it.
int32_t &pevLastError() {
    return __PevApi_threadLastError;
}

// Only the last error is read on these paths.
constexpr ApiLogonSide kPevClusterSide = {"pev_api", "", "", "", "", PEV_API_MIN_APPL_VER_VALUE, pevLastError, nullptr,
        nullptr, nullptr, PevApi_GetErrorMsg};

// An out-of-range channel type is passed on as 0: 257, for example, would otherwise narrow to 1,
// the order channel.
int32_t logonPevCluster(const char *pFunction, LogonClusterFunc fnClusterLogon, SSessionInfo *pOutSessionInfo,
        int32_t channelType, const char *pUriList, const char *pUsername, const char *pPassword, int8_t clEnvId,
        int32_t heartBtInt, const SSocketOptionCfg *pSocketOptions) {
    PevApiLogonParams params = {};
    params.pUsername = pUsername;
    params.pPassword = pPassword;
    params.heartBtInt = heartBtInt;
    // A value outside 0..255 must not wrap onto a valid channel type.
    params.channelType = channelType >= 0 && channelType <= UINT8_MAX ? static_cast<uint8_t>(channelType) : 0;
    params.clEnvId = clEnvId;
    // The zeroed block would leave both values at 0, so -1 has to be written explicitly.
    params.cfgClEnvId = -1;
    params.cfgBusinessType = -1;
    params.businessType = 0;
    // The block lives on this stack frame and holds the caller's pointers, not copies, so it is
    // valid only during this call.
    return logonCluster(kPevClusterSide, pFunction, fnClusterLogon, pOutSessionInfo, pUriList, pSocketOptions,
            PevApi_LogonWithConnected, &params);
}

}  // namespace
}  // namespace pev

extern "C" {

int32_t PevApi_LogonReplicaSet(SSessionInfo *pOutSessionInfo, int32_t channelType, const char *pUriList,
        const char *pUsername, const char *pPassword, int8_t clEnvId, int32_t heartBtInt,
        const SSocketOptionCfg *pSocketOptions) {
    // __func__ is taken here so that log lines name the public function and not the helper.
    return pev::logonPevCluster(__func__, SGeneralClient_TryLogonNuvReplicaSet, pOutSessionInfo, channelType,
            pUriList, pUsername, pPassword, clEnvId, heartBtInt, pSocketOptions);
}

int32_t PevApi_LogonPeerNodes(SSessionInfo *pOutSessionInfo, int32_t channelType, const char *pUriList,
        const char *pUsername, const char *pPassword, int8_t clEnvId, int32_t heartBtInt,
        const SSocketOptionCfg *pSocketOptions) {
    return pev::logonPevCluster(__func__, SGeneralClient_TryLogonPeerNodes, pOutSessionInfo, channelType, pUriList,
            pUsername, pPassword, clEnvId, heartBtInt, pSocketOptions);
}

int32_t PevApi_ParseAddrListString(const char *pUriList, SAddrInfo *pOutAddrList, int32_t addrListLength) {
    return pev::logonParseAddrList(pev::kPevClusterSide, pUriList, pOutAddrList, addrListLength);
}

}  // extern "C"
