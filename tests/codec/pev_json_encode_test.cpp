// The order side's response and report encoder: exact texts against printf of each template,
// the extremes of every integer width, texts that fill their field, bodies shorter than their
// record, cut buffers and the ids without text.
#include <gtest/gtest.h>

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codec/pev_json_parser.h"
#include "pev_api/pev_api_fund_records.h"
#include "pev_api/pev_api_logon_records.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_ord_records.h"
#include "pev_api/pev_api_qry_items.h"
#include "pev_api/pev_api_session_records.h"

namespace {

// Builds responses and reports as structs, passes their raw bytes to PevJsonParser_EncodeRsp and
// compares the text and the length left in msgSize with exact expectations. bytesOf and reportBody
// make the message bodies, encode supplies the head and the buffer, and the expected text comes
// from tradeByPrintf or from the table in exactCases. A report body is a PevRptHead followed by
// its record; PevJsonParser_EncodeRptSpecial takes those two apart and has to give the same text.
// The remaining tests cover cut buffers, messages that produce no text and the logon response.
template <typename R>
std::string bytesOf(const R &r) {
    return std::string(reinterpret_cast<const char *>(&r), sizeof(R));
}

// Joins head and record without a gap, the layout the encoder expects of a report body; the record
// starts at byte 16.
template <typename R>
std::string reportBody(const PevRptHead &h, const R &r) {
    return bytesOf(h) + bytesOf(r);
}

// pResult serves only for a comparison with nullptr, because the buffer it pointed into ends with
// encode. The text is a copy and stays valid.
struct Encoded {
    const char *pResult;
    int32_t msgSize;
    std::string text;
};

Encoded encode(uint8_t msgId, const std::string &body, int32_t bufSize = 8192, uint8_t status = 0,
        uint8_t detail = 0) {
    SMsgHead head{};
    head.msgFlag = 1;
    head.msgId = msgId;
    head.status = status;
    head.detailStatus = detail;
    // msgSize carries the body's length in and the text's length, without the NUL, out. The helper
    // returns the second value.
    head.msgSize = static_cast<int32_t>(body.size());
    std::vector<char> buf(static_cast<size_t>(bufSize) + 1, 'Z');
    const char *p = PevJsonParser_EncodeRsp(&head, body.data(), buf.data(), bufSize, nullptr);
    return {p == buf.data() ? buf.data() : p, head.msgSize, p ? std::string(buf.data()) : std::string()};
}

// __rptPassThrough1 gets a value that is not zero although no expected text contains it, so an
// encoder that printed it would fail the exact comparisons.
PevRptHead rptHead(int64_t seq, uint8_t execType, int32_t rejReason) {
    PevRptHead h{};
    h.rptSeqNum = seq;
    h.execType = execType;
    h.ordRejReason = rejReason;
    h.__rptPassThrough1 = 0x5A;
    return h;
}

// Puts limits into fields of several widths and signs, and small distinct numbers into the rest,
// so that two swapped fields of the same type change the text.
PevTrdCnfm extremeTrade() {
    PevTrdCnfm t{};
    t.exchTrdNum = INT64_MIN;
    t.mktId = 255;
    t.trdSide = 1;
    t.__platformId = 2;
    t.__trdCnfmType = 3;
    t.__etfTrdCnfmSeq = UINT32_MAX;
    // With no NUL in the field, an encoder that looked for one would run on into the bytes behind
    // it.
    memcpy(t.invAcctId, "A123456789012345", 16);    // fills the field, no NUL
    strcpy(t.securityId, "600000");
    t.trdDate = 20261217;
    t.trdTime = 93000123;
    t.trdQty = INT32_MIN;
    t.trdPrice = INT32_MAX;
    t.trdAmt = INT64_MAX;
    t.clOrdId = -1;
    t.clSeqNo = 7;
    t.clientId = -1;
    t.clEnvId = -1;
    t.ordStatus = 8;
    t.ordType = 9;
    t.ordBuySellType = 10;
    t.securityType = 11;
    t.subSecurityType = 12;
    t.productType = 13;
    t.origOrdQty = 100;
    t.origOrdPrice = 101;
    t.cumQty = 102;
    t.cumAmt = 103;
    t.cumInterest = 104;
    t.cumFee = 105;
    t.userInfo = UINT64_MAX;
    t.pbuId = 106;
    t.branchId = 107;
    return t;
}

// The trade template printed by printf, the reference every faster printer must equal.
std::string tradeByPrintf(const PevRptHead &h, const PevTrdCnfm &t) {
    char buf[4096];
    // The conversions fix the sign and width of each field: clEnvId is a signed byte and prints
    // -1, while mktId is unsigned and prints 255. "%.16s" stops at the end of a field that has no
    // NUL. The blank after the closing brace is part of the message.
    snprintf(buf, sizeof(buf),
            "{\"rptSeqNum\":%lld,\"execType\":%hhu,\"exchTrdNum\":%lld,\"mktId\":%hhu,\"trdSide\":%hhu,"
            "\"__platformId\":%hhu,\"__trdCnfmType\":%hhu,\"__etfTrdCnfmSeq\":%u,\"invAcctId\":\"%.16s\","
            "\"securityId\":\"%.16s\",\"trdDate\":%d,\"trdTime\":%d,\"trdQty\":%d,\"trdPrice\":%d,\"trdAmt\":%lld,"
            "\"clOrdId\":%lld,\"clSeqNo\":%d,\"clientId\":%d,\"clEnvId\":%hhd,\"ordStatus\":%hhu,\"ordType\":%hhu,"
            "\"ordBuySellType\":%hhu,\"securityType\":%hhu,\"subSecurityType\":%hhu,\"productType\":%hhu,"
            "\"origOrdQty\":%d,\"origOrdPrice\":%d,\"cumQty\":%d,\"cumAmt\":%lld,\"cumInterest\":%lld,"
            "\"cumFee\":%lld,\"userInfo\":%llu,\"pbuId\":%d,\"branchId\":%d} ",
            static_cast<long long>(h.rptSeqNum), h.execType, static_cast<long long>(t.exchTrdNum), t.mktId,
            t.trdSide, t.__platformId, t.__trdCnfmType, t.__etfTrdCnfmSeq, t.invAcctId, t.securityId, t.trdDate,
            t.trdTime, t.trdQty, t.trdPrice, static_cast<long long>(t.trdAmt), static_cast<long long>(t.clOrdId),
            t.clSeqNo, t.clientId, t.clEnvId, t.ordStatus, t.ordType, t.ordBuySellType, t.securityType,
            t.subSecurityType, t.productType, t.origOrdQty, t.origOrdPrice, t.cumQty,
            static_cast<long long>(t.cumAmt), static_cast<long long>(t.cumInterest),
            static_cast<long long>(t.cumFee), static_cast<unsigned long long>(t.userInfo), t.pbuId, t.branchId);
    return buf;
}

TEST(PevJsonEncode, TradeReportEqualsPrintfAtTheExtremes) {
    const PevRptHead h = rptHead(INT64_MAX, 255, 0);
    const PevTrdCnfm t = extremeTrade();
    const Encoded e = encode(PEV_MSGTYPE_RPT_TRADE_REPORT, reportBody(h, t));
    const std::string want = tradeByPrintf(h, t);
    EXPECT_EQ(e.text, want);
    // The length counts the closing blank but not the NUL.
    EXPECT_EQ(e.msgSize, static_cast<int32_t>(want.size()));
    EXPECT_NE(e.text.find("\"invAcctId\":\"A123456789012345\","), std::string::npos);
}

// body is a string with its own length because records contain NUL bytes. status and detail go
// into the head and come out as errCod, which is status * 100 + detail: 10 and 26 give 1026.
struct ExactCase {
    const char *name;
    uint8_t msgId;
    std::string body;
    uint8_t status;
    uint8_t detail;
    const char *want;
};

// Each record starts zeroed, so a field that is not set here prints as 0 or as an empty text.
std::vector<ExactCase> exactCases() {
    std::vector<ExactCase> cases;
    PevMktStateItem m{};
    m.exchId = 1;
    m.platformId = 255;
    m.mktId = 2;
    m.mktState = 3;
    cases.push_back({"market state", PEV_MSGTYPE_RPT_MARKET_STATE, bytesOf(m), 0, 0,
            "{\"exchId\":1,\"platformId\":255,\"mktId\":2,\"mktState\":3} "});

    PevRptSyncReq s{};
    s.lastRptSeqNum = INT64_MIN;
    // The same bits print differently by key: subscribeEnvId is written unsigned, as 255, whereas
    // clEnvId in the cases below is written signed.
    s.subscribeEnvId = -1;
    s.subscribeRptTypes = -1;
    cases.push_back({"report sync, env -1 prints 255", PEV_MSGTYPE_RPT_SYNCHRONIZATION, bytesOf(s), 10, 26,
            "{\"errCod\":1026,\"lastRptSeqNum\":-9223372036854775808,\"subscribeEnvId\":255,"
            "\"subscribeRptTypes\":-1} "});

    PevChangePasswordRsp c{};
    strcpy(c.username, "user\"1\\");
    // The largest 64-bit value shows that userInfo is printed unsigned; a signed conversion would
    // give -1.
    c.userInfo = UINT64_MAX;
    c.clientId = -1;
    c.clEnvId = -128;
    c.transDate = 20261217;
    c.transTime = 101010000;
    c.rejReason = 5;
    // errCod is 255 * 100 + 255 = 25755, which a single byte could not hold.
    cases.push_back({"change password, texts unescaped, errCod 16-bit", PEV_MSGTYPE_NONTRD_CHANGE_PASSWORD,
            bytesOf(c), 255, 255,
            "{\"errCod\":25755,\"username\":\"user\"1\\\",\"userInfo\":18446744073709551615,\"clientId\":-1,"
            "\"clEnvId\":-128,\"transDate\":20261217,\"transTime\":101010000,\"rejReason\":5} "});

    PevTestRequestRsp t{};
    // The id stops at 31 characters although the field holds 32, unlike invAcctId in the trade
    // report, which prints its full 16.
    memset(t.testReqId, 'x', sizeof(t.testReqId));      // 32 bytes, no NUL
    memcpy(t.origSendTime, "20261217-09:30:00.000", 21);
    memset(t.respTime, 'r', sizeof(t.respTime));        // no NUL: bounded by its field
    t.__recvTime = {1, 5};
    // Seconds and nanoseconds are printed side by side and not added up, so this pair gives
    // -1.999999999. The nanoseconds take nine digits with leading zeros, as the 5 above shows with
    // 1.000000005.
    t.__collectedTime = {-1, 999999999};
    t.__pushingTime = {0, 0};
    cases.push_back({"test request, 32-byte id prints 31", PEV_MSGTYPE_SESS_TEST_REQUEST, bytesOf(t), 0, 0,
            "{\"errCod\":0,\"testReqId\":\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\",\"origSendTime\":\"20261217-09:30:00.000\","
            "\"respTime\":\"rrrrrrrrrrrrrrrrrrrrrr\",\"__recvTime\":1.000000005,\"__collectedTime\":-1.999999999,"
            "\"__pushingTime\":0.000000000} "});

    // The testers' ids are their send clock as raw bytes: a line break or tab among them must not
    // split the line.
    PevTestRequestRsp clock{};
    // Six bytes are copied, and the zeros behind them end the id. The line feed, the tab and 0x1F
    // each become '?', while '4', '$' and 'k' stay as they are.
    memcpy(clock.testReqId, "\n4\t$k\x1f", 6);
    cases.push_back({"test request, control characters in the id", PEV_MSGTYPE_SESS_TEST_REQUEST, bytesOf(clock),
            0, 0,
            "{\"errCod\":0,\"testReqId\":\"?4?$k?\",\"origSendTime\":\"\",\"respTime\":\"\",\"__recvTime\":0.000000000,"
            "\"__collectedTime\":0.000000000,\"__pushingTime\":0.000000000} "});

    PevOrdReject r{};
    r.clSeqNo = 11;
    r.mktId = 1;
    r.ordType = 2;
    r.bsType = 3;
    strcpy(r.invAcctId, "A1");
    strcpy(r.securityId, "600000");
    r.ordQty = 100;
    r.ordPrice = 12345;
    r.origClOrdId = -5;
    r.userInfo = 9;
    r.__ordReqOrigSendTime = {1700000000, 42};
    r.origClSeqNo = 4;
    r.origClEnvId = -1;
    r.clEnvId = -2;
    r.clientId = -1;
    r.ordDate = 20261217;
    r.ordTime = 93000000;
    // The record has a reject reason of its own beside the one in the report head. Both appear
    // under the same key, 1111 near the start and 2222 near the end, so the two values differ to
    // show which is which.
    r.ordRejReason = 2222;
    cases.push_back({"business reject, two ordRejReason", PEV_MSGTYPE_RPT_BUSINESS_REJECT,
            reportBody(rptHead(3, 8, 1111), r), 0, 0,
            "{\"rptSeqNum\":3,\"execType\":8,\"ordRejReason\":1111,\"clientId\":-1,\"clEnvId\":-2,\"clSeqNo\":11,"
            "\"mktId\":1,\"ordType\":2,\"bsType\":3,\"invAcctId\":\"A1\",\"securityId\":\"600000\",\"ordQty\":100,"
            "\"ordPrice\":12345,\"origClOrdId\":-5,\"origClSeqNo\":4,\"origClEnvId\":-1,\"userInfo\":9,"
            "\"ordDate\":20261217,\"ordTime\":93000000,\"ordRejReason\":2222,"
            "\"__ordReqOrigSendTime\":1700000000.000000042} "});

    PevFundTrsfReject f{};
    f.clSeqNo = 1;
    f.direct = 1;
    f.isAllotOnly = 0;
    strcpy(f.cashAcctId, "C9");
    // Both passwords are set so that the test can prove they are left out: the expected text has
    // no key for them, and ExactTextsPerMessage also searches for "secret", which matches either
    // one.
    strcpy(f.trdPasswd, "secret");
    strcpy(f.trsfPasswd, "secret2");
    f.occurAmt = 500;
    f.userInfo = 6;
    f.ordDate = 20261217;
    f.ordTime = 1;
    f.clientId = -1;
    f.clEnvId = 0;
    f.rejReason = 77;
    // errorInfo runs to the body's end: no NUL inside the body, so the body's end bounds it.
    std::string fBody = reportBody(rptHead(4, 1, 0), f).substr(0, 16 + offsetof(PevFundTrsfReject, errorInfo));
    // These eight bytes end the body without a NUL, so only msgSize tells the encoder where the
    // text stops.
    fBody += "no funds";
    cases.push_back({"fund transfer reject, errorInfo to the body's end", PEV_MSGTYPE_RPT_FUND_TRSF_REJECT, fBody, 0,
            0,
            "{\"rptSeqNum\":4,\"execType\":1,\"clientId\":-1,\"clEnvId\":0,\"clSeqNo\":1,\"isAllotOnly\":0,"
            "\"direct\":1,\"cashAcctId\":\"C9\",\"occurAmt\":500,\"userInfo\":6,\"ordDate\":20261217,"
            "\"ordTime\":1,\"rejReason\":77,\"errorInfo\":\"no funds\"} "});

    // A body cut after the report head reads as zeros behind its end.
    cases.push_back({"market-state body of 2 bytes", PEV_MSGTYPE_RPT_MARKET_STATE, std::string("\x07\x08", 2), 0, 0,
            "{\"exchId\":7,\"platformId\":8,\"mktId\":0,\"mktState\":0} "});
    return cases;
}

TEST(PevJsonEncode, ExactTextsPerMessage) {
    for (const auto &c : exactCases()) {
        SCOPED_TRACE(c.name);
        const Encoded e = encode(c.msgId, c.body, 8192, c.status, c.detail);
        ASSERT_NE(e.pResult, nullptr);
        EXPECT_EQ(e.text, c.want);
        // The table's texts contain no NUL, so strlen gives the full length that msgSize has to
        // report.
        EXPECT_EQ(e.msgSize, static_cast<int32_t>(strlen(c.want)));
        EXPECT_EQ(e.text.find("secret"), std::string::npos);
    }
}

// Every report id gives the same text whether head and record come in one body or apart, and
// 0x13 and 0x14 share their key set.
TEST(PevJsonEncode, RptSpecialAgreesWithEncodeRsp) {
    std::string record(296, '\0');
    for (size_t i = 0; i < record.size(); ++i) {
        // The bytes run 1, 8, 15 and so on, modulo 256. As 7 and 256 share no factor, the 296
        // bytes include every byte value, among them quotes, control characters and NULs.
        record[i] = static_cast<char>(i * 7 + 1);
    }
    const PevRptHead h = rptHead(99, 4, -3);
    // The loop relies on the report ids being consecutive between these two constants; an id in
    // the gap that the encoder did not know would fail the check on the returned pointer.
    for (uint8_t id = PEV_MSGTYPE_RPT_BUSINESS_REJECT; id <= PEV_MSGTYPE_RPT_STOCK_HOLDING_VARIATION; ++id) {
        SCOPED_TRACE(static_cast<int>(id));
        const std::string body = bytesOf(h) + record;
        const Encoded one = encode(id, body);
        SMsgHead head{};
        head.msgId = id;
        // The size counts head and record together even though the two are passed apart, so both
        // calls see the same record length.
        head.msgSize = static_cast<int32_t>(body.size());
        char buf[8192];
        ASSERT_EQ(PevJsonParser_EncodeRptSpecial(&head, &h, record.data(), buf, sizeof(buf)), buf);
        EXPECT_EQ(std::string(buf), one.text);
        EXPECT_EQ(head.msgSize, one.msgSize);
        EXPECT_EQ(one.text.rfind("{\"rptSeqNum\":99,\"execType\":4,", 0), 0u) << one.text;
    }
    // Collects the key names in order, each followed by a comma, so that two texts can be compared
    // by their keys alone.
    auto keys = [](const std::string &text) {
        std::string k;
        // The first key is found by its opening quote and later ones by the comma and quote before
        // them, hence the offsets 1 and 2. In {"a":1,"b":2} the matches are at 1 and 6, the names
        // start at 2 and 8, and the result is "a,b,".
        for (size_t at = text.find('"'); at != std::string::npos; at = text.find(",\"", at + 1)) {
            const size_t start = text[at] == '"' ? at + 1 : at + 2;
            k += text.substr(start, text.find('"', start) - start) + ",";
        }
        return k;
    };
    const std::string body = bytesOf(h) + record;
    EXPECT_EQ(keys(encode(PEV_MSGTYPE_RPT_ORDER_INSERT, body).text),
            keys(encode(PEV_MSGTYPE_RPT_ORDER_REPORT, body).text));
}

TEST(PevJsonEncode, CutTextKeepsTheWouldBeLength) {
    const PevRptHead h = rptHead(1, 2, 0);
    const PevTrdCnfm t = extremeTrade();
    const std::string full = tradeByPrintf(h, t);
    const Encoded e = encode(PEV_MSGTYPE_RPT_TRADE_REPORT, reportBody(h, t), 16);
    // A 16-byte buffer holds 15 characters and the NUL, here {"rptSeqNum":1, with its comma.
    // msgSize still gives the length of the whole text, so a caller can see the cut by comparing
    // it with the buffer size.
    EXPECT_EQ(e.text, full.substr(0, 15));
    EXPECT_EQ(e.msgSize, static_cast<int32_t>(full.size()));
}

TEST(PevJsonEncode, HeartbeatUnknownIdAndEmptyBody) {
    char buf[32];
    memset(buf, 'Q', sizeof(buf));
    SMsgHead head{};
    head.msgId = PEV_MSGTYPE_SESS_HEARTBEAT;
    head.msgSize = 4;
    // A heartbeat succeeds without writing: the buffer comes back with its 'Q' in place and the
    // size set to 0, not to the four bytes passed in.
    EXPECT_EQ(PevJsonParser_EncodeRsp(&head, "abcd", buf, sizeof(buf), nullptr), buf);
    EXPECT_EQ(head.msgSize, 0);
    EXPECT_EQ(buf[0], 'Q');

    head.msgId = 0x77;
    head.msgSize = 4;
    // An unknown id returns nullptr and leaves both the size and the buffer as they were, which
    // tells it apart from a heartbeat.
    EXPECT_EQ(PevJsonParser_EncodeRsp(&head, "abcd", buf, sizeof(buf), nullptr), nullptr);
    EXPECT_EQ(head.msgSize, 4);
    EXPECT_EQ(buf[0], 'Q');

    head.msgId = PEV_MSGTYPE_RPT_TRADE_REPORT;
    const PevRptHead h = rptHead(1, 1, 0);
    EXPECT_EQ(PevJsonParser_EncodeRptSpecial(&head, &h, "", buf, sizeof(buf)), buf);
    // A logon is no report, so this entry refuses the id although PevJsonParser_EncodeRsp has a
    // text for it.
    head.msgId = PEV_MSGTYPE_SESS_LOGON;
    EXPECT_EQ(PevJsonParser_EncodeRptSpecial(&head, &h, "", buf, sizeof(buf)), nullptr);

    // The trade report above wrote into the buffer, so the marker has to be set again.
    memset(buf, 'Q', sizeof(buf));
    // The id is still that of a logon, which normally has a text. With a size of 0 or below
    // nothing is encoded, the size stays as given and the null body causes no failure.
    for (int32_t size : {0, -1}) {
        head.msgSize = size;
        EXPECT_EQ(PevJsonParser_EncodeRsp(&head, nullptr, buf, sizeof(buf), nullptr), buf);
        EXPECT_EQ(head.msgSize, size);
        EXPECT_EQ(buf[0], 'Q');
    }
}

// Compares the whole text, so a change in the order of the keys fails as well as a wrong value.
// The limits show the signs: servSupportBusinessScope prints unsigned, while clEnvId and
// lastOutMsgSeq print -1.
TEST(PevJsonEncode, LogonResponseKeysInOrder) {
    PevLogonRsp r{};
    r.encryptMethod = 1;
    r.heartBtInt = 30;
    strcpy(r.username, "customer1");
    strcpy(r.applVerId, "0.17.5");
    strcpy(r.minVerId, "0.17.0");
    r.setNum = 1;
    r.hostNum = 2;
    r.isLeader = 1;
    r.leaderHostNum = 2;
    r.servSupportBusinessScope = UINT32_MAX;
    r.clEnvId = -1;
    r.clientType = 1;
    r.clientStatus = 0;
    r.lastInMsgSeq = INT64_MAX;
    r.lastOutMsgSeq = -1;
    const Encoded e = encode(PEV_MSGTYPE_SESS_LOGON, bytesOf(r), 8192, 1, 2);
    EXPECT_EQ(e.text,
            "{\"errCod\":102,\"encryptMethod\":1,\"heartBtInt\":30,\"username\":\"customer1\",\"applVerId\":\"0.17.5\","
            "\"minVerId\":\"0.17.0\",\"setNum\":1,\"hostNum\":2,\"isLeader\":1,\"leaderHostNum\":2,"
            "\"servSupportBusinessScope\":4294967295,\"clEnvId\":-1,\"clientType\":1,\"clientStatus\":0,"
            "\"lastInMsgSeq\":9223372036854775807,\"lastOutMsgSeq\":-1} ");
}

} // namespace
