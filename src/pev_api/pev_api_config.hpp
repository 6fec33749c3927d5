// Helpers the order API's configuration readers share.
#ifndef PEV_PEV_API_PEV_API_CONFIG_HPP
#define PEV_PEV_API_PEV_API_CONFIG_HPP

#include <cstdint>
#include <cstring>

#include "config/nuv_configurator.h"
#include "log/nuv_log.h"
#include "pev_api/api_settings_common.hpp"

namespace pev {

// Which API a configuration reader works for: the source name of its lines and its last error.
struct CfgSide {
    const char *pSourceName;
    int32_t &(*lastError)();
    const char *pLoadFailure;       // the line of a file that does not load: file name, result
};

// A line of the API the side names, under mask 0 as the API functions log.
#define CFG_SIDE_LOG(side, pFunction, levelValue, ...)                                                       \
    _SLog_LogImpl((side).pSourceName, (int32_t) strlen((side).pSourceName) + 1, __LINE__, (pFunction), 0, \
            &__NUV_slogLevels[(levelValue)], __VA_ARGS__)

// The first source's path, for the lines that name where a value came from.
inline const char *cfgSourcePath(const SCfgInfo *pCfgInfo) {
    return pCfgInfo->sources[0].sourcePath;
}

// Reads the driver id and CPU id keys of the section (visible characters only) and keeps the
// driver id in the API's process settings; false after the failure was logged under pFunction.
bool cfgParseDriverId(const CfgSide &side, const char *pFunction, SCfgInfo *pCfgInfo, const char *pSection,
        ApiProcessSettings &settings);

// NULL, empty or only blanks.
bool cfgIsBlank(const char *pText);

// Finds the file (home, home/conf, as given) and loads it as INI into a fresh handle, which the
// caller releases; false after the failure was logged under pFunction and set as last error.
bool cfgLoadFile(const CfgSide &side, const char *pFunction, const char *pCfgFile, SCfgInfo &outCfgInfo);

// Builds the logger from the file's logger section ("log" when blank): true, or false after
// the failure was logged under pFunction and set as the side's last error.
bool cfgInitLogger(const CfgSide &side, const char *pFunction, const char *pCfgFile, const char *pLoggerSection);

// Gives the calling thread its own log name: true, or false with the side's last error.
bool cfgResetThreadLoggerName(const CfgSide &side, const char *pThreadLoggerName);

}  // namespace pev

#endif  // PEV_PEV_API_PEV_API_CONFIG_HPP
