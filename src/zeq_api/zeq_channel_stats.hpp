// The statistics line a market-data channel leaves in the log when it ends, for the synchronous
// API and the asynchronous one alike (each under its own source name).
#ifndef PEV_ZEQ_API_ZEQ_CHANNEL_STATS_HPP
#define PEV_ZEQ_API_ZEQ_CHANNEL_STATS_HPP

#include <cstdint>

#include "net/general_client_env/general_client_env.h"

namespace pev {

struct SLogSource {
    const char *pName;
    int32_t nameSize;       // with the NUL, as the logger takes it
};

inline constexpr SLogSource kZeqApiLogSource = {"zeq_api", static_cast<int32_t>(sizeof("zeq_api"))};
inline constexpr SLogSource kZeqAsyncApiLogSource = {"zeq_async_api", static_cast<int32_t>(sizeof("zeq_async_api"))};

// TCP: messages, bytes and compression; multicast: datagrams, loss (never negative) and bytes.
// Nothing for other channel types.
void zeqLogChannelStatistics(const SLogSource &source, const char *pFunction, const SSessionInfo *pSessionInfo);

}  // namespace pev

#endif  // PEV_ZEQ_API_ZEQ_CHANNEL_STATS_HPP
