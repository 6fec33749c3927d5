// Log lines of the order API's helpers under the name of the routine or function they work for.
#ifndef PEV_PEV_API_PEV_API_LOG_HPP
#define PEV_PEV_API_PEV_API_LOG_HPP

#include "log/nuv_log.h"

#define PEV_API_LOG_AT(pFunction, levelValue, ...)                                              \
    _SLog_LogImpl(SLOG_SOURCE_NAME, (int32_t) sizeof(SLOG_SOURCE_NAME), __LINE__, (pFunction), SLOG_THIS_MASK, \
            &__NUV_slogLevels[(levelValue)], __VA_ARGS__)

#endif  // PEV_PEV_API_PEV_API_LOG_HPP
