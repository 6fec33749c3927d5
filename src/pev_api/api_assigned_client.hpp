// The setters and getters of a channel's assigned-client block, for both APIs' blocks (same
// fields, same rules, each API its own type). Included by API sources that log under mask 0 and
// their own SLOG_SOURCE_NAME; lines name the exported accessor (pFunction, the caller by default).
#ifndef PEV_PEV_API_API_ASSIGNED_CLIENT_HPP
#define PEV_PEV_API_API_ASSIGNED_CLIENT_HPP

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "log/nuv_log.h"
#include "pev_api/pev_api_log.hpp"
#include "net/general_client_env/general_client_env.h"
#include "pev_api/api_settings_common.hpp"
#include "util/result.hpp"

namespace pev {

inline constexpr int32_t kAssignedMaxDriverType = 14;
inline constexpr int32_t kAssignedMaxPort = 65535;

// How an API reaches its block: the block of a session (zeroed and marked on first use) and the
// API's last error.
template <typename Block>
struct AssignedClientAccess {
    Block &(*block)(SSessionInfo *pSessionInfo);
    const Block &(*blockAsIs)(const SSessionInfo *pSessionInfo);
    void (*setLastError)(int32_t err);
};

// Nothing to set on: -22 with last error and errno EINVAL.
template <typename Block>
inline int32_t assignedRefuseNullSession(const AssignedClientAccess<Block> &access, const char *pFunction) {
    PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Invalid params! pSessionInfo[%p]", static_cast<const void *>(nullptr));
    access.setLastError(EINVAL);
    return -EINVAL;
}

// A text field of the block. takeChars is how much of the caller's text is looked at; the field
// stores what fits.
template <typename Block, size_t N>
inline int32_t assignedSetText(const AssignedClientAccess<Block> &access, SSessionInfo *pSessionInfo,
        char (Block::*field)[N], int32_t takeChars, const char *pText, SettingCheck check, const char *pFunction = __builtin_FUNCTION()) {
    if (unlikely(!pSessionInfo)) {
        return assignedRefuseNullSession(access, pFunction);
    }
    Block &block = access.block(pSessionInfo);
    switch (settingsStoreText(block.*field, static_cast<int32_t>(N), takeChars, pText, check)) {
    case SettingStore::kRefused:
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Invalid %s string! %s[%s]", check == SettingCheck::kIdentifiedMac ? "MAC" : "IP",
                check == SettingCheck::kIdentifiedMac ? "pMacStr" : "pIpStr", pText);
        access.setLastError(EINVAL);
        return 0;
    case SettingStore::kStored:
        access.setLastError(0);
        return 1;
    case SettingStore::kCleared:
        break;
    }
    return 1;
}

// The driver type: 0 or less stores 0, above 14 is refused.
template <typename Block>
inline int32_t assignedSetDriverType(const AssignedClientAccess<Block> &access, SSessionInfo *pSessionInfo,
        int32_t driverType, const char *pFunction = __builtin_FUNCTION()) {
    if (unlikely(!pSessionInfo)) {
        return assignedRefuseNullSession(access, pFunction);
    }
    Block &block = access.block(pSessionInfo);
    if (unlikely(driverType > kAssignedMaxDriverType)) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Invalid driverType! driverType[%d]", driverType);
        access.setLastError(EINVAL);
        return 0;
    }
    block.driverType = static_cast<uint8_t>(driverType > 0 ? driverType : 0);
    access.setLastError(0);
    return 1;
}

// The public port: 0 or less stores 0, above 65535 is refused.
template <typename Block>
inline int32_t assignedSetInternatPort(const AssignedClientAccess<Block> &access, SSessionInfo *pSessionInfo,
        int32_t port, const char *pFunction = __builtin_FUNCTION()) {
    if (unlikely(!pSessionInfo)) {
        return assignedRefuseNullSession(access, pFunction);
    }
    Block &block = access.block(pSessionInfo);
    if (unlikely(port > kAssignedMaxPort)) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Invalid port, outside the valid range [1 ~ %d]! port[%d]", kAssignedMaxPort, port);
        access.setLastError(EINVAL);
        return 0;
    }
    block.internatPort = static_cast<uint16_t>(port > 0 ? port : 0);
    access.setLastError(0);
    return 1;
}

// A field of the block as it is, mark or not; zero (logged, EINVAL) for a NULL channel.
template <typename Block, typename T>
inline T assignedField(const AssignedClientAccess<Block> &access, const SSessionInfo *pSessionInfo, T Block::*field,
        const char *pFunction = __builtin_FUNCTION()) {
    if (unlikely(!pSessionInfo)) {
        assignedRefuseNullSession(access, pFunction);
        return T{};
    }
    return access.blockAsIs(pSessionInfo).*field;
}

template <typename Block, size_t N>
inline const char *assignedText(const AssignedClientAccess<Block> &access, const SSessionInfo *pSessionInfo,
        char (Block::*field)[N], const char *pFunction = __builtin_FUNCTION()) {
    if (unlikely(!pSessionInfo)) {
        assignedRefuseNullSession(access, pFunction);
        return nullptr;
    }
    return access.blockAsIs(pSessionInfo).*field;
}

}  // namespace pev

#endif  // PEV_PEV_API_API_ASSIGNED_CLIENT_HPP
