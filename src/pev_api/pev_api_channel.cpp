// API functions log under mask 0.
#define SLOG_THIS_MASK 0
// Gives C callers read access to what an order-side channel's logon left in its session, tests
// whether a channel or channel group is usable, and sets or reads the channel's assigned-client
// values. Plain reads pass a small lambda to channelRead, which picks one field from the session
// or from the data that pevSessionData finds for it. The assigned-client functions hand kAssigned,
// a member pointer and the rule to apply to shared templates, so the functions here hold no
// checking or storing logic of their own. Setters change the given session, so their effect is per
// channel, not per process.
#define SLOG_SOURCE_NAME "pev_api"

#include "pev_api/pev_api_channel.h"

#include <cerrno>

#include "log/nuv_log.h"
#include "pev_api/api_assigned_client.hpp"
#include "pev_api/api_channel_common.hpp"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_session.hpp"
#include "pev_api/pev_api_settings.hpp"
#include "util/result.hpp"

namespace pev {
namespace {

// Returns the block by reference, in place in the session's data, so a read sees what the last
// setter stored. It makes no NULL test of its own.
const PevApiAssignedClient &assignedAsIs(const SSessionInfo *pSessionInfo) {
    return pevSessionData(pSessionInfo).assignedClient;
}

// Every assigned-client function below passes this one constant, so setters and getters share the
// same way to the block and refusals reach this API's last error.
constexpr AssignedClientAccess<PevApiAssignedClient> kAssigned = {pevAssignedClient, assignedAsIs, pevSetLastError};

}  // namespace
}  // namespace pev

using pev::SettingCheck;

