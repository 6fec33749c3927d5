// The logon steps both synchronous APIs share: choosing and checking the credentials, the
// password field, sending a handshake request and reading its answer, the rejection lines, the
// client's IP and MAC, and the cluster logon over a URI list. Each API names its own messages,
// records and log routines on top of these through an ApiLogonSide.
#ifndef PEV_PEV_API_API_LOGON_COMMON_HPP
#define PEV_PEV_API_API_LOGON_COMMON_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "net/general_client_env/general_client_env.h"
#include "net/general_client_env/general_client_logon.h"
#include "net/general_client_env/remote_cfg.h"
#include "net/socket_message/socket_message.h"
#include "pev_api/api_settings_common.hpp"

namespace pev {

// What tells one API's logon from the other's.
struct ApiLogonSide {
    const char *pSourceName;                    // the API's name in the source field of its lines
    // Routine names of the log lines.
    const char *pDoLogonWithConnected;
    const char *pDoPreLogon;
    const char *pDoLogon;
    const char *pResolveLocalIpAndMac;
    int32_t minApplVerValue;                    // sent, and printed in the version-rejection lines
    int32_t &(*lastError)();                    // the calling thread's last error of the API
    const ApiThreadCredentials &(*threadCredentials)();
    bool (*isDebugSensitiveData)();
    const ApiProcessSettings &(*processSettings)();
    const char *(*errorMsg)(int32_t errNumber);
};

// The password schemes a logon can send.
inline constexpr uint8_t kLogonPasswordPlain = 0;
inline constexpr uint8_t kLogonPasswordMd5 = 1;
// Every wait of the handshake, for writability or for the answer.
inline constexpr int32_t kLogonHandshakeTimeoutMs = 15000;
inline constexpr int32_t kLogonPasswordFieldSize = 40;
inline constexpr int32_t kLogonTimeTextSize = 64;

// Last error and errno of the API alike.
inline void logonSetLastError(const ApiLogonSide &side, int32_t err) noexcept {
    settingsSetLastError(side.lastError(), err);
}

// Last error and errno of a failed step; 0 is never left behind, so a failure never reads as
// success. Returns 0 (FALSE).
int32_t logonFailStep(const ApiLogonSide &side, int32_t err) noexcept;

// Closes a connected socket that never became a session, then logonFailStep.
int32_t logonFailUnsetUp(const ApiLogonSide &side, SSocketChannelInfo *pConnectedChannel, int32_t err) noexcept;

inline bool logonHasVisibleText(const char *pText) noexcept {
    return pText && *pText != '\0' && pText[strspn(pText, " \t\r\n\v\f")] != '\0';
}

// Copies at most maxChars characters (and never more than the field holds) with a NUL.
template <size_t N>
inline void logonCopyField(char (&dst)[N], const char *pSrc, size_t maxChars = N - 1) noexcept {
    const size_t len = strnlen(pSrc, maxChars < N - 1 ? maxChars : N - 1);
    memcpy(dst, pSrc, len);
    dst[len] = '\0';
}

// A text of the peer's answer may lack its NUL.
template <size_t N>
inline void logonTerminateField(char (&field)[N]) noexcept {
    field[N - 1] = '\0';
}

// The current time as "YYYYMMDD-HH:MM:SS.sss" at UTC+8.
void logonNowText(char (&outText)[kLogonTimeTextSize]) noexcept;
void logonSleepMs(int32_t ms) noexcept;

// The session may be logged on into: given, with a protocol the kit speaks; else logs
// "Invalid params! pOutSessionInfo[%p], protocolType[%hhu]" under pFunction.
bool logonCheckSession(const ApiLogonSide &side, const char *pFunction, const SSessionInfo *pSessionInfo) noexcept;

// A session that is still logged on is not logged on again: its socket and its server session
// would be lost. Logs under pFunction, sets last error 22 and gives true.
bool logonRefuseLiveSession(const ApiLogonSide &side, const char *pFunction, const SSessionInfo *pSessionInfo) noexcept;

// The arguments of a logon step on a connected socket, as the cluster logon hands them over:
// false (logged under pFunction, the socket closed, last error 22) when one is missing or the
// session is still logged on (its own socket then stays).
bool logonCheckConnectedArgs(const ApiLogonSide &side, const char *pFunction, const SSessionInfo *pOutSessionInfo,
        SSocketChannelInfo *pConnectedChannel, const SAddrInfo *pAddrInfo, const void *pParams) noexcept;

// The session and URI of a logon to one URI: false (logged, last error 22) when unusable or the
// session is still logged on.
bool logonCheckUriArgs(const ApiLogonSide &side, const char *pFunction, const SSessionInfo *pOutSessionInfo,
        const char *pUri) noexcept;

// Connects the session's channel record to the URI under a network context reference of the
// thread; false (logged, last error the connect's errno, the reference released) on failure.
bool logonConnectUri(const ApiLogonSide &side, const char *pFunction, SSessionInfo *pOutSessionInfo, const char *pUri,
        const SSocketOptionCfg *pSocketOptions) noexcept;

// Where a logon may find its user name and password besides the thread's defaults.
struct LogonCredentialSources {
    const char *pUsername;          // explicit
    const char *pPassword;
    const char *pAddrUsername;      // the address entry's (cluster logon only)
    const char *pAddrPassword;
    const char *pCfgUsername;       // the channel's configured ones (cluster logon only)
    const char *pCfgPassword;
};

struct LogonCredentials {
    const char *pUsername;
    const char *pPassword;          // without its scheme prefix
    uint8_t encryptType;
};

// Picks and checks the user name and password; false (logged under pFunction) for unusable ones.
bool logonChooseCredentials(const ApiLogonSide &side, const char *pFunction, const LogonCredentialSources &src,
        LogonCredentials &outCreds) noexcept;

// The password field before enciphering: the MD5 text of a plain password, or an MD5 text as
// given; false (logged) for another scheme.
bool logonBuildPasswordField(const ApiLogonSide &side, const LogonCredentials &creds,
        char (&outField)[kLogonPasswordFieldSize]) noexcept;

// Prepares a connected socket for the handshake: checks it, makes it non-blocking and initialises
// the session on it. On failure the socket is closed, the failure logged, last error and errno
// set, and false returned.
bool logonPrepareSession(const ApiLogonSide &side, SSessionInfo *pSessionInfo, SSocketChannelInfo *pConnectedChannel,
        const char *pUri, int32_t recvBufSize) noexcept;

// What an API does on a prepared session: resets its part of the session, tells its channel types
// apart, and runs its pre-logon and logon with the password field (pArgs is the API's own record).
struct LogonHandshake {
    void (*resetApiArea)(SSessionInfo *pSessionInfo);
    bool (*isLogonChannelType)(int32_t channelType);
    bool (*run)(SSessionInfo *pSessionInfo, const void *pArgs, const char (&passwordField)[kLogonPasswordFieldSize]);
};

// The handshake on a connected socket: prepares the session, refuses a channel type that does not
// log on ("Invalid channel type!") or a password the logon cannot send, and runs the API's steps.
// 1, or 0 with the session destroyed (its socket closed) and errno left as the failing step set it.
int32_t logonRunHandshake(const ApiLogonSide &side, const LogonHandshake &handshake, SSessionInfo *pSessionInfo,
        SSocketChannelInfo *pConnectedChannel, const char *pUri, int32_t recvBufSize, int32_t channelType,
        const LogonCredentials &creds, const void *pArgs) noexcept;

// One step of the handshake as its log lines name it.
struct LogonStep {
    const char *pFunction;
    const char *pName;              // "prelogon", "logon"
    uint8_t msgId;
};

// Sends a step's request and receives its answer (at most rspMaxSize bytes into pRsp); false
// (logged, last error and errno set) when either fails. A rejection is the caller's to read.
bool logonExchange(const ApiLogonSide &side, SSessionInfo *pSessionInfo, const char *pUri, const LogonStep &step,
        const void *pReq, int32_t reqSize, SMsgHead &outHead, void *pRsp, int32_t rspMaxSize) noexcept;

// The server's version texts of a rejected step.
struct LogonServerVersion {
    const char *pApplVerId;
    const char *pMinVerId;
};

// A step the server refused: logs it, waits 100 ms so that a caller retrying in a loop does not
// hammer the server, and leaves the error number as last error and its errno in errno. pLocalIp
// is NULL for the pre-logon. Returns 0 (FALSE).
int32_t logonFailRejected(const ApiLogonSide &side, const SSessionInfo *pSessionInfo, const char *pUri,
        const char *pUsername, const SMsgHead &head, const LogonServerVersion &server, const char *pLocalIp) noexcept;

// The assigned-client fields the logon reads (both APIs' blocks have them).
struct LogonAssignedClient {
    const char *pClientIp;
    const char *pClientMac;
    const char *pClientDriverId;
};

// The client's IP and MAC texts for the logon request; false (logged) when neither source gives
// them.
bool logonResolveLocalIpAndMac(const ApiLogonSide &side, const SSessionInfo *pSessionInfo,
        const LogonAssignedClient &assigned, char (&outIp)[16], char (&outMac)[20]) noexcept;

// The driver id of the logon request: the assigned one, the customised one, the configured one;
// NULL (logged as a warning under pFunction) when none holds a visible character.
const char *logonDriverId(const ApiLogonSide &side, const char *pFunction, const LogonAssignedClient &assigned) noexcept;

using LogonClusterFunc = int32_t (*)(SSessionInfo *, const SAddrInfo *, int32_t, SAddrCursor *, int32_t,
        const SSocketOptionCfg *, SLogonWithConnectedCallback, void *);

// Logs on over a URI list with the session layer's cluster logon and the API's logon step
// (pParams is the API's parameter record). 1, or 0 with the last error: the API's own when the
// step set one, else the session layer's.
int32_t logonCluster(const ApiLogonSide &side, const char *pFunction, LogonClusterFunc fnClusterLogon,
        SSessionInfo *pOutSessionInfo, const char *pUriList, const SSocketOptionCfg *pSocketOptions,
        SLogonWithConnectedCallback fnLogonStep, void *pParams) noexcept;

// Parses a URI list; the count, or the parser's negative result with its absolute value as the
// API's last error (0 after a success).
int32_t logonParseAddrList(const ApiLogonSide &side, const char *pUriList, SAddrInfo *pOutAddrList,
        int32_t addrListLength) noexcept;

}  // namespace pev

#endif  // PEV_PEV_API_API_LOGON_COMMON_HPP
