// API functions log under mask 0.
#define SLOG_THIS_MASK 0
// Reads the order side's server addresses, report subscription and driver id from configuration.
// The file-based entries load into a local SCfgInfo, run the parsers on it and release it before
// they return; the other entries work on a configuration the caller already holds. Subscription
// values are looked up first in a section named after both the section and the address key, then
// in the plain section. The driver id goes to the process-wide settings and not to an output
// parameter, so parsing belongs before the threads log on. The extern "C" functions return 1 or 0.
#define SLOG_SOURCE_NAME "pev_api"

#include "pev_api/pev_api_config.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "config/nuv_cfg_getters.h"
#include "log/nuv_log.h"
#include "pev_api/pev_api_config.hpp"
#include "pev_api/pev_api_log.hpp"
#include "pev_api/pev_api_settings.hpp"
#include "util/nuv_app_info.h"
#include "util/result.hpp"
#include "util/string_convert.h"

namespace pev {
namespace {

// Configuration files must spell these keys exactly as here; changing a letter would make existing
// entries go unread.
constexpr char kSubscribeEnvIdKey[] = "rpt.subcribeEnvId";
constexpr char kSubscribeRptTypesKey[] = "rpt.subcribeRptTypes";
// Any of these characters separates items, so "1,2;4" and "1|2|4" name the same three types.
constexpr char kRptTypesDelimiters[] = ",;| \t\r\n";
// Logged as the function name in place of that of the internal helper.
constexpr char kParseDataTypesName[] = "_PevApi_ParseDataTypes";
// Room for the joined section name without its NUL; snprintf cuts a longer name at this length.
constexpr int32_t kSectionNameChars = 127;

int32_t &pevLastError() {
    return __PevApi_threadLastError;
}

// The load-failure format is given the file name and the return code; this one prints only the
// name, and the extra argument is ignored.
constexpr CfgSide kPevCfgSide = {"pev_api", pevLastError, "Load config file failure! cfgFile[%s]"};

// Combines the listed types into *pOutTypes by OR, so the caller must clear it first. "1,2,4"
// gives 1 | 2 | 4 = 7. On a bad item the bits of the items before it stay set.
bool parseRptTypes(SCfgInfo *pCfgInfo, const char *pSection, const char *pSectional, int32_t *pOutTypes) {
    char **ppItems = nullptr;
    int32_t count = 0;
    int32_t ret = 0;
    if (pSectional) {
        ret = SCfg_GetSectionalStringArray(pCfgInfo, pSectional, kSubscribeRptTypesKey, kRptTypesDelimiters,
                &ppItems, &count);
    }
    // The plain section is consulted only if the joined one gave no list and no error. The two
    // lists are never merged: a list in the joined section replaces the general one.
    if (ret >= 0 && !ppItems) {
        ret = SCfg_GetSectionalStringArray(pCfgInfo, pSection, kSubscribeRptTypesKey, kRptTypesDelimiters, &ppItems,
                &count);
    }
    if (unlikely(ret < 0)) {
        PEV_API_LOG_AT(kParseDataTypesName, SLOG_LEVEL_ERROR, "Invalid configuration ([%s].%s)! ret[%d], sourcePath[%s]",
                pSection, kSubscribeRptTypesKey, ret, cfgSourcePath(pCfgInfo));
        pevSetLastError(EINVAL);
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        // Neighbouring delimiters, as in "1, 2", can leave an empty item; it is skipped and not
        // treated as a bad number.
        if (!ppItems[i] || !*ppItems[i]) {
            continue;
        }
        int32_t value = 0;
        const int32_t rc = SStr_Strtoi(ppItems[i], &value);
        // A negative value is refused because its OR would switch on unrelated bits: -1 alone
        // would set all of them.
        if (unlikely(rc != 0 || value < 0)) {
            PEV_API_LOG_AT(kParseDataTypesName, SLOG_LEVEL_ERROR,
                    "Invalid configuration ([%s].%s), invalid subscrib report type! index[%d], rptType[%s], ret[%d]",
                    pSection, kSubscribeRptTypesKey, i, ppItems[i], rc);
            pevSetLastError(EINVAL);
            return false;
        }
        *pOutTypes |= value;
    }
    return true;
}

// A text of visible characters only ('!' to '~'), as identifiers the servers log must be.
bool isVisibleText(const char *pText) {
    // Bytes above 127 fail whether char is signed or not: they are either negative, and so below
    // '!', or greater than '~'. An empty text passes.
    for (const char *p = pText; *p; ++p) {
        if (*p < '!' || *p > '~') {
            return false;
        }
    }
    return true;
}

// Reads one driver-id-like key; its value (NULL when missing or empty) into *ppValue.
bool readVisibleKey(const CfgSide &side, const char *pFunction, SCfgInfo *pCfgInfo, const char *pSection,
        const char *pKey, const char **ppValue) {
    const char *pValue = nullptr;
    // With "" as the default, a missing key reads like an empty one and is not an error.
    const int32_t ret = SCfg_GetSectionalString(pCfgInfo, pSection, pKey, "", &pValue);
    if (unlikely(ret < 0)) {
        CFG_SIDE_LOG(side, pFunction, SLOG_LEVEL_ERROR,
                "Invalid configuration ([%s].%s)! ret[%d], __lastValue[%s], sourcePath[%s]", pSection, pKey, ret,
                pCfgInfo->__lastValue ? pCfgInfo->__lastValue : "", cfgSourcePath(pCfgInfo));
        settingsSetLastError(side.lastError(), EINVAL);
        return false;
    }
    // A space or control character fails the whole read here, whereas the kDriverId check used by
    // setters replaces such characters.
    if (pValue && *pValue && !isVisibleText(pValue)) {
        CFG_SIDE_LOG(side, pFunction, SLOG_LEVEL_ERROR,
                "Invalid configuration ([%s].%s), contains space or invisible characters! value[%s], sourcePath[%s]",
                pSection, pKey, pValue, cfgSourcePath(pCfgInfo));
        settingsSetLastError(side.lastError(), EINVAL);
        return false;
    }
    *ppValue = pValue && *pValue ? pValue : nullptr;
    return true;
}

}  // namespace

// Takes the side and the settings as parameters, so the log name, the last error and the
// destination all belong to the calling API. Returns false with the reason logged and the last
// error set to EINVAL.
bool cfgParseDriverId(const CfgSide &side, const char *pFunction, SCfgInfo *pCfgInfo, const char *pSection,
        ApiProcessSettings &settings) {
    const char *pDriverId = nullptr;
    if (!readVisibleKey(side, pFunction, pCfgInfo, pSection, "driverId", &pDriverId)) {
        return false;
    }
    // Without a driverId entry the previously configured id stays; it is not cleared.
    if (pDriverId) {
        settingsSetConfiguredDriverId(settings, pDriverId);
    }
    const char *pCpuId = nullptr;
    // This key is held to the same visible-text rule. A failure here comes after the driver id was
    // stored, so the new id remains even though the call returns false.
    if (!readVisibleKey(side, pFunction, pCfgInfo, pSection, "cpuId", &pCpuId)) {
        return false;
    }
    // Success resets both the last error and errno, so an earlier reason does not survive this
    // call.
    settingsSetLastError(side.lastError(), 0);
    return true;
}

// NULL counts as blank, which lets callers test a parameter in one step. The whitespace is a space
// or the codes from tab (9) to carriage return (13), compared directly so that the locale plays no
// part.
bool cfgIsBlank(const char *pText) {
    if (!pText) {
        return true;
    }
    for (const char *p = pText; *p; ++p) {
        if (!(*p == ' ' || (*p >= '\t' && *p <= '\r'))) {
            return false;
        }
    }
    return true;
}

// On true the caller owns outCfgInfo and must release it with SCfg_Release. On false there is
// nothing left to release.
bool cfgLoadFile(const CfgSide &side, const char *pFunction, const char *pCfgFile, SCfgInfo &outCfgInfo) {
    char path[SENV_MAX_PATH_SIZE];
    if (!SEnv_GetCfgFilePath(path, pCfgFile)) {
        CFG_SIDE_LOG(side, pFunction, SLOG_LEVEL_ERROR, "Can not found config file! cfgFile[%s], APP_HOME[%s]",
                pCfgFile, SEnv_GetHome());
        settingsSetLastError(side.lastError(), EINVAL);
        return false;
    }
    // Callers pass an uninitialised local, so it is zeroed before SCfg_Initialize and, should that
    // fail, SCfg_Release work on it.
    memset(&outCfgInfo, 0, sizeof(outCfgInfo));
    const int32_t ret = SCfg_Initialize(&outCfgInfo, path, SCFG_SOURCE_INI_FILE);
    if (ret < 0) {
        CFG_SIDE_LOG(side, pFunction, SLOG_LEVEL_ERROR, side.pLoadFailure, pCfgFile, ret);
        // Releasing comes before the error is recorded, so that nothing the release does to errno
        // can replace the reason.
        SCfg_Release(&outCfgInfo);
        // The negative return code is turned into a positive error number.
        settingsSetLastError(side.lastError(), -ret);
        return false;
    }
    return true;
}

}  // namespace pev

