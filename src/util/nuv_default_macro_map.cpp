/*
 * Ties macro names to the functions that read and set their values, and keeps the table in force
 * as a pointer and a row count. Both start at the built-in table, and SEnv_SetDefaultMacroMap
 * replaces them together. The date and time getters read the clock and pass the seconds to
 * formatters that shift to UTC+8 by arithmetic alone; they and the address getter return
 * per-thread buffers.
 */
#include "util/nuv_default_macro_map.h"

#include <cstdio>
#include <ctime>

#include "log/nuv_log_name.h"
#include "net/nuv_net_if.h"
#include "util/nuv_app_info.h"
#include "util/nuv_default_macro_map_internal.hpp"
#include "util/nuv_runtime_env.h"
#include "util/string_printf.h"

namespace {

// The map calls every setter alike; these adapt the ones that report a result.
template <auto Fn>
void ignoreResult(const char *pValue) {
    (void) Fn(pValue);
}

// A null setter marks a value that can be read but not assigned. ENV_NUM and @@ share one setter
// and differ in the getter, as do the HOST_NUM and SET_NUM pairs. The constant fixes the array
// size, so dropping a row without lowering it leaves a zeroed last row instead of a compile error.
constexpr SMacroMapItem _appMacroMap[SENV_DEFAULT_MACRO_COUNT] = {
    {"APP_HOME", SEnv_GetHome, SEnv_SetHome},
    {"ENV_NUM", SEnv_GetOriginalEnvNum, ignoreResult<SEnv_SetEnvNum>},
    {"@@", SEnv_GetEnvNum, ignoreResult<SEnv_SetEnvNum>},
    {"HOST_NUM", SEnv_GetOriginalHostNum, ignoreResult<SEnv_SetHostNum>},
    {"!!", SEnv_GetHostNum, ignoreResult<SEnv_SetHostNum>},
    {"SET_NUM", SEnv_GetOriginalSetNum, ignoreResult<SEnv_SetSetNum>},
    {"++", SEnv_GetSetNum, ignoreResult<SEnv_SetSetNum>},
    {"APP_NAME", SEnv_GetAppName, SEnv_SetAppName},
    {"APP_FULLNAME", SEnv_GetAppFullname, SEnv_SetAppFullname},
    {"APP_VERSION", SEnv_GetAppVersion, SEnv_SetAppVersion},
    {"APP_VERSION_TAG", SEnv_GetAppVersionTag, SEnv_SetAppVersionTag},
    {"APP_VERSION_DETAIL", SEnv_GetAppVersionDetail, SEnv_SetAppVersionDetail},
    {"APP_FULL_VERSION_INFO", SEnv_GetAppFullVersionInfo, nullptr},
    {"SYSTEM_NAME", SEnv_GetSystemName, ignoreResult<SEnv_SetSystemName>},
    {"SYSTEM_FULLNAME", SEnv_GetSystemFullname, ignoreResult<SEnv_SetSystemFullname>},
    {"PROCESS_NAME", SEnv_GetProcessName, SEnv_SetProcessName},
    {"LOG_SYSTEM_NAME", SLog_GetLogSystemName, SLog_SetLogSystemName},
    {"SYS_DATE", SEnv_DefaultSysDateGetter, nullptr},
    {"SYS_TIME", SEnv_DefaultSysTimeGetter, nullptr},
    {"FIRST_LOCALHOST_IP", SEnv_DefaultFirstLocalIpGetter, nullptr},
};

// Pointer and count describe one table and must change together; a count larger than the table
// would send a loop over it past its end.
const SMacroMapItem *_pAppMacroMap = _appMacroMap;
int32_t _appMacroMapLength = SENV_DEFAULT_MACRO_COUNT;

constexpr int64_t kUtc8Offset = 8;

thread_local char _sysDateBuf[16];
thread_local char _sysTimeBuf[16];
thread_local char _firstLocalIpBuf[40];

}  // namespace

namespace pev::env {

char *formatSysDate(char (&buf)[16], int64_t seconds) {
    // Whole days of UTC+8 since the epoch, then the civil date of that Julian day number
    // (Fliegel and Van Flandern), which needs neither the time zone nor the C library.
    const int64_t days = ((seconds / 60) / 60 + kUtc8Offset) / 24;
    // Second 0 gives days 0 and l 2509157, from which n becomes 68, i 69 and j 11, ending in
    // 19700101. Second 57600 is 16:00 UTC, so 16 + 8 hours make day 1 and the result 19700102.
    int64_t l = days + 2472632 - 32044 + 68569;
    const int64_t n = 4 * l / 146097;
    l -= (146097 * n + 3) / 4;
    const int64_t i = 4000 * (l + 1) / 1461001;
    l = l - 1461 * i / 4 + 31;
    const int64_t j = 80 * l / 2447;
    const int64_t day = l - 2447 * j / 80;
    l = j / 11;
    const int64_t month = j + 2 - 12 * l;
    const int64_t year = 100 * (n - 49) + i + l;
    SStr_Snprintf(buf, 9, "%d%02d%02d", static_cast<int>(year), static_cast<int>(month), static_cast<int>(day));
    return buf;
}

char *formatSysTime(char (&buf)[16], int64_t seconds) {
    // The modulo wraps hours past midnight: second 57600 gives (16 + 8) % 24 = 0 and the text
    // 000000. Minutes and seconds need no shift because the offset is whole hours.
    const int64_t hour = ((seconds / 60) / 60 + kUtc8Offset) % 24;
    SStr_Snprintf(buf, 7, "%02d%02d%02d", static_cast<int>(hour), static_cast<int>((seconds / 60) % 60),
            static_cast<int>(seconds % 60));
    return buf;
}

}  // namespace pev::env

extern "C" {

const SMacroMapItem *SEnv_GetDefaultMacroMap(void) {
    return _pAppMacroMap;
}

int32_t SEnv_GetDefaultMacroNumber(void) {
    return _appMacroMapLength;
}

int32_t SEnv_SetDefaultMacroMap(const SMacroMapItem *pMap, int32_t count) {
    if (pMap && count >= 0) {
        _pAppMacroMap = pMap;
        _appMacroMapLength = count;
    } else {
        _pAppMacroMap = _appMacroMap;
        _appMacroMapLength = SENV_DEFAULT_MACRO_COUNT;
    }
    return 1;
}

const char *SEnv_DefaultSysDateGetter(void) {
    return pev::env::formatSysDate(_sysDateBuf, static_cast<int64_t>(time(nullptr)));
}

const char *SEnv_DefaultSysTimeGetter(void) {
    return pev::env::formatSysTime(_sysTimeBuf, static_cast<int64_t>(time(nullptr)));
}

const char *SEnv_DefaultFirstLocalIpGetter(void) {
    if (!SNet_GetFirstLocalIp(_firstLocalIpBuf, sizeof(_firstLocalIpBuf), 1)) {
        snprintf(_firstLocalIpBuf, sizeof(_firstLocalIpBuf), "%s", "127.0.0.1");
    }
    return _firstLocalIpBuf;
}

}  // extern "C"