extern "C" {

int32_t PevApi_GetClientId(const SSessionInfo *pSessionInfo) {
    return pev::channelRead<int32_t>(pSessionInfo, [](const SSessionInfo &s) { return s.clientId; });
}

int8_t PevApi_GetClEnvId(const SSessionInfo *pSessionInfo) {
    return pev::channelRead<int8_t>(pSessionInfo, [](const SSessionInfo &s) { return s.clEnvId; });
}

uint8_t PevApi_GetBusinessType(const SSessionInfo *pSessionInfo) {
    return pev::channelRead<uint8_t>(pSessionInfo, [](const SSessionInfo &s) { return s.businessType; });
}

int32_t PevApi_IsBusinessSupported(const SSessionInfo *pSessionInfo, int32_t businessType) {
    return pev::channelRead<int32_t>(pSessionInfo, [businessType](const SSessionInfo &s) {
        // The scope is a bit set. With scope 1, a businessType of 3 leaves 3 & ~1 = 2 and is not
        // supported, while 1 leaves 0 and is.
        const uint32_t scope = pev::pevSessionData(&s).servSupportBusinessScope;
        // Zero needs its own test, because it has no bits outside any scope and would otherwise
        // pass. The unsigned cast makes a negative argument a plain bit pattern.
        return businessType != 0 && (static_cast<uint32_t>(businessType) & ~scope) == 0;
    });
}

uint8_t PevApi_GetClientType(const SSessionInfo *pSessionInfo) {
    return pev::channelRead<uint8_t>(pSessionInfo,
            [](const SSessionInfo &s) { return pev::pevSessionData(&s).clientType; });
}

uint8_t PevApi_GetClientStatus(const SSessionInfo *pSessionInfo) {
    return pev::channelRead<uint8_t>(pSessionInfo,
            [](const SSessionInfo &s) { return pev::pevSessionData(&s).clientStatus; });
}

int64_t PevApi_GetLastRecvTime(const SSessionInfo *pSessionInfo) {
    // Only whole seconds are returned; the fraction of the time stamp is dropped.
    return pev::channelRead<int64_t>(pSessionInfo, [](const SSessionInfo &s) { return s.lastRecvTime.tv_sec; });
}

int64_t PevApi_GetLastSendTime(const SSessionInfo *pSessionInfo) {
    return pev::channelRead<int64_t>(pSessionInfo, [](const SSessionInfo &s) { return s.lastSendTime.tv_sec; });
}

int32_t PevApi_HasMoreCachedData(const SSessionInfo *pSessionInfo) {
    // The result is the byte count itself, not 0 or 1, so callers should test it against 0 and not
    // against 1.
    return pev::channelRead<int32_t>(pSessionInfo, [](const SSessionInfo &s) { return s.unreadDataSize; });
}

int32_t PevApi_IsValidOrdChannel(const SSessionInfo *pSessionInfo) {
    // The expected kind is fixed here, so an open report or query channel gives 0.
    return pev::channelIsValid(pSessionInfo, PEV_CHANNEL_TYPE_ORDER);
}

int32_t PevApi_IsValidRptChannel(const SSessionInfo *pSessionInfo) {
    return pev::channelIsValid(pSessionInfo, PEV_CHANNEL_TYPE_REPORT);
}

int32_t PevApi_IsValidQryChannel(const SSessionInfo *pSessionInfo) {
    return pev::channelIsValid(pSessionInfo, PEV_CHANNEL_TYPE_QUERY);
}

int32_t PevApi_IsValidChannelGroup(const SChannelGroup *pChannelGroup) {
    // The && stops at a NULL group and turns the test into 0 or 1. Only the slot count is looked
    // at, not the state of the sockets.
    return pChannelGroup && pChannelGroup->__maxFdCnt > 0;
}

int32_t __PevApi_SetAssignedClientIp(SSessionInfo *pSessionInfo, const char *pIpStr) {
    // Fifteen characters are enough for the longest dotted IPv4 text, such as 255.255.255.255.
    return pev::assignedSetText(pev::kAssigned, pSessionInfo, &PevApiAssignedClient::clientIp, pev::kSettingIpChars, pIpStr,
            SettingCheck::kIdentifiedIp);
}

const char *__PevApi_GetAssignedClientIp(const SSessionInfo *pSessionInfo) {
    return pev::assignedText(pev::kAssigned, pSessionInfo, &PevApiAssignedClient::clientIp);
}

int32_t __PevApi_SetAssignedClientMac(SSessionInfo *pSessionInfo, const char *pMacStr) {
    return pev::assignedSetText(pev::kAssigned, pSessionInfo, &PevApiAssignedClient::clientMac, pev::kSettingMacChars, pMacStr,
            SettingCheck::kIdentifiedMac);
}

const char *__PevApi_GetAssignedClientMac(const SSessionInfo *pSessionInfo) {
    return pev::assignedText(pev::kAssigned, pSessionInfo, &PevApiAssignedClient::clientMac);
}

int32_t __PevApi_SetAssignedClientDriverId(SSessionInfo *pSessionInfo, const char *pDriverId) {
    // Up to 23 characters are taken and checked, but the block keeps at most 20, so the last three
    // of a 23-character id are lost without a refusal.
    return pev::assignedSetText(pev::kAssigned, pSessionInfo, &PevApiAssignedClient::clientDriverId, pev::kSettingDriverIdChars,
            pDriverId, SettingCheck::kDriverId);
}

const char *__PevApi_GetAssignedClientDriverId(const SSessionInfo *pSessionInfo) {
    return pev::assignedText(pev::kAssigned, pSessionInfo, &PevApiAssignedClient::clientDriverId);
}

int32_t __PevApi_SetAssignedClientDriverType(SSessionInfo *pSessionInfo, int32_t driverType) {
    // The type arrives as a full int32_t so that its range can be tested before it is narrowed:
    // 256 cut to eight bits would look like the valid type 0.
    return pev::assignedSetDriverType(pev::kAssigned, pSessionInfo, driverType);
}

uint8_t __PevApi_GetAssignedClientDriverType(const SSessionInfo *pSessionInfo) {
    return pev::assignedField(pev::kAssigned, pSessionInfo, &PevApiAssignedClient::driverType);
}

int32_t __PevApi_SetAssignedClientInternatIp(SSessionInfo *pSessionInfo, const char *pIpStr) {
    // Follows the same address rule as clientIp but writes a separate field, so setting one leaves
    // the other as it was.
    return pev::assignedSetText(pev::kAssigned, pSessionInfo, &PevApiAssignedClient::internatIp, pev::kSettingIpChars, pIpStr,
            SettingCheck::kIdentifiedIp);
}

const char *__PevApi_GetAssignedClientInternatIp(const SSessionInfo *pSessionInfo) {
    return pev::assignedText(pev::kAssigned, pSessionInfo, &PevApiAssignedClient::internatIp);
}

int32_t __PevApi_SetAssignedClientInternatPort(SSessionInfo *pSessionInfo, int32_t port) {
    // The port comes in wider than the 16 bits the getter returns, so that 65536 can be refused
    // and does not wrap to 0.
    return pev::assignedSetInternatPort(pev::kAssigned, pSessionInfo, port);
}

uint16_t __PevApi_GetAssignedClientInternatPort(const SSessionInfo *pSessionInfo) {
    return pev::assignedField(pev::kAssigned, pSessionInfo, &PevApiAssignedClient::internatPort);
}

}  // extern "C"
