// The spacing rule that the control requests of one session obey on both sides (heartbeat, test
// request, report synchronisation, password change): the servers count control traffic, so a
// client never sends two of them within half a second without a pause.
#ifndef PEV_PEV_API_API_CTRL_REQ_RULE_HPP
#define PEV_PEV_API_API_CTRL_REQ_RULE_HPP

#include <sys/time.h>
#include <unistd.h>

#include <cstdint>

namespace pev {

inline constexpr int64_t kCtrlReqSpacingMs = 500;
// The pause of a too-often request that is still sent.
inline constexpr int32_t kCtrlReqPauseUs = 100 * 1000;
// A heartbeat skipped sooner than this after the last control request moves the mark forward.
inline constexpr int64_t kCtrlReqHeartbeatRenewMs = 100;

// Milliseconds since the epoch of the real-time clock.
inline int64_t ctrlReqNowMs() noexcept {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

// The interval since the last control request when that lies within the spacing, else -1.
inline int64_t ctrlReqTooOftenInterval(int64_t lastCtrlReqTime, int64_t nowMs) noexcept {
    if (lastCtrlReqTime > 0 && nowMs >= lastCtrlReqTime && nowMs <= lastCtrlReqTime + kCtrlReqSpacingMs - 1) {
        return nowMs - lastCtrlReqTime;
    }
    return -1;
}

inline void ctrlReqPause() noexcept {
    usleep(kCtrlReqPauseUs);
}

}  // namespace pev

#endif  // PEV_PEV_API_API_CTRL_REQ_RULE_HPP
