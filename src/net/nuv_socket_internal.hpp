// Pieces shared by the TCP, multicast and Unix-domain open functions. The helpers that log take
// the caller's LogSite, so every line names the protocol's own source and function.
#ifndef PEV_NET_NUV_SOCKET_INTERNAL_HPP
#define PEV_NET_NUV_SOCKET_INTERNAL_HPP

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "log/nuv_log.h"
#include "net/nuv_socket_types.h"

namespace pev::net {

struct LogSite {
    const char *pFile;
    int32_t fileNameSize;
    int32_t line;
    const char *pFunction;
};

#define PEV_NET_LOG_SITE                                                                    \
    (::pev::net::LogSite{SLOG_FILE_NAME, (int32_t) sizeof(SLOG_FILE_NAME), __LINE__, __func__})

#define PEV_NET_LOG_AT(site, levelValue, ...)                                               \
    _SLog_LogImpl((site).pFile, (site).fileNameSize, (site).line, (site).pFunction, SLOG_THIS_MASK, \
            &__NUV_slogLevels[(levelValue)], __VA_ARGS__)

// The options every open function uses for a NULL options record.
extern const SSocketOptionCfg _defaultSockOpts;

inline const SSocketOptionCfg &optionsOrDefaults(const SSocketOptionCfg *pSocketOpts) {
    return pSocketOpts ? *pSocketOpts : _defaultSockOpts;
}

// Address parts of URIs and socket option texts are handled in buffers of this size.
constexpr size_t kAddrTextSize = 128;
constexpr int32_t kMaxPort = 65535;
constexpr int32_t kDefaultBacklog = 128;


// The application's home directory, never NULL: APP_HOME, or "." when unset or blank. A stand-in
// for SEnv_GetHome, which resolves the home the same way first.
const char *homeDirectory();

const char *errnoText(int32_t err);

int64_t nowSeconds();

inline bool isBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Copies the text without its leading and trailing blanks, at most dstSize - 1 characters
// (cut before the trailing blanks are removed); returns the length of the copy.
size_t copyTrimmed(char *pDst, size_t dstSize, const char *pSrc);

// Length of the text without leading and trailing blanks (how long a trimmed copy would need to be).
size_t trimmedLength(const char *pSrc);

// The common checks of a resolver: a NULL output or a NULL or empty text is logged and refused
// (errno EINVAL); otherwise the output is zeroed.
bool resolveArgsValid(const LogSite &site, struct sockaddr_storage *pOutSocketAddr, const char *pAddressStr);

// A "host:port" address text (blanks around it cut, at most 127 characters) split at the last
// ':' into the host and a port of 1..65535; 0, or -22 logged with the protocol's label.
int32_t parseHostPort(const LogSite &site, const char *pLabel, const char *pAddressStr, char (&host)[kAddrTextSize],
        int32_t *pPort);

// Bytes asked of SO_RCVBUF / SO_SNDBUF for a size in KiB (0 means 1 MiB); clamped rather than
// overflowing for absurd configured values.
int32_t bufferBytes(int32_t kib);

inline int32_t minusErrno() {
    return errno > 0 ? -errno : -1;
}

// Closes a socket on a failure path without losing the errno of the failure.
void closeKeepErrno(int32_t socketFd);

inline bool isIpv4Addr(const struct sockaddr *pSocketAddr) {
    return pSocketAddr && pSocketAddr->sa_family == AF_INET;
}

// An IPv4 socket address taken apart: its text, port and address for records and log lines.
SSocketAddrInfo distill(const struct sockaddr *pSocketAddr);

// The record of an open that has not succeeded yet: socketFd -1, flags and time 0, address set.
void channelPrepare(SSocketChannelInfo *pChannel, int8_t protocolType, int32_t port, uint32_t ip,
        const char *pAddrText);

// The record of an opened socket: the prepared record with the socket and the current time.
void channelOpen(SSocketChannelInfo *pChannel, int32_t socketFd);

// Applies socket options in the order of calls and remembers the first failure; later calls do
// nothing once one failed, so a caller writes its sequence straight down and checks once.
class SockOptSetter {
public:
    explicit SockOptSetter(int32_t socketFd) : socketFd_(socketFd) {}

    void set(const char *pName, int level, int option, int value);

    // SO_RCVBUF / SO_SNDBUF from a KiB setting; a negative setting keeps the system's size.
    void setBuffer(const char *pName, int option, int32_t kib) {
        if (kib >= 0) {
            set(pName, SOL_SOCKET, option, bufferBytes(kib));
        }
    }

    bool ok() const { return pFailedName_ == nullptr; }

    // ok(), after logging the failed option (its name, the value tried and errno) when not.
    bool okOrLog(const LogSite &site) const;

private:
    int32_t socketFd_;
    const char *pFailedName_ = nullptr;
    int failedValue_ = 0;
};

// The buffer size as a ready line reports it: bytes asked for, or a negative setting as it is.
inline int32_t bufferShown(int32_t kib) {
    return kib >= 0 ? bufferBytes(kib) : kib;
}

// Bounded copy of an option text whose array may lack a NUL; true when it is not empty.
template <size_t N>
bool optionText(char (&dst)[N + 1], const char (&src)[N]) {
    size_t len = 0;
    while (len < N && src[len]) {
        ++len;
    }
    for (size_t i = 0; i < len; ++i) {
        dst[i] = src[i];
    }
    dst[len] = '\0';
    return len > 0;
}

// The local bind of a sending socket, done only when localSendingIp or localSendingPort is set:
// the address is localSendingIp, or defaultIp (network order) when that is empty, and the port
// localSendingPort or one the system chooses. pIpText receives localSendingIp as a terminated text.
enum class LocalBind { kSkipped, kBound, kBadPort, kBadIp, kReuseFailed, kBindFailed };
constexpr size_t kOptionIpTextSize = sizeof(SSocketOptionCfg::localSendingIp) + 1;
LocalBind bindLocalSending(int32_t socketFd, const SSocketOptionCfg &opts, uint32_t defaultIp,
        char (&ipText)[kOptionIpTextSize]);

}  // namespace pev::net

#endif  // PEV_NET_NUV_SOCKET_INTERNAL_HPP
