// The market-data CSV codec: exact lines per message type, cut buffers, short bodies and claimed
// counts beyond the body, round trips through the decoder, the data-line reader and the file
// reader on comments, column lines, both line forms of the output threads and over-long lines,
// and unset (NUL) character fields through the output threads' lines and back.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "codec/zeq_csv_parser.h"
#include "codec/zeq_latency_stats_helper.h"
#include "codec/zeq_md_line.hpp"
#include "cut_text_support.hpp"
#include "latency_test_support.hpp"
#include "support/process_helpers.hpp"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_query_records.h"
#include "zeq_api/zeq_api_session_records.h"
#include "zeq_api/zeq_api_subscribe_records.h"

namespace {

// Takes the object's raw bytes with an explicit length, so embedded NULs and padding are kept. It
// suits only plain records that can be copied byte by byte.
template <typename R>
std::string bytesOf(const R &r) {
    return std::string(reinterpret_cast<const char *>(&r), sizeof(R));
}

// What one encoder call left behind, copied out so that it outlives the buffer.
struct Encoded {
    const char *pResult;
    // The head's size after the call: the text length for a whole line, or a value of at least the
    // buffer size when the line was cut.
    int32_t msgSize;
    std::string text;
};

// Runs one encoder call on a fresh head and buffer. The body's length goes in through msgSize and
// the encoder's own value comes back in the same field, which is why the head is built anew for
// each call.
Encoded encode(uint8_t msgId, const std::string &body, int32_t bufSize = 8192, bool isReq = false) {
    // The 2 and 5 are what the session replies below show as their leading 205; that column comes
    // from the head, not from the body.
    SMsgHead head{0, msgId, 2, 5, static_cast<int32_t>(body.size())};
    // The filling is not NUL, so a line without its terminator would show up as extra Z
    // characters; strnlen below keeps the read inside the buffer.
    std::vector<char> buf(static_cast<size_t>(bufSize), '\x5a');
    const char *p = isReq ? ZeqCsvParser_EncodeReq(&head, body.data(), buf.data(), bufSize, nullptr)
                          : ZeqCsvParser_EncodeRsp(&head, body.data(), buf.data(), bufSize, nullptr);
    // The text stays empty on a null result or a size of 0, because the buffer then need not hold
    // a line. Tests of such cases have to look at pResult or msgSize.
    return {p, head.msgSize,
            p != nullptr && head.msgSize > 0 ? std::string(buf.data(), strnlen(buf.data(), buf.size())) : std::string()};
}

// Gives the columns it sets recognisable values, so that a swapped column changes the line. The
// stream type is the caller's choice; kStockLine is this record with type 10.
ZeqL1Snapshot stockSnapshot(uint8_t streamType) {
    ZeqL1Snapshot s{};
    s.head.exchId = 1;
    s.head.mdProductType = 1;
    s.head.tradeDate = 20251217;
    s.head.updateTime = 93000120;
    s.head.instrId = 600000;
    s.head.mdStreamType = streamType;
    strcpy(s.body.stock.SecurityID, "600000");
    strcpy(s.body.stock.TradingPhaseCode, "T111");
    s.body.stock.NumTrades = 12;
    s.body.stock.TotalVolumeTraded = 3400;
    s.body.stock.TotalValueTraded = 567800;
    s.body.stock.PrevClosePx = 10000;
    s.body.stock.TradePx = 10100;
    s.body.stock.OpenPx = 10010;
    s.body.stock.HighPx = 10200;
    s.body.stock.LowPx = 9900;
    // For i = 4 this gives bid 9996 with quantity 500 and offer 10104 with quantity 1000, the last
    // entries of the groups in kStockLine.
    for (int i = 0; i < 5; i++) {
        s.body.stock.BidLevels[i] = {10000 - i, 0, static_cast<uint64_t>(100 * (i + 1))};
        s.body.stock.OfferLevels[i] = {10100 + i, 0, static_cast<uint64_t>(200 * (i + 1))};
    }
    return s;
}

// The index values run from 1 to 7 in column order, so a misplaced one is easy to spot. The
// trading phase stays unset and shows as a blank column.
ZeqL1Snapshot indexSnapshot(uint8_t streamType) {
    ZeqL1Snapshot s{};
    s.head.exchId = 1;
    s.head.mdProductType = 2;
    s.head.tradeDate = 20251217;
    s.head.updateTime = 93000120;
    s.head.instrId = 1;
    s.head.mdStreamType = streamType;
    // Printed as the last column of an index line, behind StockNum.
    s.head.__origMdSource = 3;
    strcpy(s.body.index.SecurityID, "000001");
    s.body.index.TotalVolumeTraded = 99;
    s.body.index.TotalValueTraded = 88;
    s.body.index.PrevCloseIdx = 1;
    s.body.index.LastIdx = 2;
    s.body.index.OpenIdx = 3;
    s.body.index.CloseIdx = 4;
    s.body.index.HighIdx = 5;
    s.body.index.LowIdx = 6;
    s.body.index.StockNum = 7;
    return s;
}

// The record keeps price and quantity together per level, but the line groups them: five bid
// prices, five bid quantities, then the same for the offers, with a blank before each group and
// one at the end. The numeric instrId has no column; only the security code is printed.
const char kStockLine[] = "1,1,20251217,93000120,0,10,600000,T111,12,3400,567800,10000,10100,10010,0,10200,9900,0,0,0, "
        "10000,9999,9998,9997,9996, 100,200,300,400,500, 10100,10101,10102,10103,10104, 200,400,600,800,1000 ";

TEST(ZeqCsvEncode, LevelOneForms) {
    EXPECT_EQ(encode(10, bytesOf(stockSnapshot(10))).text, kStockLine);
    // Used as a printf format: %d takes the stream type, the sixth column.
    const std::string indexLine = "1,2,20251217,93000120,0,%d,000001, ,99,88,1,2,3,4,5,6,7,3 ";
    for (uint8_t type : {11, 15}) {
        char expected[128];
        snprintf(expected, sizeof(expected), indexLine.c_str(), type);
        // The message id stays 10 while the stream type is 11 or 15, so it is the stream type that
        // selects the index form.
        EXPECT_EQ(encode(10, bytesOf(indexSnapshot(type))).text, expected);
    }
    // a 10-byte buffer: nine characters and msgSize 10
    const Encoded cut = encode(10, bytesOf(stockSnapshot(10)), 10);
    // A size that is not below the buffer size is the sign of a cut line; the tenth byte went to
    // the terminator.
    EXPECT_EQ(cut.msgSize, 10);
    EXPECT_EQ(cut.text, std::string(kStockLine, 9));
    // a body cut after the head reads as zeros behind it
    const Encoded shortBody = encode(12, bytesOf(stockSnapshot(10)).substr(0, sizeof(ZeqMktDataSnapshotHead)));
    // rfind with position 0 tests for a prefix, so the columns behind it are left open.
    EXPECT_EQ(shortBody.text.rfind("1,1,20251217,93000120,0,10,,,0,0,0,", 0), 0u) << shortBody.text;
    // With no body there is no line at all, unlike the body above that is cut after its head.
    EXPECT_EQ(encode(12, "").msgSize, 0);
    EXPECT_EQ(encode(1, "x").msgSize, 0);
}

// Ticks with every column set, so that a column read from its neighbour's place shows. The
// fields no column carries stay zero, as the decoder leaves them.
ZeqL2Trade fullTrade() {
    ZeqL2Trade t{};
    t.exchId = 1;
    t.mdProductType = 1;
    t.tradeDate = 20251217;
    t.TransactTime = 93000001;
    t.SseBizIndex = 77;
    t.ChannelNo = 6;
    t.ApplSeqNum = 1001;
    // Ticks have no column for instrId, so the decoder has to derive it from the security code.
    // The two must agree here, or the byte comparison of the round trip fails.
    t.instrId = 600000;
    strcpy(t.SecurityID, "600000");
    t.ExecType = 'F';
    t.TradeBSFlag = 'B';
    t.TradePrice = 10100;
    t.TradeQty = 300;
    t.TradeMoney = 3030000;
    t.BidApplSeqNum = 900;
    t.OfferApplSeqNum = 901;
    return t;
}

// Serves both order messages. SseOrderNo is 55 for message 28 only: the round trip compares whole
// records, and a number that the line cannot carry would come back as 0.
ZeqL2Order fullOrder(uint8_t msgId) {
    ZeqL2Order o{};
    o.exchId = 2;
    o.mdProductType = 1;
    o.tradeDate = 20251217;
    o.TransactTime = 93000002;
    o.SseBizIndex = 78;
    o.ChannelNo = 7;
    o.ApplSeqNum = 1002;
    o.instrId = 1;
    strcpy(o.SecurityID, "000001");
    o.Side = '1';
    o.OrderType = '2';
    o.Price = 10200;
    o.OrderQty = 400;
    o.SseOrderNo = msgId == ZEQ_MSGTYPE_L2_SSE_ORDER ? 55 : 0;   // no column in a 23 line
    return o;
}

TEST(ZeqCsvEncode, StatusesTicksAndSessionReplies) {
    ZeqSecurityStatus st{};
    st.exchId = 2;
    st.mdProductType = 1;
    st.tradeDate = 20251217;
    st.updateTime = 91500000;
    strcpy(st.SecurityID, "000001");
    strcpy(st.FinancialStatus, "N");
    st.NoSwitch = 2;
    // The array index is the switch number and the first value marks the entry as present, so this
    // prints as 3|1 and the next one as 7|0. Entries that are not marked are skipped.
    st.switches[3] = {1, 1};
    st.switches[7] = {1, 0};
    EXPECT_EQ(encode(14, bytesOf(st)).text, "2,1,20251217,91500000,0,000001,N,2, 3|1,7|0 ");
    // With a count of 0 the list is empty even though two entries are still marked.
    st.NoSwitch = 0;
    EXPECT_EQ(encode(14, bytesOf(st)).text, "2,1,20251217,91500000,0,000001,N,0,  ");

    EXPECT_EQ(encode(22, bytesOf(fullTrade())).text,
            "1,1,20251217,93000001,77,6,1001,600000,F,B,10100,300,3030000,900,901 ");

    ZeqL2Order o{};
    o.exchId = 1;
    strcpy(o.SecurityID, "600000");
    o.Side = '1';
    // A byte that is neither a letter nor a digit is printed as '?'.
    o.OrderType = '\x01';
    o.SseOrderNo = 55;
    EXPECT_EQ(encode(23, bytesOf(o)).text, "1,0,0,0,0,0,0,600000,1,?,0,0 ");
    // The same record gains the column 55 here, because message 28 prints SseOrderNo and message
    // 23 does not.
    EXPECT_EQ(encode(28, bytesOf(o)).text, "1,0,0,0,0,0,0,600000,1,?,0,0,55 ");

    ZeqTestRequestRsp tr{};
    memset(tr.testReqId, 'a', sizeof(tr.testReqId));   // 32 characters without a NUL: 31 printed
    strcpy(tr.origSendTime, "20251217-09:30:00.000");
    strcpy(tr.respTime, "20251217-09:30:00.001");
    EXPECT_EQ(encode(2, bytesOf(tr)).text,
            "205," + std::string(31, 'a') + ",20251217-09:30:00.000,20251217-09:30:00.001 ");
    // an id of raw clock bytes: a line break or tab prints as '?', so the line stays one line
    memcpy(tr.testReqId, "\n4\t$k", 6);
    // Six bytes were copied, five characters and their NUL, so the id ends there and the older 'a'
    // characters behind it are not printed.
    EXPECT_EQ(encode(2, bytesOf(tr)).text, "205,?4?$k,20251217-09:30:00.000,20251217-09:30:00.001 ");

    ZeqLogonRsp lr{};
    lr.encryptMethod = 1;
    lr.heartBtInt = 30;
    strcpy(lr.username, "user1");
    strcpy(lr.applVerId, "0.15.12");
    strcpy(lr.minVerId, "0.15.1");
    lr.clientType = 1;
    lr.clientStatus = 0;
    lr.setNum = 2;
    lr.hostNum = 3;
    lr.isLeader = 1;
    lr.leaderHostNum = 3;
    EXPECT_EQ(encode(202, bytesOf(lr)).text, "205,1,30,user1,0.15.12,0.15.1,1,0,2,3,1,3 ");

    ZeqMktDataRequestRsp sr{};
    sr.subMode = 1;
    // Printed in hex, as 0x1F, among otherwise decimal columns.
    sr.dataTypes = 0x1F;
    sr.szseOptionSubscribed = 9;
    EXPECT_EQ(encode(5, bytesOf(sr)).text, "205,1,0,0,0,0,0,0x1F,0,0,0,0,0,0,9 ");

    // A message type without a CSV form gives null, in contrast to the empty text with size 0 seen
    // for a missing body.
    EXPECT_EQ(encode(60, "x").pResult, nullptr);
}

// Builds a best-orders body with the given counts. The 50 places of both sides are filled whatever
// the counts say, so an encoder that reads past a count prints numbers the tests would notice.
std::string bestOrders(int bids, int offers) {
    ZeqMktDataSnapshot s{};
    s.head.exchId = 2;
    s.head.mdStreamType = 21;
    strcpy(s.body.l2BestOrders.SecurityID, "000001");
    s.body.l2BestOrders.NoBidOrders = static_cast<uint8_t>(bids);
    s.body.l2BestOrders.NoOfferOrders = static_cast<uint8_t>(offers);
    for (int i = 0; i < 50; i++) {
        s.body.l2BestOrders.BestBidOrders[i] = 100 + i;
        s.body.l2BestOrders.BestOfferOrders[i] = 200 + i;
    }
    // Cut to 504 bytes, the record length of this message type, which is shorter than the whole
    // union.
    return bytesOf(s).substr(0, 504);
}

TEST(ZeqCsvEncode, LevelTwoLists) {
    // With no offers the bid list keeps its closing comma and blank; with offers, as in the third
    // case, the comma is followed by the offer list instead.
    EXPECT_EQ(encode(21, bestOrders(3, 0)).text, "2,0,0,0,0,21,000001,0,0,3,0,0, 100,101,102, ");
    EXPECT_EQ(encode(21, bestOrders(0, 0)).text, "2,0,0,0,0,21,000001,0,0,0,0,0, ");
    EXPECT_EQ(encode(21, bestOrders(1, 2)).text, "2,0,0,0,0,21,000001,0,0,1,0,2, 100, 200,201 ");
    // claimed counts beyond the arrays stop at their ends
    const Encoded many = encode(21, bestOrders(255, 0));
    // 149 is 100 + 49, the last of the 50 places; 150 would have to come from beyond the array.
    EXPECT_NE(many.text.find("149, "), std::string::npos);
    EXPECT_EQ(many.text.find("150,"), std::string::npos);

    // a cut multi-piece line stops at the buffer's end
    const Encoded cut = encode(21, bestOrders(50, 50), 64);
    EXPECT_GE(cut.msgSize, 64);
    // 63 characters and the terminator fill the 64 bytes.
    EXPECT_EQ(cut.text.size(), 63u);

    ZeqMktDataSnapshot inc{};
    inc.head.exchId = 1;
    inc.head.instrId = 1;
    inc.body.l2StockIncremental.NoBidLevel = 1;
    inc.body.l2StockIncremental.NoOfferLevel = 1;
    // Bids and offers share one array, the bids first: with one bid, index 0 is the bid and index
    // 1 the first offer. An entry prints as operator, price, number of orders and quantity, so the
    // offer below becomes 2|101|3|400.
    inc.body.l2StockIncremental.PriceLevelOperator[0] = 1;
    inc.body.l2StockIncremental.PriceLevels[0] = {100, 2, 300};
    inc.body.l2StockIncremental.PriceLevelOperator[1] = 2;
    inc.body.l2StockIncremental.PriceLevels[1] = {101, 3, 400};
    EXPECT_EQ(encode(24, bytesOf(inc)).text,
            "1,0,0,0,0,0,000001,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1,0,0,1, 1|100|2|300, 2|101|3|400 ");

    ZeqMktDataSnapshot bi{};
    bi.head.instrId = 600000;
    bi.body.l2BestOrdersIncremental.NoBidOrders = 2;
    // This list is not printed in pairs: the operators come first and then the quantities, which
    // gives -1,3,10,20.
    bi.body.l2BestOrdersIncremental.OperatorEntryID[0] = -1;
    bi.body.l2BestOrdersIncremental.OperatorEntryID[1] = 3;
    bi.body.l2BestOrdersIncremental.OrderQty[0] = 10;
    bi.body.l2BestOrdersIncremental.OrderQty[1] = 20;
    EXPECT_EQ(encode(25, bytesOf(bi)).text, "0,0,0,0,0,0,600000,0,0,0,0,2,0,0,0,0, -1,3,10,20, ");

    ZeqMktDataSnapshot ov{};
    ov.head.exchId = 1;
    ov.head.mdStreamType = 26;
    ov.body.l2MarketOverview = {20251217, 93000000, 93000001, 93000002};
    // 88 bytes is the record length of an overview message, so the encoder gets no more than a
    // real message would bring.
    EXPECT_EQ(encode(26, bytesOf(ov).substr(0, 88)).text, "1,0,0,0,0,26,20251217,93000000,93000001,93000002 ");
}

TEST(ZeqCsvEncode, QueryRepliesHoldWhatTheBodyHolds) {
    ZeqQryRspHead qh{};
    qh.itemCount = 5;       // claims five, holds two
    // A stock and an index record in one reply: every item takes the form of its own stream type.
    std::string body = bytesOf(qh) + bytesOf(stockSnapshot(10)) + bytesOf(indexSnapshot(11));
    const Encoded e = encode(86, body);
    EXPECT_EQ(e.text, std::string(kStockLine) + "\n1,2,20251217,93000120,0,11,000001, ,99,88,1,2,3,4,5,6,7,3 ");
    // Items are joined by a line feed with none behind the last, and msgSize counts the whole text
    // including that line feed.
    EXPECT_EQ(e.msgSize, static_cast<int32_t>(e.text.size()));

    ZeqStockStaticInfo si{};
    strcpy(si.securityId, "600000");
    si.exchId = 1;
    // Appears in the line as 0x0A, two hex digits; the zero field behind it appears as 0x00.
    si.securityStatus = 0x0A;
    strcpy(si.underlyingSecurityId, "U");
    strcpy(si.securityName, "N");
    strcpy(si.securityLongName, "L");
    strcpy(si.securityEnglishName, "E");
    strcpy(si.securityIsinCode, "CNE000001R84");
    qh.itemCount = 1;
    const Encoded s = encode(88, bytesOf(qh) + bytesOf(si));
    EXPECT_EQ(s.text, "600000,1,0,0,0,0,0,0,0x0A,0x00,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"
                      "0,0,U,N,L,E,CNE000001R84 ");
    // too little room: logged, the text cut and msgSize left as it was
    const Encoded small = encode(89, bytesOf(qh) + bytesOf(si), 40);
    EXPECT_EQ(small.msgSize, static_cast<int32_t>(sizeof(qh) + sizeof(si)));
    qh.itemCount = 0;
    // An empty result list gives size 0 rather than an empty line.
    EXPECT_EQ(encode(89, bytesOf(qh)).msgSize, 0);
}

TEST(ZeqCsvEncode, Requests) {
    // Puts the entries directly behind the request, the layout in which the encoder expects them.
    struct {
        ZeqMktDataRequestReq req;
        ZeqMktDataRequestEntry entries[2];
    } sub{};
    sub.req.subMode = 1;
    sub.req.sseStockFlag = -1;
    sub.req.dataTypes = 0x0A;
    sub.req.subSecurityCnt = 2;
    // The number is printed with six digits and a suffix for the exchange: exchange 1 with 600000
    // gives 600000.SH, exchange 2 with 1 gives 000001.SZ.
    sub.entries[0] = {1, 1, {}, 600000};
    sub.entries[1] = {2, 1, {}, 1};
    // In a request the data types are printed without padding, so 0x0A becomes 0xA, whereas the
    // static info line above prints 0x0A.
    EXPECT_EQ(encode(5, bytesOf(sub), 8192, true).text, "1,0,-1,0,0,0,0,0,0xA,0,0,0,0,0,2, 600000.SH,000001.SZ]} ");
    sub.req.subSecurityCnt = 0;
    EXPECT_EQ(encode(5, bytesOf(sub), 8192, true).text, "1,0,-1,0,0,0,0,0,0xA,0,0,0,0,0,0, ]} ");
    // Only the count changes; the bytes of two entries stay in the body, so the encoder has to
    // limit itself to what is there.
    sub.req.subSecurityCnt = 1000;     // claims more than the body holds: the two it holds
    EXPECT_NE(encode(5, bytesOf(sub), 8192, true).text.find("000001.SZ]} "), std::string::npos);

    ZeqLogonReq lg{};
    lg.encryptMethod = 1;
    lg.heartBtInt = 30;
    strcpy(lg.username, "user1");
    strcpy(lg.password, "secret");
    strcpy(lg.applVerId, "0.15.12");
    lg.minApplVerValue = 1001512001;
    // The password must not reach the text: its column stays empty, which explains the two commas
    // behind the user name.
    EXPECT_EQ(encode(202, bytesOf(lg), 8192, true).text, "1,30,user1,,0.15.12,1001512001 ");

    ZeqQryStockStaticInfoReq q{};
    strcpy(q.qryFilter.securityId, "600000");
    q.qryFilter.exchId = 1;
    q.qryFilter.userInfo = -5;
    EXPECT_EQ(encode(88, bytesOf(q), 8192, true).text, "0,0,600000,1,0,0,0,-5 ");
    // The length is passed explicitly because the body contains NULs, at which a plain literal
    // would end.
    EXPECT_EQ(encode(82, std::string("\x02\x01\0\0\0\0\0\0", 8), 8192, true).text, "2,1 ");
    // The size stays 1, the length of the body, because this request type writes no text.
    EXPECT_EQ(encode(86, "x", 8192, true).msgSize, 1);
    EXPECT_EQ(encode(99, "x", 8192, true).pResult, nullptr);
}

TEST(ZeqCsvEncode, ColumnNames) {
    char buf[2048];
    // A message without a column line gives 0, while the length returned below does not count the
    // terminator.
    EXPECT_EQ(ZeqCsvParser_GetRspFields(80, buf, sizeof(buf)), 0);
    const int32_t n = ZeqCsvParser_GetRspFields(13, buf, sizeof(buf));
    EXPECT_STREQ(buf, "exchId, mdProductType, tradeDate, updateTime, __zero, TradingSessionID, TotNoRelatedSym");
    EXPECT_EQ(n, static_cast<int32_t>(strlen(buf)));
    for (uint8_t id : {10, 11, 12, 13, 14, 20, 21, 22, 23, 24, 25, 26, 28}) {
        EXPECT_GT(ZeqCsvParser_GetRspFields(id, buf, sizeof(buf)), 0) << int(id);
    }
}

// The subscription's answer has its column line like the market data: one name per column of
// its message line.
TEST(ZeqCsvEncode, SubscriptionAnswerColumns) {
    char buf[2048];
    const int32_t n = ZeqCsvParser_GetRspFields(ZEQ_MSGTYPE_MARKET_DATA_REQUEST, buf, sizeof(buf));
    // Without a column line the buffer might hold no text, so the checks that read it must not
    // run.
    ASSERT_GT(n, 0);
    EXPECT_EQ(n, static_cast<int32_t>(strlen(buf)));
    EXPECT_EQ(std::string(buf).rfind("errCod, subMode, tickType, ", 0), 0u) << buf;
    ZeqMktDataRequestRsp rsp = {};
    const std::string line = encode(5, bytesOf(rsp)).text;
    // The number of commas plus one. Counting them suffices because neither the names nor the zero
    // values of this answer contain a comma.
    const auto columns = [](const std::string &text) { return std::count(text.begin(), text.end(), ',') + 1; };
    EXPECT_EQ(columns(buf), columns(line)) << buf << "\n" << line;
}

// The lines built in pieces, around the buffer size their whole line needs: a buffer one byte
// larger holds the whole line with its closing blank; anything smaller holds the line's first
// bufSize - 1 characters, and msgSize (at least bufSize) says it was cut.
TEST(ZeqCsvEncode, PiecewiseLinesAroundTheirLength) {
    ZeqMktDataSnapshot inc{};
    inc.head.instrId = 1;
    inc.body.l2StockIncremental.NoBidLevel = 2;
    inc.body.l2StockIncremental.PriceLevels[0] = {100, 2, 300};
    inc.body.l2StockIncremental.PriceLevels[1] = {101, 3, 400};
    // The same two levels, now as one bid and one offer, which brings in the blank between the two
    // sides and drops the closing comma.
    ZeqMktDataSnapshot incBoth = inc;
    incBoth.body.l2StockIncremental.NoBidLevel = 1;
    incBoth.body.l2StockIncremental.NoOfferLevel = 1;
    ZeqMktDataSnapshot queue{};
    queue.head.instrId = 600000;
    queue.body.l2BestOrdersIncremental.NoBidOrders = 2;
    queue.body.l2BestOrdersIncremental.OrderQty[0] = 10;
    queue.body.l2BestOrdersIncremental.OrderQty[1] = 20;
    // With one order per side the operator and quantity are printed side by side, 0,10 and then
    // 0,20, instead of two lists of two.
    ZeqMktDataSnapshot queueBoth = queue;
    queueBoth.body.l2BestOrdersIncremental.NoBidOrders = 1;
    queueBoth.body.l2BestOrdersIncremental.NoOfferOrders = 1;
    const struct {
        uint8_t msgId;
        std::string body;
        const char *tail;       // how the whole line ends
    } cases[] = {
        {21, bestOrders(3, 0), "100,101,102, "},
        {21, bestOrders(1, 2), "100, 200,201 "},
        {24, bytesOf(inc), "0, 0|100|2|300,0|101|3|400, "},
        {24, bytesOf(incBoth), "1, 0|100|2|300, 0|101|3|400 "},
        {25, bytesOf(queue), "0, 0,0,10,20, "},
        {25, bytesOf(queueBoth), "1, 0,10, 0,20 "},
    };
    for (const auto &c : cases) {
        // Encoded with the default 8192 bytes, so this is the uncut line the smaller buffers are
        // measured against.
        const std::string whole = encode(c.msgId, c.body).text;
        // Keeps the subtraction in the next line from running below zero.
        ASSERT_GE(whole.size(), strlen(c.tail));
        ASSERT_EQ(whole.substr(whole.size() - strlen(c.tail)), c.tail) << whole;
        const int32_t len = static_cast<int32_t>(whole.size());
        // Six sizes around the edge. With a length of 40, the sizes 37 to 40 cut the line and 41
        // is the first that holds it with its terminator.
        for (int32_t bufSize = len - 3; bufSize <= len + 2; bufSize++) {
            SCOPED_TRACE(std::to_string(c.msgId) + " " + c.tail + " bufSize " + std::to_string(bufSize));
            const Encoded e = encode(c.msgId, c.body, bufSize);
            if (bufSize > len) {
                EXPECT_EQ(e.text, whole);
                EXPECT_EQ(e.msgSize, len);
            } else {
                EXPECT_EQ(e.text, whole.substr(0, static_cast<size_t>(bufSize) - 1));
                // Only a lower bound: the lines are built in pieces, and the test leaves open how
                // far msgSize counts beyond the buffer.
                EXPECT_GE(e.msgSize, bufSize);
            }
        }
    }
}

TEST(ZeqCsvEncode, ListRequestsWriteNothing) {
    for (uint8_t id : {86, 89}) {
        char buf[16];
        // The filling allows the check that none of the 16 bytes was touched, although the result
        // is the buffer and the size still says 7.
        memset(buf, 'Z', sizeof(buf));
        SMsgHead head{0, id, 0, 0, 7};
        EXPECT_EQ(ZeqCsvParser_EncodeReq(&head, "abcdefg", buf, sizeof(buf), nullptr), buf);
        EXPECT_EQ(head.msgSize, 7);
        // Built with the full length, since buf holds no terminator.
        EXPECT_EQ(std::string(buf, sizeof(buf)), std::string(sizeof(buf), 'Z')) << int{id};
    }
}

// Query replies and subscription requests cut at every buffer size end at their last written
// byte.
TEST(ZeqCsvEncode, CutListsEndAtTheirLastItem) {
    ZeqQryRspHead qh{};
    qh.itemCount = 2;
    ZeqStockStaticInfo si{};
    strcpy(si.securityId, "600000");
    struct {
        ZeqMktDataRequestReq req;
        ZeqMktDataRequestEntry entries[3];
    } sub{};
    sub.req.subSecurityCnt = 3;
    const struct {
        uint8_t msgId;
        bool isReq;
        std::string body;
    } cases[] = {
        {86, false, bytesOf(qh) + bytesOf(stockSnapshot(10)) + bytesOf(indexSnapshot(11))},
        {88, false, bytesOf(qh) + bytesOf(si) + bytesOf(si)},
        {89, false, bytesOf(qh) + bytesOf(si) + bytesOf(si)},
        {5, true, bytesOf(sub)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int{c.msgId});
        // The helper runs this with buffers of different sizes. The head is rebuilt inside the
        // lambda because the encoder overwrites msgSize, which the next run needs as the body's
        // length.
        cut_text::expectCutTextsEndAtTheirLength([&](char *pBuf, int32_t bufSize) {
            SMsgHead head{0, c.msgId, 0, 0, static_cast<int32_t>(c.body.size())};
            if (c.isReq) {
                ZeqCsvParser_EncodeReq(&head, c.body.data(), pBuf, bufSize, nullptr);
            } else {
                ZeqCsvParser_EncodeRsp(&head, c.body.data(), pBuf, bufSize, nullptr);
            }
        });
    }
}

// Decoding ------------------------------------------------------------------------------------

struct Decoded {
    void *pResult;
    int32_t msgSize;
    // Aligned to 8 because the bytes are read in place as records with 64-bit fields.
    alignas(8) char record[ZEQ_CSV_DECODED_RECORD_MAX_SIZE];
};

// Decodes one line into a zeroed record. The result is held on the heap and returned by pointer,
// because pResult points into the record on success and would be wrong after a copy.
std::unique_ptr<Decoded> decode(uint8_t msgId, const std::string &line) {
    std::unique_ptr<Decoded> d(new Decoded());
    SMsgHead head{0, msgId, 0, 0, static_cast<int32_t>(line.size())};
    d->pResult = ZeqCsvParser_DecodeRsp(&head, line.c_str(), d->record);
    d->msgSize = head.msgSize;
    return d;
}

// Refers into the Decoded object, so it must not be used after the owner returned by decode() is
// gone.
template <typename R>
const R &recordOf(const Decoded &d) {
    return *reinterpret_cast<const R *>(d.record);
}

TEST(ZeqCsvDecode, RoundTrips) {
    const auto stock = decode(10, kStockLine);
    ASSERT_NE(stock->pResult, nullptr);
    // 320 bytes are the 72 of the head and the 248 reported as bodyLength; the index record
    // follows the same rule with 72 + 104 = 176.
    EXPECT_EQ(stock->msgSize, 320);
    const ZeqL1Snapshot &s = recordOf<ZeqL1Snapshot>(*stock);
    const ZeqL1Snapshot want = stockSnapshot(10);
    EXPECT_EQ(s.head.instrId, 600000);
    EXPECT_EQ(s.head.bodyLength, 248);
    EXPECT_STREQ(s.body.stock.SecurityID, "600000");
    EXPECT_EQ(memcmp(&s.body.stock.BidLevels, &want.body.stock.BidLevels, sizeof(want.body.stock.BidLevels)), 0);
    // The fifth level: 200 * 5, the last number in the line.
    EXPECT_EQ(s.body.stock.OfferLevels[4].OrderQty, 1000u);

    // an index line is decoded by its stream type, whatever its msgId
    for (uint8_t id : {10, 11}) {
        const auto idx = decode(id, encode(10, bytesOf(indexSnapshot(11))).text);
        ASSERT_NE(idx->pResult, nullptr);
        EXPECT_EQ(idx->msgSize, 176);
        EXPECT_EQ(recordOf<ZeqL1Snapshot>(*idx).body.index.LowIdx, 6);
        EXPECT_EQ(recordOf<ZeqL1Snapshot>(*idx).head.__origMdSource, 3);
    }

    ZeqMktDataSnapshot l2{};
    l2.head.exchId = 1;
    l2.head.mdStreamType = 20;
    strcpy(l2.body.l2Stock.SecurityID, "600000");
    // Beyond 32 bits, so a column read as a 32-bit number would come back changed.
    l2.body.l2Stock.TotalBidQty = 5000000000LL;
    // The last of the ten offer levels, near the end of the line, so a decoder that loses a column
    // on the way misses it.
    l2.body.l2Stock.OfferLevels[9] = {123, 4, 5000000001ULL};
    const auto d20 = decode(20, encode(20, bytesOf(l2).substr(0, 512)).text);
    ASSERT_NE(d20->pResult, nullptr);
    EXPECT_EQ(d20->msgSize, 512);
    const ZeqMktDataSnapshot &r20 = recordOf<ZeqMktDataSnapshot>(*d20);
    EXPECT_EQ(r20.body.l2Stock.TotalBidQty, 5000000000LL);
    EXPECT_EQ(r20.body.l2Stock.OfferLevels[9].OrderQty, 5000000001ULL);
    EXPECT_EQ(r20.body.l2Stock.OfferLevels[9].NumberOfOrders, 4);

    const auto d21 = decode(21, encode(21, bestOrders(1, 2)).text);
    const ZeqL2BestOrdersSnapshotBody &b21 = recordOf<ZeqMktDataSnapshot>(*d21).body.l2BestOrders;
    EXPECT_EQ(b21.NoOfferOrders, 2);
    EXPECT_EQ(b21.BestOfferOrders[1], 201);

    // Claims 60 bids, ten more than the record holds, followed by a single offer.
    std::string sixty = "2,0,0,0,0,21,000001,0,0,60,0,1,";
    for (int i = 0; i < 60; i++) {
        sixty += std::to_string(i) + ",";
    }
    sixty += "777 ";
    const auto d60 = decode(21, sixty);
    const ZeqL2BestOrdersSnapshotBody &b60 = recordOf<ZeqMktDataSnapshot>(*d60).body.l2BestOrders;
    // The count is lowered to the 50 that were stored. The values 50 to 59 still have to be
    // stepped over, or the first offer would read 50 instead of 777.
    EXPECT_EQ(b60.NoBidOrders, 50);
    EXPECT_EQ(b60.BestBidOrders[49], 49);
    EXPECT_EQ(b60.BestOfferOrders[0], 777);

    // Claims three switches, but only two are counted: number 45 is left out, and NoSwitch tells
    // how many were taken over.
    const auto d14 = decode(14, "2,1,20251217,91500000,0,000001,N,3, 3|1,7|0,45|1 ");
    const ZeqSecurityStatus &st = recordOf<ZeqSecurityStatus>(*d14);
    EXPECT_EQ(st.NoSwitch, 2);
    EXPECT_EQ(st.switches[3].switchFlag, 1);
    EXPECT_EQ(st.switches[3].switchStatus, 1);
    EXPECT_EQ(st.switches[7].switchFlag, 1);
    // Derived from the security code 000001, as the line has no column for it.
    EXPECT_EQ(st.instrId, 1);

    const auto d22 = decode(22, "1,1,20251217,93000001,77,6,1001,600000,F,B,10100,300,3030000,900,901 ");
    EXPECT_EQ(recordOf<ZeqL2Trade>(*d22).OfferApplSeqNum, 901);
    EXPECT_EQ(recordOf<ZeqL2Trade>(*d22).ExecType, 'F');
    const auto d23 = decode(23, "1,1,20251217,93000001,77,6,1001,600000,1,2,10100,300 ");
    // Messages 23 and 28 share one record of 96 bytes; the number that only 28 carries reads as 0.
    EXPECT_EQ(d23->msgSize, 96);
    EXPECT_EQ(recordOf<ZeqL2Order>(*d23).SseOrderNo, 0);
}

TEST(ZeqCsvDecode, RefusalsAndLimits) {
    // Message 24 can be encoded, as shown above, but has no decoder.
    EXPECT_EQ(decode(24, "1,2,3 ")->pResult, nullptr);
    EXPECT_EQ(decode(99, "1,2,3 ")->pResult, nullptr);
    // a text of 2,000 characters is read up to its 1,023rd
    const std::string longText = "1,1,20251217,93000120,0,10," + std::string(2000, '9');
    const auto d = decode(10, longText);
    ASSERT_NE(d->pResult, nullptr);
    // The field keeps eight characters of the long run of nines and is still terminated, so
    // overlong text cannot spill into the next field.
    EXPECT_EQ(recordOf<ZeqL1Snapshot>(*d).body.stock.SecurityID, std::string(8, '9'));
    SMsgHead head{0, 10, 0, 0, 0};
    char dummy[8] = "x";
    // An empty text is no error: the record pointer comes back and its content stays as it was.
    EXPECT_EQ(ZeqCsvParser_DecodeRsp(&head, "", dummy), dummy);
    EXPECT_STREQ(dummy, "x");
}

// Room of exactly n bytes that ends at an inaccessible page: a write past it faults.
class GuardedRecord {
public:
    // Maps two pages and locks the second. The record is placed so that its last byte is the last
    // of the first page: with 4096-byte pages and n = 320 it starts at offset 3776. n must not
    // exceed one page.
    explicit GuardedRecord(size_t n) : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
        void *p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // The ASSERT macros return from the function and cannot be used in a constructor, hence
        // EXPECT.
        EXPECT_NE(p, MAP_FAILED);
        pBase_ = static_cast<char *>(p);
        EXPECT_EQ(mprotect(pBase_ + page_, page_, PROT_NONE), 0);
        // Non-zero filling, so a field that the decoder should clear but skips does not pass for
        // zero.
        memset(pBase_, 0x5A, page_);
        pRecord_ = pBase_ + page_ - n;
    }
    ~GuardedRecord() { munmap(pBase_, 2 * page_); }
    // Not copyable, since a second owner would unmap the same pages again.
    GuardedRecord(const GuardedRecord &) = delete;
    GuardedRecord &operator=(const GuardedRecord &) = delete;
    char *record() const { return pRecord_; }

private:
    size_t page_;
    char *pBase_ = nullptr;
    char *pRecord_ = nullptr;
};

