// The acceptance-test encoder: the line of each message type, the index form's empty columns,
// the incremental's zero columns, the cut lines and the ids without a line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/zeq_poc_encoder.h"
#include "zeq_api/zeq_api_md_records.h"

namespace {

// Copies the record's raw bytes, embedded NULs included, so that a test can cut them with substr
// to a body shorter than the record. R must be a plain struct.
template <typename R>
std::string bytesOf(const R &r) {
    return std::string(reinterpret_cast<const char *>(&r), sizeof(R));
}

struct Line {
    const char *pResult;
    int32_t msgSize;
    std::string text;
};

// The head's msgSize goes in as the body length and comes back as the line length. The filler
// keeps the buffer free of NULs until the encoder writes one, which reading the text relies on.
// The buffer is gone on return, so pResult is fit only for a comparison with null.
Line encode(uint8_t msgId, const std::string &body, int32_t bufSize = 1024, int32_t recordNum = 7) {
    SMsgHead head{0, msgId, 0, 0, static_cast<int32_t>(body.size())};
    std::vector<char> buf(static_cast<size_t>(bufSize), '\x5a');
    const ZeqTimespec32 recv{1765935000, 1234};
    const char *p = ZeqPocEncoder_EncodeRsp(&head, body.data(), buf.data(), bufSize, recordNum, &recv);
    return {p, head.msgSize, p != nullptr && head.msgSize > 0 ? std::string(buf.data()) : std::string()};
}

// Each price and quantity has its own value, so a swapped column changes the line. Only levels 0
// and 4 are set, as the level-1 line shows the first and the fifth.
ZeqMktDataSnapshot snapshot(uint8_t streamType) {
    ZeqMktDataSnapshot s{};
    s.head.updateTime = 93000120;
    s.head.instrId = 1;
    s.head.mdStreamType = streamType;
    strcpy(s.body.stock.SecurityID, "600000");
    s.body.stock.TotalVolumeTraded = 3400;
    s.body.stock.OpenPx = 1;
    s.body.stock.HighPx = 2;
    s.body.stock.LowPx = 3;
    s.body.stock.TradePx = 4;
    s.body.stock.BidLevels[0] = {10, 0, 11};
    s.body.stock.OfferLevels[0] = {12, 0, 13};
    s.body.stock.BidLevels[4] = {14, 0, 15};
    s.body.stock.OfferLevels[4] = {16, 0, 17};
    return s;
}

TEST(ZeqPocEncoder, LinesPerType) {
    const std::string l1 = bytesOf(snapshot(10)).substr(0, 320);
    EXPECT_EQ(encode(10, l1).text, "7,600000,93000120,3400,1765935000.000001234,10,11,12,13,14,15,16,17,1,2,3,4");

    // Stream type 15 selects the index form. SecurityID and the volume were set through the stock
    // form and are read through the index form, so both must lie at the same offsets.
    ZeqMktDataSnapshot idx = snapshot(15);
    idx.body.index.OpenIdx = 5;
    idx.body.index.HighIdx = 6;
    idx.body.index.LowIdx = 7;
    idx.body.index.LastIdx = 8;
    EXPECT_EQ(encode(10, bytesOf(idx).substr(0, 176)).text, "7,600000,93000120,3400,1765935000.000001234,,,,,,,,,5,6,7,8");

    ZeqMktDataSnapshot l2{};
    strcpy(l2.body.l2Stock.SecurityID, "000001");
    l2.body.l2Stock.BidLevels[9] = {90, 0, 91};
    l2.body.l2Stock.OfferLevels[9] = {92, 0, 93};
    EXPECT_EQ(encode(20, bytesOf(l2).substr(0, 512)).text, "7,000001,0,0,1765935000.000001234,0,0,0,0,90,91,92,93,0,0,0,0");

    ZeqMktDataSnapshot inc{};
    inc.head.instrId = 1;
    inc.body.l2StockIncremental.TotalVolumeTraded = 9;
    inc.body.l2StockIncremental.OpenPx = 5;
    // High and low get values although the expected line has 0 in their columns, which shows that
    // the encoder does not copy them.
    inc.body.l2StockIncremental.HighPx = 6;
    inc.body.l2StockIncremental.LowPx = 7;
    inc.body.l2StockIncremental.TradePx = 8;
    EXPECT_EQ(encode(24, bytesOf(inc)).text, "7,000001,0,9,1765935000.000001234,,,,,,,,,5,0,0,8");

    ZeqL2Trade t{};
    strcpy(t.SecurityID, "600000");
    t.ChannelNo = 1;
    t.ApplSeqNum = 2;
    t.TransactTime = 3;
    t.TradePrice = 4;
    t.TradeQty = 5;
    EXPECT_EQ(encode(22, bytesOf(t)).text, "7,1,600000,1,2,1765935000.000001234,3,4,5");
    ZeqL2Order o{};
    strcpy(o.SecurityID, "600000");
    o.Price = 6;
    o.OrderQty = 7;
    EXPECT_EQ(encode(23, bytesOf(o)).text, "7,0,600000,0,0,1765935000.000001234,0,6,7");
    EXPECT_EQ(encode(28, bytesOf(o)).text, "7,0,600000,0,0,1765935000.000001234,0,6,7");
}

TEST(ZeqPocEncoder, CutLinesAndIdsWithoutLine) {
    // Of 64 bytes the NUL takes one, which leaves 63 characters. Level 1 reports the buffer size
    // here, while level 2 below reports a length above it.
    const Line l1 = encode(10, bytesOf(snapshot(10)).substr(0, 320), 64);
    EXPECT_EQ(l1.msgSize, 64);
    EXPECT_EQ(l1.text.size(), 63u);
    ZeqMktDataSnapshot l2 = snapshot(20);
    const Line cut2 = encode(20, bytesOf(l2).substr(0, 512), 64);
    EXPECT_GT(cut2.msgSize, 64);
    EXPECT_EQ(cut2.text.size(), 63u);

    // These ids give a result with size 0, unlike 60 and 115 below, which give null.
    for (uint8_t id : {13, 14, 21, 25, 26, 202}) {
        const Line l = encode(id, "abcd");
        EXPECT_NE(l.pResult, nullptr);
        EXPECT_EQ(l.msgSize, 0);
    }
    EXPECT_EQ(encode(60, "abcd").pResult, nullptr);
    EXPECT_EQ(encode(115, "abcd").pResult, nullptr);
    EXPECT_NE(encode(250, "").pResult, nullptr);

    // The x shows that an id without columns still empties the buffer.
    char buf[512] = "x";
    EXPECT_EQ(ZeqPocEncoder_GetRspFields(21, buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "");
    const int32_t n = ZeqPocEncoder_GetRspFields(24, buf, sizeof(buf));
    EXPECT_STREQ(buf, "recordNum, SecurityID, updateTime, TotalVolumeTraded, clRecvTime, , , , , , , , , OpenPx, 0, 0, TradePx");
    EXPECT_EQ(n, static_cast<int32_t>(strlen(buf)));
}

} // namespace
