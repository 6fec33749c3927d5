#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/framed_peer.hpp"
#include "support/zeq_md_sim.hpp"
#include "zeq_api/zeq_api_handshake.hpp"
#include "zeq_api/zeq_api_msg_types.h"

namespace {

using pev_test::MdSimConfig;
using pev_test::SimFault;
using pev_test::SimStep;
using pev_test::ZeqMdSim;

// A bare client: the simulator is checked with hand-built requests, not with the kit's logon.
class RawClient {
public:
    explicit RawClient(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        isConnected_ = connect(fd_, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)) == 0;
    }
    ~RawClient() { close(fd_); }
    bool isConnected() const { return isConnected_; }

    bool send(uint8_t msgId, const void *pBody, size_t size) {
        const std::string bytes = pev_test::wireMessage(msgId, std::string_view(static_cast<const char *>(pBody), size));
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // One framed answer within timeoutMs: its head bytes and body; an empty head when none came.
    std::string read(size_t n, int timeoutMs) {
        std::string out;
        while (out.size() < n) {
            struct pollfd pfd = {fd_, POLLIN, 0};
            if (poll(&pfd, 1, timeoutMs) <= 0) {
                break;
            }
            char buf[512];
            const ssize_t got = recv(fd_, buf, std::min(sizeof(buf), n - out.size()), 0);
            if (got <= 0) {
                break;
            }
            out.append(buf, static_cast<size_t>(got));
        }
        return out;
    }
    bool isClosedByPeer(int timeoutMs) {
        struct pollfd pfd = {fd_, POLLIN, 0};
        char byte;
        return poll(&pfd, 1, timeoutMs) == 1 && recv(fd_, &byte, 1, MSG_PEEK) == 0;
    }

private:
    int fd_ = -1;
    bool isConnected_ = false;
};

ZeqPreLogonReq preLogonOf(const char *pUser, uint8_t channelType, bool isCheckSumGood = true) {
    ZeqPreLogonReq req = {};
    snprintf(req.username, sizeof(req.username), "%s", pUser);
    snprintf(req.applVerId, sizeof(req.applVerId), "%s", "0.15.12");
    req.tokenId = 12345;
    req.channelType = channelType;
    req.checkSum[0] = pev::zeqHandshakeCheckSum(req.tokenId, req.username, pev::zeqHandshakeValues())
            + (isCheckSumGood ? 0 : 1);
    req.minApplVerValue = ZEQ_API_MIN_APPL_VER_VALUE;
    return req;
}

struct PreLogonCase {
    const char *pUser;
    uint8_t channelType;
    bool isCheckSumGood;
    uint8_t status;
    uint8_t detail;
};
const PreLogonCase kPreLogonCases[] = {
    {"mdUser1", ZEQ_CHANNEL_TYPE_TCP, true, 0, 0},
    {"mdUser1", ZEQ_CHANNEL_TYPE_QUERY, true, 0, 0},
    {"mdUser1", ZEQ_CHANNEL_TYPE_UDP, true, 10, 12},
    {"mdUser1", ZEQ_CHANNEL_TYPE_TCP, false, 10, 1},
    {"nobody", ZEQ_CHANNEL_TYPE_TCP, true, 10, 9},
};

TEST(ZeqMdSim, PreLogonChecks) {
    MdSimConfig config;
    config.preLogonRspSize = 130;
    ZeqMdSim sim(config);
    for (const auto &c : kPreLogonCases) {
        RawClient client(sim.port());
        ASSERT_TRUE(client.isConnected());
        const ZeqPreLogonReq req = preLogonOf(c.pUser, c.channelType, c.isCheckSumGood);
        ASSERT_TRUE(client.send(ZEQ_MSGTYPE_PRE_LOGON, &req, sizeof(req)));
        const std::string answer = client.read(8 + 130, 2000);
        ASSERT_EQ(answer.size(), 138u) << c.pUser << " " << int{c.channelType};
        EXPECT_EQ(static_cast<uint8_t>(answer[1]), ZEQ_MSGTYPE_PRE_LOGON);
        EXPECT_EQ(static_cast<uint8_t>(answer[2]), c.status) << int{c.channelType};
        EXPECT_EQ(static_cast<uint8_t>(answer[3]), c.detail) << int{c.channelType};
        ZeqPreLogonRsp rsp;
        memcpy(&rsp, answer.data() + 8, sizeof(rsp));
        EXPECT_EQ(rsp.sessionId, config.sessionId);
        EXPECT_EQ(rsp.clientId, config.clientId);
        if (c.status != 0) {
            EXPECT_TRUE(client.isClosedByPeer(2000));   // a refused client is dropped
        }
    }
}

TEST(ZeqMdSim, FaultsOfAStep) {
    ZeqMdSim sim;
    const ZeqPreLogonReq req = preLogonOf("mdUser1", ZEQ_CHANNEL_TYPE_TCP);
    const struct {
        SimFault::Kind kind;
        size_t bytes;           // what arrives
        uint8_t msgId;
    } kCases[] = {
        {SimFault::Kind::kSilent, 0, 0},
        {SimFault::Kind::kCloseMidMessage, 64, ZEQ_MSGTYPE_PRE_LOGON},
        {SimFault::Kind::kOtherMsgId, 128, ZEQ_MSGTYPE_HEARTBEAT},
        {SimFault::Kind::kOversized, 8 + 153, ZEQ_MSGTYPE_PRE_LOGON},
    };
    for (const auto &c : kCases) {
        sim.setFault(SimStep::kPreLogon, SimFault{c.kind});
        RawClient client(sim.port());
        ASSERT_TRUE(client.send(ZEQ_MSGTYPE_PRE_LOGON, &req, sizeof(req)));
        const std::string answer = client.read(8 + 200, 300);
        EXPECT_EQ(answer.size(), c.bytes) << static_cast<int>(c.kind);
        if (!answer.empty()) {
            EXPECT_EQ(static_cast<uint8_t>(answer[1]), c.msgId);
        }
    }
    sim.setFault(SimStep::kPreLogon, SimFault{});
}

// A session message before the logon breaks the protocol: the server drops the client and keeps
// no arrival. (What it does after a logon is seen through the kit in the session tests.)
TEST(ZeqMdSim, SessionMessageBeforeLogonClosesTheConnection) {
    ZeqMdSim sim;
    RawClient client(sim.port());
    const ZeqPreLogonReq req = preLogonOf("mdUser1", ZEQ_CHANNEL_TYPE_TCP);
    ASSERT_TRUE(client.send(ZEQ_MSGTYPE_PRE_LOGON, &req, sizeof(req)));
    ASSERT_EQ(client.read(128, 2000).size(), 128u);
    ASSERT_TRUE(client.send(ZEQ_MSGTYPE_HEARTBEAT, nullptr, 0));
    EXPECT_TRUE(client.isClosedByPeer(2000));
    EXPECT_TRUE(sim.arrivals().empty());
}

}  // namespace
