// The market-data API's settings as its logon and subscriptions read them.
#ifndef PEV_ZEQ_API_ZEQ_API_SETTINGS_HPP
#define PEV_ZEQ_API_ZEQ_API_SETTINGS_HPP

#include <climits>
#include <cstdint>

#include "pev_api/api_settings_common.hpp"
#include "zeq_api/zeq_api_settings.h"

namespace pev {

// Unset values of the subscription defaults.
inline constexpr int16_t kZeqSubscribeUnset = -1;
inline constexpr int32_t kZeqBeginTimeUnset = INT_MIN;

// Logon and subscription defaults of one thread.
struct ZeqThreadDefaults {
    ApiThreadCredentials credentials;
    int32_t isDebugSensitiveData;
    uint8_t isAutoSubscribeOnLogon;
    int16_t tickTypeOnSubByString;
    int16_t tickRebuildFlagOnSubByString;
    int16_t tickExpireTypeOnSubByString;
    int16_t requireInitMdOnSubByString;
    int32_t beginTime;                  // HHMMSSsss, kZeqBeginTimeUnset when unset
};

// The calling thread's defaults.
ZeqThreadDefaults &zeqThreadDefaults() noexcept;

// The market-data API's process-wide values.
ApiProcessSettings &zeqProcessSettings() noexcept;

// Sets the market-data API's thread last error and errno.
inline void zeqSetLastError(int32_t err) noexcept {
    settingsSetLastError(__ZeqApi_threadLastError, err);
}

}  // namespace pev

#endif  // PEV_ZEQ_API_ZEQ_API_SETTINGS_HPP
