#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zeq_api/zeq_api_md_records.h"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_session_data.h"
#include "zeq_api/zeq_api_session_records.h"
#include "zeq_api/zeq_errors.h"

extern "C" {
extern const int64_t zeqRecordsCLayout[];
extern const int32_t zeqRecordsCLayoutCount;
const char *zeqRecordsCErrorText(int32_t index);
}

namespace {

// The same list as the C side, so a header whose layout differs between C and C++ (an enum of
// another width, a field under a language guard) shows up here. The wire sizes themselves are
// static_asserts beside each record.
const std::vector<int64_t> kCxxLayout = {
    sizeof(ZeqPreLogonReq), sizeof(ZeqPreLogonRsp), sizeof(ZeqLogonReq), sizeof(ZeqLogonRsp),
    sizeof(ZeqTestRequestReq), sizeof(ZeqTestRequestRsp), sizeof(ZeqUdpPktHead),
    sizeof(ZeqMktDataSnapshotHead), sizeof(ZeqMktDataSnapshot), sizeof(ZeqL1Snapshot),
    sizeof(ZeqStockSnapshotBody), sizeof(ZeqIndexSnapshotBody), sizeof(ZeqTrdSessionStatus),
    sizeof(ZeqSecurityStatus), sizeof(ZeqStockStaticInfo), sizeof(ZeqPriceLevelEntry),
    sizeof(ZeqApiAssignedClient), sizeof(ZeqApiSessionData), sizeof(ZeqMsgType),
    offsetof(ZeqLogonReq, minApplVerValue), offsetof(ZeqLogonRsp, lastOutMsgSeq),
    offsetof(ZeqPreLogonRsp, sessionId), offsetof(ZeqMktDataSnapshot, body),
    offsetof(ZeqSecurityStatus, switches), offsetof(ZeqStockStaticInfo, securityIsinCode),
    offsetof(ZeqApiSessionData, assignedClient), ZEQ_ERROR_NUMBER(13, 1),
    sizeof(ZeqL2StockSnapshotBody), sizeof(ZeqL2BestOrdersSnapshotBody),
    sizeof(ZeqL2StockSnapshotIncremental), sizeof(ZeqL2BestOrdersSnapshotIncremental),
    sizeof(ZeqL2MarketOverview), sizeof(ZeqL2Trade), sizeof(ZeqL2Order),
    offsetof(ZeqL2StockSnapshotIncremental, PriceLevels), offsetof(ZeqL2Order, SseOrderNo),
};

TEST(ZeqRecords, CAndCxxAgreeOnLayouts) {
    ASSERT_EQ(zeqRecordsCLayoutCount, static_cast<int32_t>(kCxxLayout.size()));
    for (size_t i = 0; i < kCxxLayout.size(); ++i) {
        EXPECT_EQ(zeqRecordsCLayout[i], kCxxLayout[i]) << "item " << i;
    }
    EXPECT_STREQ(zeqRecordsCErrorText(40), "行情订阅失败");
}

// The wire sizes a peer relies on, against the numbers of the protocol rather than the headers.
TEST(ZeqRecords, WireSizes) {
    const struct {
        size_t size;
        size_t expected;
        const char *name;
    } kCases[] = {
        {sizeof(ZeqPreLogonReq), 120, "ZeqPreLogonReq"}, {sizeof(ZeqPreLogonRsp), 120, "ZeqPreLogonRsp"},
        {sizeof(ZeqLogonReq), 328, "ZeqLogonReq"}, {sizeof(ZeqLogonRsp), 216, "ZeqLogonRsp"},
        {sizeof(ZeqTestRequestReq), 56, "ZeqTestRequestReq"}, {sizeof(ZeqTestRequestRsp), 104, "ZeqTestRequestRsp"},
        {sizeof(ZeqUdpPktHead), 16, "ZeqUdpPktHead"}, {sizeof(ZeqMktDataSnapshot), 856, "ZeqMktDataSnapshot"},
        {sizeof(ZeqMktDataSnapshot::body), 784, "ZeqMktDataSnapshot.body"}, {sizeof(ZeqL1Snapshot), 320, "ZeqL1Snapshot"},
        {sizeof(ZeqTrdSessionStatus), 88, "ZeqTrdSessionStatus"}, {sizeof(ZeqSecurityStatus), 184, "ZeqSecurityStatus"},
        {sizeof(ZeqStockStaticInfo), 448, "ZeqStockStaticInfo"}, {sizeof(ZeqApiAssignedClient), 80, "assigned"},
        {72 + sizeof(ZeqL2StockSnapshotBody), 512, "message 20"},
        {72 + sizeof(ZeqL2BestOrdersSnapshotBody), 504, "message 21"},
        {sizeof(ZeqL2Trade), 120, "ZeqL2Trade"}, {sizeof(ZeqL2Order), 96, "ZeqL2Order"},
        {72 + sizeof(ZeqL2StockSnapshotIncremental), 848, "message 24 at most"},
        {72 + sizeof(ZeqL2BestOrdersSnapshotIncremental), 856, "message 25 at most"},
        {72 + sizeof(ZeqL2MarketOverview), 88, "message 26"},
    };
    for (const auto &c : kCases) {
        EXPECT_EQ(c.size, c.expected) << c.name;
    }
}

// A level-1 snapshot list item is the first 320 bytes of a level-1 snapshot message, so one
// can be copied into the other.
TEST(ZeqRecords, L1SnapshotIsThePrefixOfASnapshot) {
    ZeqMktDataSnapshot snapshot;
    memset(&snapshot, 0, sizeof(snapshot));
    snapshot.head.instrId = 600000;
    snapshot.head.bodyLength = ZEQ_STOCK_SNAPSHOT_BODY_SIZE;
    memcpy(snapshot.body.stock.SecurityID, "60000012", 9);
    snapshot.body.stock.OfferLevels[4].OrderQty = 77;
    ZeqL1Snapshot item;
    memcpy(&item, &snapshot, sizeof(item));
    EXPECT_EQ(item.head.instrId, 600000);
    EXPECT_STREQ(item.body.stock.SecurityID, "60000012");
    EXPECT_EQ(item.body.stock.OfferLevels[4].OrderQty, 77u);
    EXPECT_EQ(offsetof(ZeqMktDataSnapshot, body) + sizeof(ZeqStockSnapshotBody), sizeof(ZeqL1Snapshot));
    EXPECT_EQ(offsetof(ZeqMktDataSnapshot, body) + sizeof(ZeqIndexSnapshotBody), 176u);
}

// A tick order and a tick trade share their first 40 bytes, so a reader can look at either's
// instrId and SecurityID before it knows which one it holds.
TEST(ZeqRecords, TickOrderAndTradeShareTheirHead) {
    EXPECT_EQ(offsetof(ZeqL2Trade, SecurityID), offsetof(ZeqL2Order, SecurityID));
    EXPECT_EQ(offsetof(ZeqL2Trade, ExecType), offsetof(ZeqL2Order, Side));
    EXPECT_EQ(offsetof(ZeqL2Trade, TradeBSFlag), offsetof(ZeqL2Order, OrderType));
    EXPECT_EQ(offsetof(ZeqL2Trade, SseBizIndex), offsetof(ZeqL2Order, SseBizIndex));
    EXPECT_EQ(offsetof(ZeqL2StockSnapshotBody, TotalLongPosition), offsetof(ZeqStockSnapshotBody, TotalLongPosition));
}

TEST(ZeqRecords, IndexStreamsByMask) {
    const struct { uint8_t streamType; bool isIndex; } kCases[] = {{11, true}, {15, true}, {10, false}, {12, false},
            {14, false}, {0, false}, {0x0F | 0x80, false}};
    for (const auto &c : kCases) {
        EXPECT_EQ((c.streamType & ZEQ_INDEX_STREAM_TYPE_MASK) == ZEQ_INDEX_STREAM_TYPE, c.isIndex)
                << int{c.streamType};
    }
}

TEST(ZeqRecords, ErrorNumberOfStatusAndDetail) {
    EXPECT_EQ(ZEQ_ERROR_NUMBER(10, 9), 1009);
    const int8_t status = -1, detail = -1;
    EXPECT_EQ(ZEQ_ERROR_NUMBER(status, detail), 25755);
}

}  // namespace
