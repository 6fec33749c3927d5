/*
 * Runs the session control calls (heartbeats, test requests, logouts) on the fixture's connected
 * channel and checks both sides: what the peer reads from the wire, and what the call leaves in
 * the channel. The spacing rules hang on one shared field, lastCtrlReqTime, which the tests set
 * back by hand instead of sleeping. The last two tests cover the module and function shown in log
 * lines, and zeroed channel records, whose descriptor 0 must not be taken for a connection.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/net_test_util.hpp"
#include "pev_api/pev_api_channel.h"
#include "pev_api/pev_api_order.h"
#include "pev_api/pev_api_report.h"
#include "pev_api/pev_api_session_ctrl.h"
#include "pev_api/pev_api_settings.h"
#include "pev_order_fixture.hpp"

namespace {

using pev_order_test::OrderChannelTest;
using Clock = std::chrono::steady_clock;

// Wall-clock milliseconds, the time base of lastCtrlReqTime. A steady clock value stored there
// would give the library a meaningless age.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch()).count();
}

using SessionCtrlTest = OrderChannelTest;

// A skipped heartbeat also returns 1, so the return value cannot tell sending from skipping. The
// wire, the outgoing message count and the mark have to show which one happened.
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
    // Equality is allowed because both calls can fall within the same millisecond.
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
    // older was taken as now minus 200, so older + 200 is the moment that case began. A fresh
    // stamp cannot be below it, while an untouched mark of now minus 500 would lie about 300 below
    // older.
    EXPECT_GE(data().lastCtrlReqTime, older + 200);
    EXPECT_EQ(PevApi_GetLastError(), 0);
}

TEST_F(SessionCtrlTest, HeartbeatRefusesAClosedSession) {
    EXPECT_EQ(PevApi_SendHeartbeat(nullptr), 0);
    // The descriptor is kept in two places. Clearing this one is enough to make the channel count
    // as closed.
    channel.socketFd = -1;
    EXPECT_EQ(PevApi_SendHeartbeat(&channel), 0);
    EXPECT_EQ(PevApi_GetLastError(), 22);
    // The copy in channelInfo still holds the real descriptor, so the open connection is put back
    // from it and not lost.
    channel.socketFd = channel.channelInfo.socketFd;
}

// At 300 ms after the mark a heartbeat would be skipped. A test request must still go out, so the
// call pauses first and then sends.
TEST_F(SessionCtrlTest, TestRequestTooOftenIsSentAfterAPause) {
    data().lastCtrlReqTime = nowMs() - 300;
    const auto start = Clock::now();
    ASSERT_EQ(PevApi_TestOrdChannelAsynced(&channel, "abc", 3), 1);
    // Measured on the steady clock, so a change of the system time cannot distort the pause. Only
    // a lower bound is checked, as a loaded machine may take longer.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
    const auto m = readMessage();
    EXPECT_EQ(m.head.msgId, PEV_MSGTYPE_SESS_TEST_REQUEST);
    ASSERT_EQ(m.body.size(), sizeof(PevTestRequestReq));
    PevTestRequestReq req;
    memcpy(&req, m.body.data(), sizeof(req));
    EXPECT_STREQ(req.testReqId, "abc");
    // The time text has 21 characters: eight, a dash at index 8, then twelve more.
    EXPECT_EQ(strlen(req.sendTime), 21u);
    EXPECT_EQ(req.sendTime[8], '-');
    // Not waiting: the mark is left, so a heartbeat 500 ms after the old mark goes out.
    data().lastCtrlReqTime = nowMs() - 600;
    ASSERT_EQ(PevApi_TestOrdChannelAsynced(&channel, nullptr, 0), 1);
    // Takes the test request off the wire. Otherwise the next read would return it in place of the
    // heartbeat.
    readMessage();
    ASSERT_EQ(PevApi_SendHeartbeat(&channel), 1);
    EXPECT_EQ(readMessage().head.msgId, PEV_MSGTYPE_SESS_HEARTBEAT);
}

TEST_F(SessionCtrlTest, TestRequestWaitsForTheEcho) {
    // Longer than the 32-byte id field, so the request carries the first 32 characters and has no
    // room for a terminator.
    const std::string id(40, 'i');
    // The call under test blocks until its answer comes, so the peer's side has to run on another
    // thread.
    std::thread server([&] {
        const auto m = readMessage();
        ASSERT_EQ(m.body.size(), sizeof(PevTestRequestReq));
        PevTestRequestReq req;
        memcpy(&req, m.body.data(), sizeof(req));
        // Built with an explicit length because the full field has no terminating null to stop at.
        EXPECT_EQ(std::string(req.testReqId, sizeof(req.testReqId)), id.substr(0, 32));
        PevTestRequestRsp rsp;
        memset(&rsp, 'r', sizeof(rsp));     // unterminated texts
        conn.send(pev_test::wireMessage(PEV_MSGTYPE_SESS_TEST_REQUEST,
                std::string_view(reinterpret_cast<const char *>(&rsp), sizeof(rsp))));
    });
    PevTestRequestRsp rsp;
    EXPECT_EQ(PevApi_TestOrdChannel(&channel, id.data(), static_cast<int32_t>(id.size())), 1);
    server.join();
    // The waiting form stamps the mark once the echo has arrived, unlike the Asynced form, which
    // leaves it alone.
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
    // Only the type changes, the connection stays the same. The order call is then refused and the
    // report call accepted, so the type alone decides.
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
    // Both copies of the descriptor must be reset, or a later call could use a number the system
    // has since given to something else.
    EXPECT_EQ(channel.channelInfo.socketFd, -1);
    // With 0 as the second argument the logout closes the socket but keeps the buffers. LogoutAll
    // with 1 releases them in the next test.
    EXPECT_NE(channel.recvBuf.buffer, nullptr);
    EXPECT_TRUE(conn.read(1, 1000).empty());

    // Already closed: nothing sent, still 1.
    ASSERT_EQ(PevApi_Logout(&channel, 1), 1);
    // A null channel is a bad argument, unlike a closed one, for which there is simply nothing
    // left to do.
    EXPECT_EQ(PevApi_Logout(nullptr, 1), 0);
    EXPECT_EQ(PevApi_GetLastError(), 22);
}

TEST_F(SessionCtrlTest, LogoutAllEndsEveryChannel) {
    PevApiClientEnv env;
    memset(&env, 0, sizeof(env));
    env.ordChannel = channel;
    // The struct copy shares the descriptor and buffers with the original. Zeroing the original
    // leaves one owner, so they are not released twice.
    memset(&channel, 0, sizeof(channel));   // the environment owns the session now
    // Closed channels carry -1 in both places. The report and query channels were never connected,
    // so the order channel's logout is the one to expect.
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

// Operators find the order side's lines by module and function: each line carries the module its
// code belongs to ("pev_api" for the API functions, "_pev_api" for the inline senders, the
// session layer's own) and the function it reports for, not the helper that wrote it.
struct LogFieldsCase {
    const char *source;
    const char *function;
    const char *message;
    // Gets the freshly connected channel. Cases that test a null argument ignore it.
    std::function<void(SSessionInfo &)> call;
};

// Each case provokes one log line, which is found by its function and message and then checked for
// its module.
TEST_F(SessionCtrlTest, LinesCarryTheirModuleAndFunction) {
    const LogFieldsCase kCases[] = {
        {"pev_api", "PevApi_SendHeartbeat", "Invalid params! pSessionInfo",
                [](SSessionInfo &) { PevApi_SendHeartbeat(nullptr); }},
        {"pev_api", "_PevApi_SendChangePasswordReqImpl", "Invalid params! pOrdChannel",
                [](SSessionInfo &) { PevApi_SendChangePasswordReq(nullptr, nullptr, nullptr); }},
        {"pev_api", "__PevApi_SendFundTransferReqImpl", "Invalid fund transfer direct!",
                [](SSessionInfo &ch) {
                    PevFundTrsfReq fund = {};
                    fund.direct = 5;
                    __PevApi_SendFundTransferReqImpl(&ch, &fund, 1);
                }},
        {"_pev_api", "__PevApi_SendBatchOrdersReq2", "Invalid order market id!",
                [](SSessionInfo &ch) {
                    PevOrdReq ord = {};
                    PevApi_SendBatchOrdersReq2(&ch, &ord, 1);
                }},
        {"pev_api", "__PevApi_SetAssignedClientDriverType", "Invalid driverType!",
                [](SSessionInfo &ch) { __PevApi_SetAssignedClientDriverType(&ch, 99); }},
        {"pev_api", "PevApi_SetCustomizedIp", "Invalid params! pIpStr",
                [](SSessionInfo &) { PevApi_SetCustomizedIp("999.1.1.1"); }},
        {"general_client_env", "SGeneralClient_InitChannelGroup", "Invalid params! pChannelGroup",
                [](SSessionInfo &) { PevApi_InitChannelGroup(nullptr); }},
        {"general_client_env", "SGeneralClient_DeleteFromChannelGroup", "Invalid params! pChannelGroup",
                [](SSessionInfo &ch) { PevApi_DeleteFromChannelGroup(nullptr, &ch); }},
        {"socket_message_helper", "SMsg_WaitRecvAllMessage", "Incorrect message id!",
                [this](SSessionInfo &ch) {
                    // Sent before the request, so the wait finds the wrong message at once and no
                    // peer thread is needed.
                    ASSERT_TRUE(conn.send(pev_test::wireMessage(PEV_MSGTYPE_SESS_HEARTBEAT, "")));
                    PevApi_TestOrdChannel(&ch, "id", 2);
                }},
        {"pev_api", "PevApi_Destory2", "Ord sending latency statistics.",
                [](SSessionInfo &ch) { PevApi_Destory2(&ch, 0); }},
        {"pev_api", "PevApi_Logout", "Ord sending latency statistics.",
                [](SSessionInfo &ch) { PevApi_Logout(&ch, 0); }},
    };
    for (const LogFieldsCase &c : kCases) {
        // Connected anew for each case, because some cases log out or destroy the channel.
        connect(PEV_CHANNEL_TYPE_ORDER);
        net_test::LogCapture log;
        c.call(channel);
        std::istringstream lines(log.text());
        std::string line;
        std::string found;
        // For the logout case this gives ".PevApi_Logout> - Ord sending latency statistics."
        const std::string tail = std::string(".") + c.function + "> - " + c.message;
        while (std::getline(lines, line)) {
            if (line.find(tail) != std::string::npos) {
                found = line;
            }
        }
        ASSERT_FALSE(found.empty()) << c.function << ": " << c.message;
        // The opening parenthesis and the colon make the match exact: " (pev_api:" is not found in
        // a line from "_pev_api".
        EXPECT_NE(found.find(std::string(" (") + c.source + ":"), std::string::npos) << found;
    }
}

// Descriptor 0 replaced by one end of a socket pair for the test, so that whatever a call writes
// to descriptor 0 shows at the other end.
class StdinReplaced : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair_), 0);
        savedStdin_ = dup(0);
        ASSERT_GE(savedStdin_, 0);
        ASSERT_EQ(dup2(pair_[0], 0), 0);
    }
    void TearDown() override {
        // Puts the saved descriptor back over 0 before the saved copy is closed. In the other
        // order there would be nothing left to restore from.
        dup2(savedStdin_, 0);
        close(savedStdin_);
        close(pair_[0]);
        close(pair_[1]);
    }
    // True when nothing reached the other end of descriptor 0.
    bool nothingWritten() {
        // pair_[0] stays open beside descriptor 0, so a call that merely closed 0 would not show
        // here. The test checks for that separately with fcntl.
        struct pollfd pfd = {pair_[1], POLLIN, 0};
        return poll(&pfd, 1, 50) == 0;
    }
    // Starts at -1 because TearDown also runs after a SetUp that failed halfway. Closing -1 just
    // fails, whereas a default of 0 would close descriptor 0.
    int pair_[2] = {-1, -1};
    int savedStdin_ = -1;
};

// A zeroed record holds descriptor 0 without ever having connected (a caller whose start-up failed
// early cleans up with it): it is a closed channel to every call, which writes nothing, closes
// nothing and logs no success.
TEST_F(StdinReplaced, ZeroedRecordsWriteNothingToDescriptorZero) {
    PevApiClientEnv env;
    memset(&env, 0, sizeof(env));
    net_test::LogCapture log;
    EXPECT_EQ(PevApi_SendHeartbeat(&env.ordChannel), 0);
    EXPECT_EQ(PevApi_GetLastError(), EINVAL);
    EXPECT_EQ(PevApi_TestOrdChannelAsynced(&env.ordChannel, "id", 2), 0);
    EXPECT_EQ(PevApi_TestRptChannel(&env.rptChannel, "id", 2), 0);

    // The unchecked fast path too: a record no connect opened fails as a closed one.
    PevOrdReq ord = {};
    // Only the type is filled in and the descriptor stays 0. These calls return the negative error
    // code itself, where the checked calls above return 0 and set the last error.
    env.ordChannel.channelType = PEV_CHANNEL_TYPE_ORDER;
    EXPECT_EQ(PevApi_SendOrderReq(&env.ordChannel, &ord), -EBADF);
    PevFundTrsfReq fund = {};
    EXPECT_EQ(PevApi_SendFundTransferReq(&env.ordChannel, &fund), -EBADF);
    env.ordChannel.channelType = 0;

    PevApi_LogoutAll(&env, 0);
    // LogoutAll leaves -1 in the records it has handled, so each way of closing needs a newly
    // zeroed environment to meet descriptor 0 again.
    PevApiClientEnv env2;
    memset(&env2, 0, sizeof(env2));
    PevApi_LogoutAll(&env2, 1);
    PevApiClientEnv env3;
    memset(&env3, 0, sizeof(env3));
    PevApi_Destory2(&env3.ordChannel, 0);
    // Also passes over the order channel that the call before has already destroyed.
    PevApi_DestoryAll(&env3);

    const std::string text = log.text();
    EXPECT_TRUE(nothingWritten());
    EXPECT_NE(fcntl(0, F_GETFD), -1);                   // and descriptor 0 is still open
    EXPECT_EQ(text.find("success"), std::string::npos) << text;
    EXPECT_EQ(text.find("statistics"), std::string::npos) << text;
    EXPECT_EQ(env.ordChannel.socketFd, -1);             // the logout left the records closed
    EXPECT_EQ(env2.rptChannel.channelInfo.socketFd, -1);
}

}  // namespace
