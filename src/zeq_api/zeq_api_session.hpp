// The market-data API's view of a session record: its part of the first extension area.
#ifndef PEV_ZEQ_API_ZEQ_API_SESSION_HPP
#define PEV_ZEQ_API_ZEQ_API_SESSION_HPP

#include <cstring>

#include "net/general_client_env/general_client_env.h"
#include "pev_api/api_channel_common.hpp"
#include "zeq_api/zeq_api_session_data.h"

namespace pev {

static_assert(sizeof(ZeqApiSessionData) <= SGENERAL_CLIENT_EXT_DATA_SIZE, "fits the API area");
static_assert(alignof(ZeqApiSessionData) <= 8, "the API area is 8-byte aligned");

inline ZeqApiSessionData &zeqSessionData(SSessionInfo *pSessionInfo) noexcept {
    return *reinterpret_cast<ZeqApiSessionData *>(pSessionInfo->apiData);
}

inline const ZeqApiSessionData &zeqSessionData(const SSessionInfo *pSessionInfo) noexcept {
    return *reinterpret_cast<const ZeqApiSessionData *>(pSessionInfo->apiData);
}

// The channel's assigned-client block, zeroed and marked on its first use.
inline ZeqApiAssignedClient &zeqAssignedClient(SSessionInfo *pSessionInfo) noexcept {
    ZeqApiAssignedClient &block = zeqSessionData(pSessionInfo).assignedClient;
    if (block.validMark != PEV_VALIDITY_MARK) {
        memset(&block, 0, sizeof(block));
        block.validMark = PEV_VALIDITY_MARK;
    }
    return block;
}

// What a new connection starts from: the API's logon fields zeroed, the assigned-client block kept.
inline void zeqResetApiArea(SSessionInfo *pSessionInfo) noexcept {
    memset(&zeqSessionData(pSessionInfo), 0, ZEQ_API_SESSION_CONNECT_BLOCK_SIZE);
    zeqAssignedClient(pSessionInfo);
}

inline bool zeqIsConnected(const SSessionInfo *pSessionInfo) noexcept {
    return channelIsConnected(pSessionInfo);
}

}  // namespace pev

#endif  // PEV_ZEQ_API_ZEQ_API_SESSION_HPP
