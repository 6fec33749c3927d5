// The paged and single-item queries against the order-server simulator: paging, the cursor,
// server rejections and traffic control, and replies that break the protocol.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/net_test_util.hpp"
#include "pev_api/pev_api_channel.h"
#include "pev_api/pev_api_order.h"
#include "pev_api/pev_api_query.h"
#include "pev_api/pev_api_query.hpp"
#include "pev_query_fixture.hpp"

namespace {

using pev_query_test::Delivered;
using pev_query_test::QueryTest;
using pev_test::SimQueryFault;

constexpr int kOrderCount = 65;

class PevQuery : public QueryTest {
protected:
    // Orders placed on an order channel, so that they reach the simulator's order log.
    void placeOrders(int n) {
        SSessionInfo ord = {};
        ASSERT_EQ(PevApi_Logon(&ord, PEV_CHANNEL_TYPE_ORDER, sim_.uri().c_str(), pev_query_test::kUser,
                pev_query_test::kPassword, 2, 30, nullptr), 1);
        for (int i = 1; i <= n; ++i) {
            PevOrdReq req = {};
            req.clSeqNo = i;
            req.mktId = 1;
            req.bsType = 1;
            snprintf(req.securityId, sizeof(req.securityId), "6000%02d", i % 100);
            req.ordQty = 100 * i;
            req.ordPrice = 102300;
            ASSERT_EQ(PevApi_SendOrderReq(&ord, &req), 0);
        }
        // Three reports per order once the simulator has taken them all.
        for (int i = 0; i < 300 && sim_.reportCount(pev_query_test::kUser) < 3 * n; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(sim_.reportCount(pev_query_test::kUser), 3 * n);
        SGeneralClient_Destory(&ord);
    }

    // Items 1..n in order, each once, isEnd only on the last.
    static void expectWholeQuery(const Delivered &got, int n) {
        ASSERT_EQ(static_cast<int>(got.items.size()), n);
        for (int i = 0; i < n; ++i) {
            const auto &item = got.items[static_cast<size_t>(i)];
            EXPECT_EQ(item.cursor.seqNo, i + 1);
            EXPECT_EQ(pev_query_test::clSeqNoOf(item.bytes), i + 1) << "item " << i;
            EXPECT_EQ(item.cursor.isEnd != 0, i == n - 1) << "item " << i;
        }
    }

    static std::vector<int32_t> lastPositions(const std::vector<PevQryReqHead> &heads) {
        std::vector<int32_t> positions;
        for (const auto &head : heads) {
            EXPECT_EQ(head.maxPageSize, 0);
            positions.push_back(head.lastPosition);
        }
        return positions;
    }
};

// What the client placed is what it queries: 65 orders in pages of 30, 30 and 5.
TEST_F(PevQuery, OrdersComeInPagesWithARunningCursor) {
    placeOrders(kOrderCount);
    for (const bool isCompressed : {false, true}) {
        SCOPED_TRACE(isCompressed ? "compressed" : "plain");
        sim_.query().setCompressed(PEV_MSGTYPE_QRY_ORD, isCompressed);
        const size_t before = sim_.query().requests().size();
        Delivered got;
        got.itemSize = sizeof(PevOrdCnfm);
        PevQryOrdFilter filter = {};
        filter.userInfo = isCompressed ? 0x0123456789ABCDEFll : 77;
        EXPECT_EQ(PevApi_QueryOrder(&qry_, &filter, Delivered::onItem, &got), kOrderCount);
        EXPECT_EQ(PevApi_GetLastError(), 0);
        expectWholeQuery(got, kOrderCount);
        for (const auto &item : got.items) {
            EXPECT_EQ(item.cursor.userInfo, filter.userInfo);
            // The callback sees the reply's head as decompressed.
            EXPECT_EQ(item.head.msgId, PEV_MSGTYPE_QRY_ORD);
            EXPECT_EQ(item.head.msgSize % static_cast<int32_t>(sizeof(PevOrdCnfm)), 24);
        }
        const auto heads = reqHeads(PEV_MSGTYPE_QRY_ORD);
        const std::vector<PevQryReqHead> mine(heads.begin() + static_cast<long>(before), heads.end());
        EXPECT_EQ(lastPositions(mine), (std::vector<int32_t>{0, 30, 60}));
    }
    // A NULL filter is all zeros: the cursor's userInfo is 0.
    Delivered got;
    got.itemSize = sizeof(PevOrdCnfm);
    EXPECT_EQ(PevApi_QueryOrder(&qry_, nullptr, Delivered::onItem, &got), kOrderCount);
    for (const auto &item : got.items) {
        EXPECT_EQ(item.cursor.userInfo, 0);
    }
    EXPECT_EQ(sim_.query().requests().back().body.substr(8), std::string(sizeof(PevQryOrdFilter), '\0'));
}

TEST_F(PevQuery, AnEmptyReplyEndsTheQueryWithTheCountSoFar) {
    Delivered got;
    EXPECT_EQ(PevApi_QueryCashAsset(&qry_, nullptr, Delivered::onItem, &got), 0);
    EXPECT_TRUE(got.items.empty());
    EXPECT_EQ(PevApi_GetLastError(), 0);
}

struct RejectionCase {
    const char *name;
    SimQueryFault fault;
    int32_t result;
    int32_t lastError;
    size_t delivered;
};

// Page 2 rejected: traffic control is sent again, unchanged, until it passes; any other code ends
// the query with 0 although page 1 was delivered.
TEST_F(PevQuery, RejectionsOfTheSecondPage) {
    sim_.query().setItems(pev_query_test::kUser, PEV_MSGTYPE_QRY_ORD, pev_query_test::orderItems(kOrderCount));
    using Kind = SimQueryFault::Kind;
    const RejectionCase cases[] = {
        {"traffic control without body", {Kind::kTrafficControl, 1, 2, false, 0, 0}, kOrderCount, 0, kOrderCount},
        {"traffic control with body", {Kind::kTrafficControl, 1, 2, true, 0, 0}, kOrderCount, 0, kOrderCount},
        {"other rejection", {Kind::kReject, 1, 1, false, 11, 3}, 0, 1103, 30},
        {"other rejection with body", {Kind::kReject, 1, 1, true, 10, 17}, 0, 1017, 30},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sim_.query().setFault(PEV_MSGTYPE_QRY_ORD, c.fault);
        const size_t before = reqHeads(PEV_MSGTYPE_QRY_ORD).size();
        Delivered got;
        got.itemSize = sizeof(PevOrdCnfm);
        EXPECT_EQ(PevApi_QueryOrder(&qry_, nullptr, Delivered::onItem, &got), c.result);
        EXPECT_EQ(PevApi_GetLastError(), c.lastError);
        ASSERT_EQ(got.items.size(), c.delivered);
        const auto heads = reqHeads(PEV_MSGTYPE_QRY_ORD);
        const std::vector<int32_t> positions =
                lastPositions(std::vector<PevQryReqHead>(heads.begin() + static_cast<long>(before), heads.end()));
        if (c.result == kOrderCount) {
            expectWholeQuery(got, kOrderCount);
            EXPECT_EQ(positions, (std::vector<int32_t>{0, 30, 30, 30, 60}));
            // Two pauses of at least 50 ms between the end of page 1 and page 2.
            EXPECT_GE(got.items[30].at - got.items[29].at, std::chrono::milliseconds(100));
        } else {
            EXPECT_EQ(positions, (std::vector<int32_t>{0, 30}));
        }
    }
}

TEST_F(PevQuery, ACallbackFailureStopsEverything) {
    sim_.query().setItems(pev_query_test::kUser, PEV_MSGTYPE_QRY_ORD, pev_query_test::orderItems(kOrderCount));
    Delivered got;
    got.itemSize = sizeof(PevOrdCnfm);
    got.stopAtSeqNo = 3;
    EXPECT_EQ(PevApi_QueryOrder(&qry_, nullptr, Delivered::onItem, &got), -1);
    EXPECT_EQ(got.items.size(), 3u);
    EXPECT_EQ(PevApi_GetLastError(), 0);
    EXPECT_EQ(reqHeads(PEV_MSGTYPE_QRY_ORD).size(), 1u);
}

// Each single-item query finds its item by the key it sends.
TEST_F(PevQuery, SingleQueriesFindTheirItem) {
    placeOrders(3);
    PevOrdCnfm ord;
    ASSERT_EQ(PevApi_QuerySingleOrder(&qry_, 2, &ord), 0);
    EXPECT_EQ(ord.clSeqNo, 2);
    EXPECT_EQ(ord.ordQty, 200);
    EXPECT_EQ(PevApi_GetLastError(), 0);

    std::vector<PevCashAssetItem> cash(2);
    memset(cash.data(), 0, sizeof(PevCashAssetItem) * cash.size());
    strcpy(cash[0].cashAcctId, "CA0001");
    strcpy(cash[1].cashAcctId, "123456789012345");
    cash[1].currentAvailableBal = 42;
    sim_.query().setItems(pev_query_test::kUser, PEV_MSGTYPE_QRY_CASH_ASSET, cash);
    PevCashAssetItem asset;
    // An id longer than the field keeps its first 15 characters.
    ASSERT_EQ(PevApi_QuerySingleCashAsset(&qry_, "12345678901234567890", &asset), 0);
    EXPECT_EQ(asset.currentAvailableBal, 42);
    const std::string body = sim_.query().requests().back().body;
    EXPECT_EQ(body.substr(8 + 16, 16), std::string("123456789012345") + '\0');
    // NULL sends an empty filter: the first cash asset of the client.
    ASSERT_EQ(PevApi_QuerySingleCashAsset(&qry_, nullptr, &asset), 0);
    EXPECT_STREQ(asset.cashAcctId, "CA0001");
    EXPECT_EQ(sim_.query().requests().back().body, std::string(8 + sizeof(PevQryCashAssetFilter), '\0'));

    std::vector<PevStkHoldingItem> holdings(2);
    memset(holdings.data(), 0, sizeof(PevStkHoldingItem) * holdings.size());
    strcpy(holdings[0].invAcctId, "A100");
    strcpy(holdings[0].securityId, "600000");
    strcpy(holdings[1].invAcctId, "A100");
    strcpy(holdings[1].securityId, "600036");
    holdings[1].sumHld = 1500;
    sim_.query().setItems(pev_query_test::kUser, PEV_MSGTYPE_QRY_STK_HOLDING, holdings);
    PevStkHoldingItem holding;
    ASSERT_EQ(PevApi_QuerySingleStkHolding(&qry_, "A100", "600036", &holding), 0);
    EXPECT_EQ(holding.sumHld, 1500);
}

TEST_F(PevQuery, SingleQueryOfMinusOneSendsItWidened) {
    PevOrdCnfm ord;
    memset(&ord, 0xAB, sizeof(ord));
    const PevOrdCnfm untouched = ord;
    EXPECT_EQ(PevApi_QuerySingleOrder(&qry_, -1, &ord), -2);
    EXPECT_EQ(PevApi_GetLastError(), 1006);
    EXPECT_EQ(memcmp(&ord, &untouched, sizeof(ord)), 0);
    int64_t sent = 0;
    memcpy(&sent, sim_.query().requests().back().body.data() + 8 + 48, sizeof(sent));
    EXPECT_EQ(sent, -1);
}

TEST_F(PevQuery, RejectedSingleAndWholeRecordQueries) {
    sim_.query().setFault(PEV_MSGTYPE_QRY_CASH_ASSET, {SimQueryFault::Kind::kReject, 0, 1, false, 10, 17});
    PevCashAssetItem asset;
    EXPECT_EQ(PevApi_QuerySingleCashAsset(&qry_, "CA0001", &asset), -2);
    EXPECT_EQ(PevApi_GetLastError(), 1017);

    sim_.query().setFault(PEV_MSGTYPE_QRY_TRADING_DAY, {SimQueryFault::Kind::kReject, 0, 1, false, 10, 7});
    EXPECT_EQ(PevApi_GetTradingDay(&qry_), -22);
    EXPECT_EQ(PevApi_GetLastError(), 1007);

    // Traffic control on a whole record is waited out.
    const pev::QryTradingDayRsp day = {20261217, {}};
    sim_.query().setRecord(pev_query_test::kUser, PEV_MSGTYPE_QRY_TRADING_DAY, std::string(
            reinterpret_cast<const char *>(&day), sizeof(day)));
    sim_.query().setFault(PEV_MSGTYPE_QRY_TRADING_DAY, {SimQueryFault::Kind::kTrafficControl, 0, 2, false, 0, 0});
    EXPECT_EQ(PevApi_GetTradingDay(&qry_), 20261217);
    EXPECT_EQ(PevApi_GetLastError(), 0);

    // No record: the server's "no data".
    PevBrokerParams params;
    EXPECT_EQ(PevApi_QueryBrokerParamsInfo(&qry_, &params), -2);
    EXPECT_EQ(PevApi_GetLastError(), 1006);
}

struct MalformedCase {
    const char *name;
    SimQueryFault::Kind kind;
    int32_t result;
};

// Replies that break the protocol fail the query with the negative of the last error; no item of
// a broken page reaches the callback, and the channel is left open for the caller to decide.
TEST_F(PevQuery, MalformedRepliesFailTheQuery) {
    using Kind = SimQueryFault::Kind;
    const MalformedCase cases[] = {
        {"another msgId", Kind::kOtherMsgId, -74},
        {"body larger than the page", Kind::kOversizedBody, -74},
        {"item count larger than the body", Kind::kOverClaimedCount, -74},
        {"body that does not decompress", Kind::kBadCompressedBody, -8},
        {"connection closed mid-reply", Kind::kCloseMidReply, -32},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pev_test::OrderSim sim;
        SSessionInfo qry = {};
        ASSERT_EQ(PevApi_Logon(&qry, PEV_CHANNEL_TYPE_QUERY, sim.uri().c_str(), pev_query_test::kUser,
                pev_query_test::kPassword, 2, 30, nullptr), 1);
        sim.query().setItems(pev_query_test::kUser, PEV_MSGTYPE_QRY_ORD, pev_query_test::orderItems(kOrderCount));
        // Page 1 passes; page 2 is the broken one.
        sim.query().setFault(PEV_MSGTYPE_QRY_ORD, {c.kind, 1, 1, false, 0, 0});
        net_test::LogCapture log;
        Delivered got;
        got.itemSize = sizeof(PevOrdCnfm);
        EXPECT_EQ(PevApi_QueryOrder(&qry, nullptr, Delivered::onItem, &got), c.result);
        EXPECT_EQ(PevApi_GetLastError(), -c.result);
        EXPECT_EQ(got.items.size(), 30u);
        // The line names the API's module and the query that failed.
        const std::string text = log.text();
        EXPECT_NE(text.find("(pev_api:"), std::string::npos);
        EXPECT_NE(text.find("PevApi_QueryOrder> - Recv query response failure! username[customer1], hostNum[1], ret[" +
                std::to_string(c.result == -32 ? 32 : c.result) + "]"), std::string::npos);
        EXPECT_EQ(PevApi_IsValidQryChannel(&qry), 1);
        SGeneralClient_Destory(&qry);
    }
}

TEST_F(PevQuery, MalformedRepliesOfSingleAndWholeRecordQueries) {
    using Kind = SimQueryFault::Kind;
    sim_.query().setItems(pev_query_test::kUser, PEV_MSGTYPE_QRY_ORD, pev_query_test::orderItems(1));
    sim_.query().setFault(PEV_MSGTYPE_QRY_ORD, {Kind::kOverClaimedCount, 0, 1, false, 0, 0});
    PevOrdCnfm ord;
    memset(&ord, 0xCD, sizeof(ord));
    const PevOrdCnfm untouched = ord;
    EXPECT_EQ(PevApi_QuerySingleOrder(&qry_, 1, &ord), -74);
    EXPECT_EQ(PevApi_GetLastError(), 74);
    EXPECT_EQ(memcmp(&ord, &untouched, sizeof(ord)), 0);

    // The counter-cash reply is taken straight into its 168 bytes: one more is refused.
    PevCounterCashItem cash = {};
    sim_.query().setRecord(pev_query_test::kUser, PEV_MSGTYPE_QRY_COUNTER_CASH, cash);
    sim_.query().setFault(PEV_MSGTYPE_QRY_COUNTER_CASH, {Kind::kOversizedBody, 0, 1, false, 0, 0});
    EXPECT_EQ(PevApi_QueryCounterCash(&qry_, "CA0001", &cash), -74);
    EXPECT_EQ(PevApi_GetLastError(), 74);
}

TEST_F(PevQuery, APeerThatClosesFailsWithPipe) {
    sim_.query().setFault(PEV_MSGTYPE_QRY_TRADING_DAY, {SimQueryFault::Kind::kCloseMidReply, 0, 1, false, 0, 0});
    EXPECT_EQ(PevApi_GetTradingDay(&qry_), -32);
    EXPECT_EQ(PevApi_GetLastError(), 32);
    // The next request meets the closed connection: a send or a receive failure, never a hang.
    const int32_t rc = PevApi_GetTradingDay(&qry_);
    EXPECT_LT(rc, 0);
    EXPECT_EQ(rc, -PevApi_GetLastError());
}

}  // namespace
