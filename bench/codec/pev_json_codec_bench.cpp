// The order side's JSON codecs: the trade report's printer against fmt with the same template and
// against building the object in cJSON; the request decoder against bare cJSON parsing plus the
// same lookups, which is the floor any decoder on cJSON can reach.
#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>
#include <fmt/format.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/pev_json_parser.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_ord_records.h"

namespace {

struct TradeBody {
    PevRptHead head;
    PevTrdCnfm trade;
};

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

void TradeKit(benchmark::State &state) {
    const TradeBody b = sampleTrade();
    char buf[4096];
    for (auto _ : state) {
        SMsgHead head{1, PEV_MSGTYPE_RPT_TRADE_REPORT, 0, 0, static_cast<int32_t>(sizeof(b))};
        benchmark::DoNotOptimize(PevJsonParser_EncodeRsp(&head, &b, buf, sizeof(buf), nullptr));
    }
}

void TradeFmt(benchmark::State &state) {
    const TradeBody b = sampleTrade();
    const PevTrdCnfm &t = b.trade;
    char buf[4096];
    for (auto _ : state) {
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
        benchmark::DoNotOptimize(buf);
    }
}

// cJSON prints numbers as doubles (int64 above 2^53 loses digits) and escapes texts, so it is
// a reference for cost only, not for the text.
void TradeCjson(benchmark::State &state) {
    const TradeBody b = sampleTrade();
    const PevTrdCnfm &t = b.trade;
    char buf[4096];
    for (auto _ : state) {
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
        const double kVals[] = {double(t.trdDate), double(t.trdTime), double(t.trdQty), double(t.trdPrice),
                double(t.trdAmt), double(t.clOrdId), double(t.clSeqNo), double(t.clientId), double(t.clEnvId),
                double(t.ordStatus), double(t.ordType), double(t.ordBuySellType), double(t.securityType),
                double(t.subSecurityType), double(t.productType), double(t.origOrdQty), double(t.origOrdPrice),
                double(t.cumQty), double(t.cumAmt), double(t.cumInterest), double(t.cumFee), double(t.userInfo),
                double(t.pbuId), double(t.branchId)};
        for (size_t i = 0; i < sizeof(kVals) / sizeof(kVals[0]); ++i) {
            cJSON_AddNumberToObject(o, kInts[i], kVals[i]);
        }
        benchmark::DoNotOptimize(cJSON_PrintPreallocated(o, buf, sizeof(buf), 0));
        cJSON_Delete(o);
    }
}

const char kOrderText[] = "{\"clSeqNo\":7,\"mktId\":1,\"ordType\":0,\"bsType\":1,\"invAcctId\":\"A123456789\","
                          "\"securityId\":\"600000\",\"ordQty\":1000,\"ordPrice\":102300,\"userInfo\":42};";

const char *const kOrderKeys[] = {"clSeqNo", "mktId", "ordType", "bsType", "invAcctId", "securityId", "ordQty",
        "ordPrice", "origClOrdId", "userInfo"};

void decodeFloor(const cJSON *pObj, int64_t &sink) {
    for (const char *k : kOrderKeys) {
        const cJSON *p = cJSON_GetObjectItem(pObj, k);
        sink += p ? static_cast<int64_t>(p->valuedouble) : 0;
    }
}

std::string batchText(int n) {
    std::string t = "{\"itemCount\":" + std::to_string(n) + ",\"items\":[";
    for (int i = 0; i < n; ++i) {
        t += (i ? "," : "") + std::string(kOrderText, sizeof(kOrderText) - 2);
    }
    return t + "]};";
}

void DecodeOrderKit(benchmark::State &state) {
    std::vector<char> body(PEV_JSON_REQ_BODY_MAX_SIZE);
    for (auto _ : state) {
        char text[sizeof(kOrderText)];
        memcpy(text, kOrderText, sizeof(text));
        SMsgHead head{1, PEV_MSGTYPE_ORD_NEW_ORDER, 0, 0, static_cast<int32_t>(sizeof(text) - 1)};
        benchmark::DoNotOptimize(PevJsonParser_DecodeReq(&head, text, body.data()));
    }
}

void DecodeOrderFloor(benchmark::State &state) {
    int64_t sink = 0;
    for (auto _ : state) {
        cJSON *root = cJSON_Parse(kOrderText);
        decodeFloor(root, sink);
        cJSON_Delete(root);
    }
    benchmark::DoNotOptimize(sink);
}

void DecodeBatchKit(benchmark::State &state) {
    const std::string src = batchText(500);
    std::vector<char> body(PEV_JSON_REQ_BODY_MAX_SIZE);
    std::vector<char> text(src.size() + 1);
    for (auto _ : state) {
        memcpy(text.data(), src.c_str(), src.size() + 1);
        SMsgHead head{1, PEV_MSGTYPE_ORD_BATCH_ORDERS, 0, 0, static_cast<int32_t>(src.size())};
        benchmark::DoNotOptimize(PevJsonParser_DecodeReq(&head, text.data(), body.data()));
    }
}

void DecodeBatchFloor(benchmark::State &state) {
    const std::string src = batchText(500);
    int64_t sink = 0;
    for (auto _ : state) {
        cJSON *root = cJSON_Parse(src.c_str());
        const cJSON *items = cJSON_GetObjectItem(root, "items");
        for (int i = 0, n = cJSON_GetArraySize(items); i < n; ++i) {
            decodeFloor(cJSON_GetArrayItem(items, i), sink);
        }
        cJSON_Delete(root);
    }
    benchmark::DoNotOptimize(sink);
}

} // namespace

BENCHMARK(TradeKit)->Name("pev_json_encode_trade_report/kit");
BENCHMARK(TradeFmt)->Name("pev_json_encode_trade_report/peer");
BENCHMARK(TradeKit)->Name("pev_json_encode_trade_report_vs_cjson/kit");
BENCHMARK(TradeCjson)->Name("pev_json_encode_trade_report_vs_cjson/peer");
BENCHMARK(DecodeOrderKit)->Name("pev_json_decode_order_req/kit");
BENCHMARK(DecodeOrderFloor)->Name("pev_json_decode_order_req/peer");
BENCHMARK(DecodeBatchKit)->Name("pev_json_decode_batch_500/kit");
BENCHMARK(DecodeBatchFloor)->Name("pev_json_decode_batch_500/peer");
BENCHMARK_MAIN();
