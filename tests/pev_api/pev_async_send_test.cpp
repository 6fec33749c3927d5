// Sends of the order API on its channels: the checks, the state rule, the non-trading requests and
// several threads writing batches on one channel while the server backs up or drops them.
#include <cerrno>
#include <cstring>
#include <set>

#include "net/net_test_util.hpp"
#include "pev_api/pev_api_fund_records.h"
#include "pev_api/pev_async_fixture.hpp"
#include "util/md5.h"

namespace pev_async_test {
namespace {

// Every field passes the send checks, so a test can break one field and know why the order was
// refused. The order starts zeroed, which leaves __ordReqOrigSendTime at 0; later checks use that
// to tell whether a send stamped it.
PevOrdReq validOrder(int32_t clSeqNo) {
    PevOrdReq ord = {};
    ord.clSeqNo = clSeqNo;
    ord.mktId = 1;
    ord.ordType = 0;
    ord.bsType = 1;
    strcpy(ord.securityId, "600000");
    ord.ordQty = 100;
    ord.ordPrice = 10000;
    return ord;
}

// pOrd and pRpt stay null until startPair has run; a test that needs other callbacks or settings
// adds its own channels instead. ordLog receives only what the order channel's callback delivers,
// which keeps its answers apart from those in the fixture's log.
class PevAsyncSend : public AsyncApiTest {
protected:
    // An order and a report channel of customer1, both ready.
    void startPair(bool isAnswering = true, int32_t sendBufKib = 0) {
        // The users and the answering mode are set before the channels start, so the first logon
        // already meets them.
        pev_test::OrderSimConfig config;
        config.users = {{"customer1", "pass123"}, {"customer2", "pass123"}};
        config.isAnsweringOrders = isAnswering;
        sim->updateConfig(config);
        create(10000, false);
        SRemoteCfg cfg = endpoint_test::simRemoteCfg(*sim, "customer1", 30);
        // Only the order channel gets the requested send buffer. A small value lets a server that
        // does not read fill the socket after little data, which the blocking tests depend on.
        cfg.socketOptions.soSndbuf = sendBufKib;
        // Added directly rather than through addApiChannel, because this channel needs the changed
        // socket options and its own message log.
        pOrd = PevAsyncApi_AddChannel(ctx, PEV_CHANNEL_TYPE_ORDER, "ord", &cfg, nullptr, MsgLog::onMsg, &ordLog,
                nullptr, nullptr, nullptr, nullptr);
        pRpt = addApiChannel(PEV_CHANNEL_TYPE_REPORT, "customer1", *sim, "rpt");
        // The ASSERT macros leave the function with a plain return, so startPair has to stay void.
        ASSERT_TRUE(pOrd && pRpt);
        ASSERT_EQ(PevAsyncApi_Start(ctx), 1);
        ASSERT_TRUE(waitReady(pOrd));
        ASSERT_TRUE(waitReady(pRpt));
    }

    // Counts again over everything the server has recorded, on both channels together. Expected
    // numbers are therefore cumulative within a test: after one batch has arrived, the next wait
    // asks for 2.
    size_t sentCount(uint8_t msgId) const {
        size_t n = 0;
        for (const auto &req : sim->requests()) {
            n += req.msgId == msgId ? 1 : 0;
        }
        return n;
    }

    // Waits until the server has taken this many messages of the type.
    bool waitSent(uint8_t msgId, size_t n, std::chrono::milliseconds timeout = 15s) const {
        // A steady clock keeps the deadline independent of changes to the system time. The count
        // is taken once more after the loop, so a message that arrives right at the deadline still
        // counts.
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (sentCount(msgId) < n && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(5ms);
        }
        return sentCount(msgId) >= n;
    }