// Each decodable line into a record of the size its message's record has: nothing is written
// beyond it, and msgSize is that size.
TEST(ZeqCsvDecode, WritesOnlyTheRecordsLength) {
    const std::string indexLine = encode(11, bytesOf(indexSnapshot(11))).text;
    const struct {
        uint8_t msgId;
        std::string line;
        int32_t recordLen;
    } cases[] = {
        {10, kStockLine, 320},
        {12, kStockLine, 320},
        {10, indexLine, 176},
        {11, indexLine, 176},
        {11, kStockLine, 176},      // an index message is read in the index form
        {13, "1,1,20251217,91500000,0,T111,5 ", 88},
        {14, "2,1,20251217,91500000,0,000001,N,2, 3|1,7|0 ", 184},
        {20, "1,1,20251217,93000120,0,20,600000,T111,1,2,3 ", 512},
        {21, "2,0,0,0,0,21,000001,0,0,1,0,2, 100, 200,201 ", 504},
        {22, "1,1,20251217,93000001,77,6,1001,600000,F,B,10100,300,3030000,900,901 ", 120},
        {23, "1,1,20251217,93000001,77,6,1001,600000,1,2,10100,300 ", 96},
        {28, "1,1,20251217,93000001,77,6,1001,600000,1,2,10100,300,5 ", 96},
        {26, "1,0,0,0,0,26,20251217,93000000,93000001,93000002 ", 88},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.msgId) + ": " + c.line);
        // A new room per line, sized to that record, so every length in the table is tested right
        // against the locked page.
        GuardedRecord room(static_cast<size_t>(c.recordLen));
        SMsgHead head{0, c.msgId, 0, 0, static_cast<int32_t>(c.line.size())};
        EXPECT_EQ(ZeqCsvParser_DecodeRsp(&head, c.line.c_str(), room.record()), room.record());
        EXPECT_EQ(head.msgSize, c.recordLen);
    }
    // The loop checks only pointer and size; this part also reads the values back, to show that
    // the index record is complete within its 176 bytes.
    GuardedRecord room(176);
    SMsgHead head{0, 11, 0, 0, static_cast<int32_t>(indexLine.size())};
    ASSERT_EQ(ZeqCsvParser_DecodeRsp(&head, indexLine.c_str(), room.record()), room.record());
    const ZeqL1Snapshot *pIndex = reinterpret_cast<const ZeqL1Snapshot *>(room.record());
    EXPECT_EQ(pIndex->head.bodyLength, 104);
    EXPECT_EQ(pIndex->body.index.LowIdx, 6);
    EXPECT_EQ(pIndex->body.index.StockNum, 7);
}

