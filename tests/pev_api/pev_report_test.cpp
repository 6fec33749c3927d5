/*
 * Drives the report channel against an in-process order-server simulator: synchronization, replay
 * after a broken connection, single and group waits, and the errors they return. Orders written to
 * an order channel make the simulator produce three numbered reports each, which the tests read
 * back on a report channel of the same user. A report channel is logged on first and then sends a
 * synchronization request, whose echo arrives ahead of the reports. The fixture owns the sessions,
 * while each channel test owns its simulator. A last test checks the helper that turns a trade
 * into an order report, with no network at all.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "net/general_client_env/general_client_env.h"
#include "pev_api/pev_api_channel.h"
#include "pev_api/pev_api_logon.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_report.h"
#include "pev_api/pev_api_rpt_records.h"
#include "pev_api/pev_api_session_ctrl.h"
#include "pev_api/pev_api_session_records.h"
#include "pev_api/pev_api_settings.h"
#include "support/framed_peer.hpp"
#include "support/pev_order_sim.hpp"

namespace {

using pev_test::OrderSim;
using pev_test::SimRequest;

constexpr char kUser[] = "customer1";
constexpr char kPassword[] = "pass123";

// The simulators are locals of the test bodies, so they are already gone when TearDown closes the
// sessions. Tests may close a session earlier or never log it on; TearDown destroys all three
// regardless.
class PevReport : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(PevApi_SetCustomizedIp("10.20.30.40"), 1);
        ASSERT_EQ(PevApi_SetCustomizedMac("02:11:22:33:44:55"), 1);
    }
    void TearDown() override {
        SGeneralClient_Destory(&ord_);
        SGeneralClient_Destory(&rpt_);
        SGeneralClient_Destory(&rpt2_);
    }

    // A failed ASSERT here returns from this helper only; the calling test records the failure but
    // carries on.
    static void logon(SSessionInfo &channel, const OrderSim &sim, int32_t channelType) {
        ASSERT_EQ(PevApi_Logon(&channel, channelType, sim.uri().c_str(), kUser, kPassword, 2, 30, nullptr), 1);
    }

    // An order as the order channel carries it, written without the order senders.
    static void sendOrder(SSessionInfo &ord, int32_t clSeqNo) {
        // Zeroing first gives the fields not set below a defined value on the wire.
        PevOrdReq req = {};
        req.clSeqNo = clSeqNo;
        req.mktId = 1;
        req.bsType = 1;
        strcpy(req.securityId, "600000");
        // The quantity follows the sequence number, so order 3 asks for 300.
        req.ordQty = 100 * clSeqNo;
        req.ordPrice = 10000;
        const std::string bytes = pev_test::wireMessage(PEV_MSGTYPE_ORD_NEW_ORDER,
                std::string_view(reinterpret_cast<const char *>(&req), sizeof(req)));
        // Goes straight to the session's socket. MSG_NOSIGNAL turns a closed peer into a failed
        // assertion instead of a SIGPIPE that would kill the test program.
        ASSERT_EQ(send(ord.socketFd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }

    // Receives until a failure or until `count` reports arrived; the report sequence numbers.
    static int32_t receiveReports(SSessionInfo &rpt, size_t count, std::vector<int64_t> &seqs) {
        char body[4096];
        SMsgHead head;
        // The count is the total held in seqs, not the number to add: entries from an earlier call
        // stay and count. The 2000 ms limit applies to each receive, not to the whole loop.
        while (seqs.size() < count) {
            const int32_t ret = PevApi_RecvReportMsg(&rpt, &head, body, sizeof(body), 2000);
            if (ret < 0) {
                return ret;
            }
            // Only messages in this id range begin with a PevRptHead. Others, such as the
            // synchronization echo, are consumed without being counted.
            if (head.msgId >= PEV_MSGTYPE_RPT_WITH_HEAD_FIRST && head.msgId <= PEV_MSGTYPE_RPT_WITH_HEAD_LAST) {
                PevRptHead rptHead;
                memcpy(&rptHead, body, sizeof(rptHead));
                seqs.push_back(rptHead.rptSeqNum);
            }
        }
        return 0;
    }

    // Zeroed so that a session a test never logs on still has a defined state when TearDown
    // destroys it.
    SSessionInfo ord_ = {};
    SSessionInfo rpt_ = {};
    SSessionInfo rpt2_ = {};
};

// Covers the resume path: a client that passes the last sequence number it processed gets the
// missed reports and then the new ones, with no gap and no repeat.
TEST_F(PevReport, ReplaysFromTheRequestedSequenceAfterReconnect) {
    OrderSim sim;
    logon(ord_, sim, PEV_CHANNEL_TYPE_ORDER);
    logon(rpt_, sim, PEV_CHANNEL_TYPE_REPORT);
    ASSERT_EQ(PevApi_SendReportSynchronization(&rpt_, 0, 0, 0), 1);

    // Three orders make nine reports; the server breaks off after four of them.
    sim.dropReportChannelAfterSent(4);
    for (int32_t i = 1; i <= 3; ++i) {
        sendOrder(ord_, i);
    }
    std::vector<int64_t> seqs;
    // Nine reports are asked for but the connection ends after four, so the call returns the
    // broken-pipe error while seqs keeps what did arrive.
    EXPECT_EQ(receiveReports(rpt_, 9, seqs), -32);
    EXPECT_EQ(PevApi_GetLastError(), 32);
    ASSERT_EQ(seqs, (std::vector<int64_t>{1, 2, 3, 4}));

    // The client logs on again and asks for what follows the last report it processed.
    SGeneralClient_Destory(&rpt_);
    logon(rpt_, sim, PEV_CHANNEL_TYPE_REPORT);
    // Passes 4, so the replay starts at report 5.
    ASSERT_EQ(PevApi_SendReportSynchronization(&rpt_, 0, 0, seqs.back()), 1);
    sendOrder(ord_, 4);
    // seqs already holds 1 to 4. The replay brings 5 to 9 and order 4 adds 10 to 12, which makes
    // the total of 12.
    ASSERT_EQ(receiveReports(rpt_, 12, seqs), 0);
    std::vector<int64_t> expected;
    for (int64_t i = 1; i <= 12; ++i) {
        expected.push_back(i);
    }
    EXPECT_EQ(seqs, expected);
    EXPECT_EQ(sim.reportCount(kUser), 12);

    const std::vector<SimRequest> requests = sim.requests();
    PevRptSyncReq sync = {};
    int syncCount = 0;
    for (const SimRequest &r : requests) {
        if (r.msgId == PEV_MSGTYPE_RPT_SYNCHRONIZATION) {
            ASSERT_EQ(r.body.size(), sizeof(sync));
            // Each match overwrites the last, so after the loop sync holds the second request, the
            // one sent after the reconnect.
            memcpy(&sync, r.body.data(), sizeof(sync));
            ++syncCount;
        }
    }
    EXPECT_EQ(syncCount, 2);
    EXPECT_EQ(sync.lastRptSeqNum, 4);
}

// An environment id of 0 means the thread's default, here 7, while a non-zero id such as 3 is sent
// as given. The second request follows the first at once, so the call itself has to wait before
// sending.
TEST_F(PevReport, SyncWithinHalfASecondPausesAndTakesTheThreadDefaultEnv) {
    OrderSim sim;
    logon(rpt_, sim, PEV_CHANNEL_TYPE_REPORT);
    PevApi_SetThreadSubscribeEnvId(7);
    ASSERT_EQ(PevApi_SendReportSynchronization(&rpt_, 0, 5, 0), 1);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(PevApi_SendReportSynchronization(&rpt_, 3, 5, 0), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(140));
    // The default belongs to the thread, which later tests share, so it must be put back.
    PevApi_SetThreadSubscribeEnvId(0);

    std::vector<int8_t> envIds;
    // The simulator may take in the requests after the send calls have returned, so this polls for
    // up to about a second, rebuilding the list from scratch on each pass.
    for (int i = 0; i < 100 && envIds.size() < 2; ++i) {
        envIds.clear();
        for (const SimRequest &r : sim.requests()) {
            PevRptSyncReq sync;
            memcpy(&sync, r.body.data(), sizeof(sync));
            envIds.push_back(sync.subscribeEnvId);
        }
        usleep(10000);
    }
    EXPECT_EQ(envIds, (std::vector<int8_t>{7, 3}));
}

// The send reports failure as 0, not as a negative number; the reason, 22 (EINVAL), is in the last
// error. A null session is also answered with 0.
TEST_F(PevReport, SyncOnAnOrderChannelIsRefused) {
    OrderSim sim;
    logon(ord_, sim, PEV_CHANNEL_TYPE_ORDER);
    EXPECT_EQ(PevApi_SendReportSynchronization(&ord_, 0, 0, 0), 0);
    EXPECT_EQ(PevApi_GetLastError(), 22);
    EXPECT_EQ(PevApi_SendReportSynchronization(nullptr, 0, 0, 0), 0);
}

// Return values count the 16-byte message head plus the body. One order yields two 296-byte order
// reports and then a trade, so the trade is the fourth message after the synchronization echo.
TEST_F(PevReport, RecvIntoAShortBufferDropsOnlyThatMessage) {
    OrderSim sim;
    logon(ord_, sim, PEV_CHANNEL_TYPE_ORDER);
    logon(rpt_, sim, PEV_CHANNEL_TYPE_REPORT);
    ASSERT_EQ(PevApi_SendReportSynchronization(&rpt_, 0, 0, 0), 1);
    sendOrder(ord_, 1);

    char body[400];
    SMsgHead head;
    ASSERT_EQ(PevApi_RecvReportMsg(&rpt_, &head, body, sizeof(body), 2000), 16);    // the sync echo
    EXPECT_EQ(head.msgId, PEV_MSGTYPE_RPT_SYNCHRONIZATION);
    ASSERT_EQ(PevApi_RecvReportMsg(&rpt_, &head, body, sizeof(body), 2000), 16 + 296);
    ASSERT_EQ(PevApi_RecvReportMsg(&rpt_, &head, body, sizeof(body), 2000), 16 + 296);
    // The trade (208 bytes) does not fit 100: its head comes out, the message is gone.
    EXPECT_EQ(PevApi_RecvReportMsg(&rpt_, &head, body, 100, 2000), -22);
    EXPECT_EQ(head.msgId, PEV_MSGTYPE_RPT_TRADE_REPORT);
    EXPECT_EQ(head.msgSize, 208);
    sendOrder(ord_, 2);
    ASSERT_EQ(PevApi_RecvReportMsg(&rpt_, &head, body, sizeof(body), 2000), 16 + 296);
    PevRptHead rptHead;
    memcpy(&rptHead, body, sizeof(rptHead));
    // Order 1 used up sequence numbers 1 to 3, the dropped trade being 3. Reading 4 next shows
    // that the trade's body was drained and the stream still starts on a message boundary.
    EXPECT_EQ(rptHead.rptSeqNum, 4);
}

TEST_F(PevReport, WaitOnASilentChannelTimesOut) {
    OrderSim sim;
    logon(rpt_, sim, PEV_CHANNEL_TYPE_REPORT);
    const auto start = std::chrono::steady_clock::now();
    // No synchronization was sent and no order placed, so nothing arrives and the handler is not
    // expected to run.
    EXPECT_EQ(PevApi_WaitReportMsg(&rpt_, 300, [](SSessionInfo *, SMsgHead *, void *, void *) { return 0; },
            nullptr), -110);
    // Allows 20 ms less than the time-out, so timer rounding does not fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(280));
    EXPECT_EQ(PevApi_GetLastError(), 110);
}

TEST_F(PevReport, WaitHandsEveryReportToTheCallback) {
    OrderSim sim;
    logon(ord_, sim, PEV_CHANNEL_TYPE_ORDER);
    logon(rpt_, sim, PEV_CHANNEL_TYPE_REPORT);
    ASSERT_EQ(PevApi_SendReportSynchronization(&rpt_, 0, 0, 0), 1);
    sendOrder(ord_, 1);
    std::vector<uint8_t> ids;
    // Captures nothing, so it converts to the plain function pointer the exported wait takes; the
    // vector travels through pParams instead.
    const auto collect = [](SSessionInfo *, SMsgHead *pHead, void *, void *pParams) -> int32_t {
        auto &out = *static_cast<std::vector<uint8_t> *>(pParams);
        out.push_back(pHead->msgId);
        // Returning 1 keeps the wait going for three messages. The fourth, the trade, returns -99,
        // a value the handler picks itself so that it can be recognized as the wait's result.
        return out.size() == 4 ? -99 : 1;   // a negative result ends the wait with it
    };
    EXPECT_EQ(PevApi_WaitReportMsg(&rpt_, 2000, collect, &ids), -99);
    EXPECT_EQ(ids, (std::vector<uint8_t>{PEV_MSGTYPE_RPT_SYNCHRONIZATION, PEV_MSGTYPE_RPT_ORDER_INSERT,
            PEV_MSGTYPE_RPT_ORDER_REPORT, PEV_MSGTYPE_RPT_TRADE_REPORT}));
    // Stopping by the handler's choice is not an API error, so the last error stays 0.
    EXPECT_EQ(PevApi_GetLastError(), 0);
}

// Uses one simulator per member, so that one connection can be broken while the other stays up.
TEST_F(PevReport, GroupWaitNamesTheMemberThatFailed) {
    OrderSim simA;
    auto simB = std::make_unique<OrderSim>();
    logon(rpt_, simA, PEV_CHANNEL_TYPE_REPORT);
    logon(rpt2_, *simB, PEV_CHANNEL_TYPE_REPORT);
    SChannelGroup group;
    ASSERT_EQ(PevApi_InitChannelGroup(&group), 1);
    ASSERT_EQ(PevApi_AddToChannelGroup(&group, &rpt_), 1);
    ASSERT_EQ(PevApi_AddToChannelGroup(&group, &rpt2_), 1);
    EXPECT_EQ(PevApi_AddToChannelGroup(&group, &rpt2_), 1);     // a member again keeps its slot
    EXPECT_EQ(PevApi_GetFromChannelGroupBySocket(&group, rpt2_.socketFd), &rpt2_);

    // Starts as a non-null pointer outside the group, so the null found after the time-out proves
    // that the wait clears it.
    SSessionInfo *pFailed = &ord_;
    EXPECT_EQ(PevApi_WaitOnChannelGroup(&group, 100, [](SSessionInfo *, SMsgHead *, void *, void *) { return 0; },
            nullptr, &pFailed), -110);
    EXPECT_EQ(pFailed, nullptr);

    simB->stop();
    EXPECT_EQ(PevApi_WaitOnChannelGroup(&group, 2000, [](SSessionInfo *, SMsgHead *, void *, void *) { return 0; },
            nullptr, &pFailed), -32);
    EXPECT_EQ(pFailed, &rpt2_);
    EXPECT_EQ(PevApi_GetLastError(), 32);

    // The first delete finds the member and the second does not, hence 1 and then 0. Removing it
    // also leaves only rpt_ for the group's destroy to close.
    EXPECT_EQ(PevApi_DeleteFromChannelGroup(&group, &rpt2_), 1);
    EXPECT_EQ(PevApi_DeleteFromChannelGroup(&group, &rpt2_), 0);
    EXPECT_EQ(PevApi_DestoryChannelGroup(&group), 1);
    // Destroying the group closes its remaining members too: rpt_ has lost its socket without a
    // destroy call of its own.
    EXPECT_LT(rpt_.socketFd, 0);
}

// A member destroyed without its delete fails the wait at once, named, instead of 100 empty passes
// that return 0 and name no one; deleted, the wait blocks for its time-out again. The inline wait
// takes any handler and behaves as the exported one.
TEST_F(PevReport, GroupWaitNamesAMemberClosedUnderIt) {
    OrderSim sim;
    logon(rpt_, sim, PEV_CHANNEL_TYPE_REPORT);
    logon(rpt2_, sim, PEV_CHANNEL_TYPE_REPORT);
    SChannelGroup group;
    ASSERT_EQ(PevApi_InitChannelGroup(&group), 1);
    ASSERT_EQ(PevApi_AddToChannelGroup(&group, &rpt_), 1);
    ASSERT_EQ(PevApi_AddToChannelGroup(&group, &rpt2_), 1);
    PevApi_Destory(&rpt_);

    using Clock = std::chrono::steady_clock;
    SSessionInfo *pFailed = nullptr;
    auto start = Clock::now();
    EXPECT_EQ(PevApi_WaitOnChannelGroup(&group, 300, [](SSessionInfo *, SMsgHead *, void *, void *) { return 0; },
            nullptr, &pFailed), -1);
    // Well under the 300 ms time-out, which shows that the wait failed at once and did not run its
    // time out first.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_EQ(pFailed, &rpt_);
    EXPECT_EQ(PevApi_GetLastError(), EBADF);

    int calls = 0;
    pFailed = nullptr;
    // This handler captures calls, so it could not be passed as a plain function pointer, and it
    // takes no pParams argument.
    EXPECT_EQ(__PevApi_WaitOnChannelGroup(&group, 300, [&calls](SSessionInfo *, SMsgHead *, void *) {
        ++calls;
        return 0;
    }, &pFailed), -1);
    EXPECT_EQ(pFailed, &rpt_);

    // The closed session can still be deleted by its address, although its socket is gone.
    ASSERT_EQ(PevApi_DeleteFromChannelGroup(&group, &rpt_), 1);
    start = Clock::now();
    EXPECT_EQ(__PevApi_WaitOnChannelGroup(&group, 300, [&calls](SSessionInfo *, SMsgHead *, void *) {
        ++calls;
        return 0;
    }, &pFailed), -110);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));
    // Held &rpt_ from the wait before, so null here means the time-out reset it.
    EXPECT_EQ(pFailed, nullptr);
    EXPECT_EQ(PevApi_GetLastError(), ETIMEDOUT);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(PevApi_DestoryChannelGroup(&group), 1);
    EXPECT_LT(rpt2_.socketFd, 0);
}

// The two records are filled with different patterns, so each byte of the result tells its origin:
// 0x5A was copied from the trade, 0x11 was left alone, and anything else was set by the helper or
// by the fields assigned below.
TEST(PevHelper, ExtractsAnOrderReportFromATrade) {
    PevTrdCnfm trd;
    memset(&trd, 0x5A, sizeof(trd));
    trd.clSeqNo = 42;
    trd.origOrdQty = 300;
    trd.trdTime = 93000123;
    trd.ordStatus = 4;
    trd.__rowNum = 7;
    trd.__passThroughFlag = 0x33;
    PevOrdCnfm ord;
    memset(&ord, 0x11, sizeof(ord));
    EXPECT_EQ(PevHelper_ExtractOrdReportFromTrd(&trd, &ord), &ord);
    EXPECT_EQ(ord.clSeqNo, 42);
    EXPECT_EQ(ord.ordQty, 300);
    // A trade carries a single time, so trdTime fills both the order time and the confirmation
    // time.
    EXPECT_EQ(ord.ordTime, 93000123);
    EXPECT_EQ(ord.ordCnfmTime, 93000123);
    EXPECT_EQ(ord.ordCnfmSts, 4);
    EXPECT_EQ(ord.__rowNum, 7);
    EXPECT_EQ(ord.__passThroughFlag, 0x33);
    EXPECT_EQ(ord.__declareFlag, 1);
    // Not copied: the trade was not given this value, so a plain copy would show the fill pattern.
    // The zero amount and the empty exchange order id below are likewise written by the helper.
    EXPECT_EQ(ord.frzAmt, 0);
    EXPECT_EQ(ord.exchOrdId[0], '\0');
    EXPECT_EQ(0, memcmp(ord.invAcctId, trd.invAcctId, 32));
    EXPECT_EQ(ord.productType, 0x11);                 // untouched
    EXPECT_EQ(ord.__pushingTime.tv_sec, 0x11111111);  // untouched
}

}  // namespace
