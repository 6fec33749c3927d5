// What the session, receive and group tests share: a session record that cleans up after
// itself, sessions connected to the scripted peer, a recording callback, descriptor counts.
#ifndef PEV_TESTS_NET_SESSION_TEST_UTIL_HPP
#define PEV_TESTS_NET_SESSION_TEST_UTIL_HPP

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "net/general_client_env/general_client_env.h"
#include "net/general_client_env/general_client_recv.h"
#include "net/nuv_socket_connect.h"
#include "support/framed_peer.hpp"
#include "support/process_helpers.hpp"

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

// Connects a datagram session's socket to a fresh loopback socket, so that every kernel accepts
// a shutdown of it; the peer socket is returned for the caller to close.
inline int connectDatagramSession(SSessionInfo *pSession) {
    int peerPort = 0;
    const int peerFd = pev_test::bindLoopback(SOCK_DGRAM, &peerPort);
    EXPECT_GE(peerFd, 0);
    sockaddr_in peerAddr{};
    peerAddr.sin_family = AF_INET;
    peerAddr.sin_port = htons(static_cast<uint16_t>(peerPort));
    peerAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(pSession->socketFd, reinterpret_cast<sockaddr *>(&peerAddr), sizeof(peerAddr)), 0);
    return peerFd;
}

// CPU time the calling thread has used, in milliseconds: a wait that spins shows here.
inline double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Runs a wait of timeoutMs while another thread shuts socketFd down for reading after 50 ms; the
// wait must end before its time-out without spinning. Returns the wait's result.
inline int32_t waitThroughReadShutdown(int socketFd, int32_t timeoutMs, const std::function<int32_t()> &wait) {
    alarm(10);     // a wait that spins would otherwise hang the suite
    std::thread closer([socketFd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        shutdown(socketFd, SHUT_RD);
    });
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuMs();
    const int32_t rc = wait();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LT(ms.count(), timeoutMs);
    EXPECT_LT(threadCpuMs() - cpuStart, 100.0);
    closer.join();
    alarm(0);
    return rc;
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

// A datagram whose callback fails at its first message, then `next` in a datagram of its own.
struct DatagramRestCase {
    const char *name;
    std::string rest;                   // what follows the first message in its datagram
    int32_t secondResult;               // of the call after the failure
    std::vector<uint8_t> secondIds;     // what that call delivers
};

// Runs the case through waitOnce (one receive cycle): the rest of the first datagram never
// joins `next`, which the third call delivers whole.
inline void checkDatagramRest(const DatagramRestCase &c, Recorder &rec, const SSessionInfo *pSession, int port,
        const std::string &first, const std::string &next, const std::function<int32_t()> &waitOnce) {
    pev_test::DatagramSender sender;
    rec.messages.clear();
    rec.failAt = 0;
    ASSERT_TRUE(sender.sendTo("127.0.0.1", port, first + c.rest));
    ASSERT_TRUE(sender.sendTo("127.0.0.1", port, next));
    EXPECT_EQ(waitOnce(), -5) << c.name;
    rec.failAt = -1;
    rec.messages.clear();
    EXPECT_EQ(waitOnce(), c.secondResult) << c.name;
    std::vector<uint8_t> ids;
    for (const auto &m : rec.messages) {
        ids.push_back(m.msgId);
    }
    EXPECT_EQ(ids, c.secondIds) << c.name;
    EXPECT_EQ(pSession->unreadDataSize, 0) << c.name;

    rec.messages.clear();
    EXPECT_GE(waitOnce(), 0) << c.name;
    ASSERT_EQ(rec.messages.size(), 1u) << c.name;
    EXPECT_EQ(rec.messages[0].flag, static_cast<uint8_t>(next[0])) << c.name;
    EXPECT_EQ(rec.messages[0].msgId, static_cast<uint8_t>(next[1])) << c.name;
    EXPECT_EQ(rec.messages[0].body, next.substr(8)) << c.name;
}

// The test name of a table case: its `name` with every character but letters and digits as '_'.
template <typename Case>
std::string caseName(const testing::TestParamInfo<Case> &info) {
    std::string name;
    for (const char *p = info.param.name; *p; ++p) {
        name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
}

using pev_test::openFdCount;

}  // namespace session_test

#endif  // PEV_TESTS_NET_SESSION_TEST_UTIL_HPP
