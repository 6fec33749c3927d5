// The market-data text codecs and the latency analyses against plain peers doing the same work:
// the CSV level-2 line and the acceptance-test line against fmt printers of the same columns,
// the CSV level-1 decoder against a strtoll split of the same columns, and each analysis against
// a loop that reads the same stamps into one sample (the floor of any analysis).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "codec/pev_latency_stats_helper.h"
#include "codec/zeq_csv_parser.h"
#include "codec/zeq_latency_stats_helper.h"
#include "codec/zeq_poc_encoder.h"

namespace {

ZeqMktDataSnapshot sampleL2() {
    ZeqMktDataSnapshot s{};
    s.head.exchId = 1;
    s.head.mdProductType = 1;
    s.head.tradeDate = 20251217;
    s.head.updateTime = 93000120;
    s.head.mdStreamType = 20;
    strcpy(s.body.l2Stock.SecurityID, "600000");
    strcpy(s.body.l2Stock.TradingPhaseCode, "T111");
    s.body.l2Stock.TotalVolumeTraded = 123456789;
    s.body.l2Stock.TotalValueTraded = 98765432100;
    s.body.l2Stock.TradePx = 101000;
    for (int i = 0; i < 10; i++) {
        s.body.l2Stock.BidLevels[i] = {100000 - i * 10, 10 + i, 1000ULL * (i + 1)};
        s.body.l2Stock.OfferLevels[i] = {101000 + i * 10, 20 + i, 2000ULL * (i + 1)};
    }
    return s;
}

void CsvL2Kit(benchmark::State &state) {
    const ZeqMktDataSnapshot s = sampleL2();
    char buf[4096];
    for (auto _ : state) {
        SMsgHead head{0, 20, 0, 0, 512};
        benchmark::DoNotOptimize(ZeqCsvParser_EncodeRsp(&head, &s, buf, sizeof(buf), nullptr));
    }
}

char *separate(char *p, int i) {
    *p++ = ',';
    if (i == 0) {
        *p++ = ' ';
    }
    return p;
}

void CsvL2Fmt(benchmark::State &state) {
    const ZeqMktDataSnapshot s = sampleL2();
    const ZeqMktDataSnapshotHead &h = s.head;
    const ZeqL2StockSnapshotBody &b = s.body.l2Stock;
    char buf[4096];
    for (auto _ : state) {
        char *p = fmt::format_to_n(buf, sizeof(buf) - 1, "{},{},{},{},0,{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{}",
                h.exchId, h.mdProductType, h.tradeDate, h.updateTime, h.mdStreamType, b.SecurityID,
                b.TradingPhaseCode, b.NumTrades, b.TotalVolumeTraded, b.TotalValueTraded, b.PrevClosePx, b.TradePx,
                b.OpenPx, b.ClosePx, b.HighPx, b.LowPx, b.IOPV, b.NAV, b.TotalLongPosition, b.TotalBidQty,
                b.TotalOfferQty, b.WeightedAvgBidPx, b.WeightedAvgOfferPx, b.BidPriceLevel, b.OfferPriceLevel).out;
        for (const ZeqPriceLevelEntry *l : {b.BidLevels, b.OfferLevels}) {
            for (int i = 0; i < 10; i++) {
                p = separate(p, i);
                p = fmt::format_to_n(p, 32, "{}", l[i].Price).out;
            }
            for (int i = 0; i < 10; i++) {
                p = separate(p, i);
                p = fmt::format_to_n(p, 32, "{}", l[i].NumberOfOrders).out;
            }
            for (int i = 0; i < 10; i++) {
                p = separate(p, i);
                p = fmt::format_to_n(p, 32, "{}", l[i].OrderQty).out;
            }
        }
        *p++ = ' ';
        *p = '\0';
        benchmark::DoNotOptimize(buf);
    }
}

void PocL1Kit(benchmark::State &state) {
    ZeqMktDataSnapshot s = sampleL2();
    s.head.mdStreamType = 10;
    const ZeqTimespec32 recv{1765935000, 123456789};
    char buf[512];
    for (auto _ : state) {
        SMsgHead head{0, 10, 0, 0, 320};
        benchmark::DoNotOptimize(ZeqPocEncoder_EncodeRsp(&head, &s, buf, sizeof(buf), 7, &recv));
    }
}

void PocL1Fmt(benchmark::State &state) {
    ZeqMktDataSnapshot s = sampleL2();
    const ZeqStockSnapshotBody &b = s.body.stock;
    const ZeqTimespec32 recv{1765935000, 123456789};
    char buf[512];
    for (auto _ : state) {
        auto r = fmt::format_to_n(buf, sizeof(buf) - 1, "{},{},{},{},{}.{:09},{},{},{},{},{},{},{},{},{},{},{},{}", 7,
                b.SecurityID, s.head.updateTime, b.TotalVolumeTraded, recv.tv_sec, recv.tv_nsec, b.BidLevels[0].Price,
                b.BidLevels[0].OrderQty, b.OfferLevels[0].Price, b.OfferLevels[0].OrderQty, b.BidLevels[4].Price,
                b.BidLevels[4].OrderQty, b.OfferLevels[4].Price, b.OfferLevels[4].OrderQty, b.OpenPx, b.HighPx, b.LowPx,
                b.TradePx);
        *r.out = '\0';
        benchmark::DoNotOptimize(buf);
    }
}

const char kL1Line[] = "1,1,20251217,93000120,0,10,600000,T111,12,3400,567800,10000,10100,10010,0,10200,9900,0,0,0, "
        "10000,9999,9998,9997,9996, 100,200,300,400,500, 10100,10101,10102,10103,10104, 200,400,600,800,1000 ";

void DecodeL1Kit(benchmark::State &state) {
    alignas(8) char record[ZEQ_CSV_DECODED_RECORD_MAX_SIZE];
    for (auto _ : state) {
        SMsgHead head{0, 10, 0, 0, static_cast<int32_t>(sizeof(kL1Line) - 1)};
        benchmark::DoNotOptimize(ZeqCsvParser_DecodeRsp(&head, kL1Line, record));
    }
}

void DecodeL1Strtoll(benchmark::State &state) {
    int64_t values[64];
    for (auto _ : state) {
        const char *p = kL1Line;
        int n = 0;
        while (*p && n < 64) {
            char *pEnd;
            values[n++] = strtoll(p, &pEnd, 10);
            p = strchr(pEnd, ',');
            if (p == nullptr) {
                break;
            }
            p++;
        }
        benchmark::DoNotOptimize(values);
    }
}

void AnalyseSnapshotKit(benchmark::State &state) {
    std::unique_ptr<ZeqLatencyStats> pStats(new ZeqLatencyStats());
    memset(pStats.get(), 0, sizeof(ZeqLatencyStats));
    ZeqLatencyStats_ResetTotalLatencyStats(pStats.get(), nullptr);
    const ZeqMktDataSnapshot s = sampleL2();
    const ZeqTimespec32 recv{1765935000, 900000};
    for (auto _ : state) {
        benchmark::DoNotOptimize(ZeqLatencyStats_AnalyseMktMsg(pStats.get(), &s, 20, &recv));
    }
}

// The floor: read the five stamps and keep one sample.
void AnalyseSnapshotLoop(benchmark::State &state) {
    const ZeqMktDataSnapshot s = sampleL2();
    double sum = 0;
    for (auto _ : state) {
        const ZeqMktDataSnapshotHead &h = s.head;
        sum += __LatencyStats_DiffUs(h.__pushingTime.tv_sec, h.__pushingTime.tv_nsec, h.__recvTime.tv_sec,
                h.__recvTime.tv_nsec);
        benchmark::DoNotOptimize(sum);
    }
}

struct OrdReport {
    PevRptHead head;
    PevOrdCnfm cnfm;
};

void AnalyseOrderKit(benchmark::State &state) {
    std::unique_ptr<PevLatencyStats> pStats(new PevLatencyStats());
    memset(pStats.get(), 0, sizeof(PevLatencyStats));
    PevLatencyStats_ResetTotalLatencyStats(pStats.get(), nullptr);
    PevLatencyStats_ResetSpanLatencyStats(pStats.get(), nullptr);
    OrdReport r{};
    r.cnfm.mktId = 1;
    r.cnfm.__ordReqOrigRecvTime = {1765935000, 100000};
    r.cnfm.__ordReqProcessedTime = {1765935000, 120000};
    r.cnfm.__ordDeclareDoneTime = {1765935000, 150000};
    r.cnfm.__ordCnfmOrigRecvTime = {1765935000, 550000};
    r.cnfm.__ordCnfmProcessedTime = {1765935000, 600000};
    const PevTimespec32 recv{1765935000, 900000};
    for (auto _ : state) {
        benchmark::DoNotOptimize(PevLatencyStats_AnalyseMktMsg(pStats.get(), &r, 0x14, &recv));
    }
}

void AnalyseOrderLoop(benchmark::State &state) {
    OrdReport r{};
    r.cnfm.__ordReqOrigRecvTime = {1765935000, 100000};
    r.cnfm.__ordCnfmProcessedTime = {1765935000, 600000};
    double sum = 0;
    for (auto _ : state) {
        sum += __LatencyStats_DiffUs(r.cnfm.__ordCnfmProcessedTime.tv_sec, r.cnfm.__ordCnfmProcessedTime.tv_nsec,
                r.cnfm.__ordReqOrigRecvTime.tv_sec, r.cnfm.__ordReqOrigRecvTime.tv_nsec);
        benchmark::DoNotOptimize(sum);
    }
}

} // namespace

BENCHMARK(CsvL2Kit)->Name("zeq_csv_encode_l2_snapshot/kit");
BENCHMARK(CsvL2Fmt)->Name("zeq_csv_encode_l2_snapshot/peer");
BENCHMARK(PocL1Kit)->Name("zeq_poc_encode_l1_snapshot/kit");
BENCHMARK(PocL1Fmt)->Name("zeq_poc_encode_l1_snapshot/peer");
BENCHMARK(DecodeL1Kit)->Name("zeq_csv_decode_l1_line/kit");
BENCHMARK(DecodeL1Strtoll)->Name("zeq_csv_decode_l1_line/peer");
BENCHMARK(AnalyseSnapshotKit)->Name("zeq_latency_analyse_snapshot/kit");
BENCHMARK(AnalyseSnapshotLoop)->Name("zeq_latency_analyse_snapshot/peer");
BENCHMARK(AnalyseOrderKit)->Name("pev_latency_analyse_order_report/kit");
BENCHMARK(AnalyseOrderLoop)->Name("pev_latency_analyse_order_report/peer");
BENCHMARK_MAIN();
