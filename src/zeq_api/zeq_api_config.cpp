// API functions log under mask 0.
#define SLOG_THIS_MASK 0
// Reads market-data client settings from a configuration file or an already loaded configuration:
// server addresses, the initial subscription and the driver id. The file entry points load an
// SCfgInfo, run the parsers on it and release it before returning. Subscription keys are looked up
// in the sub-section named after the address key first and then in the client section, with
// KeyPlaces carrying both names through the helpers. The parsers stop at the first bad value, log
// it, set the last error and return 0, so an output record may be partly filled after a failure.
// The driver id goes to the process settings and not to an output argument.
#define SLOG_SOURCE_NAME "zeq_api"

#include "zeq_api/zeq_api_config.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "config/nuv_cfg_getters.h"
#include "log/nuv_log.h"
#include "pev_api/pev_api_config.hpp"
#include "pev_api/pev_api_log.hpp"
#include "util/nuv_app_info.h"
#include "util/result.hpp"
#include "util/string_convert.h"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_settings.hpp"
#include "zeq_api/zeq_api_subscribe.h"

namespace pev {
namespace {

constexpr char kListDelimiters[] = ",;| \t\r\n";
constexpr char kParseListName[] = "_ZeqApi_ParseSubscribeList";
// Longest sub-section name kept, without the closing NUL; the buffer built from it adds one.
constexpr int32_t kSectionNameChars = 127;

// Hands out the error slot by reference so that the shared configuration loader, which gets this
// function through kZeqCfgSide, can work with this API's last error.
int32_t &zeqLastError() {
    return __ZeqApi_threadLastError;
}

constexpr CfgSide kZeqCfgSide = {"zeq_api", zeqLastError, "Load config file failure! cfgFile[%s], ret[%d]"};

// The 0 serves both kinds of caller: it is the failure result of the C functions and turns into
// false in the bool helpers that return it directly.
int32_t refuse() {
    zeqSetLastError(EINVAL);
    return 0;
}

// Where a channel's subscription keys are looked up: its own sub-section first, then the client section.
struct KeyPlaces {
    SCfgInfo *pCfgInfo;
    const char *pSection;
    const char *pSectional;     // NULL without an address key
};

// pFunction is the name shown in the log. It defaults to the public entry point, and parseList
// passes its own name instead.
int32_t getterFailed(const KeyPlaces &at, const char *pWhere, const char *pKey, int32_t ret,
        const char *pFunction = "ZeqApi_ParseSubscribeCfg2") {
    PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Invalid configuration ([%s].%s)! ret[%d], sourcePath[%s]", pWhere,
            pKey, ret, cfgSourcePath(at.pCfgInfo));
    return refuse();
}

int32_t outOfRange(const KeyPlaces &at, const char *pKey, int32_t value) {
    SLOG_ERROR("Invalid configuration ([%s].%s), [%d] out of range! ret[%d], sourcePath[%s]", at.pSection, pKey,
            value, 0, cfgSourcePath(at.pCfgInfo));
    return refuse();
}

// An integer key: the sub-section's value, else the client section's (default 0). The boolean key
// takes a word in the sub-section and an integer in the client section.
bool readInt(const KeyPlaces &at, const char *pKey, bool isBooleanWord, int32_t *pOut) {
    // INT_MIN stands for "not set in the sub-section". Zero and ordinary negative values therefore
    // count as real settings there and override the client section; with 0 as the marker, a
    // sub-section could not reset a value to 0.
    int32_t value = INT_MIN;
    int32_t ret = 0;
    if (at.pSectional) {
        ret = isBooleanWord ? SCfg_GetSectionalBoolean(at.pCfgInfo, at.pSectional, pKey, INT_MIN, &value)
                            : SCfg_GetSectionalInt(at.pCfgInfo, at.pSectional, pKey, INT_MIN, &value);
        if (ret < 0) {
            return getterFailed(at, at.pSectional, pKey, ret);
        }
    }
    if (value == INT_MIN) {
        // Reached when there is no sub-section or it lacks the key. The default of 0 makes a key
        // missing from both places read as 0, not as an error.
        ret = SCfg_GetSectionalInt(at.pCfgInfo, at.pSection, pKey, 0, &value);
        if (ret < 0) {
            return getterFailed(at, at.pSection, pKey, ret);
        }
    }
    *pOut = value;
    return true;
}

bool readAggregated(const KeyPlaces &at, const char *pKey, int32_t *pOut) {
    // Here any negative value means "not set", unlike readInt where only INT_MIN does. A
    // sub-section value of 0 still wins over the client section.
    int32_t value = -1;
    if (at.pSectional) {
        const int32_t ret = SCfg_GetSectionalAggregatedInt32(at.pCfgInfo, at.pSectional, pKey, kListDelimiters, -1,
                &value);
        if (ret < 0) {
            return getterFailed(at, at.pSectional, pKey, ret);
        }
    }
    if (value < 0) {
        const int32_t ret = SCfg_GetSectionalAggregatedInt32(at.pCfgInfo, at.pSection, pKey, kListDelimiters, 0,
                &value);
        if (ret < 0) {
            return getterFailed(at, at.pSection, pKey, ret);
        }
    }
    *pOut = value;
    return true;
}

bool readRanged(const KeyPlaces &at, const char *pKey, int32_t lo, int32_t hi, int32_t *pOut) {
    if (!readInt(at, pKey, false, pOut)) {
        return false;
    }
    // Both bounds are inclusive. The value has already been stored in *pOut when the range fails,
    // so callers must test the result before using it.
    return *pOut >= lo && *pOut <= hi ? true : outOfRange(at, pKey, *pOut);
}

// The accepted modes form two separate ranges; a value lying between them is refused, which a
// single lower and upper bound would let through.
bool isSubMode(int32_t mode) {
    return (mode >= ZEQ_SUB_MODE_SET && mode <= ZEQ_SUB_MODE_DELETE)
            || (mode >= ZEQ_SUB_MODE_BATCH_BEGIN && mode <= ZEQ_SUB_MODE_BATCH_END);
}

// One exchange and product type's enable flag and code list.
struct SubscribeList {
    const char *pEnableKey;
    const char *pInstrsKey;
    uint8_t exchId;
    uint8_t mdProductType;
};

// Each row ties a pair of keys to the exchange and product type they fill. The rows are parsed in
// this order, which decides which list meets the shared entry limit first.
constexpr SubscribeList kLists[] = {
    {"sse.stock.enable", "sse.stock.instrs", ZEQ_EXCH_SSE, ZEQ_MD_PRODUCT_TYPE_STOCK},
    {"sse.index.enable", "sse.index.instrs", ZEQ_EXCH_SSE, ZEQ_MD_PRODUCT_TYPE_INDEX},
    {"sse.option.enable", "sse.option.instrs", ZEQ_EXCH_SSE, ZEQ_MD_PRODUCT_TYPE_OPTION},
    {"szse.stock.enable", "szse.stock.instrs", ZEQ_EXCH_SZSE, ZEQ_MD_PRODUCT_TYPE_STOCK},
    {"szse.index.enable", "szse.index.instrs", ZEQ_EXCH_SZSE, ZEQ_MD_PRODUCT_TYPE_INDEX},
    {"szse.option.enable", "szse.option.instrs", ZEQ_EXCH_SZSE, ZEQ_MD_PRODUCT_TYPE_OPTION},
};

// Subscription flag values: take the listed codes, take everything, or take nothing for that
// exchange and product type.
constexpr int8_t kFlagListed = 0;
constexpr int8_t kFlagAll = 1;
constexpr int8_t kFlagNone = 2;

int32_t listFailed(const KeyPlaces &at, const char *pKey, const char *pWhat) {
    PEV_API_LOG_AT(kParseListName, SLOG_LEVEL_ERROR, "Invalid configuration ([%s].%s), %s", at.pSection, pKey, pWhat);
    return refuse();
}

// Combines the enable flag and the code list into one subscription flag plus entries. Enable 0
// gives none, whatever the list holds. Enable above 0 without a list gives all. Otherwise the flag
// stays at listed and the codes found are added, which also covers a list given without an enable
// key.
bool parseList(const KeyPlaces &at, const SubscribeList &list, ZeqApiSubscribeInfo *pInfo) {
    int32_t enable = INT_MIN;
    int32_t ret = 0;
    if (at.pSectional) {
        ret = SCfg_GetSectionalBoolean(at.pCfgInfo, at.pSectional, list.pEnableKey, INT_MIN, &enable);
    }
    if (ret >= 0 && enable == INT_MIN) {
        // The default is -1 here and not 0, so that a key absent from both places stays distinct
        // from one switched off. After a failed sub-section lookup this step is skipped and the
        // error is reported below.
        ret = SCfg_GetSectionalBoolean(at.pCfgInfo, at.pSection, list.pEnableKey, -1, &enable);
    }
    if (ret < 0) {
        return getterFailed(at, at.pSection, list.pEnableKey, ret, kParseListName);
    }
    // Set before anything is decided, so that the path which adds codes needs no flag call of its
    // own; the none and all cases overwrite it.
    ZeqHelper_SetSubscribeRequestSubFlag(&pInfo->head, list.exchId, list.mdProductType, kFlagListed);
    if (enable == 0) {
        ZeqHelper_SetSubscribeRequestSubFlag(&pInfo->head, list.exchId, list.mdProductType, kFlagNone);
        return true;
    }
    char **ppItems = nullptr;
    int32_t count = 0;
    ret = 0;
    if (at.pSectional) {
        ret = SCfg_GetSectionalStringArray(at.pCfgInfo, at.pSectional, list.pInstrsKey, kListDelimiters, &ppItems,
                &count);
    }
    // The two places are not merged: a list found in the sub-section replaces the client section's
    // list as a whole.
    if (ret >= 0 && !ppItems) {
        ret = SCfg_GetSectionalStringArray(at.pCfgInfo, at.pSection, list.pInstrsKey, kListDelimiters, &ppItems,
                &count);
    }
    if (ret < 0) {
        return getterFailed(at, at.pSection, list.pInstrsKey, ret, kParseListName);
    }
    // An absent enable key is -1 and does not get here, so leaving out both keys subscribes to no
    // codes and not to everything.
    if (!ppItems && enable > 0) {
        ZeqHelper_SetSubscribeRequestSubFlag(&pInfo->head, list.exchId, list.mdProductType, kFlagAll);
        return true;
    }
    for (int32_t i = 0; i < count; ++i) {
        // Blank items are passed over and do not count toward the limit below.
        if (!ppItems[i] || !*ppItems[i]) {
            continue;
        }
        // The count belongs to the request head shared by all the lists, so the limit applies to
        // their total and not to each list. It is tested before adding, so exactly
        // ZEQ_MAX_SUBSCRIBE_ENTRY_COUNT entries are still accepted.
        if (pInfo->head.subSecurityCnt >= ZEQ_MAX_SUBSCRIBE_ENTRY_COUNT) {
            return listFailed(at, list.pInstrsKey, "too many security!");
        }
        // Code 0 is no security: the subscription would refuse the whole request for it later.
        int32_t instrId = 0;
        const int32_t rc = SStr_Strtoi(ppItems[i], &instrId);
        if (rc != 0 || instrId <= 0) {
            PEV_API_LOG_AT(kParseListName, SLOG_LEVEL_ERROR,
                    "Invalid configuration ([%s].%s), invalid security id! index[%d], instrId[%s], ret[%d]",
                    at.pSection, list.pInstrsKey, i, ppItems[i], rc);
            return refuse();
        }
        ZeqHelper_AddSubscribeRequestEntry(&pInfo->head, list.exchId, list.mdProductType, instrId);
    }
    return true;
}

// Fills the request head key by key and then the code lists. One int32_t is reused for every key,
// and each value is checked where its range is restricted before being narrowed into its field.
bool parseSubscribe(const KeyPlaces &at, ZeqApiSubscribeInfo *pInfo) {
    ZeqMktDataRequestReq &req = pInfo->head;
    int32_t value = 0;
    if (!readInt(at, "mktData.subMode", false, &value)) {
        return false;
    }
    // The mode is tested after a plain read because its valid values are not one continuous range,
    // so readRanged does not fit.
    if (!isSubMode(value)) {
        return outOfRange(at, "mktData.subMode", value);
    }
    req.subMode = static_cast<uint8_t>(value);
    if (!readRanged(at, "mktData.tickType", 0, 2, &value)) {
        return false;
    }
    req.tickType = static_cast<uint8_t>(value);
    // The flag asks for the boolean reading, so the sub-section takes a word while the client
    // section takes an integer. Any value other than 0 is stored as 1.
    if (!readInt(at, "mktData.isRequireInitialMktData", true, &value)) {
        return false;
    }
    req.isRequireInitialMktData = value != 0 ? 1 : 0;
    if (!readAggregated(at, "mktData.channelNos", &value)) {
        return false;
    }
    // Checked before the cast to uint8_t: 256 would otherwise be stored as 0 and change the
    // meaning of the setting without any message.
    if (value < 0 || value > UINT8_MAX) {
        return outOfRange(at, "mktData.channelNos", value);
    }
    req.__channelNos = static_cast<uint8_t>(value);
    if (!readRanged(at, "mktData.tickExpireType", 0, 254, &value)) {
        return false;
    }
    req.tickExpireType = static_cast<uint8_t>(value);
    if (!readRanged(at, "mktData.tickRebuildFlag", 0, 254, &value)) {
        return false;
    }
    req.tickRebuildFlag = static_cast<uint8_t>(value);
    if (!readInt(at, "mktData.beginTime", false, &value)) {
        return false;
    }
    // Accepts a time with or without milliseconds. A value of up to six digits is scaled by 1000,
    // so 93000 is stored as 93000000, while 93000000 itself is above 9999999 and kept unchanged.
    // The special values -1 and 0 also pass unchanged. What remains, 1000000 to 9999999 and
    // anything below -1, is refused. The largest scaled result, 999999000, still fits in int32_t.
    if (value == -1 || value == 0 || value > 9999999) {
        req.beginTime = value;
    } else if (value >= 1 && value <= 999999) {
        req.beginTime = value * 1000;
    } else {
        SLOG_ERROR("Invalid configuration ([%s].%s)! value[%d], sourcePath[%s]", at.pSection, "mktData.beginTime",
                value, cfgSourcePath(at.pCfgInfo));
        return refuse();
    }
    if (!readAggregated(at, "mktData.dataTypes", &value)) {
        return false;
    }
    // Stored at full width without a range check, unlike the channel numbers, which have to fit
    // one byte.
    req.dataTypes = value;
    // Runs last and appends to the same request, so the entries of all exchanges and product types
    // end up in one list.
    for (const SubscribeList &list : kLists) {
        if (!parseList(at, list, pInfo)) {
            return false;
        }
    }
    return true;
}

}  // namespace
}  // namespace pev

