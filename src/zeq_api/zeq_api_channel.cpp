// API functions log under mask 0.
#define SLOG_THIS_MASK 0
// Exposes C functions that read a session's state, test its channel type, and set or get the
// client values assigned to it. The functions hold no logic of their own beyond picking a field, a
// limit and a check; shared templates in pev do the work. Plain reads go through channelRead with
// a small lambda, while the assigned-client functions go through kAssigned, which tells the shared
// code how to reach this API's block and where to report errors. All the state lives in the
// session passed in.
#define SLOG_SOURCE_NAME "zeq_api"

#include "zeq_api/zeq_api_channel.h"

#include "pev_api/api_assigned_client.hpp"
#include "pev_api/api_channel_common.hpp"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_session.hpp"
#include "zeq_api/zeq_api_settings.hpp"

namespace pev {
namespace {

// Returns a reference into the session data and not a copy, because a pointer to a text field of a
// temporary would dangle once the getter returned.
const ZeqApiAssignedClient &assignedAsIs(const SSessionInfo *pSessionInfo) {
    return zeqSessionData(pSessionInfo).assignedClient;
}

// Binds the shared assigned-client helpers to this API: the two ways to reach the block and the
// setter for this API's last error. Every setter and getter of an assigned value below passes it.
constexpr AssignedClientAccess<ZeqApiAssignedClient> kAssigned = {zeqAssignedClient, assignedAsIs, zeqSetLastError};

}  // namespace
}  // namespace pev

using pev::SettingCheck;

