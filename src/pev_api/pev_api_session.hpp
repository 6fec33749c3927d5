// The order API's view of a session record: its part of the first extension area.
#ifndef PEV_PEV_API_PEV_API_SESSION_HPP
#define PEV_PEV_API_PEV_API_SESSION_HPP

#include <cstring>

#include "net/general_client_env/general_client_env.h"
#include "net/general_client_env/general_client_env_internal.hpp"
#include "pev_api/pev_api_log.hpp"
#include "pev_api/pev_api_session_data.h"
#include "pev_api/pev_api_settings.hpp"

namespace pev {

static_assert(sizeof(PevApiSessionData) <= SGENERAL_CLIENT_EXT_DATA_SIZE, "fits the API area");
static_assert(alignof(PevApiSessionData) <= 8, "the API area is 8-byte aligned");

inline PevApiSessionData &pevSessionData(SSessionInfo *pSessionInfo) noexcept {
    return *reinterpret_cast<PevApiSessionData *>(pSessionInfo->apiData);
}

inline const PevApiSessionData &pevSessionData(const SSessionInfo *pSessionInfo) noexcept {
    return *reinterpret_cast<const PevApiSessionData *>(pSessionInfo->apiData);
}

// The channel's assigned-client block, zeroed and marked on its first use.
inline PevApiAssignedClient &pevAssignedClient(SSessionInfo *pSessionInfo) noexcept {
    PevApiAssignedClient &block = pevSessionData(pSessionInfo).assignedClient;
    if (block.validMark != PEV_VALIDITY_MARK) {
        memset(&block, 0, sizeof(block));
        block.validMark = PEV_VALIDITY_MARK;
    }
    return block;
}

}  // namespace pev

#endif  // PEV_PEV_API_PEV_API_SESSION_HPP
