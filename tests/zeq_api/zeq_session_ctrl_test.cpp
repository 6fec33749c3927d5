#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "net/net_test_util.hpp"
#include "net/socket_message/socket_message_helper.h"
#include "pev_api/api_ctrl_req_rule.hpp"
#include "zeq_api/zeq_api_channel.h"
#include "zeq_api/zeq_api_session.hpp"
#include "zeq_api/zeq_api_udp_stats.hpp"
#include "zeq_api/zeq_md_fixture.hpp"

namespace {

using pev_test::MdSimArrival;
using pev_test::ZeqMdSim;

class ZeqSessionCtrl : public zeq_test::ZeqSessionTest {
protected:
    int64_t lastCtrlReqTime() const { return pev::zeqSessionData(&session_).lastCtrlReqTime; }

    // Waits until the simulator has seen `count` messages of the id.
    std::vector<MdSimArrival> arrivalsOf(const ZeqMdSim &sim, uint8_t msgId, size_t count) {
        for (int i = 0; i < 200 && sim.arrivals(msgId).size() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return sim.arrivals(msgId);
    }

    static void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

// Within 500 ms of a control request a heartbeat is not sent; within 100 ms it also moves the mark.
TEST_F(ZeqSessionCtrl, HeartbeatSpacing) {
    ZeqMdSim sim;
    ASSERT_EQ(logon(sim), 1);
    EXPECT_EQ(lastCtrlReqTime(), 0);
    ASSERT_EQ(ZeqApi_SendHeartbeat(&session_), 1);
    const int64_t first = lastCtrlReqTime();
    EXPECT_GT(first, 0);
    const uint64_t outCount = session_.totalOutMsgCount;

    sleepMs(300);
    net_test::LogCapture log;
    EXPECT_EQ(ZeqApi_SendHeartbeat(&session_), 1);
    EXPECT_EQ(lastCtrlReqTime(), first);
    EXPECT_EQ(session_.totalOutMsgCount, outCount);
    EXPECT_NE(log.text().find("Too often heartbeat, ignored!"), std::string::npos);

    sleepMs(250);   // past the spacing again
    ASSERT_EQ(ZeqApi_SendHeartbeat(&session_), 1);
    const int64_t third = lastCtrlReqTime();
    EXPECT_GE(third, first + 500);
    sleepMs(50);
    const int64_t before = pev::ctrlReqNowMs();
    EXPECT_EQ(ZeqApi_SendHeartbeat(&session_), 1);
    if (before - third < 100) {
        EXPECT_GE(lastCtrlReqTime(), before);       // restamped, not sent
    } else {
        EXPECT_EQ(lastCtrlReqTime(), third);        // a slow machine slept past the renewal window
    }
    EXPECT_EQ(arrivalsOf(sim, ZEQ_MSGTYPE_HEARTBEAT, 2).size(), 2u);
    EXPECT_EQ(session_.totalOutMsgCount, outCount + 1);
}

TEST_F(ZeqSessionCtrl, TestRequestAfterHeartbeatWaits) {
    ZeqMdSim sim;
    ASSERT_EQ(logon(sim), 1);
    ASSERT_EQ(ZeqApi_SendHeartbeat(&session_), 1);
    sleepMs(200);
    net_test::LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(ZeqApi_SendTestRequest(&session_, "abc", 3), 1);
    EXPECT_GE(zeq_test::elapsedMs(start), 100);
    EXPECT_NE(log.text().find("Too often test request!"), std::string::npos);
    const auto heartbeats = arrivalsOf(sim, ZEQ_MSGTYPE_HEARTBEAT, 1);
    const auto tests = arrivalsOf(sim, ZEQ_MSGTYPE_TEST_REQUEST, 1);
    ASSERT_EQ(heartbeats.size(), 1u);
    ASSERT_EQ(tests.size(), 1u);
    // 200 ms apart without the pause, 300 ms with it.
    EXPECT_GE(tests[0].timeMs - heartbeats[0].timeMs, 250);
}

// The id field: copied and zero-filled, cut at 32 bytes, zeros without an id; the server's answer
// arrives in the caller's receive loop with the 32 bytes as sent.
TEST_F(ZeqSessionCtrl, TestRequestIds) {
    ZeqMdSim sim;
    ASSERT_EQ(logon(sim), 1);
    const std::string id8("\x01\x00\xFF\x7F\x80\x02\x00\x03", 8);
    const std::string id40 = std::string(32, 'L') + "overflow";
    const struct {
        const void *pId;
        int32_t size;
        std::string expected;
    } kCases[] = {
        {id8.data(), 8, id8 + std::string(24, '\0')},
        {id40.data(), 40, std::string(32, 'L')},
        {nullptr, 5, std::string(32, '\0')},
        {"xyz", 0, std::string(32, '\0')},
        {"xyz", -4, std::string(32, '\0')},
    };
    size_t sent = 0;
    for (const auto &c : kCases) {
        pev::zeqSessionData(&session_).lastCtrlReqTime = 0;     // no spacing pause between cases
        ASSERT_EQ(ZeqApi_SendTestRequest(&session_, c.pId, c.size), 1);
        ++sent;
        const auto tests = arrivalsOf(sim, ZEQ_MSGTYPE_TEST_REQUEST, sent);
        ASSERT_EQ(tests.size(), sent);
        const std::string &body = tests.back().body;
        ASSERT_EQ(body.size(), sizeof(ZeqTestRequestReq));
        EXPECT_EQ(body.substr(0, 32), c.expected);
        EXPECT_EQ(body[32 + 8], '-');       // "YYYYMMDD-HH:MM:SS.sss"
        EXPECT_EQ(body.substr(54, 2), std::string(2, '\0'));

        ZeqTestRequestRsp rsp = {};
        SMsgHead head = {};
        ASSERT_EQ(SMsg_WaitRecvAllMessage(&session_, 2000, &head, &rsp, sizeof(rsp), ZEQ_MSGTYPE_TEST_REQUEST), 0);
        EXPECT_EQ(head.msgSize, 104);
        EXPECT_EQ(std::string(rsp.testReqId, 32), c.expected);
        EXPECT_EQ(std::string(rsp.origSendTime, 22), body.substr(32, 22));
    }
}

TEST_F(ZeqSessionCtrl, LogoutTellsTheServerAndLogsStatistics) {
    ZeqMdSim sim;
    ASSERT_EQ(logon(sim), 1);
    net_test::LogCapture log;
    EXPECT_EQ(ZeqApi_Logout(&session_, 0), 1);
    EXPECT_LT(session_.socketFd, 0);
    EXPECT_NE(session_.recvBuf.buffer, nullptr);    // kept for the next logon
    std::string text = log.text();
    EXPECT_NE(text.find("Send logout message success!"), std::string::npos);
    EXPECT_NE(text.find("ZEQ-TCP performance statistics. channelType[11]"), std::string::npos);
    // The handshake answers are read outside the receive loop, so no received bytes are counted yet.
    EXPECT_NE(text.find("totalCompressed: [0], totalDecompress: [0], compressionRatio: [0.00 (0.00)]"),
            std::string::npos);
    for (int i = 0; i < 200 && !sim.records().at(0).isLoggedOut; ++i) {
        sleepMs(5);
    }
    EXPECT_TRUE(sim.records().at(0).isLoggedOut);

    // A closed session: nothing sent, nothing logged, still TRUE.
    net_test::LogCapture again;
    EXPECT_EQ(ZeqApi_Logout(&session_, 1), 1);
    text = again.text();
    EXPECT_EQ(text.find("logout"), std::string::npos);
    EXPECT_EQ(text.find("statistics"), std::string::npos);
    EXPECT_EQ(session_.recvBuf.buffer, nullptr);
    EXPECT_EQ(sim.arrivals(ZEQ_MSGTYPE_LOGOUT).size(), 1u);

    // And the record logs on again.
    ASSERT_EQ(logon(sim, ZEQ_CHANNEL_TYPE_QUERY), 1);
    net_test::LogCapture query;
    EXPECT_EQ(ZeqApi_Logout(&session_, 1), 1);
    text = query.text();
    EXPECT_NE(text.find("Send logout message success!"), std::string::npos);
    EXPECT_EQ(text.find("statistics"), std::string::npos);     // none for a query channel
}

// A zeroed record never connected holds descriptor 0 by accident: nothing is written to it or
// closed, and every request fails as for a closed channel.
TEST_F(ZeqSessionCtrl, ZeroedRecordIsNeverWritten) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const int savedStdin = dup(0);
    ASSERT_EQ(dup2(pipeFds[1], 0), 0);      // descriptor 0 is a pipe we can read back

    SSessionInfo zeroed = {};
    net_test::LogCapture log;
    EXPECT_EQ(ZeqApi_SendHeartbeat(&zeroed), 0);
    EXPECT_EQ(ZeqApi_GetLastError(), EINVAL);
    EXPECT_EQ(ZeqApi_SendTestRequest(&zeroed, "id", 2), 0);
    EXPECT_EQ(ZeqApi_GetLastError(), EINVAL);
    EXPECT_EQ(ZeqApi_Logout(&zeroed, 0), 1);
    EXPECT_EQ(ZeqApi_Logout(&zeroed, 1), 1);
    ZeqApi_Destory(&zeroed);
    EXPECT_EQ(ZeqApi_IsValidTcpChannel(&zeroed), 0);
    const std::string text = log.text();
    EXPECT_EQ(text.find("success"), std::string::npos);
    EXPECT_EQ(text.find("statistics"), std::string::npos);

    EXPECT_NE(fcntl(0, F_GETFD), -1);       // still open
    char byte = 0;
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    EXPECT_EQ(read(pipeFds[0], &byte, 1), -1);  // nothing was written
    dup2(savedStdin, 0);
    close(savedStdin);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

TEST_F(ZeqSessionCtrl, BrokenConnectionFailsTheSend) {
    ZeqMdSim sim;
    ASSERT_EQ(logon(sim), 1);
    sim.stop();
    // The first write may still be taken by the kernel; the reset shows on a later one.
    int32_t result = 1;
    for (int i = 0; i < 20 && result == 1; ++i) {
        pev::zeqSessionData(&session_).lastCtrlReqTime = 0;
        result = ZeqApi_SendHeartbeat(&session_);
        sleepMs(5);
    }
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(ZeqApi_GetLastError() == EPIPE || ZeqApi_GetLastError() == ECONNRESET) << ZeqApi_GetLastError();
    EXPECT_EQ(ZeqApi_Logout(&session_, 1), 1);     // goes on after a failed logout message
}

struct LossCase {
    int64_t first;
    int64_t last;
    int64_t count;
    int64_t loss;
    const char *ratio;
};
const LossCase kLossCases[] = {
    {1000, 1999, 990, 10, "1.00"},
    {1000, 1999, 1000, 0, "0.00"},
    {1000, 1999, 1010, 0, "0.00"},      // duplicates: the difference would be -10
    {1000, 1500, 900, 0, "0.00"},       // an early datagram arrived last
    {1, 100, 50, 50, "50.00"},
    {0, 0, 0, 0, "0.00"},
    {5, 3, 10, 0, "0.00"},              // last not above the count
    // A stray datagram with pktSeq 2^63 came first: the unsigned difference wraps below zero.
    {INT64_MIN, 1999, 1001, 0, "0.00"},
    {-10, 100, 50, 61, "54.95"},        // the stream wrapped past 2^64 - 1
    {1, INT64_MAX, 2, INT64_MAX - 2, "100.00"},
};

TEST(ZeqUdpStats, LossAndRatio) {
    for (const auto &c : kLossCases) {
        const pev::ZeqUdpLoss loss = pev::zeqUdpLoss(c.first, c.last, c.count);
        char ratio[32];
        snprintf(ratio, sizeof(ratio), "%.2f", loss.lossRatio);
        EXPECT_EQ(loss.loss, c.loss) << c.first << ".." << c.last << " / " << c.count;
        EXPECT_STREQ(ratio, c.ratio) << c.first << ".." << c.last << " / " << c.count;
    }
    const struct { int64_t total, count, sum; } kSums[] = {
        {1, 2, 3}, {INT64_MAX - 2, 5, INT64_MAX}, {INT64_MAX, INT64_MAX, INT64_MAX}, {INT64_MIN, -1, INT64_MIN},
    };
    for (const auto &c : kSums) {
        EXPECT_EQ(pev::zeqUdpAddCount(c.total, c.count), c.sum) << c.total << " + " << c.count;
    }
    const struct { int64_t in, compressed, decompressed; const char *text; } kRatios[] = {
        {0, 0, 0, "0.00 (0.00)"}, {1000, 0, 0, "0.00 (1.00)"}, {1000, 400, 1600, "4.00 (2.20)"},
        {-5, -1, 7, "7.00 (3.00)"},
    };
    for (const auto &c : kRatios) {
        const pev::ZeqCompressionRatios r = pev::zeqCompressionRatios(c.in, c.compressed, c.decompressed);
        char text[64];
        snprintf(text, sizeof(text), "%.2f (%.2f)", r.codec, r.overall);
        EXPECT_STREQ(text, c.text);
    }
}

// A multicast session sends no logout; its statistics line carries the loss.
TEST_F(ZeqSessionCtrl, MulticastStatisticsLine) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    SSocketChannelInfo channel = {};
    channel.socketFd = fd;
    channel.protocolType = SOCKET_PROTOCOL_UDP_MCAST;
    snprintf(channel.remoteAddr, sizeof(channel.remoteAddr), "%s", "239.1.1.1");
    channel.remotePort = 5000;
    ASSERT_EQ(SGeneralClient_InitBaseSessionData2(&session_, &channel, 4096, 1, 1), 1);
    session_.channelType = ZEQ_CHANNEL_TYPE_UDP;
    session_.firstInMsgSeq = 1000;
    session_.lastInMsgSeq = 1999;
    session_.totalInMsgCount = 1010;
    EXPECT_EQ(ZeqApi_IsValidUdpChannel(&session_), 1);
    net_test::LogCapture log;
    EXPECT_EQ(ZeqApi_Logout(&session_, 1), 1);
    const std::string text = log.text();
    EXPECT_EQ(text.find("logout"), std::string::npos);
    EXPECT_NE(text.find("ZEQ-UDP performance statistics. channelType[12], clEnvId[0], server[239.1.1.1:5000]"),
            std::string::npos);
    EXPECT_NE(text.find("totalPacketCount: [1010], totalPacketLoss: [0], packetLossRatio: [0.00%]"),
            std::string::npos);
    EXPECT_LT(session_.socketFd, 0);
}

}  // namespace
