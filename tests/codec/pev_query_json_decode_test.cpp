// The order side's query decoder: the filter from "qryFilter" or the top level, the head from
// "qryHead", per-query field widths, the counter-cash query's top-level id, bodiless queries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/pev_query_json_parser.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_qry_filters.h"
#include "pev_api/pev_api_query.h"

namespace {

// Runs JSON query texts through the decoder and checks the fixed-layout request bodies it writes.
// decodeQuery sets up the message head and buffers, calls the decoder and returns its result with
// a copy of the body. For queries with a filter, headIn and filterIn then take the two structs out
// of that copy, the filter right behind the head. The body is filled with 0x55 beforehand, so a
// byte that still holds this value was left alone by the decoder.
struct Decoded {
    // The buffer it refers to is gone once decodeQuery returns, so compare it with null and never
    // read through it.
    void *pResult;
    // The body's length after a success; after a failure still the length of the text.
    int32_t msgSize;
    std::vector<char> body;
};

Decoded decodeQuery(uint8_t msgId, const std::string &text) {
    SMsgHead head{};
    head.msgFlag = 1;
    head.msgId = msgId;
    // Counts the text alone, not the byte added behind it.
    head.msgSize = static_cast<int32_t>(text.size());
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('x');     // a byte behind: the text must end in ';' or a blank
    std::vector<char> body(PEV_JSON_QRY_REQ_BODY_MAX_SIZE, '\x55');
    void *p = PevJsonParser_DecodeQueryReq(&head, buf.data(), body.data());
    return {p == body.data() ? body.data() : p, head.msgSize, body};
}

template <typename F>
F filterIn(const Decoded &d) {
    F f;
    // Copying the bytes out avoids any demand on their alignment. The counter-cash body has no
    // head in front, so this offset does not fit it.
    memcpy(&f, d.body.data() + sizeof(PevQryReqHead), sizeof(F));
    return f;
}

PevQryReqHead headIn(const Decoded &d) {
    PevQryReqHead h;
    memcpy(&h, d.body.data(), sizeof(h));
    return h;
}

TEST(PevQueryJsonDecode, OrderFilterFromMemberOrTopLevel) {
    struct Case {
        const char *name;
        const char *text;
        const char *custId;
        int64_t clSeqNo;
        int32_t maxPageSize;
    };
    // The 20-digit id is cut to 15 characters and a NUL. 8589934592 is 2^33, which survives only
    // in a 64-bit field. Without a "qryHead" the page size reads as 0.
    const Case cases[] = {
        {"top level", "{\"custId\":\"12345678901234567890\",\"clSeqNo\":8589934592,\"mktId\":1};", "123456789012345",
                8589934592LL, 0},
        {"member wins over top level",
                "{\"qryHead\":{\"maxPageSize\":30,\"lastPosition\":2},\"custId\":\"top\","
                "\"qryFilter\":{\"custId\":\"inner\",\"clSeqNo\":-1,\"mktId\":1}} ",
                "inner", -1, 30},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decodeQuery(PEV_MSGTYPE_QRY_ORD, c.text);
        ASSERT_NE(d.pResult, nullptr);
        // The size is that of the fixed layout, so both texts give the same value however long
        // they are.
        EXPECT_EQ(d.msgSize, 80);
        const auto f = filterIn<PevQryOrdFilter>(d);
        EXPECT_STREQ(f.custId, c.custId);
        EXPECT_EQ(f.clSeqNo, c.clSeqNo);
        EXPECT_EQ(f.mktId, 1);
        EXPECT_EQ(headIn(d).maxPageSize, c.maxPageSize);
    }
}

TEST(PevQueryJsonDecode, WidthsPerQuery) {
    Decoded d = decodeQuery(PEV_MSGTYPE_QRY_FUND_TRANSFER_SERIAL, "{\"clSeqNo\":8589934593,\"clEnvId\":255};");
    ASSERT_NE(d.pResult, nullptr);
    EXPECT_EQ(d.msgSize, 56);
    const auto f = filterIn<PevQryFundTransferSerialFilter>(d);
    // 8589934593 is 2^33 + 1.
    EXPECT_EQ(f.clSeqNo, 1);        // the low 32 bits in this query
    // 255 does not fit the signed 8-bit field and comes out as -1.
    EXPECT_EQ(f.clEnvId, -1);

    // A number stands where text is expected and text where a number is.
    d = decodeQuery(PEV_MSGTYPE_QRY_STK_HOLDING, "{\"securityId\":600000,\"mktId\":\"1\",\"userInfo\":-2};");
    ASSERT_NE(d.pResult, nullptr);
    EXPECT_EQ(d.msgSize, 72);
    const auto h = filterIn<PevQryStkHoldingFilter>(d);
    EXPECT_STREQ(h.securityId, "");     // wrong types read as empty or 0, no failure
    EXPECT_EQ(h.mktId, 0);
    EXPECT_EQ(h.userInfo, -2);

    d = decodeQuery(PEV_MSGTYPE_QRY_MARKET_STATE, "{\"exchId\":1,\"platformId\":2};");
    ASSERT_NE(d.pResult, nullptr);
    EXPECT_EQ(d.msgSize, 24);
}

TEST(PevQueryJsonDecode, CounterCashReadsTopLevelOnly) {
    Decoded d = decodeQuery(PEV_MSGTYPE_QRY_COUNTER_CASH, "{\"qryFilter\":{\"cashAcctId\":\"C1\"}};");
    ASSERT_NE(d.pResult, nullptr);
    EXPECT_EQ(d.msgSize, 16);
    // An id inside "qryFilter" is not looked at, yet the decoding succeeds and leaves an empty id.
    EXPECT_STREQ(d.body.data(), "");
    d = decodeQuery(PEV_MSGTYPE_QRY_COUNTER_CASH, "{\"cashAcctId\":\"C1234567890123456\"};");
    // 17 characters are cut to 15 and a NUL, which fill the 16-byte body; the next byte keeps its
    // 0x55.
    EXPECT_STREQ(d.body.data(), "C12345678901234");
    EXPECT_EQ(d.body[16], '\x55');
}

TEST(PevQueryJsonDecode, BodilessUnknownAndBrokenTexts) {
    for (uint8_t id : {PEV_MSGTYPE_QRY_CLIENT_OVERVIEW, PEV_MSGTYPE_QRY_TRADING_DAY, PEV_MSGTYPE_QRY_BROKER_PARAMS,
                 PEV_MSGTYPE_QRY_APPL_UPGRADE_INFO}) {
        SCOPED_TRACE(static_cast<int>(id));
        // The text is not parsed for these ids, so even a broken one succeeds and nothing is
        // written to the body.
        const Decoded d = decodeQuery(id, "not json at all;");
        EXPECT_NE(d.pResult, nullptr);
        EXPECT_EQ(d.msgSize, 0);
        EXPECT_EQ(d.body[0], '\x55');
    }
    // An unknown id, a member without a value, and a text with neither ';' nor a blank at its end.
    const struct {
        uint8_t id;
        const char *text;
    } bad[] = {{0x35, "{};"}, {PEV_MSGTYPE_QRY_ORD, "{\"custId\":;"}, {PEV_MSGTYPE_QRY_ORD, "{}"}};
    for (const auto &b : bad) {
        SCOPED_TRACE(b.text);
        const Decoded d = decodeQuery(b.id, b.text);
        EXPECT_EQ(d.pResult, nullptr);
        EXPECT_EQ(d.msgSize, static_cast<int32_t>(strlen(b.text)));
    }
}

} // namespace
