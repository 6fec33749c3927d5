// A peer that speaks JSON bodies over loopback: its messages come through the session's receive
// loop (plain, and LZ4-compressed with the JSON nibble kept) into ZeqParser_DecodeRsp, and the
// record prints back to the very text the peer sent.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/zeq_json_parser.h"
#include "codec/zeq_protocol_parser.h"
#include "net/session_test_util.hpp"
#include "zeq_api/zeq_api_md_records.h"
#include "zeq_api/zeq_api_msg_types.h"

namespace {

// Encodes a filled snapshot to JSON text, sends that text twice over a loopback connection, once
// plain and once compressed, and checks that both come back as the same record. The receive loop
// hands each message to onJsonMsg, which decodes it and appends one entry to every vector of
// Received, so index i means the same message in all four. simplifiedText serves both ends: it
// makes the text to send and prints the decoded records for comparison.
struct Received {
    std::vector<std::string> texts;
    std::vector<uint8_t> flags;
    std::vector<ZeqMktDataSnapshot> records;
    std::vector<bool> decoded;
};

int32_t onJsonMsg(SSessionInfo *, SMsgHead *pHead, void *pBody, void *pParams) {
    auto &r = *static_cast<Received *>(pParams);
    // The decoder may write the text's last byte; it works on its own copy with a NUL behind.
    std::string text(static_cast<const char *>(pBody), static_cast<size_t>(pHead->msgSize));
    std::vector<char> work(text.begin(), text.end());
    work.push_back('\0');
    SMsgHead head = *pHead;
    ZeqMktDataSnapshot record;
    // The 0x77 fill makes any field the decoder leaves unset show up as garbage in the printed
    // text instead of passing as zero.
    memset(&record, 0x77, sizeof(record));
    const bool ok = ZeqParser_DecodeRsp(&head, work.data(), &record, "loopback peer") == &record;
    r.texts.push_back(text);
    r.flags.push_back(pHead->msgFlag);
    // Decoding must also change the size in the head copy from the text length to the record size,
    // 320.
    r.decoded.push_back(ok && head.msgSize == 320);
    r.records.push_back(record);
    return 0;
}

std::string simplifiedText(const ZeqMktDataSnapshot &r) {
    SMsgHead head{0, ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT, 0, 0, 320};
    char buf[4096];
    EXPECT_EQ(ZeqJsonParser_EncodeRspSimplify(&head, &r, buf, sizeof(buf), nullptr), buf);
    // The encoder replaces the 320 in the head with the text length, and the string is cut to
    // that.
    return std::string(buf, static_cast<size_t>(head.msgSize));
}

TEST(ZeqJsonLoopback, SimplifiedSnapshotFromTheReceiveLoop) {
    ZeqMktDataSnapshot sent{};
    sent.head.exchId = ZEQ_EXCH_SSE;
    sent.head.mdProductType = ZEQ_MD_PRODUCT_TYPE_STOCK;
    sent.head.tradeDate = 20261217;
    sent.head.updateTime = 93000120;
    sent.head.mdStreamType = 10;
    ZeqStockSnapshotBody &b = sent.body.stock;
    memcpy(b.SecurityID, "600000", 7);
    memcpy(b.TradingPhaseCode, "T111", 5);
    b.NumTrades = 1200;
    b.TotalVolumeTraded = 987654321;
    b.TotalValueTraded = 1234567890123;
    b.PrevClosePx = 10000;
    b.TradePx = 10100;
    b.LowPx = 9900;
    for (int i = 0; i < 5; ++i) {
        b.BidLevels[i].Price = 10090 - 10 * i;
        b.BidLevels[i].OrderQty = 100 * static_cast<uint64_t>(i + 1);
        b.OfferLevels[i].Price = 10110 + 10 * i;
        b.OfferLevels[i].OrderQty = 300 * static_cast<uint64_t>(i + 1);
    }
    const std::string text = simplifiedText(sent);

    auto peer = pev_test::FramedPeer::tcp();
    session_test::OwnedSession session;
    pev_test::PeerConnection conn = session_test::connectSession(session.get(), peer);
    ASSERT_TRUE(conn.valid());
    const uint8_t kJson = 1;
    ASSERT_TRUE(conn.send(pev_test::wireMessage({kJson, ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT, 0, 0}, text)));
    ASSERT_TRUE(conn.send(pev_test::wireCompressed({kJson, ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT, 0, 0}, text)));

    Received received;
    // Limits the waiting to 20 calls, so a lost message fails the size check below instead of
    // hanging the test.
    for (int i = 0; i < 20 && received.texts.size() < 2; ++i) {
        SGeneralClient_WaitOnTcpMsgCompressible(session.get(), 250, 1, onJsonMsg, &received);
    }
    ASSERT_EQ(received.texts.size(), 2u);
    // Only the low nibble names the body format; the high bits may differ for the compressed
    // message.
    EXPECT_EQ(received.flags[0] & 0x0F, kJson);
    EXPECT_EQ(received.flags[1] & 0x0F, kJson);
    for (size_t i = 0; i < received.texts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(received.texts[i], text);
        ASSERT_TRUE(received.decoded[i]);
        // The sender left instrId at 0, so this number must come from the decoding side, in
        // agreement with SecurityID "600000".
        EXPECT_EQ(received.records[i].head.instrId, 600000);
        EXPECT_EQ(simplifiedText(received.records[i]), text);
    }
}

}  // namespace
