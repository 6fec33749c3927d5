// The order side's JSON request decoder: the end-of-text rule, required and optional keys,
// truncation of numbers and texts, batches at and past their limits, and no password in a log.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/pev_json_parser.h"
#include "pev_api/pev_api_fund_records.h"
#include "pev_api/pev_api_logon_records.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_ord_records.h"
#include "pev_api/pev_api_session_records.h"
#include "log/nuv_log_instance.h"
#include "support/process_helpers.hpp"

namespace {

// Feeds JSON request texts to PevJsonParser_DecodeReq and checks the returned pointer, the size
// left in the head and the bytes of the decoded record. The decode helper builds the head, places
// a chosen byte behind the counted text, pre-fills the body and hands back the text as the decoder
// left it. The tests then copy records out of the body, which belongs to the caller and has to
// outlive pResult. Accepted orders change msgSize from the text's length to the record's size,
// while refused texts keep their length.
struct Decoded {
    void *pResult;
    int32_t msgSize;
    std::vector<char> text;
};

// msgSize counts `text`; `behind` is the byte after it (the end-of-text rule reads it).
Decoded decode(uint8_t msgId, const std::string &text, std::vector<char> &body, char behind = '\0') {
    SMsgHead head{};
    head.msgFlag = 1;
    head.msgId = msgId;
    head.msgSize = static_cast<int32_t>(text.size());
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back(behind);
    // Keeps the buffer terminated even when the byte behind the text is not a NUL.
    buf.push_back('\0');
    // The 0x55 fill shows which body bytes the decoder wrote, since a zeroed body would hide a
    // missing or an extra write.
    body.assign(PEV_JSON_REQ_BODY_MAX_SIZE, '\x55');
    void *p = PevJsonParser_DecodeReq(&head, buf.data(), body.data());
    return {p, head.msgSize, buf};
}

// behind is not counted in msgSize, so two cases can share one text and still differ in ok.
struct EndCase {
    const char *name;
    std::string text;
    char behind;
    bool ok;
};

TEST(PevJsonDecodeReq, EndOfTextRule) {
    const std::string obj = "{\"mktId\":1,\"bsType\":2}";
    const EndCase cases[] = {
        {"';' ends", obj + ";", 'x', true},
        {"blank ends", obj + " ", 'x', true},
        {"'}' with a NUL behind", obj, '\0', true},
        {"'}' with a byte behind", obj, 'x', false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> body;
        const Decoded d = decode(PEV_MSGTYPE_ORD_NEW_ORDER, c.text, body, c.behind);
        EXPECT_EQ(d.pResult != nullptr, c.ok);
        // 72 is the size of one order record. The refused text has no ';' or blank of its own and
        // keeps its 22 bytes.
        EXPECT_EQ(d.msgSize, c.ok ? 72 : static_cast<int32_t>(c.text.size()));
        if (!c.ok) {
            EXPECT_EQ(d.text[c.text.size() - 1], '\0');     // the '}' became the terminator
        }
    }
}

// One text gathers the lenient conversions: key case is ignored, numbers are narrowed to their
// field, and a value of the wrong kind leaves a text field empty instead of failing the request.
TEST(PevJsonDecodeReq, NewOrderKeysNumbersAndTexts) {
    std::vector<char> body;
    const Decoded d = decode(PEV_MSGTYPE_ORD_NEW_ORDER,
            "{\"MKTID\":2,\"bsType\":1,\"bsType\":9,\"securityId\":\"123456789012345678\",\"ordQty\":1e10,"
            "\"ordPrice\":1e400,\"userInfo\":-1,\"origClOrdId\":-9007199254740992,\"invAcctId\":5,\"ordType\":true};",
            body);
    ASSERT_NE(d.pResult, nullptr);
    EXPECT_EQ(d.msgSize, 72);
    PevOrdReq r;
    memcpy(&r, body.data(), sizeof(r));
    EXPECT_EQ(r.mktId, 2);
    EXPECT_EQ(r.bsType, 1);                                 // the first of two
    // The 18 characters are cut to 15 and a NUL.
    EXPECT_STREQ(r.securityId, "123456789012345");
    // 1e10 keeps only its low 32 bits: 10000000000 - 2 * 4294967296 = 1410065408.
    EXPECT_EQ(r.ordQty, static_cast<int32_t>(static_cast<uint32_t>(10000000000LL & 0xFFFFFFFF)));
    EXPECT_EQ(r.ordPrice, -1);                              // clamped to INT64_MAX, low 32 bits
    EXPECT_EQ(r.userInfo, UINT64_MAX);
    // This is -2^53, which a double still holds exactly, so no digit is lost if the number passes
    // through one.
    EXPECT_EQ(r.origClOrdId, -9007199254740992LL);
    EXPECT_STREQ(r.invAcctId, "");                          // not a text
    EXPECT_EQ(r.ordType, 1);
    EXPECT_EQ(r.__ordReqOrigSendTime.tv_sec, 0);
    EXPECT_EQ(body[72], '\x55');                            // nothing written past the record
}

struct MissingCase {
    const char *name;
    uint8_t msgId;
    const char *text;
};

// Each text ends with ';' and so meets the end-of-text rule; the refusal has to come from a key,
// the syntax or the id.
TEST(PevJsonDecodeReq, RequiredKeysAndBadInput) {
    const MissingCase cases[] = {
        {"order without bsType", PEV_MSGTYPE_ORD_NEW_ORDER, "{\"mktId\":1};"},
        {"cancel without mktId", PEV_MSGTYPE_ORD_CANCEL_REQUEST, "{\"clSeqNo\":1};"},
        {"transfer without occurAmt", PEV_MSGTYPE_NONTRD_FUND_TRSF, "{\"direct\":1,\"cashAcctId\":\"C\"};"},
        {"transfer with a number as cashAcctId", PEV_MSGTYPE_NONTRD_FUND_TRSF, "{\"direct\":1,\"occurAmt\":1};"},
        {"password change without newPassword", PEV_MSGTYPE_NONTRD_CHANGE_PASSWORD,
                "{\"username\":\"u\",\"oldPassword\":\"o\"};"},
        {"logon without password", PEV_MSGTYPE_SESS_LOGON, "{\"username\":\"u\"};"},
        {"logon not JSON", PEV_MSGTYPE_SESS_LOGON, "password=hunter2;"},
        {"order not JSON", PEV_MSGTYPE_ORD_NEW_ORDER, "{\"mktId\":;"},
        {"unknown id", 0x77, "{};"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> body;
        const Decoded d = decode(c.msgId, c.text, body);
        EXPECT_EQ(d.pResult, nullptr);
        EXPECT_EQ(d.msgSize, static_cast<int32_t>(strlen(c.text)));
    }
}

// Writes n orders numbered from 0 in clSeqNo. itemCount is written as given and may contradict n:
// batchText(2, 3, true) announces 3 orders and lists 2.
std::string batchText(int32_t n, int32_t itemCount, bool withCount) {
    std::string t = "{";
    if (withCount) {
        t += "\"itemCount\":" + std::to_string(itemCount) + ",";
    }
    t += "\"items\":[";
    for (int32_t i = 0; i < n; ++i) {
        t += (i ? "," : "") + std::string("{\"clSeqNo\":") + std::to_string(i) + ",\"mktId\":1,\"bsType\":2}";
    }
    return t + "]};";
}

struct BatchCase {
    int32_t n;
    int32_t itemCount;
    bool withCount;
    bool ok;
};

TEST(PevJsonDecodeReq, BatchLimits) {
    // 500 orders are the most accepted, and an empty list is refused. An itemCount that is absent
    // or 0 gives way to the length of the list, but any other value has to match it, so 3
    // announced with 2 listed fails.
    const BatchCase cases[] = {
        {500, 500, true, true}, {2, 0, false, true}, {2, 0, true, true}, {501, 0, false, false},
        {0, 0, false, false}, {2, 3, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " items, itemCount " << c.itemCount);
        std::vector<char> body;
        const Decoded d = decode(PEV_MSGTYPE_ORD_BATCH_ORDERS, batchText(c.n, c.itemCount, c.withCount), body);
        EXPECT_EQ(d.pResult != nullptr, c.ok);
        if (c.ok) {
            // An 8-byte batch head comes before the orders, so 500 of them take 8 + 72 * 500 =
            // 36008 bytes.
            EXPECT_EQ(d.msgSize, 8 + 72 * c.n);
            PevBatchOrdersHead h;
            memcpy(&h, body.data(), sizeof(h));
            EXPECT_EQ(h.itemCount, c.n);
            for (int32_t i = 0; i < c.n; ++i) {
                PevOrdReq r;
                // Orders lie back to back behind the head: the one with index 1 starts at byte 80.
                // Copying avoids reading the char buffer through a record pointer.
                memcpy(&r, body.data() + 8 + 72 * i, sizeof(r));
                ASSERT_EQ(r.clSeqNo, i);
                ASSERT_EQ(r.bsType, 2);
            }
        }
    }
}

// The body is reused from step to step; decode fills it with 0x55 again each time, so no value can
// survive from the record before.
TEST(PevJsonDecodeReq, SessionAndNonTradingRecords) {
    std::vector<char> body;
    Decoded d = decode(PEV_MSGTYPE_SESS_LOGON,
            "{\"username\":\"customer1\",\"password\":\"pw\",\"clientDriverId\":\"ABCDEFGHIJKLMNOPQRSTUVWX\","
            "\"clEnvId\":-1,\"businessType\":1,\"lastOutMsgSeq\":12} ", body);
    ASSERT_NE(d.pResult, nullptr);
    EXPECT_EQ(d.msgSize, 328);
    PevLogonReq l;
    memcpy(&l, body.data(), sizeof(l));
    // 24 letters go in and the first 20 come out.
    EXPECT_STREQ(l.clientDriverId, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_STREQ(l.password, "pw");
    EXPECT_EQ(l.clEnvId, -1);
    EXPECT_EQ(l.lastOutMsgSeq, 12);
    // The text has no channelType key: an optional number that is absent becomes 0 and not the
    // fill byte.
    EXPECT_EQ(l.channelType, 0);

    d = decode(PEV_MSGTYPE_NONTRD_CHANGE_PASSWORD,
            "{\"username\":\"u\",\"oldPassword\":\"o\",\"newPassword\":\"" + std::string(45, 'n') + "\"};", body);
    ASSERT_NE(d.pResult, nullptr);
    EXPECT_EQ(d.msgSize, 128);
    PevChangePasswordReq c;
    memcpy(&c, body.data(), sizeof(c));
    // The field keeps 39 of the 45 characters, followed by the NUL.
    EXPECT_EQ(std::string(c.newPassword), std::string(39, 'n'));

    d = decode(PEV_MSGTYPE_NONTRD_FUND_TRSF, "{\"direct\":1,\"cashAcctId\":\"C1\",\"occurAmt\":500};", body);
    ASSERT_NE(d.pResult, nullptr);
    PevFundTrsfReq f;
    memcpy(&f, body.data(), sizeof(f));
    EXPECT_EQ(f.isAllotOnly, 0);
    EXPECT_EQ(f.occurAmt, 500);

    d = decode(PEV_MSGTYPE_RPT_SYNCHRONIZATION, "{\"subscribeEnvId\":255,\"lastRptSeqNum\":7};", body);
    ASSERT_NE(d.pResult, nullptr);
    EXPECT_EQ(d.msgSize, 16);
    PevRptSyncReq s;
    memcpy(&s, body.data(), sizeof(s));
    // 255 reads back as -1, the same bits in a signed byte.
    EXPECT_EQ(s.subscribeEnvId, -1);
    EXPECT_EQ(s.lastRptSeqNum, 7);

    d = decode(PEV_MSGTYPE_SESS_TEST_REQUEST, "{\"testReqId\":\"" + std::string(40, 't') + "\"};", body);
    ASSERT_NE(d.pResult, nullptr);
    EXPECT_EQ(d.msgSize, 56);
    EXPECT_EQ(std::string(body.data()), std::string(31, 't'));

    // A heartbeat's text is not parsed, so even "anything" is accepted; the body stays untouched
    // and the size becomes 0.
    d = decode(PEV_MSGTYPE_SESS_HEARTBEAT, "anything;", body);
    EXPECT_EQ(d.pResult, body.data());
    EXPECT_EQ(d.msgSize, 0);
    EXPECT_EQ(body[0], '\x55');

    // With msgSize 0 the decoder returns the body untouched before it applies the end-of-text
    // rule, which "x" would break.
    SMsgHead head{};
    head.msgId = PEV_MSGTYPE_ORD_NEW_ORDER;
    char text[] = "x";
    EXPECT_EQ(PevJsonParser_DecodeReq(&head, text, body.data()), body.data());
    EXPECT_EQ(head.msgSize, 0);
    EXPECT_EQ(body[0], '\x55');
}

} // namespace

namespace {

// The texts of transfers, password changes and logons carry passwords: their failure lines quote
// nothing. The process-wide mask 0 lets the codecs' lines reach the console for the capture.
TEST(PevJsonDecodeReq, PasswordsNeverReachTheLog) {
    SLog_SetLogMask(0);
    std::string logged;
    {
        // The captures live only inside this block, so the mask is restored and the results are
        // checked after both have ended.
        pev_test::FdCapture out(1);
        pev_test::FdCapture err(2);
        const struct {
            uint8_t id;
            const char *text;
        } cases[] = {
            {PEV_MSGTYPE_SESS_LOGON, "{\"password\":\"hunter2\""},
            {PEV_MSGTYPE_NONTRD_CHANGE_PASSWORD, "{\"newPassword\":\"hunter2\";"},
            {PEV_MSGTYPE_NONTRD_FUND_TRSF, "{\"trdPasswd\":\"hunter2\";"},
            {PEV_MSGTYPE_SESS_LOGON, "hunter2;"},
        };
        for (const auto &c : cases) {
            std::vector<char> body;
            // The byte behind is 'x', so the first text, with no ending of its own, breaks the
            // end-of-text rule; the other three end with ';' and fail later, in parsing.
            EXPECT_EQ(decode(c.id, c.text, body, 'x').pResult, nullptr);
        }
        logged = out.text() + err.text();
    }
    SLog_SetLogMask(-1);
    EXPECT_EQ(logged.find("hunter2"), std::string::npos) << logged;
    // These two lines prove that the failures were logged and captured; without them the password
    // check would also pass on empty output.
    EXPECT_NE(logged.find("Parse logonReq JSON failure! ()"), std::string::npos) << logged;
    EXPECT_NE(logged.find("The request message must end with ';' or ' '! id: 0xCA"), std::string::npos) << logged;
}

} // namespace
