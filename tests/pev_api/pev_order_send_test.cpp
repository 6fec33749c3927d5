/*
 * Checks what the order-side send calls put on the wire, reading raw heads and bodies at the
 * peer's end of the fixture's connection. Orders, batches, fund transfers and password changes are
 * compared with the caller's records, together with the counters and send times that the client
 * keeps. Refused input has to leave the socket untouched. Local failures come back as negated
 * errno values, while a server's refusal of a password change is a positive code. The last tests
 * fill or close the socket to reach the waiting, timeout and broken-connection paths.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "pev_api/pev_api_order.h"
#include "pev_api/pev_api_order_keys.h"
#include "pev_api/pev_api_settings.h"
#include "pev_order_fixture.hpp"
#include "util/des.h"
#include "util/md5.h"

namespace {

using pev_order_test::OrderChannelTest;

// Builds an order that passes the batch checks, for a test to spoil one field of. Number 7 gets
// security "600007", and the number wraps at 1000. The send time of -1 is a marker: any other
// value later shows that the client has stamped the order.
PevOrdReq makeOrder(int32_t clSeqNo) {
    PevOrdReq ord;
    // Clears padding as well, since orders are compared byte by byte.
    memset(&ord, 0, sizeof(ord));
    ord.clSeqNo = clSeqNo;
    ord.mktId = 1;
    ord.ordType = 0;
    ord.bsType = 1;
    snprintf(ord.securityId, sizeof(ord.securityId), "600%03d", clSeqNo % 1000);
    ord.ordQty = 100;
    ord.ordPrice = 12345;
    ord.__ordReqOrigSendTime = {-1, -1};
    return ord;
}

// Takes the length explicitly, so zero bytes inside a structure do not end the string.
std::string bytesOf(const void *p, size_t n) {
    return std::string(static_cast<const char *>(p), n);
}

using OrderTest = OrderChannelTest;

TEST_F(OrderTest, SingleOrderIsStampedSentAndCounted) {
    PevOrdReq ord = makeOrder(7);
    ASSERT_EQ(PevApi_SendOrderReq(&channel, &ord), 0);
    EXPECT_NE(ord.__ordReqOrigSendTime.tv_sec, -1);
    const auto m = readMessage();
    EXPECT_EQ(m.head.msgId, PEV_MSGTYPE_ORD_NEW_ORDER);
    EXPECT_EQ(m.head.msgSize, 72);
    // The stamp was written into the caller's own order before sending, so the body equals the
    // order as it stands after the call.
    EXPECT_EQ(m.body, bytesOf(&ord, sizeof(ord)));
    EXPECT_EQ(data().ordSendCount, 1);
    EXPECT_EQ(channel.totalOutMsgCount, 1u);
    EXPECT_GE(data().ordSendLatencyTotal, 0.0);

    PevOrdCancelReq cancel = {};
    cancel.clSeqNo = 8;
    cancel.mktId = 9;   // the fast path leaves the checks to the server
    ASSERT_EQ(PevApi_SendOrderCancelReq(&channel, &cancel), 0);
    const auto c = readMessage();
    EXPECT_EQ(c.head.msgId, PEV_MSGTYPE_ORD_CANCEL_REQUEST);
    EXPECT_EQ(c.body, bytesOf(&cancel, sizeof(cancel)));
    // A cancel request raises the same counter as a new order.
    EXPECT_EQ(data().ordSendCount, 2);
}

TEST_F(OrderTest, BatchOfFiveHundredIsOneBody) {
    std::vector<PevOrdReq> orders;
    for (int i = 0; i < 500; ++i) {
        orders.push_back(makeOrder(i + 1));
    }
    ASSERT_EQ(PevApi_SendBatchOrdersReq2(&channel, orders.data(), 500), 0);
    const auto m = readMessage();
    EXPECT_EQ(m.head.msgId, PEV_MSGTYPE_ORD_BATCH_ORDERS);
    // 8 bytes of batch head plus 500 orders of 72 bytes: 8 + 36000 = 36008.
    EXPECT_EQ(m.head.msgSize, 36008);
    ASSERT_EQ(m.body.size(), 36008u);
    PevBatchOrdersHead head;
    memcpy(&head, m.body.data(), sizeof(head));
    EXPECT_EQ(head.itemCount, 500);
    EXPECT_EQ(head.__filler, 0);
    EXPECT_EQ(m.body.substr(8), bytesOf(orders.data(), 500 * sizeof(PevOrdReq)));
    // The first and last order carry the same nanoseconds, as one stamp serves the whole batch.
    EXPECT_EQ(orders[0].__ordReqOrigSendTime.tv_nsec, orders[499].__ordReqOrigSendTime.tv_nsec);
    // Counters go by message, so 500 orders in one body count once.
    EXPECT_EQ(data().ordSendCount, 1);
    EXPECT_EQ(channel.totalOutMsgCount, 1u);
}

TEST_F(OrderTest, BatchCountsOutsideOneToFiveHundredSendNothing) {
    std::vector<PevOrdReq> orders(501, makeOrder(1));
    // The pointers refer into the vector, which must not grow from here on.
    std::vector<PevOrdReq *> ptrs;
    for (auto &o : orders) {
        ptrs.push_back(&o);
    }
    // Both neighbours of the valid range and a negative count. The result is the negated EINVAL,
    // 22.
    for (int32_t count : {0, -1, 501}) {
        EXPECT_EQ(PevApi_SendBatchOrdersReq2(&channel, orders.data(), count), -22) << count;
        EXPECT_EQ(PevApi_SendBatchOrdersReq(&channel, ptrs.data(), count), -22) << count;
        EXPECT_EQ(PevApi_GetLastError(), 22);
    }
    EXPECT_EQ(PevApi_SendBatchOrdersReq2(nullptr, orders.data(), 1), -22);
    EXPECT_EQ(PevApi_SendBatchOrdersReq2(&channel, nullptr, 1), -22);
    // The count is judged before the first order is touched, so not even the stamp has been set.
    EXPECT_EQ(orders[0].__ordReqOrigSendTime.tv_sec, -1);
    EXPECT_TRUE(nothingSent());
}

// One change to a valid order and the verdict expected of the batch check. The lambdas capture
// nothing, which lets them convert to the plain function pointer.
struct BadOrderCase {
    const char *name;
    void (*spoil)(PevOrdReq &);
    bool isAccepted;
};

// Some rules depend on a second field: order type 10 is refused in market 2, while 13 passes in
// market 3, and buy sell type 30 lifts the need for a security and a quantity.
const BadOrderCase kOrderCases[] = {
    {"market 4", [](PevOrdReq &o) { o.mktId = 4; }, false},
    {"market 0", [](PevOrdReq &o) { o.mktId = 0; }, false},
    {"order type 32", [](PevOrdReq &o) { o.ordType = 32; }, false},
    {"buy sell type 0", [](PevOrdReq &o) { o.bsType = 0; }, false},
    {"buy sell type 31", [](PevOrdReq &o) { o.bsType = 31; }, false},
    {"market 2 with order type 10", [](PevOrdReq &o) { o.mktId = 2; o.ordType = 10; }, false},
    {"empty security", [](PevOrdReq &o) { o.securityId[0] = '\0'; }, false},
    {"zero quantity", [](PevOrdReq &o) { o.ordQty = 0; }, false},
    {"type 30 needs neither", [](PevOrdReq &o) { o.bsType = 30; o.securityId[0] = '\0'; o.ordQty = 0; }, true},
    {"market 3 type 13", [](PevOrdReq &o) { o.mktId = 3; o.ordType = 13; }, true},
};

TEST_F(OrderTest, BatchStopsAtTheFirstBadOrder) {
    for (const auto &c : kOrderCases) {
        // The spoiled order sits in the middle, so the test can see how far the client got on
        // either side of it.
        PevOrdReq orders[5] = {makeOrder(1), makeOrder(2), makeOrder(3), makeOrder(4), makeOrder(5)};
        c.spoil(orders[2]);
        const int32_t rc = PevApi_SendBatchOrdersReq2(&channel, orders, 5);
        if (c.isAccepted) {
            EXPECT_EQ(rc, 0) << c.name;
            // Reading the batch also empties the connection, which the nothingSent() check of a
            // later round depends on.
            EXPECT_EQ(readMessage().head.msgSize, 8 + 5 * 72) << c.name;
            continue;
        }
        EXPECT_EQ(rc, -22) << c.name;
        // Stamping and checking go through the orders together: the bad third order already has
        // its send time, and the fourth was not reached.
        EXPECT_NE(orders[2].__ordReqOrigSendTime.tv_sec, -1) << c.name;
        EXPECT_EQ(orders[3].__ordReqOrigSendTime.tv_sec, -1) << c.name;
        EXPECT_TRUE(nothingSent(50)) << c.name;
    }
}

TEST_F(OrderTest, PointerListBatchLeavesTheCallersOrdersAlone) {
    PevOrdReq a = makeOrder(11);
    PevOrdReq b = makeOrder(12);
    PevOrdReq *list[] = {&a, &b};
    const PevOrdReq aBefore = a;
    ASSERT_EQ(PevApi_SendBatchOrdersReq(&channel, list, 2), 0);
    // Unlike the array form, this one stamps a copy, so the caller's orders keep their -1.
    EXPECT_EQ(bytesOf(&a, sizeof(a)), bytesOf(&aBefore, sizeof(aBefore)));
    const auto m = readMessage();
    ASSERT_EQ(m.body.size(), 8u + 2 * 72);
    PevOrdReq sentA;
    memcpy(&sentA, m.body.data() + 8, sizeof(sentA));
    // Compares the first 64 of the 72 bytes and leaves the end out, because the send time differs
    // between the copy and the original.
    EXPECT_EQ(memcmp(&sentA, &a, 64), 0);
    EXPECT_NE(sentA.__ordReqOrigSendTime.tv_sec, -1);

    // One null entry refuses the whole list, although the order before it is valid.
    PevOrdReq *withNull[] = {&a, nullptr};
    EXPECT_EQ(PevApi_SendBatchOrdersReq(&channel, withNull, 2), -22);
    EXPECT_TRUE(nothingSent());
}

TEST_F(OrderTest, FundTransferPasswordsAreEncipheredInACopy) {
    PevFundTrsfReq req = {};
    req.clSeqNo = 5;
    req.direct = 2;     // unchecked: the fast path sends it as it is
    snprintf(req.cashAcctId, sizeof(req.cashAcctId), "0888");
    snprintf(req.trdPasswd, sizeof(req.trdPasswd), "trade-pass");
    snprintf(req.trsfPasswd, sizeof(req.trsfPasswd), "bank-pass");
    req.occurAmt = 100000;
    const PevFundTrsfReq before = req;

    ASSERT_EQ(PevApi_SendFundTransferReq(&channel, &req), 0);
    EXPECT_EQ(memcmp(&req, &before, sizeof(req)), 0);
    const auto m = readMessage();
    EXPECT_EQ(m.head.msgId, PEV_MSGTYPE_NONTRD_FUND_TRSF);
    ASSERT_EQ(m.body.size(), sizeof(PevFundTrsfReq));
    PevFundTrsfReq sent;
    memcpy(&sent, m.body.data(), sizeof(sent));
    EXPECT_NE(memcmp(sent.trdPasswd, req.trdPasswd, sizeof(req.trdPasswd)), 0);
    PevApiOrderKeys keys;
    PevApi_GetOrderKeys(&keys);
    // Deciphers in place. The comparison of the full structure that follows then shows that
    // nothing except the two password fields had been changed.
    SDes_DecryptBytes(sent.trdPasswd, sizeof(sent.trdPasswd), keys.fundTrsfPasswordKey);
    SDes_DecryptBytes(sent.trsfPasswd, sizeof(sent.trsfPasswd), keys.fundTrsfPasswordKey);
    EXPECT_EQ(memcmp(&sent, &req, sizeof(req)), 0);
    // A transfer counts as an outgoing message but not as an order.
    EXPECT_EQ(data().ordSendCount, 0);
    EXPECT_EQ(channel.totalOutMsgCount, 1u);

    // With 1 as the last argument the checks are on: first the direction 2 is refused, then, with
    // a valid direction, the amount of 0.
    EXPECT_EQ(__PevApi_SendFundTransferReqImpl(&channel, &req, 1), -22);
    req.direct = 1;
    req.occurAmt = 0;
    EXPECT_EQ(__PevApi_SendFundTransferReqImpl(&channel, &req, 1), -22);
    EXPECT_TRUE(nothingSent());
}

TEST_F(OrderTest, OrderKeysAreSettings) {
    PevApiOrderKeys keys = {"12345678", {}, 42};
    ASSERT_EQ(PevApi_SetOrderKeys(&keys), 1);
    // Differs from the accepted key in its last character and constant. The refused call must
    // leave the earlier keys in force, which the reads below confirm.
    PevApiOrderKeys bad = {"1234567x", {}, 1};
    EXPECT_EQ(PevApi_SetOrderKeys(&bad), 0);
    PevApiOrderKeys got;
    PevApi_GetOrderKeys(&got);
    EXPECT_STREQ(got.fundTrsfPasswordKey, "12345678");
    EXPECT_EQ(got.changePasswordKeyConstant, 42u);
    // nullptr returns to the default keys, as the setting would otherwise carry over into later
    // tests.
    ASSERT_EQ(PevApi_SetOrderKeys(nullptr), 1);
    PevApi_GetOrderKeys(&got);
    EXPECT_STRNE(got.fundTrsfPasswordKey, "12345678");
}

PevChangePasswordReq makePasswordChange(const char *pUser, const char *pOld, const char *pNew) {
    PevChangePasswordReq req = {};
    snprintf(req.username, sizeof(req.username), "%s", pUser);
    snprintf(req.oldPassword, sizeof(req.oldPassword), "%s", pOld);
    snprintf(req.newPassword, sizeof(req.newPassword), "%s", pNew);
    req.userInfo = 99;
    return req;
}

TEST_F(OrderTest, PasswordChangeChecksSendNothing) {
    struct Case { const char *user, *oldPw, *newPw; int32_t encryptMethod; };
    // The channel's user is "trader01", so "TRADER01" fails on case alone. The last two rows have
    // valid names and passwords and fail because of the encrypt method, which the other rows leave
    // at 0.
    const Case kCases[] = {
        {"", "old1", "new1", 0},            {"trader 01", "old1", "new1", 0},
        {"TRADER01", "old1", "new1", 0},    {"trader01", "", "new1", 0},
        {"trader01", "old1", "new 1", 0},   {"trader01", "same", "same", 0},
        {"trader01", "old1", "new1", 16},   {"trader01", "old1", "new1", 1},
    };
    for (const auto &c : kCases) {
        PevChangePasswordReq req = makePasswordChange(c.user, c.oldPw, c.newPw);
        req.encryptMethod = c.encryptMethod;
        EXPECT_EQ(PevApi_SendChangePasswordReqAsynced(&channel, &req), -22) << c.user << "/" << c.newPw;
    }
    EXPECT_TRUE(nothingSent());
}

TEST_F(OrderTest, PasswordChangeRejectionIsThePositiveErrorNumber) {
    PevChangePasswordReq req = makePasswordChange(pev_order_test::kUsername, "old.Pass", "new@Pass-1");
    const PevChangePasswordReq before = req;
    PevChangePasswordRsp rsp;
    // The call under test blocks until the answer arrives, so the peer's side has to run in a
    // thread of its own.
    std::thread server([&] {
        const auto m = readMessage();
        ASSERT_EQ(m.head.msgId, PEV_MSGTYPE_NONTRD_CHANGE_PASSWORD);
        ASSERT_EQ(m.body.size(), sizeof(PevChangePasswordReq));
        PevChangePasswordReq sent;
        memcpy(&sent, m.body.data(), sizeof(sent));
        EXPECT_EQ(sent.encryptMethod, 17);
        EXPECT_STREQ(sent.username, pev_order_test::kUsername);
        PevApiOrderKeys keys;
        PevApi_GetOrderKeys(&keys);
        char key[32];
        // Repeats the client's derivation from the session id, client id and constant. The ids
        // alone add up to 0x1234567890 + 77 = 0x12345678DD; the constant is added, and the sum is
        // written in upper-case hex with at least 8 digits.
        snprintf(key, sizeof(key), "%08llX",
                static_cast<unsigned long long>(0x1234567890ull + 77 + keys.changePasswordKeyConstant));
        SDes_DecryptBytes(sent.oldPassword, sizeof(sent.oldPassword), key);
        SDes_DecryptBytes(sent.newPassword, sizeof(sent.newPassword), key);
        char md5[SMD5_TEXT_SIZE];
        // The old password travels as its MD5 text, the new one as typed, both under the same key.
        EXPECT_STREQ(sent.oldPassword, SMd5_MdString(md5, "old.Pass", 8));
        EXPECT_STREQ(sent.newPassword, "new@Pass-1");
        PevChangePasswordRsp answer = {};
        answer.rejReason = 3;
        // Status 10 and detail 29 in the head make the 1029 that the caller gets.
        conn.send(pev_test::wireMessage(pev_test::HeadFields{0, PEV_MSGTYPE_NONTRD_CHANGE_PASSWORD, 10, 29},
                std::string_view(reinterpret_cast<const char *>(&answer), sizeof(answer))));
    });
    EXPECT_EQ(PevApi_SendChangePasswordReq(&channel, &req, &rsp), 1029);
    server.join();
    EXPECT_EQ(PevApi_GetLastError(), 1029);
    // The answer's body is handed over even though the change was refused.
    EXPECT_EQ(rsp.rejReason, 3);
    EXPECT_EQ(memcmp(&req, &before, sizeof(req)), 0);
    EXPECT_GT(data().lastCtrlReqTime, 0);
    EXPECT_EQ(channel.totalInMsgCount, 1u);
}

TEST_F(OrderTest, PasswordChangeWithoutAnswerFailsWithTheErrno) {
    PevChangePasswordReq req = makePasswordChange(pev_order_test::kUsername, "oldPass", "newPass");
    conn.close();
    // The negated EPIPE, whose positive form is the last error. The time of the last control
    // request stays 0, unlike after the answered change above.
    EXPECT_EQ(PevApi_SendChangePasswordReq(&channel, &req, nullptr), -32);
    EXPECT_EQ(PevApi_GetLastError(), 32);
    EXPECT_EQ(data().lastCtrlReqTime, 0);
}

// Fills the client's socket while the peer does not read: sends until two rounds in a row, some
// time apart, take nothing more. Returns the bytes that went out.
size_t fillSocket(SSessionInfo *pChannel) {
    // A small send buffer keeps the filling short and lets a draining peer free it quickly.
    int sndBuf = 16384;
    setsockopt(pChannel->socketFd, SOL_SOCKET, SO_SNDBUF, &sndBuf, sizeof(sndBuf));
    const std::string chunk(65536, 'x');
    size_t total = 0;
    // A round that still got bytes out sets the count back to 0, because the system may go on
    // moving data to the peer's receive buffer and free room in between.
    for (int idleRounds = 0; idleRounds < 2;) {
        size_t round = 0;
        ssize_t n;
        // MSG_DONTWAIT makes send() fail instead of blocking once the buffer is full, which ends
        // the round. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
        while ((n = send(pChannel->socketFd, chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL)) > 0) {
            round += static_cast<size_t>(n);
        }
        total += round;
        idleRounds = round == 0 ? idleRounds + 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return total;
}

TEST_F(OrderTest, FullSocketWaitsUntilThePeerReadsAgain) {
    const size_t filled = fillSocket(&channel);
    ASSERT_GT(filled, 0u);
    std::thread drainer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Everything that filled the socket, then the 8-byte head and the 72-byte order that are
        // waiting behind it.
        size_t left = filled + 8 + 72;
        while (left > 0) {
            const size_t got = conn.read(left < 65536 ? left : 65536, 2000).size();
            // An empty read means a timeout or a close. Leaving the loop lets join() return even
            // if the order never comes.
            if (got == 0) {
                break;
            }
            left -= got;
        }
    });
    PevOrdReq ord = makeOrder(1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(PevApi_SendOrderReq(&channel, &ord), 0);
    // Below the drainer's 300 ms, because its sleep may begin before the start time is taken.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    drainer.join();
    EXPECT_EQ(data().ordSendCount, 1);
}

TEST_F(OrderTest, FullSocketGivesUpAfterFifteenSeconds) {
    ASSERT_GT(fillSocket(&channel), 0u);
    PevOrdReq ord = makeOrder(1);
    const auto start = std::chrono::steady_clock::now();
    // 110 is ETIMEDOUT. Nobody reads at the peer's end, so the wait has to run its full length.
    EXPECT_EQ(PevApi_SendOrderReq(&channel, &ord), -110);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(14900));
    EXPECT_EQ(PevApi_GetLastError(), 110);
    EXPECT_EQ(data().ordSendCount, 0);
    // Giving up fails this one order and does not close the channel.
    EXPECT_GE(channel.socketFd, 0);
}

TEST_F(OrderTest, WriteToAClosedPeerFails) {
    conn.close();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PevOrdReq ord = makeOrder(1);
    int32_t rc = 0;
    // The first sends after a close can still succeed, since the system takes the bytes before the
    // peer's reset is noticed. The loop repeats until the error shows.
    for (int i = 0; i < 50 && rc == 0; ++i) {
        rc = PevApi_SendOrderReq(&channel, &ord);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // EPIPE or ECONNRESET, depending on how the broken connection is noticed.
    EXPECT_TRUE(rc == -32 || rc == -104) << rc;
    EXPECT_EQ(PevApi_GetLastError(), -rc);
}

}  // namespace
