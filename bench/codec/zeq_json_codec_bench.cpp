// The market-data JSON codec as the output thread calls it (once per message, 8 KiB buffer):
// its printers against fmt printing the same templates, its snapshot decoder against bare cJSON
// parsing plus the same lookups (the floor of any decoder on cJSON), and the dispatcher's binary
// copy against memcpy, the physical limit.
#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "codec/zeq_json_parser.h"
#include "codec/zeq_protocol_parser.h"
#include "zeq_api/zeq_api_msg_types.h"

namespace {

constexpr int32_t kBufSize = 8192;

void fillHead(ZeqMktDataSnapshotHead &h, uint8_t streamType) {
    h.exchId = 1;
    h.mdProductType = 1;
    h.tradeDate = 20261217;
    h.updateTime = 93000120;
    h.instrId = 600000;
    h.mdStreamType = streamType;
    h.__channelNo = 3;
    h.__dataVersion = 123456;
    h.__origTickSeq = 77;
    h.__origNetTime = {1765000000, 123456789};
    h.__recvTime = {1765000000, 123556789};
    h.__collectedTime = {1765000000, 123656789};
    h.__processedTime = {1765000000, 123756789};
    h.__pushingTime = {1765000000, 123856789};
}

// The head pairs of the full form, as the kit prints them.
template <typename Out>
Out fmtHead(Out out, const ZeqMktDataSnapshotHead &h) {
    return fmt::format_to(out,
            "{{\"head\":{{\"exchId\":{},\"mdProductType\":{},\"tradeDate\":{},\"updateTime\":{},\"mdStreamType\":{},"
            "\"__origMdSource\":{},\"__isRepeated\":{},\"__dataVersion\":{},\"__origTickSeq\":{},"
            "\"__directSourceId\":{},\"__channelNo\":{},\"__origNetTime\":{}.{:09},\"__recvTime\":{}.{:09},"
            "\"__collectedTime\":{}.{:09},\"__processedTime\":{}.{:09},\"__pushingTime\":{}.{:09}}},",
            h.exchId, h.mdProductType, h.tradeDate, h.updateTime, h.mdStreamType, h.__origMdSource,
            static_cast<int>(h.__isRepeated), h.__dataVersion, h.__origTickSeq, h.__directSourceId, h.__channelNo,
            h.__origNetTime.tv_sec, h.__origNetTime.tv_nsec, h.__recvTime.tv_sec, h.__recvTime.tv_nsec,
            h.__collectedTime.tv_sec, h.__collectedTime.tv_nsec, h.__processedTime.tv_sec, h.__processedTime.tv_nsec,
            h.__pushingTime.tv_sec, h.__pushingTime.tv_nsec);
}

ZeqMktDataSnapshot l2Snapshot() {
    ZeqMktDataSnapshot r{};
    fillHead(r.head, 20);
    ZeqL2StockSnapshotBody &b = r.body.l2Stock;
    strcpy(b.SecurityID, "600000");
    strcpy(b.TradingPhaseCode, "T111");
    b.NumTrades = 12345;
    b.TotalVolumeTraded = 987654321;
    b.TotalValueTraded = 12345678901234;
    b.PrevClosePx = 102000;
    b.TradePx = 102300;
    b.OpenPx = 101900;
    b.HighPx = 103000;
    b.LowPx = 101500;
    b.TotalBidQty = 5000000;
    b.TotalOfferQty = 6000000;
    b.WeightedAvgBidPx = 101000;
    b.WeightedAvgOfferPx = 104000;
    b.BidPriceLevel = 200;
    b.OfferPriceLevel = 180;
    for (int i = 0; i < 10; ++i) {
        b.BidLevels[i] = {102200 - 100 * i, 10 + i, static_cast<uint64_t>(1000 * (i + 1))};
        b.OfferLevels[i] = {102400 + 100 * i, 20 + i, static_cast<uint64_t>(2000 * (i + 1))};
    }
    return r;
}

void L2SnapshotKit(benchmark::State &state) {
    const ZeqMktDataSnapshot r = l2Snapshot();
    char buf[kBufSize];
    for (auto _ : state) {
        SMsgHead head{1, ZEQ_MSGTYPE_L2_MARKET_DATA_SNAPSHOT, 0, 0, 512};
        benchmark::DoNotOptimize(ZeqJsonParser_EncodeRsp(&head, &r, buf, sizeof(buf), nullptr));
    }
}

void L2SnapshotFmt(benchmark::State &state) {
    const ZeqMktDataSnapshot r = l2Snapshot();
    const ZeqL2StockSnapshotBody &b = r.body.l2Stock;
    char buf[kBufSize];
    for (auto _ : state) {
        std::array<int32_t, 10> bp, bn, op, on;
        std::array<uint64_t, 10> bq, oq;
        for (int i = 0; i < 10; ++i) {
            bp[i] = b.BidLevels[i].Price;
            bn[i] = b.BidLevels[i].NumberOfOrders;
            bq[i] = b.BidLevels[i].OrderQty;
            op[i] = b.OfferLevels[i].Price;
            on[i] = b.OfferLevels[i].NumberOfOrders;
            oq[i] = b.OfferLevels[i].OrderQty;
        }
        fmt::basic_memory_buffer<char, kBufSize> out;
        fmtHead(std::back_inserter(out), r.head);
        fmt::format_to(std::back_inserter(out),
                "\"body\":{{\"SecurityID\":\"{}\",\"TradingPhaseCode\":\"{}\",\"NumTrades\":{},\"TotalVolumeTraded\":{},"
                "\"TotalValueTraded\":{},\"PrevClosePx\":{},\"TradePx\":{},\"OpenPx\":{},\"ClosePx\":{},\"HighPx\":{},"
                "\"LowPx\":{},\"IOPV\":{},\"NAV\":{},\"TotalLongPosition\":{},\"TotalBidQty\":{},\"TotalOfferQty\":{},"
                "\"WeightedAvgBidPx\":{},\"WeightedAvgOfferPx\":{},\"BidPriceLevel\":{},\"OfferPriceLevel\":{},"
                "\"bidPrice\":[{}],\"bidNumberOfOrders\":[{}],\"bidOrderQty\":[{}],\"offerPrice\":[{}],"
                "\"offerNumberOfOrders\":[{}],\"offerOrderQty\":[{}]}}}} ",
                b.SecurityID, b.TradingPhaseCode, b.NumTrades, b.TotalVolumeTraded, b.TotalValueTraded, b.PrevClosePx,
                b.TradePx, b.OpenPx, b.ClosePx, b.HighPx, b.LowPx, b.IOPV, b.NAV, b.TotalLongPosition, b.TotalBidQty,
                b.TotalOfferQty, b.WeightedAvgBidPx, b.WeightedAvgOfferPx, b.BidPriceLevel, b.OfferPriceLevel,
                fmt::join(bp, ","), fmt::join(bn, ","), fmt::join(bq, ","), fmt::join(op, ","), fmt::join(on, ","),
                fmt::join(oq, ","));
        const size_t n = out.size() < sizeof(buf) - 1 ? out.size() : sizeof(buf) - 1;
        memcpy(buf, out.data(), n);
        buf[n] = '\0';
        benchmark::DoNotOptimize(buf);
    }
}

ZeqL2Trade tickTrade() {
    ZeqL2Trade t{};
    t.exchId = 2;
    t.mdProductType = 1;
    t.tradeDate = 20261217;
    t.TransactTime = 93000123;
    t.instrId = 1;
    t.ChannelNo = 2011;
    t.ApplSeqNum = 4567890;
    strcpy(t.SecurityID, "000001");
    t.ExecType = 'F';
    t.TradeBSFlag = 'B';
    t.SseBizIndex = 123;
    t.TradePrice = 102300;
    t.TradeQty = 1000;
    t.TradeMoney = 102300000;
    t.BidApplSeqNum = 4567800;
    t.OfferApplSeqNum = 4567801;
    t.__pushingTime = {1765000000, 123856789};
    return t;
}

void TickTradeKit(benchmark::State &state) {
    const ZeqL2Trade t = tickTrade();
    char buf[kBufSize];
    for (auto _ : state) {
        SMsgHead head{1, ZEQ_MSGTYPE_L2_TRADE, 0, 0, sizeof(t)};
        benchmark::DoNotOptimize(ZeqJsonParser_EncodeRsp(&head, &t, buf, sizeof(buf), nullptr));
    }
}

void TickTradeFmt(benchmark::State &state) {
    const ZeqL2Trade t = tickTrade();
    char buf[kBufSize];
    for (auto _ : state) {
        auto r = fmt::format_to_n(buf, sizeof(buf) - 1,
                "{{\"exchId\":{},\"mdProductType\":{},\"tradeDate\":{},\"TransactTime\":{},\"ChannelNo\":{},"
                "\"ApplSeqNum\":{},\"SseBizIndex\":{},\"SecurityID\":\"{}\",\"ExecType\":\"{}\",\"TradeBSFlag\":\"{}\","
                "\"TradePrice\":{},\"TradeQty\":{},\"TradeMoney\":{},\"BidApplSeqNum\":{},\"OfferApplSeqNum\":{},"
                "\"__origMdSource\":{},\"__isRepeated\":{},\"__channelNo\":{},\"__origNetTime\":{}.{:09},"
                "\"__recvTime\":{}.{:09},\"__collectedTime\":{}.{:09},\"__processedTime\":{}.{:09},"
                "\"__pushingTime\":{}.{:09}}} ",
                t.exchId, t.mdProductType, t.tradeDate, t.TransactTime, t.ChannelNo, t.ApplSeqNum, t.SseBizIndex,
                t.SecurityID, t.ExecType, t.TradeBSFlag, t.TradePrice, t.TradeQty, t.TradeMoney, t.BidApplSeqNum,
                t.OfferApplSeqNum, t.__origMdSource, static_cast<int>(t.__isRepeated), t.__channelNo,
                t.__origNetTime.tv_sec, t.__origNetTime.tv_nsec, t.__recvTime.tv_sec, t.__recvTime.tv_nsec,
                t.__collectedTime.tv_sec, t.__collectedTime.tv_nsec, t.__processedTime.tv_sec,
                t.__processedTime.tv_nsec, t.__pushingTime.tv_sec, t.__pushingTime.tv_nsec);
        *r.out = '\0';
        benchmark::DoNotOptimize(buf);
    }
}

ZeqMktDataSnapshot bestOrdersIncremental() {
    ZeqMktDataSnapshot r{};
    fillHead(r.head, 25);
    ZeqL2BestOrdersSnapshotIncremental &b = r.body.l2BestOrdersIncremental;
    b.TotalVolumeTraded = 987654321;
    b.BestBidPrice = 102200;
    b.BestOfferPrice = 102400;
    b.NoBidOrders = 76;
    b.NoOfferOrders = 76;
    for (int i = 0; i < ZEQ_L2_BEST_ORDERS_INCR_COUNT; ++i) {
        b.OperatorEntryID[i] = static_cast<int8_t>(i % 3 - 1);
        b.OrderQty[i] = 100 * (i + 1);
    }
    return r;
}

void BestOrdersIncrKit(benchmark::State &state) {
    const ZeqMktDataSnapshot r = bestOrdersIncremental();
    char buf[kBufSize];
    for (auto _ : state) {
        SMsgHead head{1, ZEQ_MSGTYPE_L2_BEST_ORDERS_INCREMENTAL, 0, 0, sizeof(r)};
        benchmark::DoNotOptimize(ZeqJsonParser_EncodeRsp(&head, &r, buf, sizeof(buf), nullptr));
    }
}

void BestOrdersIncrFmt(benchmark::State &state) {
    const ZeqMktDataSnapshot r = bestOrdersIncremental();
    const ZeqL2BestOrdersSnapshotIncremental &b = r.body.l2BestOrdersIncremental;
    char buf[kBufSize];
    for (auto _ : state) {
        const int8_t *ops = b.OperatorEntryID;
        const int32_t *qty = b.OrderQty;
        const int nb = b.NoBidOrders;
        const int no = b.NoOfferOrders;
        fmt::basic_memory_buffer<char, kBufSize> out;
        fmtHead(std::back_inserter(out), r.head);
        fmt::format_to(std::back_inserter(out),
                "\"body\":{{\"SecurityID\":{:06},\"TotalVolumeTraded\":{},\"BestBidPrice\":{},"
                "\"HasContainedBestBidLevel\":{},\"ContinualDeletedBidOrders\":{},\"NoBidOrders\":{},"
                "\"BestOfferPrice\":{},\"HasContainedBestOfferLevel\":{},\"ContinualDeletedOfferOrders\":{},"
                "\"NoOfferOrders\":{},\"BidOperatorEntryID\":[{}],\"BidOrderQty\":[{}],\"OfferOperatorEntryID\":[{}],"
                "\"OfferOrderQty\":[{}]}}}} ",
                r.head.instrId, b.TotalVolumeTraded, b.BestBidPrice, b.HasContainedBestBidLevel,
                b.ContinualDeletedBidOrders, b.NoBidOrders, b.BestOfferPrice, b.HasContainedBestOfferLevel,
                b.ContinualDeletedOfferOrders, b.NoOfferOrders,
                fmt::join(std::vector<int>(ops, ops + nb), ","), fmt::join(qty, qty + nb, ","),
                fmt::join(std::vector<int>(ops + nb, ops + nb + no), ","), fmt::join(qty + nb, qty + nb + no, ","));
        const size_t n = out.size() < sizeof(buf) - 1 ? out.size() : sizeof(buf) - 1;
        memcpy(buf, out.data(), n);
        buf[n] = '\0';
        benchmark::DoNotOptimize(buf);
    }
}

std::string l1SnapshotText() {
    ZeqMktDataSnapshot r{};
    fillHead(r.head, 10);
    ZeqStockSnapshotBody &b = r.body.stock;
    strcpy(b.SecurityID, "600000");
    strcpy(b.TradingPhaseCode, "T111");
    b.NumTrades = 12345;
    b.TotalVolumeTraded = 987654321;
    b.TradePx = 102300;
    for (int i = 0; i < 5; ++i) {
        b.BidLevels[i] = {102200 - 100 * i, 0, static_cast<uint64_t>(1000 * (i + 1))};
        b.OfferLevels[i] = {102400 + 100 * i, 0, static_cast<uint64_t>(2000 * (i + 1))};
    }
    SMsgHead head{1, ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT, 0, 0, 320};
    char buf[kBufSize];
    ZeqJsonParser_EncodeRsp(&head, &r, buf, sizeof(buf), nullptr);
    return std::string(buf, static_cast<size_t>(head.msgSize));
}

void L1DecodeKit(benchmark::State &state) {
    const std::string src = l1SnapshotText();
    std::vector<char> text(src.size() + 1);
    ZeqMktDataSnapshot r;
    for (auto _ : state) {
        memcpy(text.data(), src.c_str(), src.size() + 1);
        SMsgHead head{1, ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT, 0, 0, static_cast<int32_t>(src.size())};
        benchmark::DoNotOptimize(ZeqJsonParser_DecodeRsp(&head, text.data(), &r));
    }
}

void L1DecodeFloor(benchmark::State &state) {
    const std::string src = l1SnapshotText();
    static const char *const kHeadKeys[] = {"exchId", "mdProductType", "tradeDate", "updateTime", "mdStreamType",
            "__channelNo", "__dataVersion", "__origTickSeq"};
    static const char *const kBodyKeys[] = {"TradingPhaseCode", "NumTrades", "TotalVolumeTraded", "TotalValueTraded",
            "PrevClosePx", "TradePx", "OpenPx", "ClosePx", "HighPx", "LowPx", "IOPV", "NAV", "TotalLongPosition"};
    static const char *const kArrays[] = {"buySidePrices", "buySideVolumes", "sellSidePrices", "sellSideVolumes"};
    int64_t sink = 0;
    for (auto _ : state) {
        cJSON *root = cJSON_Parse(src.c_str());
        const cJSON *h = cJSON_GetObjectItem(root, "head");
        const cJSON *b = cJSON_GetObjectItem(root, "body");
        for (const char *k : kHeadKeys) {
            sink += static_cast<int64_t>(cJSON_GetObjectItem(h, k)->valuedouble);
        }
        sink += static_cast<int64_t>(strlen(cJSON_GetObjectItem(b, "SecurityID")->valuestring));
        for (const char *k : kBodyKeys) {
            const cJSON *p = cJSON_GetObjectItem(b, k);
            sink += p != nullptr ? static_cast<int64_t>(p->valuedouble) : 0;
        }
        for (const char *k : kArrays) {
            const cJSON *a = cJSON_GetObjectItem(b, k);
            for (int i = 0, n = cJSON_GetArraySize(a); i < n; ++i) {
                sink += static_cast<int64_t>(cJSON_GetArrayItem(a, i)->valuedouble);
            }
        }
        cJSON_Delete(root);
    }
    benchmark::DoNotOptimize(sink);
}

void BinaryCopyKit(benchmark::State &state) {
    std::vector<char> body(512, 'b');
    char buf[kBufSize];
    for (auto _ : state) {
        SMsgHead head{0, ZEQ_MSGTYPE_L2_MARKET_DATA_SNAPSHOT, 0, 0, 512};
        benchmark::DoNotOptimize(ZeqParser_EncodeRsp(&head, body.data(), buf, sizeof(buf), nullptr, 1));
        benchmark::ClobberMemory();
    }
}

void BinaryCopyMemcpy(benchmark::State &state) {
    std::vector<char> body(512, 'b');
    char buf[kBufSize];
    for (auto _ : state) {
        benchmark::DoNotOptimize(memcpy(buf, body.data(), 512));
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(L2SnapshotKit)->Name("zeq_json_encode_l2_snapshot/kit");
BENCHMARK(L2SnapshotFmt)->Name("zeq_json_encode_l2_snapshot/peer");
BENCHMARK(TickTradeKit)->Name("zeq_json_encode_tick_trade/kit");
BENCHMARK(TickTradeFmt)->Name("zeq_json_encode_tick_trade/peer");
BENCHMARK(BestOrdersIncrKit)->Name("zeq_json_encode_best_orders_incr/kit");
BENCHMARK(BestOrdersIncrFmt)->Name("zeq_json_encode_best_orders_incr/peer");
BENCHMARK(L1DecodeKit)->Name("zeq_json_decode_l1_snapshot/kit");
BENCHMARK(L1DecodeFloor)->Name("zeq_json_decode_l1_snapshot/peer");
BENCHMARK(BinaryCopyKit)->Name("zeq_parser_binary_copy/kit");
BENCHMARK(BinaryCopyMemcpy)->Name("zeq_parser_binary_copy/peer");
BENCHMARK_MAIN();
