// What the two asynchronous APIs' facades over the endpoint share: the endpoint's last error
// copied into the API's, the forwarding of settings and figures, and the reading of a context's
// options from the API's section of a configuration file.
#ifndef PEV_NET_GENERAL_ENDPOINT__NUV_ASYNC_API_FACADE_HPP
#define PEV_NET_GENERAL_ENDPOINT__NUV_ASYNC_API_FACADE_HPP

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "config/nuv_cfg_getters.h"
#include "config/nuv_configurator.h"
#include "log/nuv_log.h"
#include "net/general_endpoint/_nuv_general_endpoint.hpp"
#include "util/nuv_app_info.h"
#include "util/nuv_errno.h"

namespace pev::endpoint::facade {

// The endpoint's last error becomes the API's (and errno when positive).
inline void copyEndpointError(int32_t &apiLastError) {
    apiLastError = __SGeneralClient_threadLastError;
    if (__SGeneralClient_threadLastError > 0) {
        errno = __SGeneralClient_threadLastError;
    }
}

// Forwarded results: a failure (FALSE, NULL or negative) copies the endpoint's last error.
inline int32_t passFlag(int32_t &apiLastError, int32_t ret) {
    if (!ret) {
        copyEndpointError(apiLastError);
    }
    return ret;
}

template <typename T>
inline T *passPointer(int32_t &apiLastError, T *p) {
    if (!p) {
        copyEndpointError(apiLastError);
    }
    return p;
}

template <typename T>
inline T passCount(int32_t &apiLastError, T ret) {
    if (ret < 0) {
        copyEndpointError(apiLastError);
    }
    return ret;
}

// The getters answer a plain flag: an error shows only in the last error.
inline int32_t passGetter(int32_t &apiLastError, int32_t (*fnGet)(SAsyncContext *), SAsyncContext *pAsyncContext) {
    __SGeneralClient_threadLastError = 0;
    const int32_t ret = fnGet(pAsyncContext);
    if (__SGeneralClient_threadLastError > 0) {
        copyEndpointError(apiLastError);
    }
    return ret;
}

// 1 when the callback thread spins (level 0); an error level gives 0 and the copy.
inline int32_t isBusyPollAble(int32_t &apiLastError, SAsyncContext *pAsyncContext) {
    const int32_t level = SEndpoint_GetAsyncCallbackBusyPollLevel(pAsyncContext);
    if (level < 0) {
        copyEndpointError(apiLastError);
        return 0;
    }
    return level == 0 ? 1 : 0;
}

// The output thread's settings with the current append mode and busy polling kept.
inline int32_t setIoThreadCfg(int32_t &apiLastError, SAsyncContext *pAsyncContext, int32_t enable,
        int32_t isOutputSimplify, int32_t dataOutputFormat, const char *pDataOutputPath,
        const char *pStatsOutputPath) {
    const SAsyncIoThreadCfg *pCurrent = passPointer(apiLastError, SEndpoint_GetIoThreadCfg(pAsyncContext));
    if (!pCurrent) {
        return 0;
    }
    return passFlag(apiLastError, SEndpoint_SetIoThreadCfg(pAsyncContext, enable, isOutputSimplify,
            pCurrent->isAppendMode, pCurrent->isIoThreadBusyPollAble, dataOutputFormat, pDataOutputPath,
            pStatsOutputPath));
}

// Where a facade's helpers log: the API's source and the function they work for.
struct LogSite {
    const char *pSource;
    int32_t sourceSize;
    const char *pFunction;
};

#define SASYNC_FACADE_LOG(site, levelValue, ...)                                                       \
    _SLog_LogImpl((site).pSource, (site).sourceSize, __LINE__, (site).pFunction, 0,                    \
            &__NUV_slogLevels[(levelValue)], __VA_ARGS__)

// The errno text list, built before anything else of a context.
inline bool initErrnoList(const LogSite &site, void (*fnSetLastError)(int32_t)) {
    if (NuvErrno_InitErrorList() >= 0) {
        return true;
    }
    SASYNC_FACADE_LOG(site, SLOG_LEVEL_ERROR, "Init errno list failure, Abort! errno[%d]", errno);
    fnSetLastError(ENOMEM);
    return false;
}

// One option key of an API's section: an integer or a flag of its options record.
template <typename Params>
struct OptionKey {
    const char *pKey;
    int32_t Params::*pInt;
    uint8_t Params::*pFlag;
};

// Reads the option keys of the section into params: a missing or empty key keeps the option, an
// integer below 0 too. A value the getter refuses fails the read, naming section and key.
template <typename Params, size_t N>
bool readOptions(const LogSite &site, void (*fnSetLastError)(int32_t), const char *pCfgFile, const char *pSection,
        const OptionKey<Params> (&keys)[N], Params &params) {
    char path[256] = {};
    if (!SEnv_GetCfgFilePath(path, pCfgFile)) {
        SASYNC_FACADE_LOG(site, SLOG_LEVEL_ERROR, "Can not found config file, Abort! cfgFile[%s], APP_HOME[%s]",
                pCfgFile, textOrNull(SEnv_GetHome()));
        fnSetLastError(EINVAL);
        return false;
    }
    // The handle is large; it lives on the heap for the length of the read.
    std::unique_ptr<SCfgInfo, void (*)(SCfgInfo *)> cfg(static_cast<SCfgInfo *>(calloc(1, sizeof(SCfgInfo))),
            [](SCfgInfo *p) { free(p); });
    if (!cfg) {
        fnSetLastError(ENOMEM);
        return false;
    }
    const int32_t loaded = SCfg_Initialize(cfg.get(), path, static_cast<SCfgSourceType>(2));
    if (loaded != 0) {
        SASYNC_FACADE_LOG(site, SLOG_LEVEL_ERROR, "Load config file failure, Abort! cfgFile[%s], ret[%d], errno[%d]",
                path, loaded, errno);
        fnSetLastError(loaded < 0 ? -loaded : loaded);
        return false;
    }
    for (const OptionKey<Params> &key : keys) {
        int32_t value = -1;
        const int32_t ret = key.pFlag ? SCfg_GetSectionalBoolean(cfg.get(), pSection, key.pKey, -1, &value)
                : SCfg_GetSectionalInt(cfg.get(), pSection, key.pKey, -1, &value);
        if (ret < 0) {
            SASYNC_FACADE_LOG(site, SLOG_LEVEL_ERROR,
                    "Invalid configuration ([%s].%s)! ret[%d], __lastValue[%s], sourcePath[%s]", pSection, key.pKey,
                    ret, textOrNull(cfg->__lastValue), cfg->sources[0].sourcePath);
            SCfg_Release(cfg.get());
            fnSetLastError(EINVAL);
            return false;
        }
        if (ret > 0) {
            continue;
        }
        if (key.pInt && value >= 0) {
            params.*key.pInt = value;
        } else if (key.pFlag && (value == 0 || value == 1)) {
            params.*key.pFlag = static_cast<uint8_t>(value);
        }
    }
    SASYNC_FACADE_LOG(site, SLOG_LEVEL_DEBUG, "Parse config file success. cfgFile[%s], APP_HOME[%s]", path,
            textOrNull(SEnv_GetHome()));
    SCfg_Release(cfg.get());
    return true;
}

// The queue size of an options record: < 0 the default, 1..999 the minimum, above max the max.
inline int32_t normaliseQueueSize(int32_t size, int32_t defaultSize, int32_t minSize, int32_t maxSize) {
    if (size < 0) {
        return defaultSize;
    }
    if (size > 0 && size < minSize) {
        return minSize;
    }
    return size > maxSize ? maxSize : size;
}

}  // namespace pev::endpoint::facade

#endif  // PEV_NET_GENERAL_ENDPOINT__NUV_ASYNC_API_FACADE_HPP