extern "C" {

// Only the configuration and the section are used; the address key and the last argument have no
// effect, which is why callers here pass NULL for them freely.
int32_t __ZeqApi_ParseDriverId(SCfgInfo *pCfgInfo, const char *pSection, const char *, void *) {
    return pev::cfgParseDriverId(pev::kZeqCfgSide, __func__, pCfgInfo, pSection, pev::zeqProcessSettings()) ? 1 : 0;
}

int32_t ZeqApi_ParseSubscribeCfg2(SCfgInfo *pCfgInfo, const char *pSection, const char *pAddrKey,
        ZeqApiSubscribeInfo *pOutSubscribeInfo) {
    if (unlikely(!pCfgInfo || !pOutSubscribeInfo || pev::cfgIsBlank(pSection))) {
        SLOG_ERROR("Invalid params! pCfgInfo[%p], pOutSubscribeInfo[%p], pSection[%s]", static_cast<void *>(pCfgInfo),
                static_cast<void *>(pOutSubscribeInfo), pSection ? pSection : "NULL");
        return pev::refuse();
    }
    // Clears entries left by an earlier use of the record. The entry count must start at 0,
    // because parseList appends and measures its limit from it. This happens after the argument
    // checks, so refused arguments leave the record untouched.
    memset(pOutSubscribeInfo, 0, sizeof(*pOutSubscribeInfo));
    char sectional[pev::kSectionNameChars + 1] = "";
    const bool hasSectional = !pev::cfgIsBlank(pAddrKey);
    if (hasSectional) {
        // Section "a" with address key "b" gives the sub-section "a.b", whose keys take precedence
        // over those in "a".
        snprintf(sectional, sizeof(sectional), "%s.%s", pSection, pAddrKey);
    }
    // KeyPlaces only borrows the pointers, so the sectional buffer has to stay alive until parsing
    // ends. A NULL in its place turns the sub-section lookups off.
    if (!pev::parseSubscribe({pCfgInfo, pSection, hasSectional ? sectional : nullptr}, pOutSubscribeInfo)) {
        return 0;
    }
    pev::zeqSetLastError(0);
    return 1;
}

int32_t ZeqApi_ParseSubscribeCfg(SCfgInfo *pCfgInfo, const char *pSection, ZeqApiSubscribeInfo *pOutSubscribeInfo) {
    // Without an address key there is no sub-section, so only the client section is read.
    return ZeqApi_ParseSubscribeCfg2(pCfgInfo, pSection, nullptr, pOutSubscribeInfo);
}

// pExtCfgParams is untyped but must point to a ZeqApiSubscribeInfo; NULL is refused by the
// subscription parser. The subscription is read first, so when it fails the driver id is not
// parsed.
int32_t _ZeqApi_ParseSubscribeCfgAndDriverId(SCfgInfo *pCfgInfo, const char *pSection, const char *pAddrKey,
        void *pExtCfgParams) {
    if (!ZeqApi_ParseSubscribeCfg2(pCfgInfo, pSection, pAddrKey, static_cast<ZeqApiSubscribeInfo *>(pExtCfgParams))) {
        SLOG_DEBUG("Parse market data subscribe config failure!");
        return 0;
    }
    if (!__ZeqApi_ParseDriverId(pCfgInfo, pSection, pAddrKey, nullptr)) {
        SLOG_DEBUG("Parse driver id (HDD) config failure!");
        return 0;
    }
    return 1;
}

int32_t ZeqApi_ParseConfigFromBuf(SCfgInfo *pCfgInfo, const char *pSection, const char *pAddrKey,
        SRemoteCfg *pOutRemoteCfg, ZeqApiSubscribeInfo *pOutSubscribeInfo, int32_t isAddrRequired) {
    if (unlikely(!pCfgInfo || pev::cfgIsBlank(pSection) || pev::cfgIsBlank(pAddrKey) || !pOutRemoteCfg)) {
        SLOG_ERROR("Invalid params! pCfgInfo[%p], pSection[%s], pAddrKey[%s], pOutRemoteCfg[%p]",
                static_cast<void *>(pCfgInfo), pSection ? pSection : "NULL", pAddrKey ? pAddrKey : "NULL",
                static_cast<void *>(pOutRemoteCfg));
        return pev::refuse();
    }
    // Addresses come first, and a failure here leaves both the driver id and the subscription
    // unread. isAddrRequired is passed on to the address parser, whose error is taken from errno.
    if (!SGeneralClient_ParseRemoteCfg2(pCfgInfo, pSection, pAddrKey, pOutRemoteCfg, isAddrRequired)) {
        SLOG_ERROR("Parse remote server config failure! sourcePath[%s], section[%s], addrKey[%s]",
                pev::cfgSourcePath(pCfgInfo), pSection, pAddrKey);
        pev::zeqSetLastError(errno);
        return 0;
    }
    if (!__ZeqApi_ParseDriverId(pCfgInfo, pSection, pAddrKey, nullptr)) {
        SLOG_ERROR("Parse driver id (HDD) config failure! sourcePath[%s]", pev::cfgSourcePath(pCfgInfo));
        return 0;
    }
    // The subscription is optional: with a NULL output it is not parsed, so bad subscription keys
    // cannot fail the call.
    if (pOutSubscribeInfo && !ZeqApi_ParseSubscribeCfg2(pCfgInfo, pSection, pAddrKey, pOutSubscribeInfo)) {
        SLOG_ERROR("Parse market data subscribe config failure! sourcePath[%s]", pev::cfgSourcePath(pCfgInfo));
        return 0;
    }
    return 1;
}

int32_t ZeqApi_ParseConfigFromFile2(const char *pCfgFile, const char *pSection, const char *pAddrKey,
        SRemoteCfg *pOutRemoteCfg, ZeqApiSubscribeInfo *pOutSubscribeInfo, int32_t isAddrRequired) {
    if (unlikely(pev::cfgIsBlank(pCfgFile) || pev::cfgIsBlank(pSection) || pev::cfgIsBlank(pAddrKey)
                || !pOutRemoteCfg)) {
        SLOG_ERROR("Invalid params! pCfgFile[%s], pSection[%s], pAddrKey[%s], pOutRemoteCfg[%p]",
                pCfgFile ? pCfgFile : "NULL", pSection ? pSection : "NULL", pAddrKey ? pAddrKey : "NULL",
                static_cast<void *>(pOutRemoteCfg));
        return pev::refuse();
    }
    SCfgInfo cfgInfo;
    if (!pev::cfgLoadFile(pev::kZeqCfgSide, __func__, pCfgFile, cfgInfo)) {
        return 0;
    }
    const int32_t ok = ZeqApi_ParseConfigFromBuf(&cfgInfo, pSection, pAddrKey, pOutRemoteCfg, pOutSubscribeInfo,
            isAddrRequired);
    // Released on success and failure alike, before the result is looked at. Only a failed load
    // returns without reaching this point.
    SCfg_Release(&cfgInfo);
    if (ok) {
        SLOG_DEBUG("Parse config file success. cfgFile[%s], pSection[%s], pAddrKey[%s]", pCfgFile, pSection, pAddrKey);
    } else {
        SLOG_ERROR("Parse config failure! cfgFile[%s], section[%s], addrKey[%s]", pCfgFile, pSection, pAddrKey);
    }
    return ok;
}

int32_t ZeqApi_ParseConfigFromFile(const char *pCfgFile, const char *pSection, const char *pAddrKey,
        SRemoteCfg *pOutRemoteCfg, ZeqApiSubscribeInfo *pOutSubscribeInfo) {
    // The final 1 makes the address required, in contrast to ZeqApi_ParseAllConfig, which passes 0
    // for each channel.
    return ZeqApi_ParseConfigFromFile2(pCfgFile, pSection, pAddrKey, pOutRemoteCfg, pOutSubscribeInfo, 1);
}

// A multicast channel's two key names are both read; the first that holds addresses is taken.
int32_t ZeqApi_ParseAllConfig(const char *pCfgFile, ZeqApiClientCfg *pOutApiCfg) {
    if (unlikely(pev::cfgIsBlank(pCfgFile) || !pOutApiCfg)) {
        SLOG_ERROR("Invalid params! pCfgFile[%s], pOutApiCfg[%p]", pCfgFile ? pCfgFile : "NULL",
                static_cast<void *>(pOutApiCfg));
        return pev::refuse();
    }
    SCfgInfo cfgInfo;
    if (!pev::cfgLoadFile(pev::kZeqCfgSide, __func__, pCfgFile, cfgInfo)) {
        return 0;
    }
    constexpr const char *kSection = ZEQ_API_CFG_DEFAULT_SECTION;
    // One row per channel: the main key, an optional second key, the member to fill and the
    // message for a failure. The message is used as a format string, so each one must hold exactly
    // two %s, for the section and then the key.
    static const struct {
        const char *pAddrKey;
        const char *pAltAddrKey;
        SRemoteCfg ZeqApiClientCfg::*channelCfg;
        const char *pFailure;
    } kChannels[] = {
        {ZEQ_API_CFG_DEFAULT_TCP_ADDR_KEY, nullptr, &ZeqApiClientCfg::tcpChannelCfg,
                "Parse tcp market data server config failure! section[%s], addrKey[%s]"},
        {ZEQ_API_CFG_DEFAULT_QRY_ADDR_KEY, nullptr, &ZeqApiClientCfg::qryChannelCfg,
                "Parse query server config failure! section[%s], addrKey[%s]"},
        {"udpServer.L1", "udpServer.Snap1", &ZeqApiClientCfg::udpSnap1ChannelCfg,
                "Parse udp-Snap1 market data server config failure! section[%s], addrKey[%s]"},
        {"udpServer.L2", "udpServer.Snap2", &ZeqApiClientCfg::udpSnap2ChannelCfg,
                "Parse udp-Snap2 market data server config failure! section[%s], addrKey[%s]"},
        {"udpServer.TickTrade", "udpServer.Tick1", &ZeqApiClientCfg::udpTick1ChannelCfg,
                "Parse udp-Tick1 market data server config failure! section[%s], addrKey[%s]"},
        {"udpServer.TickOrder", "udpServer.Tick2", &ZeqApiClientCfg::udpTick2ChannelCfg,
                "Parse udp-Tick2 market data server config failure! section[%s], addrKey[%s]"},
    };
    // Failures inside the loop clear this and break out instead of returning, so that the single
    // release of cfgInfo below is reached.
    int32_t ok = 1;
    for (const auto &channel : kChannels) {
        SRemoteCfg &cfg = pOutApiCfg->*channel.channelCfg;
        const char *pFailedKey = nullptr;
        // With the address not required, a channel missing from the file is no error.
        if (!SGeneralClient_ParseRemoteCfg2(&cfgInfo, kSection, channel.pAddrKey, &cfg, 0)) {
            pFailedKey = channel.pAddrKey;
        } else if (channel.pAltAddrKey) {
            // The second key goes into a separate record, so its result cannot overwrite addresses
            // already found. It is parsed even when the first key had some, and so a failure to
            // parse it ends the whole load.
            SRemoteCfg alt;
            if (!SGeneralClient_ParseRemoteCfg2(&cfgInfo, kSection, channel.pAltAddrKey, &alt, 0)) {
                pFailedKey = channel.pAltAddrKey;
            } else if (cfg.addrCnt <= 0) {
                cfg = alt;
            }
        }
        if (pFailedKey) {
            SLOG_ERROR(channel.pFailure, kSection, pFailedKey);
            pev::zeqSetLastError(errno);
            ok = 0;
            break;
        }
        // Comparing addresses picks out the TCP row, so the subscription is parsed once, right
        // after that channel's configuration. As that row comes first, a bad subscription stops
        // the load before the other channels are read. It uses the client section only.
        if (&cfg == &pOutApiCfg->tcpChannelCfg && !ZeqApi_ParseSubscribeCfg(&cfgInfo, kSection,
                    &pOutApiCfg->subscribeInfo)) {
            SLOG_ERROR("Parse subscribe config failure! cfgFile[%s]", pCfgFile);
            ok = 0;
            break;
        }
    }
    // Parsed only when every channel and the subscription succeeded, so a load that failed earlier
    // does not touch the process settings.
    if (ok && !__ZeqApi_ParseDriverId(&cfgInfo, kSection, nullptr, nullptr)) {
        SLOG_ERROR("Parse driver id (HDD) config failure! cfgFile[%s]", pCfgFile);
        ok = 0;
    }
    SCfg_Release(&cfgInfo);
    if (ok) {
        SLOG_DEBUG("Parse config file success. cfgFile[%s], APP_HOME[%s]", pCfgFile, SEnv_GetHome());
    }
    return ok;
}

}  // extern "C"