// The texts are writable arrays because the decoder may change them in place, as the last case
// shows. Message 1 is accepted and leaves no body, so its size becomes 0.
TEST(ZeqCsvDecode, RequestsOnlyHeartbeat) {
    char text[] = "1 ";
    SMsgHead head{0, 1, 0, 0, 2};
    char body[4];
    EXPECT_EQ(ZeqCsvParser_DecodeReq(&head, text, body), body);
    EXPECT_EQ(head.msgSize, 0);
    char text2[] = "abc;";
    head = {0, 2, 0, 0, 4};
    EXPECT_EQ(ZeqCsvParser_DecodeReq(&head, text2, body), nullptr);
    char text3[] = "abcd";
    head = {0, 1, 0, 0, 3};
    EXPECT_EQ(ZeqCsvParser_DecodeReq(&head, text3, body), nullptr);
    // The head gives three characters; the third was overwritten with a NUL although the request
    // was refused, and the fourth is outside the claimed length.
    EXPECT_STREQ(text3, "ab");
}

TEST(ZeqCsvDecode, DataLines) {
    Decoded d;
    // Left unset on purpose of the check below: the reader fills in the message id and size from
    // the line.
    SMsgHead head;
    EXPECT_EQ(ZeqCsvParser_DecodeCsvRecord((std::string("  0x0A,") + kStockLine).c_str(), &head, d.record), d.record);
    EXPECT_EQ(head.msgId, 10);
    EXPECT_EQ(head.msgSize, 320);
    // the output threads' form with the receive time behind the id
    EXPECT_EQ(ZeqCsvParser_DecodeCsvRecord((std::string("0x0A,1765935000123456789,") + kStockLine).c_str(), &head,
                      d.record), d.record);
    // A reader that took the receive time for the first column would put a wrong exchange here.
    EXPECT_EQ(recordOf<ZeqL1Snapshot>(d).head.exchId, 1);
    EXPECT_EQ(recordOf<ZeqL1Snapshot>(d).head.instrId, 600000);
    // The plain decimal id with a blank behind it, the id 0 and a null line are refused with null,
    // while the 0x form is accepted even behind leading blanks.
    EXPECT_EQ(ZeqCsvParser_DecodeCsvRecord((std::string("10 ,") + kStockLine).c_str(), &head, d.record), nullptr);
    EXPECT_EQ(ZeqCsvParser_DecodeCsvRecord((std::string("0,") + kStockLine).c_str(), &head, d.record), nullptr);
    EXPECT_EQ(ZeqCsvParser_DecodeCsvRecord(nullptr, &head, d.record), nullptr);
}

