#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>
#include <vector>

#include "net/general_client_env/general_client_env.h"
#include "net/general_client_env/general_client_recv.h"
#include "pev_api/pev_api_report.h"
#include "pev_api/pev_api_rpt_records.h"
#include "pev_api/pev_api_channel.h"
#include "pev_api/pev_api_logon.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_settings.h"
#include "support/framed_peer.hpp"
#include "support/pev_order_sim.hpp"

namespace {

using pev_test::OrderSim;
using pev_test::OrderSimCluster;
using pev_test::OrderSimConfig;

class PevOrderSim : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(PevApi_SetCustomizedIpAndMac("10.20.30.40", "02:11:22:33:44:55"), 1);
    }
    void TearDown() override {
        SGeneralClient_Destory(&session_);
    }
    int32_t logon(const OrderSim &sim, int32_t channelType = PEV_CHANNEL_TYPE_ORDER) {
        return PevApi_Logon(&session_, channelType, sim.uri().c_str(), "customer1", "pass123", 0, 30, nullptr);
    }
    SSessionInfo session_ = {};
};

TEST_F(PevOrderSim, AnswersWithItsConfiguredIdentity) {
    OrderSimConfig config;
    config.sessionId = 0x7766554433221100ull;
    config.clientId = -12;                  // a negative id enters the DES key as a subtraction
    config.setNum = 3;
    config.hostNum = 2;
    config.heartBtInt = 45;
    config.clientType = 4;
    config.clientStatus = 1;
    config.grantedClEnvId = 9;
    OrderSim sim(config);
    ASSERT_EQ(logon(sim), 1);
    EXPECT_EQ(PevApi_GetClientId(&session_), -12);
    EXPECT_EQ(PevApi_GetClEnvId(&session_), 9);
    EXPECT_EQ(PevApi_GetClientType(&session_), 4);
    EXPECT_EQ(PevApi_GetClientStatus(&session_), 1);
    EXPECT_EQ(session_.heartBtInt, 45);
    EXPECT_EQ(session_.remoteSetNum, 3);
    EXPECT_EQ(session_.remoteHostNum, 2);
    EXPECT_EQ(session_.remoteIsLeader, 1);
    EXPECT_GT(PevApi_GetLastRecvTime(&session_), 0);
    EXPECT_EQ(PevApi_HasMoreCachedData(&session_), 0);
}

TEST_F(PevOrderSim, ClusterNodesNameTheirLeader) {
    OrderSimCluster replicaSet(3, 2, OrderSimConfig{});
    const struct { int index; uint8_t isLeader; } kNodes[] = {{0, 0}, {1, 1}, {2, 0}};
    for (const auto &n : kNodes) {
        ASSERT_EQ(logon(replicaSet.node(n.index)), 1);
        EXPECT_EQ(session_.remoteHostNum, n.index + 1);
        EXPECT_EQ(session_.remoteIsLeader, n.isLeader);
        EXPECT_EQ(session_.leaderHostNum, 2);
        SGeneralClient_Destory(&session_);
    }
    OrderSimCluster peers(2, 0, OrderSimConfig{});
    ASSERT_EQ(logon(peers.node(1)), 1);
    EXPECT_EQ(session_.remoteIsLeader, 1);
    EXPECT_NE(peers.uriList().find(", "), std::string::npos);
}

TEST_F(PevOrderSim, RefusesUnknownUsersAndOldClients) {
    OrderSimConfig config;
    config.users = {{"someone", "x"}};
    OrderSim sim(config);
    EXPECT_EQ(logon(sim), 0);
    EXPECT_EQ(PevApi_GetLastError(), 1009);

    config.users = {{"customer1", "pass123"}};
    config.minApplVerValue = 1001600000;
    sim.updateConfig(config);
    EXPECT_EQ(logon(sim), 0);
    EXPECT_EQ(PevApi_GetLastError(), 1005);
    EXPECT_EQ(errno, EFAULT);
}

// A server drops a client that breaks the order of the handshake.
TEST_F(PevOrderSim, ClosesOnAMessageOutOfOrder) {
    OrderSim sim;
    auto client = pev_test::PeerConnection();
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(sim.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)), 0);
    client = pev_test::PeerConnection(fd);
    ASSERT_TRUE(client.send(pev_test::wireMessage(PEV_MSGTYPE_SESS_LOGON, std::string(sizeof(PevLogonReq), '\0'))));
    EXPECT_EQ(client.read(8, 2000), "");
}

TEST_F(PevOrderSim, SilentStepTimesOutWithTheClient) {
    OrderSim sim;
    sim.setFault(pev_test::SimStep::kLogon, pev_test::SimFault{pev_test::SimFault::Kind::kSilent, 0, 0});
    // The client waits its full 15 s for the answer.
    EXPECT_EQ(logon(sim), 0);
    EXPECT_EQ(PevApi_GetLastError(), ETIMEDOUT);
    EXPECT_TRUE(sim.records().at(0).hasLogon);
}

