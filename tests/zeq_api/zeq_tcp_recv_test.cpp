// The TCP receive steps and TCP group waits of the market-data API against the simulator.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "net/net_test_util.hpp"
#include "zeq_api/zeq_api_recv.h"
#include "zeq_api/zeq_md_fixture.hpp"

namespace {

using pev_test::ZeqMdSim;

// Drives a logged-on TCP session, alone and in a channel group, with the simulator as the peer.
// Messages reach a static callback that finds its counter through the opaque params pointer and
// returns 0, so a wait runs on until its timeout or a failure. The tests therefore read delivery
// from the counter and the outcome from the return code and last error. Sessions must be logged on
// before they are waited on or grouped.
struct Counter {
    int heartbeats = 0;
    static int32_t onMsg(SSessionInfo *, SMsgHead *pHead, void *, void *pParams) {
        if (pHead->msgId == ZEQ_MSGTYPE_HEARTBEAT) {
            ++static_cast<Counter *>(pParams)->heartbeats;
        }
        return 0;
    }
};

class ZeqTcpRecv : public zeq_test::ZeqSessionTest {
protected:
    void TearDown() override {
        // Closes the extra session before the base fixture takes down its own; this also runs for
        // tests that never logged second_ on.
        ZeqApi_Destory(&second_);
        zeq_test::ZeqSessionTest::TearDown();
    }
    SSessionInfo second_ = {};
};

// The server's echo of a heartbeat comes back through both steps; an idle step times out.
TEST_F(ZeqTcpRecv, StepsHandOutAndTimeOut) {
    ZeqMdSim sim;
    ASSERT_EQ(logon(sim), 1);
    Counter counter;
    EXPECT_EQ(ZeqApi_WaitOnMsg(&session_, 20, Counter::onMsg, &counter), -110);
    EXPECT_EQ(ZeqApi_GetLastError(), 110);
    ASSERT_EQ(ZeqApi_SendHeartbeat(&session_), 1);
    // The echo is delivered within this wait, yet the result is still -110, because a callback
    // returning 0 does not end the wait.
    EXPECT_EQ(ZeqApi_WaitOnMsgCompressible(&session_, 1000, Counter::onMsg, &counter), -110);
    EXPECT_EQ(counter.heartbeats, 1);
    EXPECT_EQ(ZeqApi_WaitOnMsg(nullptr, 10, Counter::onMsg, &counter), -22);
    EXPECT_EQ(ZeqApi_GetLastError(), 22);
}

// A member the server closes is named with -32; an idle group times out naming no one.
TEST_F(ZeqTcpRecv, GroupNamesTheClosedMember) {
    ZeqMdSim sim;
    ASSERT_EQ(logon(sim), 1);
    ASSERT_EQ(ZeqApi_Logon(&second_, ZEQ_CHANNEL_TYPE_TCP, sim.uri().c_str(), zeq_test::kUser, zeq_test::kPassword, 30,
                      nullptr), 1);
    SChannelGroup group;
    ASSERT_EQ(ZeqApi_InitChannelGroup(&group), 1);
    ASSERT_EQ(ZeqApi_AddToChannelGroup(&group, &session_), 1);
    ASSERT_EQ(ZeqApi_AddToChannelGroup(&group, &second_), 1);
    EXPECT_EQ(ZeqApi_AddToChannelGroup(&group, nullptr), 0);

    Counter counter;
    // Preset to a real session, so the nullptr check after the timeout shows that the wait itself
    // cleared it.
    SSessionInfo *pFailed = &session_;
    EXPECT_EQ(ZeqApi_WaitOnTcpChannelGroup(&group, 20, Counter::onMsg, &counter, &pFailed), -110);
    EXPECT_EQ(pFailed, nullptr);
    ASSERT_EQ(ZeqApi_SendHeartbeat(&second_), 1);
    EXPECT_EQ(ZeqApi_WaitOnTcpChannelGroupCompressible(&group, 200, Counter::onMsg, &counter, &pFailed), -110);
    EXPECT_EQ(counter.heartbeats, 1);
    EXPECT_GT(ZeqApi_GetChannelGroupLastRecvTime(&group), 0);

    // session_ has to leave before the connections drop; otherwise both members would be broken
    // and either might be named.
    ASSERT_EQ(ZeqApi_DeleteFromChannelGroup(&group, &session_), 1);
    EXPECT_EQ(ZeqApi_DeleteFromChannelGroup(&group, &session_), 0);
    sim.dropConnections();
    net_test::LogCapture log;
    EXPECT_EQ(ZeqApi_WaitOnTcpChannelGroup(&group, 2000, Counter::onMsg, &counter, &pFailed), -32);
    EXPECT_EQ(pFailed, &second_);
    EXPECT_EQ(ZeqApi_GetLastError(), 32);
    EXPECT_NE(log.text().find("connection is broken!"), std::string::npos);
    EXPECT_EQ(ZeqApi_DestoryChannelGroup(&group), 1);
    EXPECT_LT(second_.socketFd, 0);
}

}  // namespace