// The file reader ----------------------------------------------------------------------------

struct Collected {
    std::vector<uint8_t> ids;
    // Negative means that the whole file is read.
    int stopAfter = -1;
};

int32_t collect(SSessionInfo *pSession, SMsgHead *pHead, void *, void *pParams) {
    Collected &c = *static_cast<Collected *>(pParams);
    // The messages come from a file, so the session handed to the callback has no socket.
    EXPECT_EQ(pSession->socketFd, -1);
    c.ids.push_back(pHead->msgId);
    // A non-zero return ends the reading. With stopAfter = 2 the second message is still recorded
    // and then -7 is returned.
    return c.stopAfter >= 0 && static_cast<int>(c.ids.size()) >= c.stopAfter ? -7 : 0;
}

TEST(ZeqCsvFile, ReadsDataLinesAndSkipsTheRest) {
    pev_test::TempDir dir;
    const std::string path = dir.file("md.csv");
    {
        std::ofstream f(path);
        f << "#0x0A, clRecvTime, exchId, mdProductType\n";
        f << "exchId, mdProductType, tradeDate\n";                         // a column line: skipped
        f << "0x0A,1765935000000000001," << kStockLine << "\n";          // with the receive time
        f << "\n   \n";
        // 0x16 is message 22, a trade, here in the form without the receive time.
        f << "0x16," << "1,1,20251217,93000001,77,6,1001,600000,F,B,10100,300,3030000,900,901 \n";
        f << "0x0E,2,1,20251217,91500000,0,000001,N#comment,1, 3|1\n";   // '#' in a text cuts the line
        // an over-long line: its head is read, its tail "10,..." is no record of its own
        f << "0x0D,1,1,20251217,91500000,0,T," << std::string(992, '1') << "10,1,1,20251217,91500000,0,T,5 \n";
        f << "0x17,1,1,20251217,93000001,77,6,1001,600000,1,2,10100,300 ";   // no final line feed
    }
    Collected c;
    std::vector<std::string> warns;
    int32_t rc = 0;
    // Runs the reader and collects what it logs under its own name, so that the skipped lines can
    // be counted.
    const std::vector<std::string> records = latency_test::logRecordsOf([&] {
        rc = ZeqCsvParser_ParseCsvFile(path.c_str(), collect, &c);
    }, "ZeqCsvParser_ParseCsvFile");
    // The result is the number of messages delivered; the skipped lines do not count towards it.
    EXPECT_EQ(rc, 5);
    EXPECT_EQ(c.ids, (std::vector<uint8_t>{0x0A, 0x16, 0x0E, 0x0D, 0x17}));
    // Comments and blank lines are passed over silently, without a record.
    ASSERT_EQ(records.size(), 2u);      // the column line and the long line's tail
    EXPECT_NE(records[0].find("Parse CSV record failure, ignored! record[exchId, mdProductType, tradeDate]"),
            std::string::npos);
    // The long line has 31 characters before its ones, and 31 + 992 = 1023, so the next piece
    // starts exactly at "10,1,1,". It is refused as a record of its own.
    EXPECT_NE(records[1].find("10,1,1,20251217"), std::string::npos);

    // Started afresh because the ids would otherwise add up over the two runs.
    c = Collected();
    c.stopAfter = 2;
    // The callback's own value is passed through as the result, in place of a count.
    EXPECT_EQ(ZeqCsvParser_ParseCsvFile(path.c_str(), collect, &c), -7);
    EXPECT_EQ(c.ids.size(), 2u);

    EXPECT_EQ(ZeqCsvParser_ParseCsvFile(nullptr, collect, &c), -22);
    EXPECT_EQ(ZeqCsvParser_ParseCsvFile(path.c_str(), nullptr, &c), -22);
    // A file that cannot be found gives the same -22 as a null path or a null callback.
    EXPECT_EQ(ZeqCsvParser_ParseCsvFile(dir.file("missing.csv").c_str(), collect, &c), -22);
    if (geteuid() != 0) {   // root may write any file
        // The file stays readable, so the -1 below shows that the reader also needs write access.
        chmod(path.c_str(), 0444);
        EXPECT_EQ(ZeqCsvParser_ParseCsvFile(path.c_str(), collect, &c), -1);
    }
}