extern "C" {

int32_t ZeqApi_GetClientId(const SSessionInfo *pSessionInfo) {
    return pev::channelRead<int32_t>(pSessionInfo, [](const SSessionInfo &s) { return s.clientId; });
}

uint8_t ZeqApi_GetClientType(const SSessionInfo *pSessionInfo) {
    // The client type and status are held in this API's own session data, not directly in
    // SSessionInfo, so the lambda makes one more step than the one for the client id.
    return pev::channelRead<uint8_t>(pSessionInfo,
            [](const SSessionInfo &s) { return pev::zeqSessionData(&s).clientType; });
}

uint8_t ZeqApi_GetClientStatus(const SSessionInfo *pSessionInfo) {
    return pev::channelRead<uint8_t>(pSessionInfo,
            [](const SSessionInfo &s) { return pev::zeqSessionData(&s).clientStatus; });
}

int64_t ZeqApi_GetLastRecvTime(const SSessionInfo *pSessionInfo) {
    // Only whole seconds are returned; the fraction of the timestamp is dropped, so two receives
    // within the same second read as equal.
    return pev::channelRead<int64_t>(pSessionInfo, [](const SSessionInfo &s) { return s.lastRecvTime.tv_sec; });
}

int64_t ZeqApi_GetLastSendTime(const SSessionInfo *pSessionInfo) {
    return pev::channelRead<int64_t>(pSessionInfo, [](const SSessionInfo &s) { return s.lastSendTime.tv_sec; });
}

int32_t ZeqApi_HasMoreCachedData(const SSessionInfo *pSessionInfo) {
    return pev::channelRead<int32_t>(pSessionInfo, [](const SSessionInfo &s) { return s.unreadDataSize; });
}

int32_t ZeqApi_IsValidTcpChannel(const SSessionInfo *pSessionInfo) {
    // The three channel tests differ only in the type constant, so a session can satisfy at most
    // one of them.
    return pev::channelIsValid(pSessionInfo, ZEQ_CHANNEL_TYPE_TCP);
}

int32_t ZeqApi_IsValidQryChannel(const SSessionInfo *pSessionInfo) {
    return pev::channelIsValid(pSessionInfo, ZEQ_CHANNEL_TYPE_QUERY);
}

int32_t ZeqApi_IsValidUdpChannel(const SSessionInfo *pSessionInfo) {
    return pev::channelIsValid(pSessionInfo, ZEQ_CHANNEL_TYPE_UDP);
}

int32_t ZeqApi_IsValidChannelGroup(const SChannelGroup *pChannelGroup) {
    // The pointer is tested first, so a NULL group yields 0 without being read.
    return pChannelGroup && pChannelGroup->__maxFdCnt > 0;
}

int32_t __ZeqApi_SetAssignedClientIp(SSessionInfo *pSessionInfo, const char *pIpStr) {
    // The member pointer selects the field to write, and the check is named separately from the
    // length limit, so a new text field needs both chosen to match.
    return pev::assignedSetText(pev::kAssigned, pSessionInfo, &ZeqApiAssignedClient::clientIp, pev::kSettingIpChars,
            pIpStr, SettingCheck::kIdentifiedIp);
}

const char *__ZeqApi_GetAssignedClientIp(const SSessionInfo *pSessionInfo) {
    return pev::assignedText(pev::kAssigned, pSessionInfo, &ZeqApiAssignedClient::clientIp);
}

int32_t __ZeqApi_SetAssignedClientMac(SSessionInfo *pSessionInfo, const char *pMacStr) {
    return pev::assignedSetText(pev::kAssigned, pSessionInfo, &ZeqApiAssignedClient::clientMac,
            pev::kSettingMacChars, pMacStr, SettingCheck::kIdentifiedMac);
}

const char *__ZeqApi_GetAssignedClientMac(const SSessionInfo *pSessionInfo) {
    return pev::assignedText(pev::kAssigned, pSessionInfo, &ZeqApiAssignedClient::clientMac);
}

int32_t __ZeqApi_SetAssignedClientDriverId(SSessionInfo *pSessionInfo, const char *pDriverId) {
    return pev::assignedSetText(pev::kAssigned, pSessionInfo, &ZeqApiAssignedClient::clientDriverId,
            pev::kSettingDriverIdChars, pDriverId, SettingCheck::kDriverId);
}

const char *__ZeqApi_GetAssignedClientDriverId(const SSessionInfo *pSessionInfo) {
    return pev::assignedText(pev::kAssigned, pSessionInfo, &ZeqApiAssignedClient::clientDriverId);
}

int32_t __ZeqApi_SetAssignedClientDriverType(SSessionInfo *pSessionInfo, int32_t driverType) {
    // The value arrives as int32_t although the field is read back as uint8_t, so the range can be
    // checked before narrowing: 256 cut to eight bits would pass for 0.
    return pev::assignedSetDriverType(pev::kAssigned, pSessionInfo, driverType);
}

uint8_t __ZeqApi_GetAssignedClientDriverType(const SSessionInfo *pSessionInfo) {
    return pev::assignedField(pev::kAssigned, pSessionInfo, &ZeqApiAssignedClient::driverType);
}

int32_t __ZeqApi_SetAssignedClientInternatIp(SSessionInfo *pSessionInfo, const char *pIpStr) {
    // Held to the same length and the same check as the client IP, but stored in its own field;
    // setting one leaves the other as it was.
    return pev::assignedSetText(pev::kAssigned, pSessionInfo, &ZeqApiAssignedClient::internatIp,
            pev::kSettingIpChars, pIpStr, SettingCheck::kIdentifiedIp);
}

const char *__ZeqApi_GetAssignedClientInternatIp(const SSessionInfo *pSessionInfo) {
    return pev::assignedText(pev::kAssigned, pSessionInfo, &ZeqApiAssignedClient::internatIp);
}

int32_t __ZeqApi_SetAssignedClientInternatPort(SSessionInfo *pSessionInfo, int32_t port) {
    // Takes the port as int32_t for the same reason as the driver type: 65536 cut to sixteen bits
    // would become 0 and hide the bad value.
    return pev::assignedSetInternatPort(pev::kAssigned, pSessionInfo, port);
}

uint16_t __ZeqApi_GetAssignedClientInternatPort(const SSessionInfo *pSessionInfo) {
    return pev::assignedField(pev::kAssigned, pSessionInfo, &ZeqApiAssignedClient::internatPort);
}

}  // extern "C"
