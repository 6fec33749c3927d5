// The session control both synchronous APIs share: the heartbeat under the spacing rule, the test
// request's body, spacing and write, and the logout message. Each API passes its own message ids,
// last error and the routine names its log lines carry.
#ifndef PEV_PEV_API_API_SESSION_CTRL_COMMON_HPP
#define PEV_PEV_API_API_SESSION_CTRL_COMMON_HPP

#include <cstdint>

#include "net/general_client_env/general_client_env.h"

namespace pev {

struct ApiCtrlSide {
    const char *pSourceName;                // the API's name in the source field of its lines
    uint8_t heartbeatMsgId;
    uint8_t testRequestMsgId;
    uint8_t logoutMsgId;
    void (*setLastError)(int32_t err);      // last error and errno of the API
};

// The heartbeat: refused (22) for a session that holds no connection of its own; skipped (1,
// nothing sent) within the spacing; else sent and stamped. 1 or 0, last error as the result says.
int32_t ctrlSendHeartbeat(const ApiCtrlSide &side, const char *pFunction, SSessionInfo *pSessionInfo,
        bool isConnected, int64_t &lastCtrlReqTime) noexcept;

// The test-request id and send time of a request body: an id shorter than the field is copied and
// zero-filled, a longer one cut (then without a NUL), none gives zeros; the time is the current
// UTC+8 time text.
void ctrlBuildTestReq(char (&outTestReqId)[32], char (&outSendTime)[22], const void *pTestReqId,
        int32_t testReqIdSize) noexcept;

// Keeps the spacing of a test request that is sent anyway (a warning and a 100 ms pause within
// it); returns the time the request started, for lastCtrlReqTime.
int64_t ctrlKeepTestReqSpacing(const ApiCtrlSide &side, const char *pFunction, const SSessionInfo *pSessionInfo,
        int64_t lastCtrlReqTime) noexcept;

// Writes a test request and counts it: 0, or the positive errno (logged).
int32_t ctrlSendTestReq(const ApiCtrlSide &side, const char *pFunction, SSessionInfo *pSessionInfo, const void *pReq,
        int32_t reqSize) noexcept;

// Sends the logout message and counts it (logged either way); with isDestory a successful send
// waits 50 ms so that the server reads the logout before the close resets the connection.
// 0, or the positive errno, also set as the last error.
int32_t ctrlSendLogout(const ApiCtrlSide &side, const char *pFunction, SSessionInfo *pSessionInfo,
        int32_t isDestory) noexcept;

}  // namespace pev

#endif  // PEV_PEV_API_API_SESSION_CTRL_COMMON_HPP