// What a logged-on session received within a time: message ids, report sequence numbers, and how
// the last receive call ended.
struct Received {
    std::vector<uint8_t> msgIds;
    std::vector<int64_t> reportSeqs;
    int32_t lastResult = 0;
    int count(uint8_t msgId) const {
        int n = 0;
        for (uint8_t id : msgIds) {
            n += id == msgId;
        }
        return n;
    }
};

int32_t collect(SSessionInfo *, SMsgHead *pHead, void *pBody, void *pParams) {
    auto *r = static_cast<Received *>(pParams);
    r->msgIds.push_back(pHead->msgId);
    if (pHead->msgId == PEV_MSGTYPE_RPT_ORDER_REPORT && pHead->msgSize >= static_cast<int32_t>(sizeof(PevRptHead))) {
        PevRptHead head;
        memcpy(&head, pBody, sizeof(head));
        r->reportSeqs.push_back(head.rptSeqNum);
    }
    return 0;
}

Received receiveFor(SSessionInfo *pSession, int ms) {
    Received r;
    for (int waited = 0; waited < ms; waited += 100) {
        r.lastResult = SGeneralClient_WaitOnTcpMsg(pSession, 100, 1, collect, &r);
        if (r.lastResult < 0 && r.lastResult != -ETIMEDOUT) {
            break;
        }
    }
    return r;
}

TEST_F(PevOrderSim, ListensOnAChosenPort) {
    const int port = pev_test::refusedTcpPort();
    OrderSimConfig config;
    config.port = port;
    OrderSim sim(config);
    EXPECT_EQ(sim.port(), port);
    EXPECT_EQ(logon(sim), 1);
}

TEST_F(PevOrderSim, HeartbeatsAnIdleConnectionUntilSilenced) {
    OrderSimConfig config;
    config.heartBtInt = 1;
    OrderSim sim(config);
    ASSERT_EQ(logon(sim), 1);
    EXPECT_GE(receiveFor(&session_, 2600).count(PEV_MSGTYPE_SESS_HEARTBEAT), 2);
    sim.setSilent(true);
    receiveFor(&session_, 200);     // a heartbeat already on its way
    const Received silent = receiveFor(&session_, 2000);
    EXPECT_TRUE(silent.msgIds.empty());
    EXPECT_EQ(silent.lastResult, -ETIMEDOUT) << "the connection stays open";
}

TEST_F(PevOrderSim, RestartDropsClientsAndKeepsPortUsersAndReports) {
    OrderSim sim;
    const int port = sim.port();
    ASSERT_EQ(logon(sim, PEV_CHANNEL_TYPE_REPORT), 1);
    ASSERT_EQ(PevApi_SendReportSynchronization(&session_, 0, 0, 0), 1);
    sim.publishReports("customer1", 3);
    EXPECT_EQ(receiveFor(&session_, 500).reportSeqs, (std::vector<int64_t>{1, 2, 3}));

    sim.restart(300);
    EXPECT_EQ(receiveFor(&session_, 1000).lastResult, -EPIPE);
    EXPECT_EQ(sim.port(), port);
    sim.publishReports("customer1", 2);
    SGeneralClient_Destory(&session_);
    ASSERT_EQ(logon(sim, PEV_CHANNEL_TYPE_REPORT), 1);
    ASSERT_EQ(PevApi_SendReportSynchronization(&session_, 0, 0, 2), 1);
    EXPECT_EQ(receiveFor(&session_, 500).reportSeqs, (std::vector<int64_t>{3, 4, 5}));
    EXPECT_EQ(sim.reportCount("customer1"), 5);

    sim.dropConnections();
    EXPECT_EQ(receiveFor(&session_, 1000).lastResult, -EPIPE);
    SGeneralClient_Destory(&session_);
    EXPECT_EQ(logon(sim), 1) << "still listening";
}

TEST_F(PevOrderSim, PushesRawBytesToTheUsersConnections) {
    OrderSim sim;
    ASSERT_EQ(logon(sim), 1);
    sim.pushRaw("someone else", pev_test::wireMessage(PEV_MSGTYPE_SESS_HEARTBEAT, ""));
    sim.pushRaw("customer1", pev_test::wireHead(pev_test::HeadFields{0, PEV_MSGTYPE_SESS_HEARTBEAT, 0, 0}, -5));
    const Received r = receiveFor(&session_, 500);
    EXPECT_TRUE(r.msgIds.empty());
    EXPECT_EQ(r.lastResult, -EBADMSG) << "the lying head came as it was";
}

}  // namespace