    SAsyncChannel *pOrd = nullptr;
    SAsyncChannel *pRpt = nullptr;
    MsgLog ordLog;
};

// Each case must return the negative error, set the positive one as last error and log its own
// line. The counts of sent messages are checked after all refusals, and one accepted order at the
// end shows that the channel was usable throughout.
TEST_F(PevAsyncSend, ChecksRefuseBeforeAnythingIsSent) {
    startPair();
    struct Case {
        const char *pName;
        std::function<int32_t()> send;
        int32_t result;
        const char *pLine;
    };
    // Each broken order has its own clSeqNo, 1 to 5, which reappears in the expected log line and
    // ties that line to its order.
    PevOrdReq badMkt = validOrder(1);
    badMkt.mktId = 0;
    PevOrdReq badType = validOrder(2);
    badType.ordType = 32;
    PevOrdReq badSide = validOrder(3);
    badSide.bsType = 31;
    PevOrdReq conflict = validOrder(4);
    // The refusal is about the pair: the expected line names both mktId 2 and ordType 10.
    conflict.mktId = 2;
    conflict.ordType = 10;
    PevOrdReq noQty = validOrder(5);
    noQty.ordQty = 0;
    PevOrdReq ok = validOrder(6);
    PevOrdCancelReq badCancel = {};
    badCancel.mktId = 4;
    // Holds 501 real orders, so the count passed never exceeds the array. The limit lies between
    // 500, which the next test sends successfully, and 501.
    std::vector<PevOrdReq> batch501(501, validOrder(7));
    // The expected text only has to occur somewhere in the log. The report channel case ends at
    // "pOrdReq[" because the pointer value after it differs from run to run, while a null pointer
    // has the fixed form "(nil)" in glibc.
    const Case kCases[] = {
        {"report channel", [&] { return PevAsyncApi_SendOrderReq(pRpt, &ok); }, -EINVAL,
                "channelType[2], pOrdReq["},
        {"market", [&] { return PevAsyncApi_SendOrderReq(pOrd, &badMkt); }, -EINVAL,
                "Invalid order market id! clEnvId[0], clSeqNo[1], mktId[0]"},
        {"order type", [&] { return PevAsyncApi_SendOrderReq(pOrd, &badType); }, -EINVAL,
                "Invalid order type! clEnvId[0], clSeqNo[2], ordType[32]"},
        {"side", [&] { return PevAsyncApi_SendOrderReq(pOrd, &badSide); }, -EINVAL,
                "Invalid order buy sell type! clEnvId[0], clSeqNo[3], bsType[31]"},
        {"conflict", [&] { return PevAsyncApi_SendOrderReq(pOrd, &conflict); }, -EINVAL,
                "Conflicted order type and market id! clEnvId[0], clSeqNo[4], mktId[2], ordType[10]"},
        {"quantity", [&] { return PevAsyncApi_SendOrderReq(pOrd, &noQty); }, -EINVAL,
                "Invalid order request info! clEnvId[0], clSeqNo[5]"},
        {"NULL order", [&] { return PevAsyncApi_SendOrderReq(pOrd, nullptr); }, -EINVAL, "Invalid params!"},
        {"cancel market", [&] { return PevAsyncApi_SendOrderCancelReq(pOrd, &badCancel); }, -EINVAL,
                "Invalid cancel request market id!"},
        {"batch of 0", [&] { return PevAsyncApi_SendBatchOrdersReq2(pOrd, batch501.data(), 0); }, -EINVAL,
                "ordCount[0]"},
        {"batch of 501", [&] { return PevAsyncApi_SendBatchOrdersReq2(pOrd, batch501.data(), 501); }, -EINVAL,
                "ordCount[501]"},
        {"NULL channel", [&] { return PevAsyncApi_SendOrderReq(nullptr, &ok); }, -EINVAL,
                "Invalid params! pAsyncOrdChannel[(nil)], pSessionInfo[(nil)]"},
    };
    for (const Case &c : kCases) {
        // A fresh capture for each case, so a line logged by an earlier case cannot satisfy a
        // later one.
        net_test::LogCapture capture;
        EXPECT_EQ(c.send(), c.result) << c.pName;
        EXPECT_EQ(PevApi_GetLastError(), EINVAL) << c.pName;
        std::string line = c.pLine;
        const size_t at = line.find("%p");
        if (at != std::string::npos) {
            line = line.substr(0, at);
        }
        EXPECT_NE(capture.text().find(line), std::string::npos) << c.pName;
    }
    for (uint8_t msgId : {PEV_MSGTYPE_ORD_NEW_ORDER, PEV_MSGTYPE_ORD_CANCEL_REQUEST, PEV_MSGTYPE_ORD_BATCH_ORDERS}) {
        EXPECT_EQ(sentCount(msgId), 0u);
    }

    // bsType 30 needs neither security nor quantity; the order goes out.
    PevOrdReq special = validOrder(8);
    special.bsType = 30;
    special.securityId[0] = '\0';
    special.ordQty = 0;
    EXPECT_EQ(PevAsyncApi_SendOrderReq(pOrd, &special), 0);
    // A single send writes its time stamp into the caller's order, which is why the parameter is
    // not const.
    EXPECT_GT(special.__ordReqOrigSendTime.tv_sec, 0);
    EXPECT_TRUE(waitSent(PEV_MSGTYPE_ORD_NEW_ORDER, 1));
}

TEST_F(PevAsyncSend, BatchesGoWholeOrNotAtAll) {
    startPair(false);
    std::vector<PevOrdReq> orders;
    for (int32_t i = 1; i <= 500; ++i) {
        orders.push_back(validOrder(i));
    }
    ASSERT_EQ(PevAsyncApi_SendBatchOrdersReq2(pOrd, orders.data(), 500), 0);
    ASSERT_TRUE(waitSent(PEV_MSGTYPE_ORD_BATCH_ORDERS, 1));
    // The exact size, one head plus 500 orders, shows that the largest batch was neither split nor
    // shortened.
    EXPECT_EQ(sim->requests().back().body.size(), sizeof(PevBatchOrdersHead) + 500 * sizeof(PevOrdReq));

    // The third order is bad: the array's first three carry the new stamp, nothing goes out.
    std::vector<PevOrdReq> five(5, validOrder(1));
    // Index 2 is the only bad order, so stamps before, at and after the refusal can be told apart.
    five[2].ordType = 32;
    EXPECT_EQ(PevAsyncApi_SendBatchOrdersReq2(pOrd, five.data(), 5), -EINVAL);
    for (int i = 0; i < 5; ++i) {
        // Orders are stamped one by one, each before its own check, and the loop ends at the first
        // refusal. Index 2 is thus stamped although it is refused, while 3 and 4 keep 0.
        EXPECT_EQ(five[i].__ordReqOrigSendTime.tv_sec != 0, i < 3) << i;
    }
    // The pointer list stamps its own copies only.
    std::vector<PevOrdReq> listed(5, validOrder(1));
    listed[2].ordType = 32;
    PevOrdReq *ptrs[5];
    for (int i = 0; i < 5; ++i) {
        ptrs[i] = &listed[i];
    }
    EXPECT_EQ(PevAsyncApi_SendBatchOrdersReq(pOrd, ptrs, 5), -EINVAL);
    // Repairing the order and sending the same pointers again covers the successful path too. The
    // zero stamps checked afterwards then hold for a refused and for an accepted list.
    listed[2].ordType = 0;
    EXPECT_EQ(PevAsyncApi_SendBatchOrdersReq(pOrd, ptrs, 5), 0);
    for (const PevOrdReq &ord : listed) {
        EXPECT_EQ(ord.__ordReqOrigSendTime.tv_sec, 0);
    }
    ASSERT_TRUE(waitSent(PEV_MSGTYPE_ORD_BATCH_ORDERS, 2));
    // waitSent returns as soon as two batches are there. The pause gives a wrongly sent third one
    // time to arrive before the exact count: the 500 orders and the repaired list of 5.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(sentCount(PEV_MSGTYPE_ORD_BATCH_ORDERS), 2u);
}

// While the connect callback runs (state 1) orders are refused and the report synchronisation is
// allowed.
struct ConnectProbe {
    // The starting values differ from the expected results (-EPIPE, EPIPE and 1), so a callback
    // that never ran fails the test.
    std::atomic<int32_t> orderResult{1};
    std::atomic<int32_t> orderError{0};
    std::atomic<int32_t> syncResult{-1};
    // Both channels share one probe, but each writes its own fields. The fields are atomic because
    // the callback need not run on the thread of the test that reads them.
    static int32_t onConnect(SAsyncChannel *pAsyncChannel, void *pParams) {
        auto *self = static_cast<ConnectProbe *>(pParams);
        if (pAsyncChannel->pChannelCfg->channelType == PEV_CHANNEL_TYPE_ORDER) {
            PevOrdReq ord = validOrder(1);
            self->orderResult = PevAsyncApi_SendOrderReq(pAsyncChannel, &ord);
            // Read directly after the send, before another API call can replace the error.
            self->orderError = PevApi_GetLastError();
            return 0;
        }
        self->syncResult = PevAsyncApi_SendReportSynchronization(pAsyncChannel, -1, -1, -1);
        return 0;
    }
};

TEST_F(PevAsyncSend, LoggedOnButNotReadyRefusesOrdersAllowsSynchronisation) {
    create(1000, false);
    ConnectProbe probe;
    SAsyncChannel *pO = addApiChannel(PEV_CHANNEL_TYPE_ORDER, "customer1", *sim, "ord", ConnectProbe::onConnect,
            &probe);
    SAsyncChannel *pR = addApiChannel(PEV_CHANNEL_TYPE_REPORT, "customer1", *sim, "rpt", ConnectProbe::onConnect,
            &probe);
    ASSERT_EQ(PevAsyncApi_Start(ctx), 1);
    ASSERT_TRUE(waitReady(pO));
    ASSERT_TRUE(waitReady(pR));
    // The probe is read only after both channels became ready, when their connect callbacks have
    // done their sends.
    EXPECT_EQ(probe.orderResult.load(), -EPIPE);
    EXPECT_EQ(probe.orderError.load(), EPIPE);
    EXPECT_EQ(probe.syncResult.load(), 1);
    EXPECT_EQ(sentCount(PEV_MSGTYPE_ORD_NEW_ORDER), 0u);
    EXPECT_TRUE(waitSent(PEV_MSGTYPE_RPT_SYNCHRONIZATION, 1));

    // Report synchronisation only on report channels; control messages on both.
    EXPECT_EQ(PevAsyncApi_SendReportSynchronization(pO, -1, -1, -1), 0);
    // Non-order sends return 1 for success and 0 for a refusal, with the reason only in the last
    // error. The order sends return 0 for success and a negative error instead, so the two kinds
    // of result must not be mixed up.
    EXPECT_EQ(PevApi_GetLastError(), EBADF);
    EXPECT_EQ(PevAsyncApi_SendTestReq(pO, "ord-test", 8), 1);
    EXPECT_EQ(PevAsyncApi_SendTestReq(pR, "rpt-test", 8), 1);
    // One test request from each channel; the count covers both connections.
    EXPECT_TRUE(waitSent(PEV_MSGTYPE_SESS_TEST_REQUEST, 2));
    EXPECT_EQ(PevAsyncApi_SendHeartbeat(pO), 1);
    EXPECT_EQ(PevAsyncApi_SendHeartbeat(nullptr), 0);
    EXPECT_EQ(PevApi_GetLastError(), EINVAL);
}

TEST_F(PevAsyncSend, FundTransferAndPasswordChangeOnTheOrderChannel) {
    startPair();
    PevFundTrsfReq trsf = {};
    trsf.clSeqNo = 9;
    trsf.direct = 1;
    strcpy(trsf.cashAcctId, "0123456789");
    strcpy(trsf.trdPasswd, "trade-pw");
    strcpy(trsf.trsfPasswd, "transfer-pw");
    trsf.occurAmt = 100;
    ASSERT_EQ(PevAsyncApi_SendFundTransferReq(pOrd, &trsf), 0);
    // The transfer's report is expected in the fixture's log, not in ordLog, although the request
    // went out on the order channel.
    ASSERT_TRUE(log.waitFor(0, PEV_MSGTYPE_RPT_FUND_TRSF_REPORT, static_cast<int32_t>(sizeof(PevRptHead)
            + sizeof(PevFundTrsfReport))));

    PevChangePasswordReq change = {};
    strcpy(change.username, "customer1");
    strcpy(change.oldPassword, "pass123");
    strcpy(change.newPassword, "n3w.Pass");
    ASSERT_EQ(PevAsyncApi_SendChangePasswordReq(pOrd, &change), 0);
    // The answer reaches the order channel's callback.
    ASSERT_TRUE(ordLog.waitFor(0, PEV_MSGTYPE_NONTRD_CHANGE_PASSWORD, static_cast<int32_t>(
            sizeof(PevChangePasswordRsp))));

    // Searches the bodies of all recorded requests, so a password in clear text is found wherever
    // it was sent.
    for (const auto &req : sim->requests()) {
        for (const char *pPassword : {"trade-pw", "transfer-pw", "pass123", "n3w.Pass"}) {
            EXPECT_EQ(req.body.find(pPassword), std::string::npos) << pPassword;
        }
    }
    char oldMd5[SMD5_TEXT_SIZE];
    // The old password is sent as the MD5 text of "pass123" (7 characters without the NUL) and
    // then enciphered; the new one is enciphered as typed.
    SMd5_MdString(oldMd5, "pass123", 7);
    const auto seen = sim->decipheredPasswords();
    // One pair for each request, in the order of sending: the transfer's two passwords, then the
    // old and new password. The size is asserted first because the lines below index the list.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, "trade-pw");
    EXPECT_EQ(seen[0].second, "transfer-pw");
    EXPECT_EQ(seen[1].first, oldMd5);
    EXPECT_EQ(seen[1].second, "n3w.Pass");
}

// The batches of several threads on one channel never interleave, also when the socket is full
// and the writes come back partial, and when the server drops the connection midway.
class PevAsyncSendThreads : public PevAsyncSend, public testing::WithParamInterface<bool> {};

TEST_P(PevAsyncSendThreads, BatchesArriveWholeAndOnce) {
    const bool isDropping = GetParam();
    constexpr int kThreads = 4;
    constexpr int kBatches = 50;
    constexpr int kOrders = 500;
    // The small send buffer and the paused server are in place before the first thread starts, so
    // the writers soon run into a full socket.
    startPair(false, 8);
    sim->setReading(false);
    std::atomic<int> sent{0};
    // Failures inside the threads are only counted; the test thread checks the sum after the join.
    std::atomic<int> unexpected{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<PevOrdReq> batch(kOrders);
            for (int b = 0; b < kBatches; ++b) {
                // Gives every batch its own block of 500 numbers. Thread 1, batch 2 starts at (1 *
                // 50 + 2) * 500 + 1 = 26001 and ends at 26500; the last number of all is 100000.
                const int32_t first = (t * kBatches + b) * kOrders + 1;
                for (int i = 0; i < kOrders; ++i) {
                    batch[static_cast<size_t>(i)] = validOrder(first + i);
                }
                const int32_t ret = PevAsyncApi_SendBatchOrdersReq2(pOrd, batch.data(), kOrders);
                // After a drop a thread goes on with its remaining batches, and each may fail with
                // -EPIPE or -ECONNRESET. Without a drop every batch has to succeed.
                if (ret == 0) {
                    sent.fetch_add(1);
                } else if (!isDropping || (ret != -EPIPE && ret != -ECONNRESET)) {
                    unexpected.fetch_add(1);
                }
            }
        });
    }
    std::this_thread::sleep_for(1s);
    if (isDropping) {
        // While the writers wait on full sockets: the server resets a connection with unread bytes.
        sim->dropConnections();
    }
    // Reading resumes before the join, as writers still waiting for room could otherwise only
    // finish by an error or their timeout.
    sim->setReading(true);
    for (auto &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(unexpected.load(), 0);
    if (!isDropping) {
        EXPECT_EQ(sent.load(), kThreads * kBatches);
        ASSERT_TRUE(waitSent(PEV_MSGTYPE_ORD_BATCH_ORDERS, static_cast<size_t>(kThreads * kBatches), 30s));
    } else {
        // After a drop the number of batches that will arrive is unknown, so there is no count to
        // wait for, only a short time for the server to finish reading.
        std::this_thread::sleep_for(300ms);
    }
    // Every batch the server read is whole: 500 consecutive orders of one thread's block, each once.
    std::set<int32_t> firsts;
    for (const auto &req : sim->requests()) {
        if (req.msgId != PEV_MSGTYPE_ORD_BATCH_ORDERS) {
            continue;
        }
        // Stops the test on a wrong size, before the copies below would read past the end of the
        // body.
        ASSERT_EQ(req.body.size(), sizeof(PevBatchOrdersHead) + kOrders * sizeof(PevOrdReq));
        PevOrdReq ord;
        // Copied out because the body is a string of bytes that need not be aligned for PevOrdReq.
        memcpy(&ord, req.body.data() + sizeof(PevBatchOrdersHead), sizeof(ord));
        const int32_t first = ord.clSeqNo;
        // A batch must begin where a block begins: 26001 gives 26000 % 500 = 0, while a start at
        // 26002 would give 1.
        EXPECT_EQ((first - 1) % kOrders, 0);
        for (int i = 1; i < kOrders; ++i) {
            memcpy(&ord, req.body.data() + sizeof(PevBatchOrdersHead) + i * sizeof(PevOrdReq), sizeof(ord));
            ASSERT_EQ(ord.clSeqNo, first + i);
        }
        // The insertion fails when the same block has arrived before, which catches a batch sent
        // twice.
        EXPECT_TRUE(firsts.insert(first).second) << first;
    }
    if (!isDropping) {
        EXPECT_EQ(firsts.size(), static_cast<size_t>(kThreads * kBatches));
    } else {
        // A send that returned 0 may still be lost in the socket buffers when the connection is
        // reset, so fewer batches can arrive than were sent, but never more.
        EXPECT_LE(firsts.size(), static_cast<size_t>(sent.load()));
    }
}

INSTANTIATE_TEST_SUITE_P(Drop, PevAsyncSendThreads, testing::Bool());

// A sender waiting for room on a full socket is woken by the shutdown of a stop at once, with -32,
// rather than after its 15 s wait.
TEST_F(PevAsyncSend, BlockedSenderIsWokenByTheShutdown) {
    // With the server not reading, the sender's loop succeeds until the buffers are full and then
    // waits inside one send call.
    startPair(false, 8);
    sim->setReading(false);
    std::vector<PevOrdReq> batch(500, validOrder(1));
    std::atomic<int32_t> last{0};
    std::atomic<bool> isDone{false};
    std::thread sender([&] {
        int32_t ret = 0;
        // Ends only when a send is refused, so last holds the result of the call that the stop
        // interrupted.
        while ((ret = PevAsyncApi_SendBatchOrdersReq2(pOrd, batch.data(), 500)) == 0) {
        }
        last = ret;
        isDone = true;
    });
    std::this_thread::sleep_for(500ms);
    // If the sender had already ended here, an early error would have stopped it and the stop
    // would prove nothing.
    EXPECT_FALSE(isDone.load());
    const auto start = std::chrono::steady_clock::now();
    PevAsyncApi_Stop(ctx);
    sender.join();
    // The 5 s limit leaves room for a slow machine and is still far below the 15 s wait, so
    // running into that timeout cannot pass.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(last.load(), -EPIPE);
    sim->setReading(true);
}

}  // namespace
}  // namespace pev_async_test
