// Holds the market-data API's settings in two places: defaults that belong to one thread, and
// values shared by the whole process. The C functions write and read them, passing texts to the
// shared settings helpers and adjusting tick values and begin times here, while C++ code reaches
// the same storage through zeqThreadDefaults and zeqProcessSettings. The last error is a separate
// per-thread variable. A default set on one thread is not seen by another, so it must be set on
// the thread that logs on; the process values have no lock and must be set before such threads
// start.
#define SLOG_SOURCE_NAME "zeq_api"
#include "zeq_api/zeq_api_settings.hpp"

#define SLOG_THIS_MASK 0
#include "log/nuv_log.h"
#include "zeq_api/zeq_errors.h"

using pev::SettingCheck;

namespace pev {
namespace {

constexpr int32_t kTickValueMax = 127;
// Begin times of HHMMSS form are stored as HHMMSSsss.
constexpr int32_t kBeginTimeHhmmssMax = 999999;
// Seven-digit values fit neither form well: read as HHMMSSsss, 1000000 is 00:10:00.000, so such a
// number is more likely a mistyped time.
constexpr int32_t kBeginTimeSuspectMax = 9999999;

// The initialisers follow the field order of ZeqThreadDefaults, so a field added or moved there
// must be matched here. The 1 turns on subscribing after logon, and the four values after it are
// the unset tick and initial-data defaults.
thread_local ZeqThreadDefaults _zeqThreadDefaults = {{}, 0, 1, kZeqSubscribeUnset, kZeqSubscribeUnset,
        kZeqSubscribeUnset, kZeqSubscribeUnset, kZeqBeginTimeUnset};

ApiProcessSettings _zeqProcessSettings = kApiProcessSettingsInitial;

// Values outside 0 to 127 become 127, so -1 gives 127 and no tick setter can bring back
// kZeqSubscribeUnset, which is -1.
int16_t tickValue(int32_t value) {
    return static_cast<int16_t>(value >= 0 && value <= kTickValueMax ? value : kTickValueMax);
}

}  // namespace

// The reference is to the caller's own copy; it must not be handed to another thread or kept after
// this thread ends.
ZeqThreadDefaults &zeqThreadDefaults() noexcept {
    return _zeqThreadDefaults;
}

ApiProcessSettings &zeqProcessSettings() noexcept {
    return _zeqProcessSettings;
}

}  // namespace pev

