#include "net/nuv_passing_fd.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstring>

#include "log/nuv_log.h"
#include "util/result.hpp"

namespace {

// One data block and room for exactly one descriptor, aligned as the control-message macros
// require.
struct FdMessage {
    FdMessage(void *pData, int32_t len) : iov{pData, static_cast<size_t>(len)} {
        memset(&control, 0, sizeof(control));
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control.buf;
        msg.msg_controllen = sizeof(control.buf);
    }
    FdMessage(const FdMessage &) = delete;
    FdMessage &operator=(const FdMessage &) = delete;

    struct iovec iov;
    struct msghdr msg = {};
    union {
        struct cmsghdr align;
        char buf[CMSG_SPACE(sizeof(int))];
    } control;
};

template <typename Call>
ssize_t retryInterrupted(Call call) {
    ssize_t n;
    do {
        n = call();
    } while (n < 0 && errno == EINTR);
    return n;
}

// Moves the rest of a block after a short first call; the total moved so far.
template <typename Call>
int32_t finishTransfer(int32_t done, int32_t total, Call call) {
    while (done < total) {
        ssize_t n = retryInterrupted([&] { return call(done); });
        if (n <= 0) {
            break;
        }
        done += static_cast<int32_t>(n);
    }
    return done;
}

bool isValidBlock(const void *p, int32_t len) {
    // A stream socket cannot carry a descriptor without at least one byte of data.
    return p && len > 0;
}

}  // namespace

extern "C" {

int32_t SIo_WriteFd2(int32_t socketFd, const void *pData, int32_t dataLen, int32_t sendFd) {
    if (unlikely(!isValidBlock(pData, dataLen))) {
        SLOG_ERROR("Invalid params! pData[%p], dataLen[%d]", pData, dataLen);
        errno = EINVAL;
        return -1;
    }
    FdMessage message(const_cast<void *>(pData), dataLen);
    struct cmsghdr *pCmsg = CMSG_FIRSTHDR(&message.msg);
    pCmsg->cmsg_level = SOL_SOCKET;
    pCmsg->cmsg_type = SCM_RIGHTS;
    pCmsg->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(pCmsg), &sendFd, sizeof(int));

    ssize_t n = retryInterrupted([&] { return sendmsg(socketFd, &message.msg, 0); });
    if (n <= 0) {
        return n == 0 ? 0 : -1;
    }
    int32_t sent = static_cast<int32_t>(n);
    if (sent < dataLen) {
        SLOG_DEBUG("已发送的数据长度小于预期长度 (%d from %d), 尝试再次发送...", sent, dataLen);
        const char *pBytes = static_cast<const char *>(pData);
        sent = finishTransfer(sent, dataLen, [&](int32_t done) {
            return send(socketFd, pBytes + done, static_cast<size_t>(dataLen - done), 0);
        });
    }
    return sent;
}

int32_t SIo_ReadFd2(int32_t socketFd, void *pBuf, int32_t bufLen, int32_t *pOutFd) {
    if (unlikely(!isValidBlock(pBuf, bufLen) || !pOutFd)) {
        SLOG_ERROR("Invalid params! pBuf[%p], bufLen[%d], pOutFd[%p]", pBuf, bufLen, static_cast<void *>(pOutFd));
        errno = EINVAL;
        return -1;
    }
    FdMessage message(pBuf, bufLen);

    // Close-on-exec from the moment the descriptor exists: a fork and exec in another thread
    // must not inherit it.
    ssize_t n = retryInterrupted([&] { return recvmsg(socketFd, &message.msg, MSG_WAITALL | MSG_CMSG_CLOEXEC); });
    if (n <= 0) {
        return n == 0 ? 0 : -1;
    }

    struct cmsghdr *pCmsg = CMSG_FIRSTHDR(&message.msg);
    if (pCmsg && pCmsg->cmsg_len == CMSG_LEN(sizeof(int))) {
        if (pCmsg->cmsg_level != SOL_SOCKET || pCmsg->cmsg_type != SCM_RIGHTS) {
            SLOG_ERROR("Control Level != SOL_SOCKET or Control Type != SCM_RIGHTS");
            errno = EBADMSG;
            return -1;
        }
        memcpy(pOutFd, CMSG_DATA(pCmsg), sizeof(int));
    } else {
        *pOutFd = -1;
    }

    int32_t received = static_cast<int32_t>(n);
    if (received < bufLen) {
        SLOG_DEBUG("读取到的数据长度小于预期长度 (%d from %d), 尝试再次读取...", received, bufLen);
        char *pBytes = static_cast<char *>(pBuf);
        received = finishTransfer(received, bufLen, [&](int32_t done) {
            return recv(socketFd, pBytes + done, static_cast<size_t>(bufLen - done), 0);
        });
    }
    return received;
}

}  // extern "C"
