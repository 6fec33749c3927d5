// The market-data JSON decoders: round trips through the encoders for every id both know, the
// edge cases of the keys, lists against the room of the caller's record, and no password in a log.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/zeq_json_parser.h"
#include "log/nuv_log.h"
#include "log/nuv_log_instance.h"
#include "support/process_helpers.hpp"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_session_records.h"
#include "zeq_api/zeq_api_subscribe_records.h"

namespace {

// A byte that still holds this value after a decode was not written. The round trips compare whole
// records, so a gap the decoder leaves unset shows up as a difference.
constexpr char kGuard = '\x5A';

// pResult is the decoder's return value, null for a refusal. msgSize is the head's value after the
// call: the text length goes in, and a successful decode leaves the length of the record there.
struct Decoded {
    void *pResult;
    int32_t msgSize;
};

// Decodes `text` (msgSize counts it) into a record of `room` bytes followed by guard bytes.
Decoded decodeInto(bool request, uint8_t msgId, std::string text, std::vector<char> &body, int32_t room,
        bool withRoom = false, char behind = '\0') {
    // The length is taken before the two bytes are appended, so `behind` lies just outside the
    // counted text. With 'y' there, a decoder that relied on a terminator right after the text
    // would be caught.
    SMsgHead head{1, msgId, 0, 0, static_cast<int32_t>(text.size())};
    text.push_back(behind);
    text.push_back('\0');
    // Each call refills the vector and may move it, so pointers and references into the record of
    // an earlier decode must not be used after the next one.
    body.assign(static_cast<size_t>(room) + 64, kGuard);
    // withRoom matters for requests alone. Without it the decoder is not told the size of the
    // record, and `room` just marks where the guard bytes begin.
    void *p = !request ? ZeqJsonParser_DecodeRsp(&head, text.data(), body.data())
            : withRoom ? ZeqJsonParser_DecodeReq2(&head, text.data(), body.data(), room)
                       : ZeqJsonParser_DecodeReq(&head, text.data(), body.data());
    for (size_t i = static_cast<size_t>(room); i < body.size(); ++i) {
        EXPECT_EQ(body[i], kGuard) << "wrote behind the record at " << i;
    }
    return {p, head.msgSize};
}

// msgSize carries the body length into the encoder and the text length out of it. The string is
// cut by that length, so it holds exactly what a decoder would be told to read.
std::string encodeRsp(uint8_t msgId, const void *pBody, int32_t bodyLen) {
    SMsgHead head{0, msgId, 0, 0, bodyLen};
    std::vector<char> buf(65536);
    EXPECT_NE(ZeqJsonParser_EncodeRsp(&head, pBody, buf.data(), static_cast<int32_t>(buf.size()), nullptr), nullptr);
    return std::string(buf.data(), static_cast<size_t>(head.msgSize));
}

std::string encodeReq(uint8_t msgId, const void *pBody, int32_t bodyLen) {
    SMsgHead head{0, msgId, 0, 0, bodyLen};
    // The subscription of 5,000 entries passes through here. 64 KiB would leave about 13 bytes an
    // entry, less than the key names need.
    std::vector<char> buf(1 << 20);
    EXPECT_NE(ZeqJsonParser_EncodeReq(&head, pBody, buf.data(), static_cast<int32_t>(buf.size())), nullptr);
    return std::string(buf.data(), static_cast<size_t>(head.msgSize));
}

// The record back from the text of the record: equal over its length, every field it prints
// and reads set to a value that is not zero.
template <typename R>
void expectResponseRoundTrip(uint8_t msgId, const R &r, int32_t expectedSize = sizeof(R)) {
    // Widened to int because a uint8_t would be streamed as a character.
    SCOPED_TRACE(int{msgId});
    std::vector<char> body;
    // The encoder gets the full record even where expectedSize is shorter, as for snapshots, whose
    // decoded length depends on the body in use.
    const Decoded d = decodeInto(false, msgId, encodeRsp(msgId, &r, sizeof(R)), body, sizeof(R));
    // A fatal failure in this helper leaves the helper, not the calling test, so the remaining
    // records are still tried.
    ASSERT_NE(d.pResult, nullptr);
    EXPECT_EQ(d.msgSize, expectedSize);
    // The comparison covers padding and unused tails too, which is why callers start from a zeroed
    // record. Stopping at the first difference gives the offset of the field to look at.
    for (int32_t i = 0; i < expectedSize; ++i) {
        if (body[static_cast<size_t>(i)] != reinterpret_cast<const char *>(&r)[i]) {
            ADD_FAILURE() << "first difference at byte " << i;
            break;
        }
    }
}

template <typename R>
void expectRequestRoundTrip(uint8_t msgId, const R &r, int32_t wireSize = sizeof(R)) {
    SCOPED_TRACE(int{msgId});
    std::vector<char> body;
    // Room is given for the whole record, while wireSize is the part in use: for list requests,
    // the fixed part plus the filled entries.
    const Decoded d = decodeInto(true, msgId, encodeReq(msgId, &r, wireSize), body, sizeof(R), true);
    ASSERT_NE(d.pResult, nullptr);
    EXPECT_EQ(d.msgSize, wireSize);
    EXPECT_EQ(memcmp(body.data(), &r, static_cast<size_t>(wireSize)), 0);
}

TEST(ZeqJsonRoundTrip, Responses) {
    ZeqMktDataSnapshot s{};
    // The stream type 10 selects the stock body when decoding. instrId 600000 is kept equal to the
    // number in SecurityID, from which the decoder can derive it.
    s.head = {1, 1, 0, 0, 20261217, 93000000, 600000, ZEQ_STOCK_SNAPSHOT_BODY_SIZE, 10, 4, 5, 6, 0, {}, {}, {}, {}, {}};
    memcpy(s.body.stock.SecurityID, "600000", 7);
    memcpy(s.body.stock.TradingPhaseCode, "T111", 5);
    // cJSON reads numbers as doubles: 64-bit values come back exactly up to 2^53.
    s.body.stock.NumTrades = 1ull << 53;
    s.body.stock.TotalVolumeTraded = 2;
    s.body.stock.TotalValueTraded = -3;
    s.body.stock.PrevClosePx = 4;
    s.body.stock.OpenPx = 5;
    s.body.stock.HighPx = 6;
    s.body.stock.LowPx = 7;
    s.body.stock.TradePx = 8;
    s.body.stock.ClosePx = 9;
    s.body.stock.IOPV = 10;
    s.body.stock.NAV = 11;
    s.body.stock.TotalLongPosition = 12;
    // Each price and quantity differs by side and by level, so swapped sides, swapped columns or
    // shifted levels cannot compare equal.
    for (int i = 0; i < 5; ++i) {
        s.body.stock.BidLevels[i].Price = 100 + i;
        s.body.stock.BidLevels[i].OrderQty = 200 + i;
        s.body.stock.OfferLevels[i].Price = 300 + i;
        s.body.stock.OfferLevels[i].OrderQty = 400 + i;
    }
    for (uint8_t id : {10, 12, 80}) {
        expectResponseRoundTrip(id, s, 320);
    }
    ZeqMktDataSnapshot x{};
    // Stream type 11 selects the index body, which gives the shorter length of 176. The instrId 1
    // matches the code "000001".
    x.head = {1, 2, 0, 0, 20261217, 93000000, 1, ZEQ_INDEX_SNAPSHOT_BODY_SIZE, 11, 0, 0, 0, 0, {}, {}, {}, {}, {}};
    memcpy(x.body.index.SecurityID, "000001", 7);
    x.body.index.TotalVolumeTraded = 1;
    x.body.index.TotalValueTraded = 2;
    x.body.index.PrevCloseIdx = 3;
    x.body.index.OpenIdx = 4;
    x.body.index.HighIdx = 5;
    x.body.index.LowIdx = 6;
    x.body.index.LastIdx = -7;
    x.body.index.CloseIdx = 8;
    x.body.index.StockNum = 9;
    expectResponseRoundTrip(11, x, 176);

    ZeqTrdSessionStatus t{};
    t.exchId = 1;
    t.mdProductType = 2;
    t.tradeDate = 3;
    t.updateTime = 4;
    t.TotNoRelatedSym = 5;
    memcpy(t.TradingSessionID, "T1234567", 9);
    expectResponseRoundTrip(13, t);
    expectResponseRoundTrip(82, t);

    ZeqSecurityStatus st{};
    st.exchId = 2;
    st.mdProductType = 1;
    st.tradeDate = 3;
    st.updateTime = 4;
    st.__channelNo = 5;
    memcpy(st.SecurityID, "000001", 7);
    memcpy(st.FinancialStatus, "AB", 3);
    // Must equal the number of switches flagged below. They sit at 0, 3 and 39 to show that each
    // entry returns to the slot of its type instead of being packed to the front.
    st.NoSwitch = 3;
    st.switches[0] = {1, 1};
    // Present but switched off: the entry has to survive the trip although its status is zero.
    st.switches[3] = {1, 0};
    st.switches[39] = {1, 1};
    expectResponseRoundTrip(14, st);
    expectResponseRoundTrip(81, st);

    ZeqL2Trade tr{};
    tr.exchId = 1;
    tr.mdProductType = 1;
    tr.tradeDate = 2;
    tr.TransactTime = 3;
    tr.ChannelNo = 4;
    tr.ApplSeqNum = 5;
    memcpy(tr.SecurityID, "60000012", 9);
    tr.ExecType = 'F';
    tr.TradeBSFlag = 'S';
    tr.__channelNo = 6;
    // Above the largest signed 32-bit value, 2147483647, so reading it through an int32_t would
    // not bring it back.
    tr.SseBizIndex = 4000000000u;
    tr.TradePrice = 7;
    tr.TradeQty = 8;
    // Too large for 32 bits, yet well below 2^53, so the double in between holds it exactly.
    tr.TradeMoney = 1ll << 40;
    tr.BidApplSeqNum = 9;
    tr.OfferApplSeqNum = 10;
    expectResponseRoundTrip(22, tr);

    ZeqL2Order o{};
    // Borrows the leading fields of the trade filled above, which relies on both records having
    // the same layout over these 33 bytes. The assignments that follow must come after the copy.
    memcpy(&o, &tr, 33);
    o.Side = '2';
    o.OrderType = 'U';
    o.__channelNo = 6;
    o.SseBizIndex = 11;
    o.SseOrderNo = -12;
    o.Price = 13;
    o.OrderQty = 14;
    expectResponseRoundTrip(23, o);
    expectResponseRoundTrip(28, o);

    ZeqTestRequestRsp tq{};
    memcpy(tq.testReqId, "id", 3);
    memcpy(tq.origSendTime, "20261217-09:30:00.000", 22);
    memcpy(tq.respTime, "20261217-09:30:00.001", 22);
    expectResponseRoundTrip(2, tq);

    ZeqMktDataRequestRsp m{};
    m.subMode = 1;
    m.tickType = 2;
    m.isRequireInitialMktData = 3;
    m.__channelNos = 4;
    m.tickExpireType = 5;
    m.tickRebuildFlag = 6;
    m.dataTypes = 7;
    m.beginTime = 93000;  // the reply's beginTime is kept as it is
    m.sseStockSubscribed = 8;
    m.sseIndexSubscribed = 9;
    m.sseOptionSubscribed = 10;
    m.szseStockSubscribed = 11;
    m.szseIndexSubscribed = 12;
    m.szseOptionSubscribed = 13;
    expectResponseRoundTrip(5, m);

    ZeqChangePasswordRsp c{};
    memcpy(c.username, "user", 5);
    c.userInfo = -1;
    c.transDate = 2;
    c.transTime = 3;
    c.rejReason = 4;
    expectResponseRoundTrip(60, c);

    ZeqPreLogonRsp p{};
    memcpy(p.username, "u", 2);
    memcpy(p.applVerId, "0.15.12", 8);
    memcpy(p.minVerId, "0.15.0", 7);
    p.clientId = -3;
    p.tranDate = 1;
    p.tranTime = 2;
    // Within the exact range of a double, so this 64-bit id returns unchanged.
    p.sessionId = 1ull << 52;
    expectResponseRoundTrip(201, p);

    ZeqLogonRsp l{};
    l.encryptMethod = 17;
    l.heartBtInt = 30;
    memcpy(l.username, "u", 2);
    memcpy(l.applVerId, "a", 2);
    memcpy(l.minVerId, "m", 2);
    memcpy(l.senderCompId, "s", 2);
    memcpy(l.targetCompId, "ZEQ", 4);
    l.setNum = 1;
    l.hostNum = 2;
    l.isLeader = 1;
    l.leaderHostNum = 2;
    l.clEnvId = -1;
    l.clientType = 3;
    l.clientStatus = 4;
    l.protocolHints = 5;
    l.clEnvConnected = 6;
    l.totalConnected = 7;
    l.tranDate = 8;
    l.tranTime = 9;
    l.lastInMsgSeq = 10;
    l.lastOutMsgSeq = 11;
    expectResponseRoundTrip(202, l);
}

TEST(ZeqJsonRoundTrip, Requests) {
    ZeqTestRequestReq t{};
    memcpy(t.testReqId, "tr", 3);
    memcpy(t.sendTime, "20261217-09:30:00.000", 22);
    expectRequestRoundTrip(2, t);

    ZeqChangePasswordReq c{};
    c.encryptMethod = 0;
    memcpy(c.username, "user", 5);
    c.userInfo = 7;
    memcpy(c.oldPassword, "old", 4);
    memcpy(c.newPassword, "new", 4);
    expectRequestRoundTrip(60, c);

    ZeqQryMktDataSnapshotReq q{1, 1, {0, 0}, 600000};
    expectRequestRoundTrip(80, q);
    expectRequestRoundTrip(81, q);
    ZeqQryTrdSessionStatusReq ts{2, 3, {}};
    expectRequestRoundTrip(82, ts);

    ZeqQryStockStaticInfoReq si{};
    si.maxPageSize = 1;
    si.lastPosition = 2;
    // Ten digits is the longest id that comes back whole; KeyEdgeCases shows a longer one being
    // cut to ten.
    memcpy(si.qryFilter.securityId, "1234567890", 11);
    si.qryFilter.exchId = 1;
    si.qryFilter.pevSecurityType = 2;
    si.qryFilter.subSecurityType = 3;
    si.qryFilter.instrId = 4;
    si.qryFilter.userInfo = -5;
    expectRequestRoundTrip(88, si);

    ZeqQrySnapshotListReq sl{};
    sl.lastPosition = 3;
    sl.qryFilter = {1, 2, 3, 4, 5, {}, 6};
    // The count decides how many entries travel, so it has to match the entries filled in below.
    sl.securityCodeCnt = 2;
    sl.securityCodeList[0] = {600000, 1, 0, {0, 0}};
    sl.securityCodeList[1] = {1, 2, 0, {0, 0}};
    // 40 bytes of fixed part and two entries of 8 bytes; the unused rest of the list is neither
    // encoded nor compared.
    expectRequestRoundTrip(86, sl, 40 + 16);

    ZeqQryStockStaticInfoListReq ll{};
    ll.maxPageSize = 9;
    ll.qryFilter = {1, 2, 3, {}, 4};
    ll.securityCodeCnt = 1;
    ll.securityCodeList[0] = {300750, 2, 0, {0, 0}};
    expectRequestRoundTrip(89, ll, 32 + 8);

    ZeqPreLogonReq p{};
    memcpy(p.username, "user", 5);
    memcpy(p.applVerId, "0.15.12", 8);
    // Needs all 32 bits unsigned, whereas the first checkSum below is negative and needs its sign
    // kept.
    p.tokenId = 3000000000u;
    p.checkSum[0] = -1;
    p.checkSum[1] = 2;
    p.checkSum[2] = 3;
    p.checkSum[3] = 4;
    p.minApplVerValue = ZEQ_API_MIN_APPL_VER_VALUE;
    expectRequestRoundTrip(201, p);

    ZeqLogonReq l{};
    l.encryptMethod = 17;
    l.heartBtInt = 30;
    memcpy(l.username, "user", 5);
    // The byte after the 39 characters stays zero from the initialization and ends the string.
    memset(l.password, 'p', 39);
    memcpy(l.applVerId, "0.15.12", 8);
    l.minApplVerValue = 3;
    memcpy(l.senderCompId, "s", 2);
    memcpy(l.targetCompId, "ZEQ", 4);
    l.clEnvId = -2;
    l.sourceType = 1;
    l.deviceType = 3;
    l.protocolHints = 4;
    l.lastInMsgSeq = 5;
    l.lastOutMsgSeq = 6;
    memcpy(l.clientIp, "192.168.100.101", 16);
    memcpy(l.clientMac, "AA:BB:CC:DD:EE:FF", 18);
    memset(l.clientDriverId, 'd', 20);
    expectRequestRoundTrip(202, l);
}

// 5,000 entries pass the default room (logged at DEBUG) and come back in order; a record of the
// API's 4,000 entries refuses them before writing one.
TEST(ZeqJsonRoundTrip, LongSubscriptionAgainstTheRoom) {
    const int32_t n = 5000;
    // The entries follow the fixed part directly: 24 bytes plus 5,000 times 8 makes 40,024, the
    // msgSize expected after decoding.
    std::vector<char> req(sizeof(ZeqMktDataRequestReq) + n * sizeof(ZeqMktDataRequestEntry));
    auto *pHead = reinterpret_cast<ZeqMktDataRequestReq *>(req.data());
    pHead->subMode = 1;
    pHead->sseStockFlag = -1;
    pHead->dataTypes = 0x3;
    pHead->beginTime = 93000000;
    pHead->subSecurityCnt = n;
    auto *pEntries = reinterpret_cast<ZeqMktDataRequestEntry *>(pHead + 1);
    for (int32_t i = 0; i < n; ++i) {
        // The exchange alternates and instrId rises by one, so a lost, repeated or reordered entry
        // breaks the comparison.
        pEntries[i] = {static_cast<uint8_t>(1 + i % 2), 1, {0, 0}, 600000 + i};
    }
    const std::string text = encodeReq(5, req.data(), static_cast<int32_t>(req.size()));

    SLog_SetLogMask(0);
    // Saved before it is changed, because the level belongs to the logger and would otherwise
    // carry over into later tests.
    const SLogLevel *pSaved = SLog_GetMinLogLevel();
    SLog_SetMinLogLevel(&__NUV_slogLevels[SLOG_LEVEL_DEBUG]);
    std::string logged;
    std::vector<char> body;
    Decoded d{};
    {
        pev_test::FdCapture out(1);
        pev_test::FdCapture err(2);
        // Goes through the call that is not told a room, so the record must be as large as the
        // decoder's default maximum.
        d = decodeInto(true, 5, text, body, ZEQ_JSON_REQ_BODY_MAX_SIZE);
        // Both streams are joined, so the check does not depend on which one the logger writes to.
        // They are read while the captures still exist.
        logged = out.text() + err.text();
    }
    // The logger is restored before the first ASSERT, since a fatal failure returns from the test
    // at once and would skip this.
    SLog_SetMinLogLevel(pSaved);
    SLog_SetLogMask(-1);
    ASSERT_NE(d.pResult, nullptr);
    EXPECT_EQ(d.msgSize, static_cast<int32_t>(req.size()));
    EXPECT_EQ(memcmp(body.data(), req.data(), req.size()), 0);
    // The message says that the number of subscribed products exceeds the default maximum; it is a
    // notice, and the decode still succeeds.
    EXPECT_NE(logged.find("订阅的产品数量超过了默认的最大数量! subSecurityCnt[5000 / 4000]"), std::string::npos) << logged;

    // One entry over the room of the record: refused, nothing behind the head written.
    const Decoded refused = decodeInto(true, 5, text, body, static_cast<int32_t>(req.size()) - 8, true);
    EXPECT_EQ(refused.pResult, nullptr);
    EXPECT_EQ(body[sizeof(ZeqMktDataRequestReq)], kGuard);
}

// `ok` tells whether the decoder must return a record; the name labels the trace of a failing
// case.
struct RequestCase {
    const char *name;
    uint8_t msgId;
    std::string text;
    bool ok;
};

TEST(ZeqJsonDecodeReq, KeyEdgeCases) {
    std::vector<char> body;
    // Returns a copy, so the result outlives the next refill of `body`. A lambda with a return
    // value cannot use ASSERT, hence the EXPECT.
    auto sub = [&](const std::string &text) {
        EXPECT_NE(decodeInto(true, 5, text, body, 4096).pResult, nullptr) << text;
        return *reinterpret_cast<ZeqMktDataRequestReq *>(body.data());
    };
    // A time without milliseconds is scaled by 1000, so 93000 becomes 93000000. A value already in
    // milliseconds stays, and so does 9999, which is too small to be taken for the short form.
    EXPECT_EQ(sub("{\"beginTime\":93000} ").beginTime, 93000000);
    EXPECT_EQ(sub("{\"beginTime\":93000000} ").beginTime, 93000000);
    EXPECT_EQ(sub("{\"beginTime\":9999} ").beginTime, 9999);
    EXPECT_EQ(sub("{\"subMode\":1};").subSecurityCnt, 0);
    // With no entries the length is the fixed part alone. The text has no marker of its own here;
    // the byte behind it is a terminator.
    EXPECT_EQ(decodeInto(true, 5, "{}", body, 4096).msgSize, 24);

    // Five numbers for an array of four: the first four are kept and the surplus one does not make
    // the request fail.
    ASSERT_NE(decodeInto(true, 201, "{\"username\":\"u\",\"minApplVerValue\":7,\"checkSum\":[1,2,3,4,5]} ", body,
            sizeof(ZeqPreLogonReq)).pResult, nullptr);
    const auto &pre = *reinterpret_cast<ZeqPreLogonReq *>(body.data());
    EXPECT_EQ(pre.checkSum[0], 1);
    EXPECT_EQ(pre.checkSum[3], 4);
    EXPECT_EQ(pre.minApplVerValue, 7);

    ASSERT_NE(decodeInto(true, 202, "{\"username\":\"u\",\"password\":\"p\"} ", body, sizeof(ZeqLogonReq)).pResult,
            nullptr);
    // A missing heartbeat interval is reported as -1, which keeps it distinct from a given 0.
    EXPECT_EQ(reinterpret_cast<ZeqLogonReq *>(body.data())->heartBtInt, -1);

    // 85 decodes as 88.
    const std::string stat = "{\"maxPageSize\":1,\"securityId\":\"12345678901234\",\"instrId\":5} ";
    ASSERT_NE(decodeInto(true, 85, stat, body, 64).pResult, nullptr);
    // Copied out because the next decode overwrites `body`.
    const std::vector<char> as85(body.begin(), body.begin() + 40);
    ASSERT_NE(decodeInto(true, 88, stat, body, 64).pResult, nullptr);
    EXPECT_EQ(memcmp(as85.data(), body.data(), 40), 0);
    EXPECT_STREQ(reinterpret_cast<ZeqQryStockStaticInfoReq *>(body.data())->qryFilter.securityId, "1234567890");

    // Most texts end in a counted space, which serves as the end marker. The last case ends in 'x'
    // instead and is refused although its JSON is complete.
    const RequestCase cases[] = {
        {"logon without password", 202, "{\"username\":\"u\"} ", false},
        {"logon with a numeric password", 202, "{\"username\":\"u\",\"password\":5} ", false},
        {"snapshot query without instrId", 80, "{\"exchId\":1,\"mdProductType\":1} ", false},
        {"subscription entry without instrId", 5, "{\"subList\":[{\"exchId\":1,\"mdProductType\":1}]} ", false},
        {"logout has no decoder", 4, "{} ", false},
        {"heartbeat", 1, "{} ", true},
        {"upgrade query", 115, "x ", true},
        {"no end marker", 82, "{\"exchId\":1,\"mdProductType\":1}x", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decodeInto(true, c.msgId, c.text, body, 1024, false, 'y');
        EXPECT_EQ(d.pResult != nullptr, c.ok);
        // These two succeed without a body: size 0 and the record untouched. The text "x " is no
        // JSON, so for 115 the content is evidently not parsed.
        if (c.msgId == 1 || c.msgId == 115) {
            EXPECT_EQ(d.msgSize, 0);
            EXPECT_EQ(body[0], kGuard);
        }
    }
    // msgSize 0 returns the body untouched.
    SMsgHead head{1, 2, 0, 0, 0};
    char text[] = "garbage";
    char rec[8] = "abcdefg";
    EXPECT_EQ(ZeqJsonParser_DecodeReq(&head, text, rec), rec);
    EXPECT_STREQ(rec, "abcdefg");
}

TEST(ZeqJsonDecodeRsp, KeyEdgeCases) {
    std::vector<char> body;
    // The placeholders take the stream type and further body members. instrId is left out of the
    // head on purpose of the check that it is filled from SecurityID.
    const std::string head = "{\"head\":{\"exchId\":1,\"mdProductType\":1,\"mdStreamType\":%d},\"body\":{\"SecurityID\":"
            "\"600000\"%s}} ";
    auto snapshot = [&](int streamType, const char *pMore) {
        char text[512];
        snprintf(text, sizeof(text), head.c_str(), streamType, pMore);
        return decodeInto(false, 10, text, body, sizeof(ZeqMktDataSnapshot));
    };
    Decoded d = snapshot(10, "");
    ASSERT_NE(d.pResult, nullptr);
    EXPECT_EQ(d.msgSize, 320);
    EXPECT_EQ(reinterpret_cast<ZeqMktDataSnapshot *>(body.data())->head.instrId, 600000);
    // Same message id, other stream type: the body layout follows mdStreamType in the text, not
    // the id.
    EXPECT_EQ(snapshot(11, "").msgSize, 176);
    // A price list may be missing, but if present it needs all five levels; four are refused.
    EXPECT_EQ(snapshot(10, ",\"buySidePrices\":[1,2,3,4]").pResult, nullptr);
    EXPECT_NE(snapshot(10, ",\"buySidePrices\":[1,2,3,4,5]").pResult, nullptr);
    EXPECT_EQ(decodeInto(false, 10, "{\"body\":{}} ", body, 856).pResult, nullptr);

    // Type 45 is skipped before its missing status matters, yet still counts towards NoSwitch,
    // giving 2. For type 2 any nonzero status, here 7, is stored as 1, and leaving the status out
    // is refused below.
    ASSERT_NE(decodeInto(false, 14, "{\"exchId\":1,\"mdProductType\":1,\"switches\":[{\"SecuritySwitchType\":45},"
            "{\"SecuritySwitchType\":2,\"SecuritySwitchStatus\":7}]} ", body, sizeof(ZeqSecurityStatus)).pResult, nullptr);
    const auto &st = *reinterpret_cast<ZeqSecurityStatus *>(body.data());
    EXPECT_EQ(st.NoSwitch, 2);
    EXPECT_EQ(st.switches[2].switchFlag, 1);
    EXPECT_EQ(st.switches[2].switchStatus, 1);
    EXPECT_EQ(decodeInto(false, 14, "{\"exchId\":1,\"mdProductType\":1,\"switches\":[{\"SecuritySwitchType\":2}]} ",
            body, sizeof(ZeqSecurityStatus)).pResult, nullptr);

    // A number where a character is expected leaves the field 0 without failing the decode, and of
    // a longer string the first character is taken.
    ASSERT_NE(decodeInto(false, 23, "{\"exchId\":1,\"mdProductType\":1,\"Side\":1,\"OrderType\":\"2x\"} ", body,
            sizeof(ZeqL2Order)).pResult, nullptr);
    EXPECT_EQ(reinterpret_cast<ZeqL2Order *>(body.data())->Side, 0);
    EXPECT_EQ(reinterpret_cast<ZeqL2Order *>(body.data())->OrderType, '2');

    // 1 and 115 are accepted as requests but refused as responses, so the two directions must not
    // share one list of ids.
    for (uint8_t id : {20, 21, 24, 25, 26, 86, 88, 89, 115, 1, 4}) {
        EXPECT_EQ(decodeInto(false, id, "{} ", body, 856).pResult, nullptr) << int{id};
    }
}

// The texts of password changes and logons are never quoted, whatever fails.
TEST(ZeqJsonDecodeReq, PasswordsNeverReachTheLog) {
    SLog_SetLogMask(0);
    std::string logged;
    {
        pev_test::FdCapture out(1);
        pev_test::FdCapture err(2);
        // Four ways to fail: no end marker, a marker after JSON that was cut short, a logon cut
        // short, and text that is no JSON at all.
        const struct {
            uint8_t id;
            const char *text;
        } cases[] = {
            {60, "{\"newPassword\":\"hunter2\"x"},
            {60, "{\"newPassword\":\"hunter2\";"},
            {202, "{\"password\":\"hunter2\" "},
            {202, "hunter2 "},
        };
        for (const auto &c : cases) {
            std::vector<char> body;
            EXPECT_EQ(decodeInto(true, c.id, c.text, body, 512, false, 'y').pResult, nullptr);
        }
        logged = out.text() + err.text();
    }
    SLog_SetLogMask(-1);
    EXPECT_EQ(logged.find("hunter2"), std::string::npos) << logged;
    // The failure messages must be there with empty quotes. Without this, the check for the
    // password would also pass if nothing had been logged.
    EXPECT_NE(logged.find("解析登录请求JSON报文失败! ()"), std::string::npos) << logged;
    EXPECT_NE(logged.find("MSG: ()"), std::string::npos) << logged;
}

} // namespace
