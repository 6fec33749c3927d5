// What the session, receive and group tests share: a session record that cleans up after
// itself, sessions connected to the scripted peer, a recording callback, descriptor counts.
#ifndef PEV_TESTS_NET_SESSION_TEST_UTIL_HPP
#define PEV_TESTS_NET_SESSION_TEST_UTIL_HPP

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "net/general_client_env/general_client_env.h"
#include "net/general_client_env/general_client_recv.h"
#include "net/nuv_socket_connect.h"
#include "support/framed_peer.hpp"

namespace session_test {

// A zeroed session record, destroyed with its buffers when the test ends.
struct OwnedSession {
    SSessionInfo info;
    OwnedSession() { memset(&info, 0, sizeof(info)); }
    ~OwnedSession() { SGeneralClient_Destory(&info); }
    OwnedSession(const OwnedSession &) = delete;
    OwnedSession &operator=(const OwnedSession &) = delete;
    SSessionInfo *operator->() { return &info; }
    SSessionInfo *get() { return &info; }
};

// Connects the session to the peer with the kit's URI connect and initialises it; the peer's
// side of the connection is returned.
inline pev_test::PeerConnection connectSession(SSessionInfo *pSession, pev_test::FramedPeer &peer,
        int32_t recvBufSize = 65536) {
    SSocketChannelInfo channel = {};
    const int fd = SNet_ConnectToUri3(peer.uri().c_str(), nullptr, &channel, nullptr);
    EXPECT_GE(fd, 0) << peer.uri();
    EXPECT_EQ(SGeneralClient_InitBaseSessionData(pSession, &channel, recvBufSize), 1);
    return peer.accept();
}

// A UDP socket on 127.0.0.1 with a port the system chooses, as the session's channel.
inline int bindUdpSession(SSessionInfo *pSession, int32_t recvBufSize = 65536) {
    int port = 0;
    SSocketChannelInfo channel = {};
    channel.socketFd = pev_test::bindLoopback(SOCK_DGRAM, &port);
    channel.protocolType = SOCKET_PROTOCOL_UDP;
    channel.connectStartTime = time(nullptr);
    EXPECT_EQ(SGeneralClient_InitBaseSessionData(pSession, &channel, recvBufSize), 1);
    return port;
}

struct Received {
    uint8_t flag;
    uint8_t msgId;
    int32_t msgSize;
    std::string body;
};

// Records every message; the callback at position failAt returns failResult instead of its
// position.
struct Recorder {
    std::vector<Received> messages;
    int failAt = -1;
    int32_t failResult = -5;

    static int32_t onMsg(SSessionInfo *, SMsgHead *pHead, void *pBody, void *pParams) {
        auto *self = static_cast<Recorder *>(pParams);
        const int32_t size = pHead->msgSize;
        self->messages.push_back({pHead->msgFlag, pHead->msgId, size,
                std::string(static_cast<const char *>(pBody), size > 0 ? static_cast<size_t>(size) : 0)});
        const int position = static_cast<int>(self->messages.size()) - 1;
        return position == self->failAt ? self->failResult : position;
    }
};

// The test name of a table case: its `name` with every character but letters and digits as '_'.
template <typename Case>
std::string caseName(const testing::TestParamInfo<Case> &info) {
    std::string name;
    for (const char *p = info.param.name; *p; ++p) {
        name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
}

// Descriptors the process holds now.
inline int openFdCount() {
    int count = 0;
    if (DIR *dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) {
            ++count;
        }
        closedir(dir);
    }
    return count;
}

}  // namespace session_test

#endif  // PEV_TESTS_NET_SESSION_TEST_UTIL_HPP