extern "C" {

int32_t __PevApi_ParseDriverId(SCfgInfo *pCfgInfo, const char *pSection, const char *, void *) {
    // The address key and extension pointer stay unnamed because the driver id is looked up in
    // pSection alone, whatever channel is being parsed.
    return pev::cfgParseDriverId(pev::kPevCfgSide, __func__, pCfgInfo, pSection, pev::pevProcessSettings()) ? 1 : 0;
}

int32_t PevApi_ParseSubscribeCfg2(SCfgInfo *pCfgInfo, const char *pSection, const char *pAddrKey,
        PevApiSubscribeInfo *pOutSubscribeInfo) {
    // The section must be named, but a blank address key is allowed and simply limits the lookup
    // to pSection.
    if (unlikely(!pCfgInfo || !pOutSubscribeInfo || pev::cfgIsBlank(pSection))) {
        SLOG_ERROR("Invalid params! pCfgInfo[%p], pOutSubscribeInfo[%p], pSection[%s]", static_cast<void *>(pCfgInfo),
                static_cast<void *>(pOutSubscribeInfo), pSection ? pSection : "NULL");
        pev::pevSetLastError(EINVAL);
        return 0;
    }
    // parseRptTypes only adds bits, so the record has to start at zero. This also wipes a caller's
    // earlier values when parsing later fails.
    memset(pOutSubscribeInfo, 0, sizeof(*pOutSubscribeInfo));
    char sectional[pev::kSectionNameChars + 1] = "";
    const bool hasSectional = !pev::cfgIsBlank(pAddrKey);
    if (hasSectional) {
        // Section "client" with address key "rptServer" gives "client.rptServer".
        snprintf(sectional, sizeof(sectional), "%s.%s", pSection, pAddrKey);
    }

    // INT_MIN marks "not found", since both 0 and -1 are acceptable environment ids and could not
    // be told apart from a missing entry.
    int32_t envId = INT_MIN;
    int32_t ret = 0;
    if (hasSectional) {
        ret = SCfg_GetSectionalInt(pCfgInfo, sectional, pev::kSubscribeEnvIdKey, INT_MIN, &envId);
    }
    // An error in the joined section skips the fallback and is reported below. If neither section
    // has the key, the id becomes 0.
    if (ret >= 0 && envId == INT_MIN) {
        ret = SCfg_GetSectionalInt(pCfgInfo, pSection, pev::kSubscribeEnvIdKey, 0, &envId);
    }
    if (unlikely(ret < 0)) {
        SLOG_ERROR("Invalid configuration ([%s].%s)! ret[%d], sourcePath[%s]", pSection, pev::kSubscribeEnvIdKey, ret,
                pev::cfgSourcePath(pCfgInfo));
        pev::pevSetLastError(-ret);
        return 0;
    }
    // The range is tested on the full integer, before the cast to int8_t: 256 would otherwise be
    // stored as 0. Accepted values run from -1 to 127.
    if (unlikely(envId < -1 || envId > INT8_MAX)) {
        SLOG_ERROR("Invalid configuration ([%s].%s), [%d] out of range! ret[%d], sourcePath[%s]", pSection,
                pev::kSubscribeEnvIdKey, envId, 0, pev::cfgSourcePath(pCfgInfo));
        pev::pevSetLastError(EINVAL);
        return 0;
    }
    pOutSubscribeInfo->subscribeEnvId = static_cast<int8_t>(envId);

    // The environment id is already stored at this point, so a bad type list returns 0 with the
    // record partly filled.
    return pev::parseRptTypes(pCfgInfo, pSection, hasSectional ? sectional : nullptr,
                   &pOutSubscribeInfo->subscribeRptTypes) ? 1 : 0;
}

int32_t PevApi_ParseSubscribeCfg(SCfgInfo *pCfgInfo, const char *pSection, PevApiSubscribeInfo *pOutSubscribeInfo) {
    // Without an address key only pSection itself is searched.
    return PevApi_ParseSubscribeCfg2(pCfgInfo, pSection, nullptr, pOutSubscribeInfo);
}

int32_t _PevApi_ParseSubscribeCfgAndDriverId(SCfgInfo *pCfgInfo, const char *pSection, const char *pAddrKey,
        void *pExtCfgParams) {
    // pExtCfgParams must point to a PevApiSubscribeInfo, as the cast cannot check it; NULL is
    // refused by the call. The subscription goes first, so if it is bad the process-wide driver id
    // is not touched.
    if (!PevApi_ParseSubscribeCfg2(pCfgInfo, pSection, pAddrKey, static_cast<PevApiSubscribeInfo *>(pExtCfgParams))) {
        SLOG_DEBUG("Parse report subscribe config failure!");
        return 0;
    }
    if (!__PevApi_ParseDriverId(pCfgInfo, pSection, pAddrKey, nullptr)) {
        SLOG_DEBUG("Parse driver id (HDD) config failure!");
        return 0;
    }
    return 1;
}

// Runs the address, driver id and subscription steps in that order and stops at the first failure,
// leaving the results of earlier steps in place. The configuration stays the caller's to release.
int32_t PevApi_ParseConfigFromBuf(SCfgInfo *pCfgInfo, const char *pSection, const char *pAddrKey,
        SRemoteCfg *pOutRemoteCfg, PevApiSubscribeInfo *pOutSubscribeInfo, int32_t isAddrRequired) {
    if (unlikely(!pCfgInfo || pev::cfgIsBlank(pSection) || pev::cfgIsBlank(pAddrKey) || !pOutRemoteCfg)) {
        SLOG_ERROR("Invalid params! pCfgInfo[%p], pSection[%s], pAddrKey[%s], pOutRemoteCfg[%p]",
                static_cast<void *>(pCfgInfo), pSection ? pSection : "NULL", pAddrKey ? pAddrKey : "NULL",
                static_cast<void *>(pOutRemoteCfg));
        pev::pevSetLastError(EINVAL);
        return 0;
    }
    if (!SGeneralClient_ParseRemoteCfg2(pCfgInfo, pSection, pAddrKey, pOutRemoteCfg, isAddrRequired)) {
        SLOG_ERROR("Parse remote server config failure! sourcePath[%s], section[%s], addrKey[%s]",
                pev::cfgSourcePath(pCfgInfo), pSection, pAddrKey);
        pev::pevSetLastError(errno);
        return 0;
    }
    // The failing parser has already set the last error, so this branch only adds a log line.
    if (!__PevApi_ParseDriverId(pCfgInfo, pSection, pAddrKey, nullptr)) {
        SLOG_ERROR("Parse driver id (HDD) config failure! sourcePath[%s]", pev::cfgSourcePath(pCfgInfo));
        return 0;
    }
    // A NULL pOutSubscribeInfo skips the subscription, for channels that do not need one.
    if (pOutSubscribeInfo && !PevApi_ParseSubscribeCfg2(pCfgInfo, pSection, pAddrKey, pOutSubscribeInfo)) {
        SLOG_ERROR("Parse report subscribe config failure! sourcePath[%s]", pev::cfgSourcePath(pCfgInfo));
        return 0;
    }
    return 1;
}

int32_t PevApi_ParseConfigFromFile2(const char *pCfgFile, const char *pSection, const char *pAddrKey,
        SRemoteCfg *pOutRemoteCfg, PevApiSubscribeInfo *pOutSubscribeInfo, int32_t isAddrRequired) {
    if (unlikely(pev::cfgIsBlank(pCfgFile) || pev::cfgIsBlank(pSection) || pev::cfgIsBlank(pAddrKey)
                || !pOutRemoteCfg)) {
        SLOG_ERROR("Invalid params! pCfgFile[%s], pSection[%s], pAddrKey[%s], pOutRemoteCfg[%p]",
                pCfgFile ? pCfgFile : "NULL", pSection ? pSection : "NULL", pAddrKey ? pAddrKey : "NULL",
                static_cast<void *>(pOutRemoteCfg));
        pev::pevSetLastError(EINVAL);
        return 0;
    }
    SCfgInfo cfgInfo;
    if (!pev::cfgLoadFile(pev::kPevCfgSide, __func__, pCfgFile, cfgInfo)) {
        return 0;
    }
    const int32_t ok = PevApi_ParseConfigFromBuf(&cfgInfo, pSection, pAddrKey, pOutRemoteCfg, pOutSubscribeInfo,
            isAddrRequired);
    // Released before the result is examined, so both outcomes share one release.
    SCfg_Release(&cfgInfo);
    if (ok) {
        SLOG_DEBUG("Parse config file success. cfgFile[%s], pSection[%s], pAddrKey[%s]", pCfgFile, pSection, pAddrKey);
    } else {
        SLOG_ERROR("Parse config failure! cfgFile[%s], section[%s], addrKey[%s]", pCfgFile, pSection, pAddrKey);
    }
    return ok;
}

int32_t PevApi_ParseConfigFromFile(const char *pCfgFile, const char *pSection, const char *pAddrKey,
        SRemoteCfg *pOutRemoteCfg, PevApiSubscribeInfo *pOutSubscribeInfo) {
    // The final 1 makes the address a required entry.
    return PevApi_ParseConfigFromFile2(pCfgFile, pSection, pAddrKey, pOutRemoteCfg, pOutSubscribeInfo, 1);
}

// Fills all three channel configurations and the subscription from the default section. It passes
// 0 for isAddrRequired, where PevApi_ParseConfigFromFile passes 1. On failure the parts already
// parsed remain in pOutApiCfg.
int32_t PevApi_ParseAllConfig(const char *pCfgFile, PevApiClientCfg *pOutApiCfg) {
    if (unlikely(pev::cfgIsBlank(pCfgFile) || !pOutApiCfg)) {
        SLOG_ERROR("Invalid params! pCfgFile[%s], pOutApiCfg[%p]", pCfgFile ? pCfgFile : "NULL",
                static_cast<void *>(pOutApiCfg));
        pev::pevSetLastError(EINVAL);
        return 0;
    }
    SCfgInfo cfgInfo;
    if (!pev::cfgLoadFile(pev::kPevCfgSide, __func__, pCfgFile, cfgInfo)) {
        return 0;
    }
    // Each row pairs an address key with the member it fills and its own failure text, so the
    // three channels go through one loop. Each text must keep its two %s, for section and key.
    static const struct {
        const char *pAddrKey;
        SRemoteCfg PevApiClientCfg::*channelCfg;
        const char *pFailure;
    } kChannels[] = {
        {PEV_API_CFG_DEFAULT_ORD_ADDR_KEY, &PevApiClientCfg::ordChannelCfg,
                "Parse order server config failure! section[%s], addrKey[%s]"},
        {PEV_API_CFG_DEFAULT_RPT_ADDR_KEY, &PevApiClientCfg::rptChannelCfg,
                "Parse report server config failure! section[%s], addrKey[%s]"},
        {PEV_API_CFG_DEFAULT_QRY_ADDR_KEY, &PevApiClientCfg::qryChannelCfg,
                "Parse query server config failure! section[%s], addrKey[%s]"},
    };
    int32_t ok = 1;
    for (const auto &channel : kChannels) {
        if (!SGeneralClient_ParseRemoteCfg2(&cfgInfo, PEV_API_CFG_DEFAULT_SECTION, channel.pAddrKey,
                    &(pOutApiCfg->*channel.channelCfg), 0)) {
            SLOG_ERROR(channel.pFailure, PEV_API_CFG_DEFAULT_SECTION, channel.pAddrKey);
            pev::pevSetLastError(errno);
            ok = 0;
            break;
        }
    }
    // Each later step runs only while ok is still 1, so a failure falls through to the single
    // release below and does not return with cfgInfo still held.
    if (ok && !__PevApi_ParseDriverId(&cfgInfo, PEV_API_CFG_DEFAULT_SECTION, nullptr, nullptr)) {
        SLOG_ERROR("Parse driver id (HDD) config failure! cfgFile[%s]", pCfgFile);
        ok = 0;
    }
    // This variant passes no address key, so subscription entries in a joined section are not
    // looked at here.
    if (ok && !PevApi_ParseSubscribeCfg(&cfgInfo, PEV_API_CFG_DEFAULT_SECTION, &pOutApiCfg->subscribeInfo)) {
        SLOG_ERROR("Parse report subscribe config failure! cfgFile[%s]", pCfgFile);
        ok = 0;
    }
    SCfg_Release(&cfgInfo);
    if (ok) {
        SLOG_DEBUG("Parse config file success. cfgFile[%s], APP_HOME[%s]", pCfgFile, SEnv_GetHome());
    }
    return ok;
}

}  // extern "C"
