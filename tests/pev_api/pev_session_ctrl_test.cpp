#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "pev_api/pev_api_session_ctrl.h"
#include "pev_api/pev_api_settings.h"
#include "pev_order_fixture.hpp"

namespace {

using pev_order_test::OrderChannelTest;
using Clock = std::chrono::steady_clock;

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch()).count();
}

using SessionCtrlTest = OrderChannelTest;

TEST_F(SessionCtrlTest, HeartbeatKeepsTheSpacing) {
    ASSERT_EQ(PevApi_SendHeartbeat(&channel), 1);
    const auto first = readMessage();
    EXPECT_EQ(first.head.msgId, PEV_MSGTYPE_SESS_HEARTBEAT);
    EXPECT_EQ(first.head.msgSize, 0);
    const int64_t mark = data().lastCtrlReqTime;
    EXPECT_GT(mark, 0);

    // Right after: skipped, and the mark moves to the skipped one's start.
    ASSERT_EQ(PevApi_SendHeartbeat(&channel), 1);
    EXPECT_TRUE(nothingSent(0));
    EXPECT_GE(data().lastCtrlReqTime, mark);
    EXPECT_EQ(channel.totalOutMsgCount, 1u);

    // Between 100 and 499 ms after the mark: skipped, the mark stays.
    data().lastCtrlReqTime = nowMs() - 200;
    const int64_t older = data().lastCtrlReqTime;
    ASSERT_EQ(PevApi_SendHeartbeat(&channel), 1);
    EXPECT_EQ(data().lastCtrlReqTime, older);
    EXPECT_TRUE(nothingSent(50));

    // 500 ms or more: sent.
    data().lastCtrlReqTime = nowMs() - 500;
    ASSERT_EQ(PevApi_SendHeartbeat(&channel), 1);
    EXPECT_EQ(readMessage().head.msgId, PEV_MSGTYPE_SESS_HEARTBEAT);
    EXPECT_GE(data().lastCtrlReqTime, older + 200);
    EXPECT_EQ(PevApi_GetLastError(), 0);
}

TEST_F(SessionCtrlTest, HeartbeatRefusesAClosedSession) {
    EXPECT_EQ(PevApi_SendHeartbeat(nullptr), 0);
    channel.socketFd = -1;
    EXPECT_EQ(PevApi_SendHeartbeat(&channel), 0);
    EXPECT_EQ(PevApi_GetLastError(), 22);
    channel.socketFd = channel.channelInfo.socketFd;
}

TEST_F(SessionCtrlTest, TestRequestTooOftenIsSentAfterAPause) {
    data().lastCtrlReqTime = nowMs() - 300;
    const auto start = Clock::now();
    ASSERT_EQ(PevApi_TestOrdChannelAsynced(&channel, "abc", 3), 1);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
    const auto m = readMessage();
    EXPECT_EQ(m.head.msgId, PEV_MSGTYPE_SESS_TEST_REQUEST);
    ASSERT_EQ(m.body.size(), sizeof(PevTestRequestReq));
    PevTestRequestReq req;
    memcpy(&req, m.body.data(), sizeof(req));
    EXPECT_STREQ(req.testReqId, "abc");
    EXPECT_EQ(strlen(req.sendTime), 21u);
    EXPECT_EQ(req.sendTime[8], '-');
    // Not waiting: the mark is left, so a heartbeat 500 ms after the old mark goes out.
    data().lastCtrlReqTime = nowMs() - 600;
    ASSERT_EQ(PevApi_TestOrdChannelAsynced(&channel, nullptr, 0), 1);
    readMessage();
    ASSERT_EQ(PevApi_SendHeartbeat(&channel), 1);
    EXPECT_EQ(readMessage().head.msgId, PEV_MSGTYPE_SESS_HEARTBEAT);
}

