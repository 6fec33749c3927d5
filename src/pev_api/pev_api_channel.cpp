// API functions log under mask 0.
#define SLOG_THIS_MASK 0
#define SLOG_SOURCE_NAME "pev_api"

#include "pev_api/pev_api_channel.h"

#include <cerrno>

#include "log/nuv_log.h"
#include "net/general_client_env/general_client_env_internal.hpp"
#include "pev_api/pev_api_log.hpp"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_session.hpp"
#include "pev_api/pev_api_settings.hpp"
#include "util/result.hpp"

namespace pev {
namespace {

constexpr int32_t kMaxDriverType = 14;
constexpr int32_t kMaxPort = 65535;

bool isValidChannel(const SSessionInfo *pSessionInfo, uint8_t channelType) {
    return pev::net::session::isConnectedSession(pSessionInfo) && pSessionInfo->channelType == channelType;
}

// Nothing to set on: -22 with last error and errno EINVAL. Lines of these helpers name the
// accessor they run for (pFunction, the caller by default).
int32_t refuseNullSession(const SSessionInfo *pSessionInfo, const char *pFunction = __builtin_FUNCTION()) {
    PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Invalid params! pSessionInfo[%p]",
            static_cast<const void *>(pSessionInfo));
    pevSetLastError(EINVAL);
    return -EINVAL;
}

// A text field of the block. takeChars is how much of the caller's text is looked at; the field
// stores what fits.
template <size_t N>
int32_t setAssignedText(SSessionInfo *pSessionInfo, char (PevApiAssignedClient::*field)[N], int32_t takeChars,
        const char *pText, SettingCheck check, const char *pFunction = __builtin_FUNCTION()) {
    if (unlikely(!pSessionInfo)) {
        return refuseNullSession(pSessionInfo, pFunction);
    }
    PevApiAssignedClient &block = pevAssignedClient(pSessionInfo);
    switch (settingsStoreText(block.*field, static_cast<int32_t>(N), takeChars, pText, check)) {
    case SettingStore::kRefused:
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR,
                "Invalid %s string! %s[%s]", check == SettingCheck::kIdentifiedMac ? "MAC" : "IP",
                check == SettingCheck::kIdentifiedMac ? "pMacStr" : "pIpStr", pText);
        pevSetLastError(EINVAL);
        return 0;
    case SettingStore::kStored:
        pevSetLastError(0);
        return 1;
    case SettingStore::kCleared:
        break;
    }
    return 1;
}

// A number field of the block: 0 or less stores 0, above maxValue is refused.
template <typename T>
int32_t setAssignedNumber(SSessionInfo *pSessionInfo, T PevApiAssignedClient::*field, int32_t value,
        int32_t maxValue, bool (*logRefusal)(const char *, int32_t), const char *pFunction = __builtin_FUNCTION()) {
    if (unlikely(!pSessionInfo)) {
        return refuseNullSession(pSessionInfo, pFunction);
    }
    PevApiAssignedClient &block = pevAssignedClient(pSessionInfo);
    if (unlikely(value > maxValue)) {
        logRefusal(pFunction, value);
        pevSetLastError(EINVAL);
        return 0;
    }
    block.*field = static_cast<T>(value > 0 ? value : 0);
    pevSetLastError(0);
    return 1;
}

// The block as it is, mark or not; NULL (logged, EINVAL) for a NULL channel.
const PevApiAssignedClient *assignedBlockOf(const SSessionInfo *pSessionInfo,
        const char *pFunction = __builtin_FUNCTION()) {
    if (unlikely(!pSessionInfo)) {
        refuseNullSession(pSessionInfo, pFunction);
        return nullptr;
    }
    return &pevSessionData(pSessionInfo).assignedClient;
}

template <typename T>
T assignedField(const SSessionInfo *pSessionInfo, T PevApiAssignedClient::*field,
        const char *pFunction = __builtin_FUNCTION()) {
    const PevApiAssignedClient *pBlock = assignedBlockOf(pSessionInfo, pFunction);
    return pBlock ? pBlock->*field : T{};
}

template <size_t N>
const char *assignedText(const SSessionInfo *pSessionInfo, char (PevApiAssignedClient::*field)[N],
        const char *pFunction = __builtin_FUNCTION()) {
    const PevApiAssignedClient *pBlock = assignedBlockOf(pSessionInfo, pFunction);
    return pBlock ? pBlock->*field : nullptr;
}

// Reads of a logged-on channel; a NULL channel reads as zero rather than crashing the caller.
template <typename T, typename F>
T readChannel(const SSessionInfo *pSessionInfo, F read) {
    return pSessionInfo ? static_cast<T>(read(*pSessionInfo)) : T{};
}

}  // namespace
}  // namespace pev

using pev::SettingCheck;