int32_t analyse(SSessionInfo *, SMsgHead *pHead, void *pBody, void *pParams) {
    // A record shorter than its message type needs is passed over, so that the analysis does not
    // read fields that are not there. Reading goes on, as the return value is 0 either way.
    if (pHead->msgSize >= ZeqLatencyStats_LeastBodyLength(pHead->msgId)) {
        ZeqLatencyStats_AnalyseMktMsg(static_cast<ZeqLatencyStats *>(pParams), pBody, pHead->msgId, nullptr);
    }
    return 0;
}

// A data file read back and analysed message by message: the TOTAL report counts what it holds.
TEST(ZeqCsvFile, AnalysedFileGivesMatchingTotals) {
    pev_test::TempDir dir;
    const std::string path = dir.file("md.csv");
    {
        std::ofstream f(path);
        for (int i = 0; i < 3; i++) {
            // Three stock lines, so that this counter differs from the others, which are 1 or 0.
            f << "0x0A," << kStockLine << "\n";
        }
        f << "0x0B," << encode(10, bytesOf(indexSnapshot(11))).text << "\n";
        f << "0x14,2,1,20251217,93000000,0,20,000001,T,0,0,0 \n";
        f << "0x16,2,1,20251217,93000001,77,6,1001,000001,F,B,10100,300,3030000,900,901 \n";
        f << "0x1C,1,1,20251217,93000001,77,6,1001,600000,1,2,10100,300,5 \n";
        f << "0x0D,1,1,20251217,91500000,0,T111,2000 \n";
    }
    std::unique_ptr<ZeqLatencyStats> pStats(new ZeqLatencyStats());
    // Cleared as a whole first; the reset with the start time comes after it and must stay there,
    // or the clearing would wipe it.
    memset(pStats.get(), 0, sizeof(ZeqLatencyStats));
    const STimespec64 start{1765935000, 0};
    ZeqLatencyStats_ResetTotalLatencyStats(pStats.get(), &start);
    // The reader delivers 3 stocks, 1 index, 1 snapshot, 1 trade, 1 order and 1 session status, 8
    // in all, and the report below has to show the same total.
    ASSERT_EQ(ZeqCsvParser_ParseCsvFile(path.c_str(), analyse, pStats.get()), 8);
    const STimespec64 end{1765935060, 0};
    const std::string report = latency_test::reportOf([&](FILE *fp) {
        return ZeqLatencyStats_OutputTotalStatsList(pStats.get(), &end, fp, 0);
    });
    EXPECT_NE(report.find("TotalCount[8]"), std::string::npos) << report;
    EXPECT_NE(report.find("L1-Stock[ 3        ],     Index[ 1        ],    Option[ 0        ]"), std::string::npos)
            << report;
    EXPECT_NE(report.find("L2-Snapshot[ 1        ],     Trade[ 1        ],     Order[ 1        ]"), std::string::npos)
            << report;
    EXPECT_NE(report.find("SessSts[ 1        ],   SecuSts[ 0        ]"), std::string::npos) << report;
}

