// The order side's JSON codecs: the trade report's printer against fmt with the same template and
// against building the object in cJSON; the request decoder against a plain decoder on cJSON that
// fills the same records from the same texts.
#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>
#include <fmt/format.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/plain_cjson_reader.hpp"
#include "codec/pev_json_parser.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_ord_records.h"

namespace {

using pev_bench::plainInt;
using pev_bench::plainText;

// Times the trade report printer and the request decoder of the kit next to plain versions built
// on fmt and cJSON. For printing, TradePeer takes the kit's text once as the reference and refuses
// to time a peer whose text differs. For decoding, DecodeRow runs both decoders on one text and
// compares the length and the whole body buffer before it times the one it was given. Texts are
// copied into a scratch buffer ahead of each decode, and the message head is rebuilt for each kit
// call, since the call changes its size field.
struct TradeBody {
    PevRptHead head;
    PevTrdCnfm trade;
};

// The amount is quantity times price, 1000 * 102300 = 102300000. userInfo is 2^48 - 1, below the
// 2^53 up to which a double holds integers exactly; a value beyond that could make the cJSON text
// differ and stop its row.
TradeBody sampleTrade() {
    TradeBody b{};
    b.head.rptSeqNum = 123456;
    b.head.execType = 70;
    b.trade.exchTrdNum = 900001;
    b.trade.mktId = 1;
    b.trade.trdSide = 1;
    strcpy(b.trade.invAcctId, "A123456789");
    strcpy(b.trade.securityId, "600000");
    b.trade.trdDate = 20261217;
    b.trade.trdTime = 93000123;
    b.trade.trdQty = 1000;
    b.trade.trdPrice = 102300;
    b.trade.trdAmt = 102300000;
    b.trade.clOrdId = 100001;
    b.trade.clSeqNo = 7;
    b.trade.userInfo = 0xFFFFFFFFFFFFULL;
    return b;
}

std::string kitTradeText(const TradeBody &b) {
    char buf[4096];
    // msgSize goes in as the size of the body and is read back below as the length of the text. A
    // failed encode gives an empty string, which TradePeer tests for.
    SMsgHead head{1, PEV_MSGTYPE_RPT_TRADE_REPORT, 0, 0, static_cast<int32_t>(sizeof(b))};
    const char *p = PevJsonParser_EncodeRsp(&head, &b, buf, sizeof(buf), nullptr);
    return p != nullptr ? std::string(p, static_cast<size_t>(head.msgSize)) : std::string();
}

void TradeKit(benchmark::State &state) {
    const TradeBody b = sampleTrade();
    char buf[4096];
    for (auto _ : state) {
        // The head is built anew in the loop because the encoder leaves the text length in
        // msgSize; reusing it would pass that as the body size next time.
        SMsgHead head{1, PEV_MSGTYPE_RPT_TRADE_REPORT, 0, 0, static_cast<int32_t>(sizeof(b))};
        benchmark::DoNotOptimize(PevJsonParser_EncodeRsp(&head, &b, buf, sizeof(buf), nullptr));
    }
}

// Taking the array by reference keeps its size in the type, so sizeof(buf) is 4096 here and not
// the size of a pointer.
std::string fmtTrade(const TradeBody &b, char (&buf)[4096]) {
    const PevTrdCnfm &t = b.trade;
        // One byte is held back for the terminator written at r.out, which stays inside the buffer
        // even when the text is cut. Doubled braces print as single ones, and the space after the
        // last brace belongs to the text being matched.
        auto r = fmt::format_to_n(buf, sizeof(buf) - 1,
                "{{\"rptSeqNum\":{},\"execType\":{},\"exchTrdNum\":{},\"mktId\":{},\"trdSide\":{},\"__platformId\":{},"
                "\"__trdCnfmType\":{},\"__etfTrdCnfmSeq\":{},\"invAcctId\":\"{}\",\"securityId\":\"{}\",\"trdDate\":{},"
                "\"trdTime\":{},\"trdQty\":{},\"trdPrice\":{},\"trdAmt\":{},\"clOrdId\":{},\"clSeqNo\":{},\"clientId\":{},"
                "\"clEnvId\":{},\"ordStatus\":{},\"ordType\":{},\"ordBuySellType\":{},\"securityType\":{},"
                "\"subSecurityType\":{},\"productType\":{},\"origOrdQty\":{},\"origOrdPrice\":{},\"cumQty\":{},"
                "\"cumAmt\":{},\"cumInterest\":{},\"cumFee\":{},\"userInfo\":{},\"pbuId\":{},\"branchId\":{}}} ",
                b.head.rptSeqNum, b.head.execType, t.exchTrdNum, t.mktId, t.trdSide, t.__platformId, t.__trdCnfmType,
                t.__etfTrdCnfmSeq, t.invAcctId, t.securityId, t.trdDate, t.trdTime, t.trdQty, t.trdPrice, t.trdAmt,
                t.clOrdId, t.clSeqNo, t.clientId, static_cast<int>(t.clEnvId), t.ordStatus, t.ordType,
                t.ordBuySellType, t.securityType, t.subSecurityType, t.productType, t.origOrdQty, t.origOrdPrice,
                t.cumQty, t.cumAmt, t.cumInterest, t.cumFee, t.userInfo, t.pbuId, t.branchId);
        *r.out = '\0';
    return std::string(buf, r.out);
}

// cJSON prints numbers as doubles (int64 above 2^53 loses digits) and escapes texts, so it is
// a reference for cost only, not for the text.
std::string cjsonTrade(const TradeBody &b, char (&buf)[4096]) {
    const PevTrdCnfm &t = b.trade;
        // cJSON prints members in the order they were added, so these calls must follow the order
        // of the template in fmtTrade.
        cJSON *o = cJSON_CreateObject();
        cJSON_AddNumberToObject(o, "rptSeqNum", static_cast<double>(b.head.rptSeqNum));
        cJSON_AddNumberToObject(o, "execType", b.head.execType);
        cJSON_AddNumberToObject(o, "exchTrdNum", static_cast<double>(t.exchTrdNum));
        cJSON_AddNumberToObject(o, "mktId", t.mktId);
        cJSON_AddNumberToObject(o, "trdSide", t.trdSide);
        cJSON_AddNumberToObject(o, "__platformId", t.__platformId);
        cJSON_AddNumberToObject(o, "__trdCnfmType", t.__trdCnfmType);
        cJSON_AddNumberToObject(o, "__etfTrdCnfmSeq", t.__etfTrdCnfmSeq);
        cJSON_AddStringToObject(o, "invAcctId", t.invAcctId);
        cJSON_AddStringToObject(o, "securityId", t.securityId);
        const char *kInts[] = {"trdDate", "trdTime", "trdQty", "trdPrice", "trdAmt", "clOrdId", "clSeqNo", "clientId",
                "clEnvId", "ordStatus", "ordType", "ordBuySellType", "securityType", "subSecurityType",
                "productType", "origOrdQty", "origOrdPrice", "cumQty", "cumAmt", "cumInterest", "cumFee",
                "userInfo", "pbuId", "branchId"};
        // Values pair with kInts by position, and the loop takes its bound from this array. A new
        // field needs an entry at the same place in both.
        const double kVals[] = {double(t.trdDate), double(t.trdTime), double(t.trdQty), double(t.trdPrice),
                double(t.trdAmt), double(t.clOrdId), double(t.clSeqNo), double(t.clientId), double(t.clEnvId),
                double(t.ordStatus), double(t.ordType), double(t.ordBuySellType), double(t.securityType),
                double(t.subSecurityType), double(t.productType), double(t.origOrdQty), double(t.origOrdPrice),
                double(t.cumQty), double(t.cumAmt), double(t.cumInterest), double(t.cumFee), double(t.userInfo),
                double(t.pbuId), double(t.branchId)};
        for (size_t i = 0; i < sizeof(kVals) / sizeof(kVals[0]); ++i) {
            cJSON_AddNumberToObject(o, kInts[i], kVals[i]);
        }
        // The last argument turns off formatting, so no whitespace is added. Printing fails when
        // the buffer is too small, which yields an empty string; the tree can be freed before the
        // return as the text is already in buf.
        const bool ok = cJSON_PrintPreallocated(o, buf, sizeof(buf), 0) != 0;
        cJSON_Delete(o);
    return ok ? std::string(buf) + " " : std::string();
}

// The peer prints the kit's text byte for byte, checked before either is timed.
template <typename Peer>
void TradePeer(benchmark::State &state, Peer peer) {
    // An empty kit text is tested on its own, otherwise two failed encoders would agree with each
    // other and be timed.
    const TradeBody b = sampleTrade();
    char buf[4096];
    const std::string kit = kitTradeText(b);
    const std::string other = peer(b, buf);
    if (kit.empty() || kit != other) {
        state.SkipWithError(("the peer prints another text: " + other + " | kit: " + kit).c_str());
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(peer(b, buf));
    }
}

void TradeFmt(benchmark::State &state) {
    TradePeer(state, fmtTrade);
}

void TradeCjson(benchmark::State &state) {
    TradePeer(state, cjsonTrade);
}

// Ends in a semicolon, the end marker of a request. batchText has to leave it out when it places
// this object in an array.
const char kOrderText[] = "{\"clSeqNo\":7,\"mktId\":1,\"ordType\":0,\"bsType\":1,\"invAcctId\":\"A123456789\","
                          "\"securityId\":\"600000\",\"ordQty\":1000,\"ordPrice\":102300,\"userInfo\":42};";

// The plain decoder a caller would write on cJSON: the same parse, the same case-blind lookups,
// the numbers truncated into the record's fields and the texts cut at the field's size, the
// batch's array walked once.


bool plainOrder(const cJSON *pObj, PevOrdReq &r) {
    // Clearing comes first, so fields missing from the text, such as origClOrdId here, read as
    // zero, and padding matches in the byte comparison. An order without mktId or bsType is
    // refused and its record stays zeroed.
    memset(&r, 0, sizeof(r));
    if (!cJSON_GetObjectItem(pObj, "mktId") || !cJSON_GetObjectItem(pObj, "bsType")) {
        return false;
    }
    plainInt(pObj, "clSeqNo", r.clSeqNo);
    plainInt(pObj, "mktId", r.mktId);
    plainInt(pObj, "ordType", r.ordType);
    plainInt(pObj, "bsType", r.bsType);
    plainText(pObj, "invAcctId", r.invAcctId);
    plainText(pObj, "securityId", r.securityId);
    plainInt(pObj, "ordQty", r.ordQty);
    plainInt(pObj, "ordPrice", r.ordPrice);
    plainInt(pObj, "origClOrdId", r.origClOrdId);
    plainInt(pObj, "userInfo", r.userInfo);
    return true;
}

// Like the kit, the text is copied first: the kit overwrites its end marker.
int32_t plainDecodeOrder(const std::string &src, std::vector<char> &text, void *pBody) {
    // One extra byte carries the terminator, for which DecodeRow sizes the buffer. cJSON_Parse
    // stops after the first complete value, so the semicolon behind it does no harm.
    memcpy(text.data(), src.c_str(), src.size() + 1);
    cJSON *root = cJSON_Parse(text.data());
    const bool ok = root != nullptr && plainOrder(root, *static_cast<PevOrdReq *>(pBody));
    cJSON_Delete(root);
    return ok ? static_cast<int32_t>(sizeof(PevOrdReq)) : -1;
}

int32_t plainDecodeBatch(const std::string &src, std::vector<char> &text, void *pBody) {
    memcpy(text.data(), src.c_str(), src.size() + 1);
    cJSON *root = cJSON_Parse(text.data());
    // A failed parse needs no branch of its own here: cJSON's lookup returns null for a null
    // object, and the size of a null array is 0.
    const cJSON *items = cJSON_GetObjectItem(root, "items");
    const int32_t n = cJSON_GetArraySize(items);
    auto *pHead = static_cast<PevBatchOrdersHead *>(pBody);
    // The count comes from the length of the array, not from the itemCount member of the text. The
    // orders are laid out directly behind the head.
    pHead->itemCount = n;
    auto *pOrders = reinterpret_cast<PevOrdReq *>(pHead + 1);
    int32_t i = 0;
    const cJSON *item = nullptr;
    // cJSON arrays are linked lists, so stepping along the items avoids a fresh walk from the
    // start for each index. With 501 items the walk stops at i = 500, which differs from n, and
    // the result is -1.
    cJSON_ArrayForEach(item, items) {
        if (i >= 500 || !plainOrder(item, pOrders[i++])) {
            break;
        }
    }
    cJSON_Delete(root);
    return root != nullptr && i == n && n > 0 ? static_cast<int32_t>(sizeof(PevBatchOrdersHead) + sizeof(PevOrdReq) * n)
                                               : -1;
}

std::string batchText(int n) {
    std::string t = "{\"itemCount\":" + std::to_string(n) + ",\"items\":[";
    for (int i = 0; i < n; ++i) {
        // sizeof counts the terminator, so taking off 2 removes both it and the semicolon. For n =
        // 2 the text has two objects with one comma between them, and the marker is added once
        // after the closing brace.
        t += (i ? "," : "") + std::string(kOrderText, sizeof(kOrderText) - 2);
    }
    return t + "]};";
}

// msgSize carries the length of the text in and the length of the decoded record out. A null
// result becomes -1, the same failure value the plain decoders use.
int32_t kitDecode(uint8_t msgId, const std::string &src, std::vector<char> &text, void *pBody) {
    memcpy(text.data(), src.c_str(), src.size() + 1);
    SMsgHead head{1, msgId, 0, 0, static_cast<int32_t>(src.size())};
    return PevJsonParser_DecodeReq(&head, text.data(), pBody) != nullptr ? head.msgSize : -1;
}

using DecodeFn = int32_t (*)(const std::string &, std::vector<char> &, void *);

// Both decoders give the same record, field for field, before either is timed.
template <uint8_t MsgId, const std::string &(*Src)(), DecodeFn Plain>
void DecodeRow(benchmark::State &state, DecodeFn decode) {
    // Src and Plain are template arguments fixed by the row, while decode is the function to be
    // timed, either the kit's or the plain one.
    const std::string &src = Src();
    std::vector<char> text(src.size() + 1);
    // Both buffers start zeroed at full size and are compared whole, so a decoder writing past the
    // length it reports would also show up as a difference.
    std::vector<char> body(PEV_JSON_REQ_BODY_MAX_SIZE, 0);
    std::vector<char> plainBody(PEV_JSON_REQ_BODY_MAX_SIZE, 0);
    const int32_t kitLen = kitDecode(MsgId, src, text, body.data());
    const int32_t plainLen = Plain(src, text, plainBody.data());
    // The sign is tested first because two failures return equal lengths of -1.
    if (kitLen <= 0 || kitLen != plainLen || body != plainBody) {
        state.SkipWithError("the kit and the plain decoder give different records");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(decode(src, text, body.data()));
        benchmark::ClobberMemory();
    }
}

// Built on the first call and kept until the program ends, so the timed loop does not pay for it.
// Being a function, it can serve as the Src argument of DecodeRow.
const std::string &orderText() {
    static const std::string s(kOrderText);
    return s;
}

// 500 orders is the most plainDecodeBatch takes, so this is its longest accepted batch.
const std::string &batch500() {
    static const std::string s = batchText(500);
    return s;
}

// Fixes the message id at compile time, which gives kitDecode the signature of DecodeFn that the
// plain decoders already have.
template <uint8_t MsgId>
int32_t kitDecodeOf(const std::string &src, std::vector<char> &text, void *pBody) {
    return kitDecode(MsgId, src, text, pBody);
}

void DecodeOrderKit(benchmark::State &state) {
    DecodeRow<PEV_MSGTYPE_ORD_NEW_ORDER, orderText, plainDecodeOrder>(state, kitDecodeOf<PEV_MSGTYPE_ORD_NEW_ORDER>);
}

// The plain decoder appears twice: as the template argument it is the reference for the check, as
// the function argument it is what gets timed.
void DecodeOrderPlain(benchmark::State &state) {
    DecodeRow<PEV_MSGTYPE_ORD_NEW_ORDER, orderText, plainDecodeOrder>(state, plainDecodeOrder);
}

void DecodeBatchKit(benchmark::State &state) {
    DecodeRow<PEV_MSGTYPE_ORD_BATCH_ORDERS, batch500, plainDecodeBatch>(state,
            kitDecodeOf<PEV_MSGTYPE_ORD_BATCH_ORDERS>);
}

void DecodeBatchPlain(benchmark::State &state) {
    DecodeRow<PEV_MSGTYPE_ORD_BATCH_ORDERS, batch500, plainDecodeBatch>(state, plainDecodeBatch);
}

} // namespace

// TradeKit is registered under two names, so that the fmt row and the cJSON row have a kit row of
// the same name beside them.
BENCHMARK(TradeKit)->Name("pev_json_encode_trade_report/kit");
BENCHMARK(TradeFmt)->Name("pev_json_encode_trade_report/peer");
BENCHMARK(TradeKit)->Name("pev_json_encode_trade_report_vs_cjson/kit");
BENCHMARK(TradeCjson)->Name("pev_json_encode_trade_report_vs_cjson/peer");
BENCHMARK(DecodeOrderKit)->Name("pev_json_decode_order_req/kit");
BENCHMARK(DecodeOrderPlain)->Name("pev_json_decode_order_req/peer");
BENCHMARK(DecodeBatchKit)->Name("pev_json_decode_batch_500/kit");
BENCHMARK(DecodeBatchPlain)->Name("pev_json_decode_batch_500/peer");
BENCHMARK_MAIN();
