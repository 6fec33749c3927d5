// The order side's query results as JSON: rejections, pages (empty, cut, bounded by the body),
// the client overview's nested lists and the upgrade information without passwords.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/pev_query_json_parser.h"
#include "cut_text_support.hpp"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_ord_records.h"
#include "pev_api/pev_api_qry_items.h"
#include "pev_api/pev_api_qry_ref_records.h"
#include "pev_api/pev_api_query.h"

namespace {

// Builds query results as raw record bytes and checks the JSON text the encoders make of them. A
// page is a response head with its items behind it, held in a string because that can carry NUL
// bytes. encodeRsp passes such a body to the response encoder, which may rewrite the length in the
// message head, and returns the text with that length. Single items go straight to the item
// encoder, whose output the exported encoders of each record must match. The last test repeats the
// encoding with small buffers to see where a cut text ends.
std::string page(int32_t itemCount, const std::string &items) {
    PevQryRspHead h{};
    h.itemCount = itemCount;
    h.lastPosition = 9;
    h.isEnd = -1;
    h.userInfo = -5;
    return std::string(reinterpret_cast<const char *>(&h), sizeof(h)) + items;
}

// pResult is good only for a comparison with null, since its buffer ends with encodeRsp. The text
// is a copy, empty when the encoder returned null.
struct Encoded {
    const char *pResult;
    int32_t msgSize;
    std::string text;
};

Encoded encodeRsp(uint8_t msgId, const std::string &body, int32_t bufSize = 65536, uint8_t status = 0,
        uint8_t detail = 0) {
    SMsgHead head{};
    head.msgId = msgId;
    head.status = status;
    head.detailStatus = detail;
    head.msgSize = static_cast<int32_t>(body.size());
    // The filler holds no NUL, so the text ends only where the encoder terminated it. The extra
    // byte lies beyond the size the encoder is told.
    std::vector<char> buf(static_cast<size_t>(bufSize) + 1, 'Z');
    const char *p = PevJsonParser_EncodeQueryRsp(&head, body.data(), buf.data(), bufSize);
    return {p == buf.data() ? buf.data() : p, head.msgSize, p ? std::string(buf.data()) : std::string()};
}

size_t countOf(const std::string &text, const std::string &what) {
    size_t n = 0;
    // The search goes on one character after each hit, so overlapping matches would count too.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

TEST(PevQueryJsonEncode, Rejections) {
    Encoded e = encodeRsp(PEV_MSGTYPE_QRY_ORD, page(0, ""), 4096, 1, 2);
    // Status 1 and detail 2 show as 102. A rejected page names its members itemCnt and position,
    // while a successful one has itemCount and lastPosition.
    EXPECT_EQ(e.text, "{\"errCod\":102,\"qryHead\":{\"itemCnt\":0,\"position\":9,\"isEnd\":-1,\"userInfo\":-5}}");
    EXPECT_EQ(e.msgSize, static_cast<int32_t>(e.text.size()));
    e = encodeRsp(PEV_MSGTYPE_QRY_TRADING_DAY, std::string(4, '\0'), 4096, 1, 2);
    EXPECT_EQ(e.text, "{\"errCod\":102} ");
    // The explicit length keeps the NUL at the end. The bytes are read as a little-endian number:
    // 1 + 2 * 256 + 3 * 65536 = 197121.
    e = encodeRsp(PEV_MSGTYPE_QRY_TRADING_DAY, std::string("\x01\x02\x03\x00", 4));
    EXPECT_EQ(e.text, "{\"tradingDay\":197121} ");
}

TEST(PevQueryJsonEncode, PagesEmptyCutAndBoundedByTheBody) {
    Encoded e = encodeRsp(PEV_MSGTYPE_QRY_MARKET_STATE, page(0, ""));
    // An empty page still closes its list, and a blank follows the last brace.
    EXPECT_EQ(e.text, "{\"qryHead\":{\"itemCount\":0,\"lastPosition\":9,\"isEnd\":-1,\"userInfo\":-5},\"qryItems\":[]} ");

    PevMktStateItem m{};
    m.exchId = 1;
    // The highest 8-bit value shows whether the state is written unsigned: 255, not -1.
    m.mktState = 255;
    const std::string item(reinterpret_cast<const char *>(&m), sizeof(m));
    // itemCount claims 3 but the body holds 2: only 2 are read.
    e = encodeRsp(PEV_MSGTYPE_QRY_MARKET_STATE, page(3, item + item));
    EXPECT_EQ(countOf(e.text, "\"mktState\":255"), 2u);
    // The last item is followed by the closing brackets with no comma between them.
    EXPECT_EQ(e.text.substr(e.text.size() - 4), "}]} ");

    std::string orders;
    for (int i = 0; i < 30; ++i) {
        PevOrdCnfm o{};
        o.clSeqNo = i;
        orders += std::string(reinterpret_cast<const char *>(&o), sizeof(o));
    }
    const std::string body = page(30, orders);
    // Thirty orders do not fit in 4096 bytes, so the text is cut at 4095 characters and a NUL.
    e = encodeRsp(PEV_MSGTYPE_QRY_ORD, body, 4096);
    EXPECT_EQ(e.msgSize, static_cast<int32_t>(body.size()));    // overflow keeps the body's length
    EXPECT_EQ(e.text.size(), 4095u);
    // With the default 64 KiB buffer the same body fits, and the head's length changes from the
    // body's to the text's.
    e = encodeRsp(PEV_MSGTYPE_QRY_ORD, body);
    EXPECT_EQ(countOf(e.text, "\"clSeqNo\":"), 30u);
    EXPECT_EQ(e.msgSize, static_cast<int32_t>(e.text.size()));
}

TEST(PevQueryJsonEncode, ItemsAndIdsWithoutAPage) {
    PevIssueItem is{};
    is.upperLimitPrice = 1234;
    SMsgHead head{};
    head.msgId = PEV_MSGTYPE_QRY_ISSUE;
    char buf[4096];
    ASSERT_EQ(PevJsonParser_EncodeQueryRspItem(&head, &is, buf, sizeof(buf)), buf);
    // One price is written under two names, so both must be kept in step.
    EXPECT_NE(std::string(buf).find("\"ceilPrice\":1234,\"upperLimitPrice\":1234"), std::string::npos);

    PevCounterCashItem c{};
    strcpy(c.cashAcctId, "C1");
    head.msgId = PEV_MSGTYPE_QRY_COUNTER_CASH;
    ASSERT_EQ(PevJsonParser_EncodeQueryRspItem(&head, &c, buf, sizeof(buf)), buf);
    // Matches at the start only, which fixes the order of the first members and shows empty names
    // as empty strings.
    EXPECT_EQ(std::string(buf).rfind("{\"custId\":\"\",\"custName\":\"\",\"cashAcctId\":\"C1\",", 0), 0u);
    // Ids for which the encoder has no text give null, whatever the body holds.
    for (int id : {0x42, 0x30, 0x35}) {
        EXPECT_EQ(encodeRsp(static_cast<uint8_t>(id), std::string(64, '\0')).pResult, nullptr);
    }
}

TEST(PevQueryJsonEncode, ClientOverviewLists) {
    struct Case {
        const char *name;
        int32_t custCnt;
        int validCash;
        int validInv;
        const char *want;
    };
    // A null want skips the search, so the case with 3 cash and 4 investor entries is checked by
    // the counts alone. The last case claims 3 customers to show that the count is held to what
    // the record can store.
    const Case cases[] = {
        {"no valid cash account", 1, 0, 1, "\"cashAcctItems\":[],\"invAcctItems\":[{"},
        {"3 + 4 entries", 1, 3, 4, nullptr},
        {"associatedCustCnt above the record", 3, 1, 0, "\"invAcctItems\":[]}]} "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PevClientOverview o{};
        o.associatedCustCnt = c.custCnt;
        for (int i = 0; i < c.validCash; ++i) {
            // Entries left at 0 are not written; only the marked ones reach the text.
            o.custItems[0].cashAcctItems[i].isValid = 1;
        }
        for (int i = 0; i < c.validInv; ++i) {
            o.custItems[0].invAcctItems[i].isValid = 1;
            // Limits are written in hexadecimal with neither quotes nor prefix, hence the ABC
            // searched for below.
            o.custItems[0].invAcctItems[i].limits = 0xABCULL;
        }
        SMsgHead head{};
        head.msgId = PEV_MSGTYPE_QRY_CLIENT_OVERVIEW;
        char buf[16384];
        ASSERT_EQ(PevJsonParser_EncodeQueryRspItem(&head, &o, buf, sizeof(buf)), buf);
        const std::string text(buf);
        EXPECT_EQ(countOf(text, "\"bankId\""), static_cast<size_t>(c.validCash));
        EXPECT_EQ(countOf(text, "\"limits\":ABC,"), static_cast<size_t>(c.validInv));
        // Each case gives exactly one customer, also the one that claims 3.
        EXPECT_EQ(countOf(text, "\"custName\""), 1u);
        if (c.want) {
            EXPECT_NE(text.find(c.want), std::string::npos) << text;
        }
    }
}

TEST(PevQueryJsonEncode, UpgradeInformationWithoutPasswords) {
    PevApplUpgradeInfo info{};
    // Both sources of each item get the marker, so a password written from either one would be
    // found.
    for (auto &item : info.applUpgradeItems) {
        strcpy(item.primarySource.password, "secret");
        strcpy(item.secondarySource.password, "secret");
    }
    const Encoded e = encodeRsp(PEV_MSGTYPE_QRY_APPL_UPGRADE_INFO,
            std::string(reinterpret_cast<const char *>(&info), sizeof(info)));
    EXPECT_EQ(e.text.find("secret"), std::string::npos);
    EXPECT_EQ(e.text.find("password"), std::string::npos);
    // One member holds the list, and each of the 3 items has 24: 1 + 3 * 24 = 73. A member added
    // to or dropped from the text changes this number.
    EXPECT_EQ(countOf(e.text, "\":"), 1u + 3u * 24u);
    EXPECT_EQ(e.text.substr(e.text.size() - 2), "]}");
    EXPECT_EQ(e.msgSize, static_cast<int32_t>(e.text.size()));
    // An upgrade text that does not fit leaves the length at 0, unlike an order page, which keeps
    // the length of its body.
    EXPECT_EQ(encodeRsp(PEV_MSGTYPE_QRY_APPL_UPGRADE_INFO,
            std::string(reinterpret_cast<const char *>(&info), sizeof(info)), 200).msgSize, 0);
}

// One exported encoder behind an untyped item, so a table can hold encoders of every record.
template <typename R, int32_t (*Encode)(const R *, char *, int32_t)>
int32_t viaVoid(const void *pItem, char *pBuf, int32_t bufSize) {
    // The cast undoes the table's loss of type and is not checked, so a row must pair its item
    // with the encoder of the same record.
    return Encode(static_cast<const R *>(pItem), pBuf, bufSize);
}

// The exported building blocks write the very text the item encoder hands a query's callback,
// and report its length (the cut case: the length the whole text would have had).
TEST(PevQueryJsonEncode, ExportedItemEncodersMatchTheItemEncoder) {
    PevOrdCnfm ord{};
    ord.clSeqNo = 7;
    strcpy(ord.securityId, "600000");
    PevStkHoldingItem hld{};
    hld.sumHld = 300;
    PevFundTrsfReport fund{};
    strcpy(fund.errorInfo, "e");
    PevMktStateItem mkt{};
    mkt.mktState = 3;
    PevClientOverview client{};
    client.associatedCustCnt = 1;
    // The entry before this one stays invalid, so the list has to skip a gap and still begin
    // without a stray comma.
    client.custItems[0].invAcctItems[1].isValid = 1;
    PevApplUpgradeInfo upgrade{};
    strcpy(upgrade.applUpgradeItems[2].applName, "app");
    using Encode = int32_t (*)(const void *, char *, int32_t);
    // Each row ties a message id, a record and its exported encoder together; the id makes the
    // item encoder choose the matching callback.
    struct Case {
        const char *name;
        uint8_t msgId;
        const void *pItem;
        Encode encode;
    };
    const Case cases[] = {
        {"order", PEV_MSGTYPE_QRY_ORD, &ord, viaVoid<PevOrdCnfm, JsonParser_EncodeOrdItem>},
        {"holding, with its blank", PEV_MSGTYPE_QRY_STK_HOLDING, &hld,
                viaVoid<PevStkHoldingItem, JsonParser_EncodeStkHoldingItem>},
        {"fund transfer, with its blank", PEV_MSGTYPE_QRY_FUND_TRANSFER_SERIAL, &fund,
                viaVoid<PevFundTrsfReport, JsonParser_EncodeFundTransferSerialItem>},
        {"market state", PEV_MSGTYPE_QRY_MARKET_STATE, &mkt, viaVoid<PevMktStateItem, JsonParser_EncodeMktStatusItem>},
        {"client overview", PEV_MSGTYPE_QRY_CLIENT_OVERVIEW, &client,
                viaVoid<PevClientOverview, JsonParser_EncodeClientOverview>},
        {"upgrade information", PEV_MSGTYPE_QRY_APPL_UPGRADE_INFO, &upgrade,
                viaVoid<PevApplUpgradeInfo, JsonParser_EncodeApplUpgradeInfo>},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SMsgHead head{};
        head.msgId = c.msgId;
        char want[16384];
        ASSERT_EQ(PevJsonParser_EncodeQueryRspItem(&head, c.pItem, want, sizeof(want)), want);
        char got[16384];
        // Without a terminator from the encoder, the comparison would run on into the filler and
        // fail.
        memset(got, 'Z', sizeof(got));
        const int32_t len = c.encode(c.pItem, got, sizeof(got));
        EXPECT_STREQ(got, want);
        EXPECT_EQ(len, static_cast<int32_t>(strlen(want)));
    }

    // A single item cut by a small buffer still counts the whole text.
    char small[16];
    // The returned length must not depend on the buffer, so a caller can tell from it that the
    // text was cut.
    const int32_t len = JsonParser_EncodeOrdItem(&ord, small, sizeof(small));
    char full[4096];
    EXPECT_EQ(len, JsonParser_EncodeOrdItem(&ord, full, sizeof(full)));
    // The 16 bytes hold the first 15 characters of the full text and a NUL.
    EXPECT_EQ(std::string(small), std::string(full, sizeof(small) - 1));

    // A page's opening part is the text a page starts with.
    const std::string body = page(0, "");
    PevQryRspHead h{};
    memcpy(&h, body.data(), sizeof(h));
    char head[256];
    const int32_t headLen = _JsonParser_EncodeQryRspHead(&h, head, sizeof(head));
    // With no items, a page is its opening part, which ends inside the open list, plus the closing
    // text.
    EXPECT_EQ(encodeRsp(PEV_MSGTYPE_QRY_CUST_INFO, body).text, std::string(head, static_cast<size_t>(headLen)) + "]} ");
}

// A list, overview or upgrade text that overflows ends at its last written byte at every buffer
// size, also when only a few bytes of room are left behind an item.
TEST(PevQueryJsonEncode, CutTextsEndAtTheirLastItem) {
    std::string states;
    for (uint8_t i = 0; i < 3; ++i) {
        PevMktStateItem m{};
        m.mktId = i;
        states += std::string(reinterpret_cast<const char *>(&m), sizeof(m));
    }
    PevStkHoldingItem hld{};
    strcpy(hld.securityId, "600000");
    const std::string holding(reinterpret_cast<const char *>(&hld), sizeof(hld));
    PevOrdCnfm ord{};
    const std::string order(reinterpret_cast<const char *>(&ord), sizeof(ord));
    PevApplUpgradeInfo upgrade{};
    const std::string upgradeBody(reinterpret_cast<const char *>(&upgrade), sizeof(upgrade));
    PevClientOverview client{};
    client.associatedCustCnt = 1;
    // Marking every entry valid makes both lists as long as the record allows, which gives the
    // most places for a cut to fall between two entries.
    for (auto &c : client.custItems[0].cashAcctItems) {
        c.isValid = 1;
    }
    for (auto &i : client.custItems[0].invAcctItems) {
        i.isValid = 1;
    }
    struct Case {
        const char *name;
        uint8_t msgId;
        std::string body;
    };
    // The rows differ in how their items end: some records add a blank after the brace, others do
    // not, and the upgrade text has no page head.
    const Case pages[] = {
        {"market states", PEV_MSGTYPE_QRY_MARKET_STATE, page(3, states)},
        {"holdings, items with a blank", PEV_MSGTYPE_QRY_STK_HOLDING, page(2, holding + holding)},
        {"orders", PEV_MSGTYPE_QRY_ORD, page(2, order + order)},
        {"upgrade information", PEV_MSGTYPE_QRY_APPL_UPGRADE_INFO, upgradeBody},
    };
    for (const Case &c : pages) {
        SCOPED_TRACE(c.name);
        cut_text::expectCutTextsEndAtTheirLength([&](char *pBuf, int32_t bufSize) {
            // The encoder may rewrite msgSize, and the helper calls this once for each buffer
            // size, so the head has to be built anew every time.
            SMsgHead head{};
            head.msgId = c.msgId;
            head.msgSize = static_cast<int32_t>(c.body.size());
            PevJsonParser_EncodeQueryRsp(&head, c.body.data(), pBuf, bufSize);
        });
    }
    SCOPED_TRACE("client overview");
    // The overview is encoded through the item entry point, which gets the record by pointer; no
    // body length is set.
    cut_text::expectCutTextsEndAtTheirLength([&](char *pBuf, int32_t bufSize) {
        SMsgHead head{};
        head.msgId = PEV_MSGTYPE_QRY_CLIENT_OVERVIEW;
        PevJsonParser_EncodeQueryRspItem(&head, &client, pBuf, bufSize);
    });
}

} // namespace