// Character fields left NUL ------------------------------------------------------------------

struct Recorded {
    std::vector<SMsgHead> heads;
    std::vector<std::string> records;
};

int32_t record(SSessionInfo *, SMsgHead *pHead, void *pBody, void *pParams) {
    Recorded &r = *static_cast<Recorded *>(pParams);
    r.heads.push_back(*pHead);
    // Copies by length and not up to a NUL, because the records are binary; msgSize is the decoded
    // record's size.
    r.records.emplace_back(static_cast<const char *>(pBody), static_cast<size_t>(pHead->msgSize));
    return 0;
}

// One tick to write and read back, with the changes made to it described by field offsets.
struct NulCharCase {
    uint8_t msgId;
    std::vector<size_t> nulAt;      // offsets of the character fields set to NUL
    // 0 can stand for "none" because the one field used here, OrderType, does not lie at the start
    // of its record.
    size_t questionAt;              // a field that reads back as '?' (OrderType), or 0
};

// A tick whose character field is NUL, as the output threads write it (with and without the
// receive time) and the file reader reads it: the field is an empty column and reads back as
// NUL (OrderType as '?', its form for any byte not a letter or digit); every other column stays
// in place. A NUL byte in the line would end it there for the line builder and the reader.
TEST(ZeqCsvFile, NulCharacterFieldIsAnEmptyColumn) {
    // The entries with an empty list are the controls: a tick with nothing unset has to survive
    // the same way.
    const NulCharCase cases[] = {
        {ZEQ_MSGTYPE_L2_TRADE, {}, 0},
        {ZEQ_MSGTYPE_L2_TRADE, {offsetof(ZeqL2Trade, ExecType)}, 0},
        {ZEQ_MSGTYPE_L2_TRADE, {offsetof(ZeqL2Trade, TradeBSFlag)}, 0},
        {ZEQ_MSGTYPE_L2_TRADE, {offsetof(ZeqL2Trade, ExecType), offsetof(ZeqL2Trade, TradeBSFlag)}, 0},
        {ZEQ_MSGTYPE_L2_ORDER, {}, 0},
        {ZEQ_MSGTYPE_L2_ORDER, {offsetof(ZeqL2Order, Side)}, 0},
        {ZEQ_MSGTYPE_L2_ORDER, {offsetof(ZeqL2Order, OrderType)}, offsetof(ZeqL2Order, OrderType)},
        {ZEQ_MSGTYPE_L2_SSE_ORDER, {offsetof(ZeqL2Order, Side)}, 0},
        {ZEQ_MSGTYPE_L2_SSE_ORDER, {offsetof(ZeqL2Order, OrderType)}, offsetof(ZeqL2Order, OrderType)},
        {ZEQ_MSGTYPE_L2_SSE_ORDER, {offsetof(ZeqL2Order, Side), offsetof(ZeqL2Order, OrderType)},
                offsetof(ZeqL2Order, OrderType)},
    };
    const ZeqTimespec32 recv = {1765935000, 123456789};
    for (const NulCharCase &c : cases) {
        std::string body = c.msgId == ZEQ_MSGTYPE_L2_TRADE ? bytesOf(fullTrade()) : bytesOf(fullOrder(c.msgId));
        for (size_t at : c.nulAt) {
            body[at] = '\0';
        }
        // What the reader should give back: the body as changed above, except that an unset
        // OrderType returns as '?'.
        std::string want = body;
        if (c.questionAt != 0) {
            want[c.questionAt] = '?';
        }
        std::string name = "msgId " + std::to_string(c.msgId) + ", NUL at";
        for (size_t at : c.nulAt) {
            name += " " + std::to_string(at);
        }

        pev_test::TempDir dir;
        const std::string path = dir.file("md.csv");
        {
            // Binary mode, so the bytes reach the file exactly as the line builder made them.
            std::ofstream f(path, std::ios::binary);
            // Both forms go into the same file, which is why the reader has to deliver two records
            // further down.
            for (int32_t isSimplify : {0, 1}) {
                SMsgHead head{0, c.msgId, 0, 0, static_cast<int32_t>(body.size())};
                std::vector<char> buf(ZEQ_MD_LINE_MAX_TEXT, '~');
                int32_t pocLineNo = 0;
                const ZeqMdLine line = ZeqMdLine_Append(buf.data(), 2, isSimplify, head, body.data(), recv, nullptr,
                        &pocLineNo);
                // Taken by the returned length, so a NUL inside the line stays in the string and
                // the search below can find it.
                const std::string text(buf.data(), static_cast<size_t>(line.length));
                EXPECT_EQ(text.find('\0'), std::string::npos) << name;
                f << text;
            }
        }
        Recorded r;
        EXPECT_EQ(ZeqCsvParser_ParseCsvFile(path.c_str(), record, &r), 2) << name;
        ASSERT_EQ(r.records.size(), 2u) << name;
        for (size_t i = 0; i < r.records.size(); i++) {
            EXPECT_EQ(r.heads[i].msgId, c.msgId) << name;
            // Compares all bytes and the length, so a shifted column, a leftover in an uncovered
            // field or a wrong instrId fails here too.
            EXPECT_EQ(r.records[i], want) << name << ", line " << i;
        }
    }
}

