// What the fuzz targets share: a reader that takes typed values from the input's bytes, and a
// silent log (the kit's error lines for hostile input would only slow the fuzzer down).
#ifndef PEV_TESTS_FUZZ_FUZZ_SUPPORT_HPP
#define PEV_TESTS_FUZZ_FUZZ_SUPPORT_HPP

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

#include "log/nuv_log.h"
#include "net/general_client_env/general_client_env.h"
#include "log/nuv_log_instance.h"
#include "util/lz4_wrapper.h"

namespace pev_fuzz {

// A mkstemp/mkdtemp template for name (ending in XXXXXX) in $TMPDIR, or /tmp when unset.
inline std::string tempTemplate(const char *name) {
    const char *dir = getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/" + name;
}

// Takes values from the front of the input; an exhausted input yields zeros and empty texts.
class ByteReader {
public:
    ByteReader(const uint8_t *pData, size_t size) : p_(pData), left_(size) {}

    bool empty() const { return left_ == 0; }
    size_t left() const { return left_; }

    uint8_t byte() {
        if (left_ == 0) {
            return 0;
        }
        --left_;
        return *p_++;
    }

    template <typename T>
    T value() {
        T v{};
        const size_t n = left_ < sizeof(T) ? left_ : sizeof(T);
        memcpy(&v, p_, n);
        p_ += n;
        left_ -= n;
        return v;
    }

    // Up to maxLen bytes, the length taken from the input.
    std::string text(size_t maxLen) {
        size_t len = byte();
        if (maxLen > 255) {
            len = len << 8 | byte();
        }
        return bytes(len % (maxLen + 1));
    }

    std::string bytes(size_t len) {
        const size_t n = len < left_ ? len : left_;
        std::string s(reinterpret_cast<const char *>(p_), n);
        p_ += n;
        left_ -= n;
        return s;
    }

    std::string rest() { return bytes(left_); }

private:
    const uint8_t *p_;
    size_t left_;
};

// A reply as a server frames it (head and body); a body that does not compress is sent plain.
inline std::string frameReply(uint8_t flag, uint8_t msgId, uint8_t status, uint8_t detailStatus,
        const std::string &body) {
    std::string out = body;
    if (flag & 0x80) {
        std::string packed(body.size() + body.size() / 255 + 16, '\0');
        const int32_t n = SLz4_Compress(packed.data(), static_cast<int32_t>(packed.size()), body.data(),
                static_cast<int32_t>(body.size()));
        if (n > 0) {
            out.assign(packed.data(), static_cast<size_t>(n));
        } else {
            flag = 0;
        }
    }
    const int32_t size = static_cast<int32_t>(out.size());
    std::string bytes = {static_cast<char>(flag), static_cast<char>(msgId), static_cast<char>(status),
            static_cast<char>(detailStatus)};
    bytes.append(reinterpret_cast<const char *>(&size), sizeof(size));
    return bytes + out;
}

// A session reading a socketpair whose peer (fds[0]) has sent the stream and shut its writing
// side; the peer takes the session's requests. false (nothing left open) when it cannot be made.
inline bool replySession(const std::string &stream, int (&fds)[2], SSessionInfo &session) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        return false;
    }
    const int bufSize = 1 << 20;
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &bufSize, sizeof(bufSize));
    setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &bufSize, sizeof(bufSize));
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &bufSize, sizeof(bufSize));
    size_t sent = 0;
    while (sent < stream.size()) {
        const ssize_t n = send(fds[0], stream.data() + sent, stream.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        sent += static_cast<size_t>(n);
    }
    shutdown(fds[0], SHUT_WR);
    memset(&session, 0, sizeof(session));
    SSocketChannelInfo channel = {};
    channel.socketFd = fds[1];
    if (SGeneralClient_InitBaseSessionData2(&session, &channel, 4096, 1, 1) != 1) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    return true;
}

inline int32_t discardLine(SLogAppender *, const char *, const SLogLevel *, const char *, int32_t) {
    return 0;
}

// Lines go to the default appender while no logger is built: it writes nothing from now on.
inline bool silenceLog() {
    SLog_GetDefaultLogAppender()->fnLogger = &discardLine;
    return true;
}

inline const bool kLogSilenced = silenceLog();

}  // namespace pev_fuzz

#endif  // PEV_TESTS_FUZZ_FUZZ_SUPPORT_HPP