TEST_F(SessionCtrlTest, TestRequestWaitsForTheEcho) {
    const std::string id(40, 'i');
    std::thread server([&] {
        const auto m = readMessage();
        ASSERT_EQ(m.body.size(), sizeof(PevTestRequestReq));
        PevTestRequestReq req;
        memcpy(&req, m.body.data(), sizeof(req));
        EXPECT_EQ(std::string(req.testReqId, sizeof(req.testReqId)), id.substr(0, 32));
        PevTestRequestRsp rsp;
        memset(&rsp, 'r', sizeof(rsp));     // unterminated texts
        conn.send(pev_test::wireMessage(PEV_MSGTYPE_SESS_TEST_REQUEST,
                std::string_view(reinterpret_cast<const char *>(&rsp), sizeof(rsp))));
    });
    PevTestRequestRsp rsp;
    EXPECT_EQ(PevApi_TestOrdChannel(&channel, id.data(), static_cast<int32_t>(id.size())), 1);
    server.join();
    EXPECT_GT(data().lastCtrlReqTime, 0);
    EXPECT_EQ(channel.totalInMsgCount, 1u);

    // An unexpected message in place of the echo.
    data().lastCtrlReqTime = 0;
    std::thread wrong([&] {
        readMessage();
        conn.send(pev_test::wireMessage(PEV_MSGTYPE_SESS_HEARTBEAT, ""));
    });
    EXPECT_EQ(PevApi_TestOrdChannel2(&channel, nullptr, &rsp), 0);
    wrong.join();
    EXPECT_EQ(PevApi_GetLastError(), 74);
    EXPECT_EQ(data().lastCtrlReqTime, 0);
}

TEST_F(SessionCtrlTest, TestRequestsCheckTheChannelType) {
    EXPECT_EQ(PevApi_TestRptChannel(&channel, "x", 1), 0);
    EXPECT_EQ(PevApi_GetLastError(), 22);
    channel.channelType = PEV_CHANNEL_TYPE_REPORT;
    EXPECT_EQ(PevApi_TestOrdChannelAsynced(&channel, "x", 1), 0);
    ASSERT_EQ(PevApi_TestRptChannel(&channel, "x", 1), 1);
    EXPECT_EQ(readMessage().head.msgId, PEV_MSGTYPE_SESS_TEST_REQUEST);
    EXPECT_GT(data().lastCtrlReqTime, 0);
}

TEST_F(SessionCtrlTest, LogoutTellsTheServerAndCloses) {
    ASSERT_EQ(PevApi_Logout(&channel, 0), 1);
    EXPECT_EQ(readMessage().head.msgId, PEV_MSGTYPE_SESS_LOGOUT);
    EXPECT_EQ(channel.socketFd, -1);
    EXPECT_EQ(channel.channelInfo.socketFd, -1);
    EXPECT_NE(channel.recvBuf.buffer, nullptr);
    EXPECT_TRUE(conn.read(1, 1000).empty());

    // Already closed: nothing sent, still 1.
    ASSERT_EQ(PevApi_Logout(&channel, 1), 1);
    EXPECT_EQ(PevApi_Logout(nullptr, 1), 0);
    EXPECT_EQ(PevApi_GetLastError(), 22);
}

TEST_F(SessionCtrlTest, LogoutAllEndsEveryChannel) {
    PevApiClientEnv env;
    memset(&env, 0, sizeof(env));
    env.ordChannel = channel;
    memset(&channel, 0, sizeof(channel));   // the environment owns the session now
    env.rptChannel.socketFd = -1;
    env.rptChannel.channelInfo.socketFd = -1;
    env.qryChannel.socketFd = -1;
    env.qryChannel.channelInfo.socketFd = -1;
    PevApi_LogoutAll(&env, 1);
    EXPECT_EQ(readMessage().head.msgId, PEV_MSGTYPE_SESS_LOGOUT);
    EXPECT_EQ(env.ordChannel.socketFd, -1);
    EXPECT_EQ(env.ordChannel.recvBuf.buffer, nullptr);
    PevApi_DestoryAll(&env);
}

}  // namespace