// The acceptance-test line carries no character field: a tick's unset ones leave no NUL in it.
TEST(ZeqCsvFile, NulCharacterFieldsLeaveTheAcceptanceTestLineWhole) {
    // Both character fields of both ticks are unset at once; the numbers stay, and they are what
    // the line has to show.
    ZeqL2Trade t = fullTrade();
    t.ExecType = '\0';
    t.TradeBSFlag = '\0';
    ZeqL2Order o = fullOrder(ZEQ_MSGTYPE_L2_SSE_ORDER);
    o.Side = '\0';
    o.OrderType = '\0';
    const ZeqTimespec32 recv = {1765935000, 123456789};
    for (uint8_t msgId : {ZEQ_MSGTYPE_L2_TRADE, ZEQ_MSGTYPE_L2_ORDER, ZEQ_MSGTYPE_L2_SSE_ORDER}) {
        // The order built for message 28 also serves for 23, since only the end of the line is
        // compared and the order number does not appear there.
        const std::string body = msgId == ZEQ_MSGTYPE_L2_TRADE ? bytesOf(t) : bytesOf(o);
        SMsgHead head{0, msgId, 0, 0, static_cast<int32_t>(body.size())};
        std::vector<char> buf(ZEQ_MD_LINE_MAX_TEXT, '~');
        int32_t pocLineNo = 7;
        // The second argument selects the kind of line: 4 gives the acceptance-test form here,
        // where the test above uses 2 for the CSV line.
        const ZeqMdLine line = ZeqMdLine_Append(buf.data(), 4, 0, head, body.data(), recv, nullptr, &pocLineNo);
        const std::string text(buf.data(), static_cast<size_t>(line.length));
        EXPECT_EQ(text.find('\0'), std::string::npos) << text;
        // The line ends with transaction time, price and quantity. Had a NUL cut it short, this
        // end would be missing.
        const std::string tail = msgId == ZEQ_MSGTYPE_L2_TRADE ? ",93000001,10100,300\n" : ",93000002,10200,400\n";
        // Guards the subtraction in the next line against a text shorter than the expected end.
        ASSERT_GE(text.size(), tail.size()) << text;
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    }
}

} // namespace
