#include "net/nuv_passing_fd.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log/nuv_log.h"
#include "util/result.hpp"

namespace {

// A peer may put more descriptors into one message than the one we hand out; the kernel
// installs every one that fits the control area and silently drops the rest. The receive side
// makes room for many so that none lands in the process unseen, and closes all it does not keep.
constexpr size_t kMaxReceivedFds = 64;

// One data block and a control area of `fdRoom` descriptors, aligned as the control-message
// macros require. The area is a plain aligned array, not a union with struct cmsghdr: that
// record ends in a flexible array, and clang refuses to capture such a record in a lambda.
template <size_t fdRoom>
struct FdMessage {
    FdMessage(void *pData, int32_t len) : iov{pData, static_cast<size_t>(len)} {
        memset(control, 0, sizeof(control));
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
    }
    FdMessage(const FdMessage &) = delete;
    FdMessage &operator=(const FdMessage &) = delete;

    struct iovec iov;
    struct msghdr msg = {};
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int) * fdRoom)];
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

// Every descriptor the kernel installed with one message, whatever its control header says.
struct ReceivedFds {
    int fds[kMaxReceivedFds];
    size_t count = 0;
    bool isWellFormed = true;   // one SOL_SOCKET/SCM_RIGHTS header carrying exactly one descriptor
    bool hasForeignHeader = false;

    explicit ReceivedFds(struct msghdr *pMsg) {
        size_t headers = 0;
        for (struct cmsghdr *p = CMSG_FIRSTHDR(pMsg); p; p = CMSG_NXTHDR(pMsg, p)) {
            ++headers;
            if (p->cmsg_level != SOL_SOCKET || p->cmsg_type != SCM_RIGHTS) {
                hasForeignHeader = true;
            }
            if (hasForeignHeader || p->cmsg_len != CMSG_LEN(sizeof(int))) {
                isWellFormed = false;
            }
            if (p->cmsg_level == SOL_SOCKET && p->cmsg_type == SCM_RIGHTS && p->cmsg_len >= CMSG_LEN(0)) {
                size_t n = (p->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                const unsigned char *pData = CMSG_DATA(p);
                for (size_t i = 0; i < n && count < kMaxReceivedFds; ++i) {
                    memcpy(&fds[count++], pData + i * sizeof(int), sizeof(int));
                }
            }
        }
        if (headers > 1) {
            isWellFormed = false;
        }
    }

    // Closes every descriptor but the one handed out (-1: close all); errno survives.
    void closeAllBut(int kept) const {
        int savedErrno = errno;
        for (size_t i = 0; i < count; ++i) {
            if (fds[i] != kept) {
                close(fds[i]);
            }
        }
        errno = savedErrno;
    }
};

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
    FdMessage<1> message(const_cast<void *>(pData), dataLen);
    struct msghdr *pMsg = &message.msg;
    struct cmsghdr *pCmsg = CMSG_FIRSTHDR(pMsg);
    pCmsg->cmsg_level = SOL_SOCKET;
    pCmsg->cmsg_type = SCM_RIGHTS;
    pCmsg->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(pCmsg), &sendFd, sizeof(int));

    ssize_t n = retryInterrupted([socketFd, pMsg] { return sendmsg(socketFd, pMsg, 0); });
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
    FdMessage<kMaxReceivedFds> message(pBuf, bufLen);
    struct msghdr *pMsg = &message.msg;

    // Close-on-exec from the moment the descriptor exists: a fork and exec in another thread
    // must not inherit it.
    ssize_t n = retryInterrupted([socketFd, pMsg] { return recvmsg(socketFd, pMsg, MSG_WAITALL | MSG_CMSG_CLOEXEC); });
    if (n < 0) {
        return -1;
    }
    ReceivedFds received(pMsg);
    if (n == 0) {
        received.closeAllBut(-1);
        return 0;
    }
    if (unlikely((pMsg->msg_flags & MSG_CTRUNC) || !received.isWellFormed)) {
        if (received.hasForeignHeader) {
            SLOG_ERROR("Control Level != SOL_SOCKET or Control Type != SCM_RIGHTS");
        } else {
            SLOG_ERROR("Control data does not hold exactly one descriptor! controlLen[%zu], descriptors[%zu], truncated[%d]",
                       static_cast<size_t>(pMsg->msg_controllen), received.count, (pMsg->msg_flags & MSG_CTRUNC) ? 1 : 0);
        }
        received.closeAllBut(-1);
        errno = EBADMSG;
        return -1;
    }
    *pOutFd = received.count == 1 ? received.fds[0] : -1;

    int32_t got = static_cast<int32_t>(n);
    if (got < bufLen) {
        SLOG_DEBUG("读取到的数据长度小于预期长度 (%d from %d), 尝试再次读取...", got, bufLen);
        char *pBytes = static_cast<char *>(pBuf);
        got = finishTransfer(got, bufLen, [&](int32_t done) {
            return recv(socketFd, pBytes + done, static_cast<size_t>(bufLen - done), 0);
        });
    }
    return got;
}

}  // extern "C"
