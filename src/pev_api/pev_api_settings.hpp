// The order API's settings as its logon, report synchronisation and configuration read them.
#ifndef PEV_PEV_API_PEV_API_SETTINGS_HPP
#define PEV_PEV_API_PEV_API_SETTINGS_HPP

#include <cstdint>

#include "pev_api/api_settings_common.hpp"
#include "pev_api/pev_api_settings.h"

namespace pev {

// Logon defaults of one thread.
struct PevThreadDefaults {
    ApiThreadCredentials credentials;
    int8_t clEnvId;                 // -1: unset
    int8_t businessType;            // -1: unset
    int8_t subscribeEnvId;          // 0: unset
    int32_t isDebugSensitiveData;
};

// The calling thread's defaults.
PevThreadDefaults &pevThreadDefaults() noexcept;

// The order API's process-wide values.
ApiProcessSettings &pevProcessSettings() noexcept;

// Sets the order API's thread last error and errno.
inline void pevSetLastError(int32_t err) noexcept {
    settingsSetLastError(__PevApi_threadLastError, err);
}

}  // namespace pev

#endif  // PEV_PEV_API_PEV_API_SETTINGS_HPP