extern "C" {

int32_t PevApi_GetClientId(const SSessionInfo *pSessionInfo) {
    return pev::readChannel<int32_t>(pSessionInfo, [](const SSessionInfo &s) { return s.clientId; });
}

int8_t PevApi_GetClEnvId(const SSessionInfo *pSessionInfo) {
    return pev::readChannel<int8_t>(pSessionInfo, [](const SSessionInfo &s) { return s.clEnvId; });
}

uint8_t PevApi_GetBusinessType(const SSessionInfo *pSessionInfo) {
    return pev::readChannel<uint8_t>(pSessionInfo, [](const SSessionInfo &s) { return s.businessType; });
}

int32_t PevApi_IsBusinessSupported(const SSessionInfo *pSessionInfo, int32_t businessType) {
    return pev::readChannel<int32_t>(pSessionInfo, [businessType](const SSessionInfo &s) {
        const uint32_t scope = pev::pevSessionData(&s).servSupportBusinessScope;
        return businessType != 0 && (static_cast<uint32_t>(businessType) & ~scope) == 0;
    });
}

uint8_t PevApi_GetClientType(const SSessionInfo *pSessionInfo) {
    return pev::readChannel<uint8_t>(pSessionInfo,
            [](const SSessionInfo &s) { return pev::pevSessionData(&s).clientType; });
}

uint8_t PevApi_GetClientStatus(const SSessionInfo *pSessionInfo) {
    return pev::readChannel<uint8_t>(pSessionInfo,
            [](const SSessionInfo &s) { return pev::pevSessionData(&s).clientStatus; });
}

int64_t PevApi_GetLastRecvTime(const SSessionInfo *pSessionInfo) {
    return pev::readChannel<int64_t>(pSessionInfo, [](const SSessionInfo &s) { return s.lastRecvTime.tv_sec; });
}

int64_t PevApi_GetLastSendTime(const SSessionInfo *pSessionInfo) {
    return pev::readChannel<int64_t>(pSessionInfo, [](const SSessionInfo &s) { return s.lastSendTime.tv_sec; });
}

int32_t PevApi_HasMoreCachedData(const SSessionInfo *pSessionInfo) {
    return pev::readChannel<int32_t>(pSessionInfo, [](const SSessionInfo &s) { return s.unreadDataSize; });
}

int32_t PevApi_IsValidOrdChannel(const SSessionInfo *pSessionInfo) {
    return pev::isValidChannel(pSessionInfo, PEV_CHANNEL_TYPE_ORDER);
}

int32_t PevApi_IsValidRptChannel(const SSessionInfo *pSessionInfo) {
    return pev::isValidChannel(pSessionInfo, PEV_CHANNEL_TYPE_REPORT);
}

int32_t PevApi_IsValidQryChannel(const SSessionInfo *pSessionInfo) {
    return pev::isValidChannel(pSessionInfo, PEV_CHANNEL_TYPE_QUERY);
}

int32_t PevApi_IsValidChannelGroup(const SChannelGroup *pChannelGroup) {
    return pChannelGroup && pChannelGroup->__maxFdCnt > 0;
}

int32_t __PevApi_SetAssignedClientIp(SSessionInfo *pSessionInfo, const char *pIpStr) {
    return pev::setAssignedText(pSessionInfo, &PevApiAssignedClient::clientIp, pev::kSettingIpChars, pIpStr,
            SettingCheck::kIdentifiedIp);
}

const char *__PevApi_GetAssignedClientIp(const SSessionInfo *pSessionInfo) {
    return pev::assignedText(pSessionInfo, &PevApiAssignedClient::clientIp);
}

int32_t __PevApi_SetAssignedClientMac(SSessionInfo *pSessionInfo, const char *pMacStr) {
    return pev::setAssignedText(pSessionInfo, &PevApiAssignedClient::clientMac, pev::kSettingMacChars, pMacStr,
            SettingCheck::kIdentifiedMac);
}

const char *__PevApi_GetAssignedClientMac(const SSessionInfo *pSessionInfo) {
    return pev::assignedText(pSessionInfo, &PevApiAssignedClient::clientMac);
}

int32_t __PevApi_SetAssignedClientDriverId(SSessionInfo *pSessionInfo, const char *pDriverId) {
    return pev::setAssignedText(pSessionInfo, &PevApiAssignedClient::clientDriverId, pev::kSettingDriverIdChars,
            pDriverId, SettingCheck::kDriverId);
}

const char *__PevApi_GetAssignedClientDriverId(const SSessionInfo *pSessionInfo) {
    return pev::assignedText(pSessionInfo, &PevApiAssignedClient::clientDriverId);
}

int32_t __PevApi_SetAssignedClientDriverType(SSessionInfo *pSessionInfo, int32_t driverType) {
    return pev::setAssignedNumber(pSessionInfo, &PevApiAssignedClient::driverType, driverType, pev::kMaxDriverType,
            [](const char *pFunction, int32_t value) {
                PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Invalid driverType! driverType[%d]", value);
                return true;
            });
}

uint8_t __PevApi_GetAssignedClientDriverType(const SSessionInfo *pSessionInfo) {
    return pev::assignedField(pSessionInfo, &PevApiAssignedClient::driverType);
}

int32_t __PevApi_SetAssignedClientInternatIp(SSessionInfo *pSessionInfo, const char *pIpStr) {
    return pev::setAssignedText(pSessionInfo, &PevApiAssignedClient::internatIp, pev::kSettingIpChars, pIpStr,
            SettingCheck::kIdentifiedIp);
}

const char *__PevApi_GetAssignedClientInternatIp(const SSessionInfo *pSessionInfo) {
    return pev::assignedText(pSessionInfo, &PevApiAssignedClient::internatIp);
}

int32_t __PevApi_SetAssignedClientInternatPort(SSessionInfo *pSessionInfo, int32_t port) {
    return pev::setAssignedNumber(pSessionInfo, &PevApiAssignedClient::internatPort, port, pev::kMaxPort,
            [](const char *pFunction, int32_t value) {
                PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Invalid port, outside the valid range [1 ~ %d]! port[%d]",
                        pev::kMaxPort, value);
                return true;
            });
}

uint16_t __PevApi_GetAssignedClientInternatPort(const SSessionInfo *pSessionInfo) {
    return pev::assignedField(pSessionInfo, &PevApiAssignedClient::internatPort);
}

}  // extern "C"