extern "C" {

PEV_THREAD_LOCAL int32_t __ZeqApi_threadLastError = 0;

void ZeqApi_SetThreadUsername(const char *pUsername) {
    pev::settingsStoreText(pev::_zeqThreadDefaults.credentials.username, pUsername);
}

const char *ZeqApi_GetThreadUsername(void) {
    return pev::_zeqThreadDefaults.credentials.username;
}

void ZeqApi_SetThreadPassword(const char *pPassword) {
    pev::settingsSetPassword(pev::_zeqThreadDefaults.credentials, pPassword);
}

void ZeqApi_SetThreadAutoSubscribeOnLogon(int32_t isAutoSubscribe) {
    pev::_zeqThreadDefaults.isAutoSubscribeOnLogon = isAutoSubscribe ? 1 : 0;
}

void ZeqApi_SetThreadSubscribeTickType(int32_t tickType) {
    pev::_zeqThreadDefaults.tickTypeOnSubByString = pev::tickValue(tickType);
}

void ZeqApi_SetThreadSubscribeTickRebuildFlag(int32_t tickRebuildFlag) {
    pev::_zeqThreadDefaults.tickRebuildFlagOnSubByString = pev::tickValue(tickRebuildFlag);
}

void ZeqApi_SetThreadSubscribeTickExpireType(int32_t tickExpireType) {
    pev::_zeqThreadDefaults.tickExpireTypeOnSubByString = pev::tickValue(tickExpireType);
}

void ZeqApi_SetThreadSubscribeRequireInitMd(int32_t isRequireInitMd) {
    pev::_zeqThreadDefaults.requireInitMdOnSubByString = isRequireInitMd > 0 ? 1 : 0;
}

void ZeqApi_SetThreadSubscribeBeginTime(int32_t beginTime) {
    if (beginTime >= 1 && beginTime <= pev::kBeginTimeHhmmssMax) {
        // 93000 (09:30:00) becomes 93000000. The largest product, 999999000, still fits in
        // int32_t.
        pev::_zeqThreadDefaults.beginTime = beginTime * 1000;
        return;
    }
    // The suspect value only causes a warning; it is then stored unscaled, as are zero, negative
    // numbers and full HHMMSSsss times.
    if (beginTime > pev::kBeginTimeHhmmssMax && beginTime <= pev::kBeginTimeSuspectMax) {
        SLOG_WARN("Invalid begin-time (HHMMSS / HHMMSSsss)! beginTime[%d]", beginTime);
    }
    pev::_zeqThreadDefaults.beginTime = beginTime;
}

void __ZeqApi_DebugSensitiveData(int32_t isDebug) {
    pev::_zeqThreadDefaults.isDebugSensitiveData = isDebug ? 1 : 0;
}

// The helper receives this API's own last-error variable, so a refused text is reported through
// ZeqApi_GetLastError.
int32_t ZeqApi_SetCustomizedIp(const char *pIpStr) {
    return pev::settingsSetIdentifiedText(pev::_zeqProcessSettings.customizedClientIp, pIpStr,
            SettingCheck::kIdentifiedIp, "pIpStr", __ZeqApi_threadLastError,
            "zeq_api");
}

const char *ZeqApi_GetCustomizedIp(void) {
    return pev::_zeqProcessSettings.customizedClientIp;
}

int32_t ZeqApi_SetCustomizedMac(const char *pMacStr) {
    return pev::settingsSetIdentifiedText(pev::_zeqProcessSettings.customizedClientMac, pMacStr,
            SettingCheck::kIdentifiedMac, "pMacStr", __ZeqApi_threadLastError,
            "zeq_api");
}

const char *ZeqApi_GetCustomizedMac(void) {
    return pev::_zeqProcessSettings.customizedClientMac;
}

// The result is fixed at 1 because a driver id is adapted to the allowed characters, not refused
// as an IP or MAC can be.
int32_t ZeqApi_SetCustomizedDriverId(const char *pDriverId) {
    pev::settingsStoreText(pev::_zeqProcessSettings.customizedDriverId, pDriverId, SettingCheck::kDriverId);
    return 1;
}

const char *ZeqApi_GetCustomizedDriverId(void) {
    return pev::settingsLogonDriverId(pev::_zeqProcessSettings);
}

void ZeqApi_SetSenderCompId(const char *pSenderCompId) {
    pev::settingsStoreText(pev::_zeqProcessSettings.senderCompId, pSenderCompId);
}

const char *ZeqApi_GetSenderCompId(void) {
    return pev::_zeqProcessSettings.senderCompId;
}

// The cast keeps only the low byte: 257 is stored as 1, and 256 as 0, which clears the flag.
void ZeqApi_SetRetainExtDataAble(int32_t isRetainExtDataAble) {
    pev::_zeqProcessSettings.isRetainExtDataAble = static_cast<uint8_t>(isRetainExtDataAble);
}

int32_t ZeqApi_IsRetainExtDataAble(void) {
    return pev::_zeqProcessSettings.isRetainExtDataAble;
}

int32_t __ZeqApi_SetSourceType(int32_t sourceType) {
    return pev::settingsSetSourceType(pev::_zeqProcessSettings, sourceType);
}

uint8_t __ZeqApi_GetSourceType(void) {
    return pev::_zeqProcessSettings.sourceType;
}

const char *ZeqApi_GetApiVersion(void) {
    return pev::kApiVersionText;
}

int32_t ZeqApi_GetLastError(void) {
    return __ZeqApi_threadLastError;
}

// Changes the thread's variable alone and leaves errno as it is, unlike zeqSetLastError.
void ZeqApi_SetLastError(int32_t errCode) {
    __ZeqApi_threadLastError = errCode;
}

const char *ZeqApi_GetErrorMsg(int32_t errCode) {
    return pev::settingsErrorMsg(__ERRS_zeqApiErrors, errCode);
}

const char *ZeqApi_GetErrorMsg2(uint8_t status, uint8_t detailStatus) {
    return pev::settingsErrorMsg2(__ERRS_zeqApiErrors, status, detailStatus);
}

int32_t ZeqApi_IsErrorOf(int32_t errCode, const SErrMsg *pErrMsg) {
    return pev::settingsIsErrorOf(errCode, pErrMsg) ? 1 : 0;
}

int32_t ZeqApi_IsErrorOf2(uint8_t status, uint8_t detailStatus, const SErrMsg *pErrMsg) {
    return pev::settingsIsErrorOf2(status, detailStatus, pErrMsg) ? 1 : 0;
}

}  // extern "C"
