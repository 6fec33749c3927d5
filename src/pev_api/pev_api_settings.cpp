// Stores the API's settings in two scopes: defaults that each thread has for itself, such as
// credentials and environment ids, and one block for the whole process, such as customized
// addresses and the sender id. The exported functions are thin wrappers that leave text handling,
// checks and error lookup to the shared settings* helpers. Other C++ code reaches the same storage
// through the two accessors in namespace pev. The last error is a separate thread-local variable.
#define SLOG_SOURCE_NAME "pev_api"
#include "pev_api/pev_api_settings.hpp"

#define SLOG_THIS_MASK 0
#include "log/nuv_log.h"
#include "pev_api/pev_errors.h"

using pev::SettingCheck;

namespace pev {
namespace {

// A thread that has set nothing starts from these values, and what one thread sets is unseen by
// others, so set the defaults on the thread that will use them.
thread_local PevThreadDefaults _pevThreadDefaults = {{}, -1, -1, 0, 0};

// Shared by all threads as a plain object; finish setting it before starting threads that read it.
ApiProcessSettings _pevProcessSettings = kApiProcessSettingsInitial;

}  // namespace

// The reference belongs to the calling thread: do not hand it to another thread or keep it past
// the thread's end.
PevThreadDefaults &pevThreadDefaults() noexcept {
    return _pevThreadDefaults;
}

ApiProcessSettings &pevProcessSettings() noexcept {
    return _pevProcessSettings;
}

}  // namespace pev

extern "C" {

// Needs external linkage, since the inline group wait in pev_api_report.h assigns it from the
// caller's own code.
PEV_THREAD_LOCAL int32_t __PevApi_threadLastError = 0;

void PevApi_SetThreadUsername(const char *pUsername) {
    pev::settingsStoreText(pev::_pevThreadDefaults.credentials.username, pUsername);
}

// Points into the calling thread's storage, not to a copy, so a later set on that thread may
// change the text behind it.
const char *PevApi_GetThreadUsername(void) {
    return pev::_pevThreadDefaults.credentials.username;
}

void PevApi_SetThreadPassword(const char *pPassword) {
    pev::settingsSetPassword(pev::_pevThreadDefaults.credentials, pPassword);
}

void PevApi_SetThreadEnvId(int8_t clEnvId) {
    pev::_pevThreadDefaults.clEnvId = clEnvId;
}

int8_t PevApi_GetThreadEnvId(void) {
    return pev::_pevThreadDefaults.clEnvId;
}

void PevApi_SetThreadBusinessType(int8_t businessType) {
    pev::_pevThreadDefaults.businessType = businessType;
}

int32_t PevApi_GetThreadBusinessType(void) {
    return pev::_pevThreadDefaults.businessType;
}

void PevApi_SetThreadSubscribeEnvId(int8_t subscribeEnvId) {
    pev::_pevThreadDefaults.subscribeEnvId = subscribeEnvId;
}

int8_t PevApi_GetThreadSubscribeEnvId(void) {
    return pev::_pevThreadDefaults.subscribeEnvId;
}

void __PevApi_DebugSensitiveData(int32_t isDebug) {
    pev::_pevThreadDefaults.isDebugSensitiveData = isDebug;
}

int32_t PevApi_SetCustomizedIp(const char *pIpStr) {
    return pev::settingsSetIdentifiedText(pev::_pevProcessSettings.customizedClientIp, pIpStr,
            SettingCheck::kIdentifiedIp, "pIpStr", __PevApi_threadLastError,
            "pev_api");
}

const char *PevApi_GetCustomizedIp(void) {
    return pev::_pevProcessSettings.customizedClientIp;
}

int32_t PevApi_SetCustomizedMac(const char *pMacStr) {
    return pev::settingsSetIdentifiedText(pev::_pevProcessSettings.customizedClientMac, pMacStr,
            SettingCheck::kIdentifiedMac, "pMacStr", __PevApi_threadLastError,
            "pev_api");
}

const char *PevApi_GetCustomizedMac(void) {
    return pev::_pevProcessSettings.customizedClientMac;
}

// Stops at a refused IP without touching the MAC; when only the MAC is refused, the new IP stays
// in effect.
int32_t PevApi_SetCustomizedIpAndMac(const char *pIpStr, const char *pMacStr) {
    if (!PevApi_SetCustomizedIp(pIpStr)) {
        return 0;
    }
    return PevApi_SetCustomizedMac(pMacStr);
}

// Returns 1 for any text; the result says nothing about whether it was usable.
int32_t PevApi_SetCustomizedDriverId(const char *pDriverId) {
    pev::settingsStoreText(pev::_pevProcessSettings.customizedDriverId, pDriverId, SettingCheck::kDriverId);
    return 1;
}

// Goes through the helper instead of returning the field, so the text can differ from the one that
// was set.
const char *PevApi_GetCustomizedDriverId(void) {
    return pev::settingsLogonDriverId(pev::_pevProcessSettings);
}

void PevApi_SetSenderCompId(const char *pSenderCompId) {
    pev::settingsStoreText(pev::_pevProcessSettings.senderCompId, pSenderCompId);
}

const char *PevApi_GetSenderCompId(void) {
    return pev::_pevProcessSettings.senderCompId;
}

// Keeps only the low 8 bits: 2 reads back as 2, but 256 becomes 0. Pass 0 or 1.
void PevApi_SetRetainExtDataAble(int32_t isRetainExtDataAble) {
    pev::_pevProcessSettings.isRetainExtDataAble = static_cast<uint8_t>(isRetainExtDataAble);
}

int32_t PevApi_IsRetainExtDataAble(void) {
    return pev::_pevProcessSettings.isRetainExtDataAble;
}

int32_t __PevApi_SetSourceType(int32_t sourceType) {
    return pev::settingsSetSourceType(pev::_pevProcessSettings, sourceType);
}

uint8_t __PevApi_GetSourceType(void) {
    return pev::_pevProcessSettings.sourceType;
}

const char *PevApi_GetApiVersion(void) {
    return pev::kApiVersionText;
}

int32_t PevApi_GetLastError(void) {
    return __PevApi_threadLastError;
}

void PevApi_SetLastError(int32_t errCode) {
    __PevApi_threadLastError = errCode;
}

const char *PevApi_GetErrorMsg(int32_t errCode) {
    return pev::settingsErrorMsg(__ERRS_pevApiErrors, errCode);
}

const char *PevApi_GetErrorMsg2(uint8_t status, uint8_t detailStatus) {
    return pev::settingsErrorMsg2(__ERRS_pevApiErrors, status, detailStatus);
}

// Turns the helper's bool into a plain 1 or 0 for C callers.
int32_t PevApi_IsErrorOf(int32_t errCode, const SErrMsg *pErrMsg) {
    return pev::settingsIsErrorOf(errCode, pErrMsg) ? 1 : 0;
}

int32_t PevApi_IsErrorOf2(uint8_t status, uint8_t detailStatus, const SErrMsg *pErrMsg) {
    return pev::settingsIsErrorOf2(status, detailStatus, pErrMsg) ? 1 : 0;
}

}  // extern "C"
