// The blocking receive of one reply (SMsg_WaitRecvAllMessage) over a stream whose peer sends
// the input and closes: every reply it accepts has the expected type and a body within the
// caller's buffer, which is exactly as large as the limit the caller gives.
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "net/general_client_env/general_client_env.h"
#include "net/socket_message/socket_message_helper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size) {
    pev_fuzz::ByteReader in(pData, size);
    const uint8_t expectId = in.byte();
    const int32_t maxMsgSize = in.value<uint16_t>() % 2048;
    const std::string wire = in.rest();

    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        return 0;
    }
    if (send(fds[1], wire.data(), wire.size(), MSG_DONTWAIT) != static_cast<ssize_t>(wire.size())) {
        close(fds[0]);
        close(fds[1]);
        return 0;
    }
    shutdown(fds[1], SHUT_WR);

    SSessionInfo session;
    memset(&session, 0, sizeof(session));
    session.socketFd = fds[0];
    session.channelInfo.socketFd = fds[0];
    std::vector<char> body(static_cast<size_t>(maxMsgSize));
    for (int replies = 0; replies < 1000; ++replies) {
        SMsgHead head{};
        const int32_t rc = SMsg_WaitRecvAllMessage(&session, 0, &head, body.data(), maxMsgSize, expectId);
        if (rc != 0) {
            break;
        }
        if (head.msgId != expectId || head.msgSize < 0 || head.msgSize > maxMsgSize) {
            abort();
        }
    }
    close(fds[0]);
    close(fds[1]);
    return 0;
}
