// The market-data text codecs against plain peers doing the same work: the CSV level-2 line and
// the acceptance-test line against fmt printers of the same columns (each row checks once that
// both print the same bytes), the CSV level-1 decoder against a strtoll split of the same columns
// (checked to give the same numbers).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "codec/zeq_csv_parser.h"
#include "codec/zeq_poc_encoder.h"

namespace {

// Runs the CSV and acceptance-test codecs on fixed samples and times them beside peers that print
// or split the same columns. The comparison with the peer sits in the kit rows, before their
// loops; the peer rows only time, so a mismatch is reported under the kit's name. The peers are
// declared ahead because the kit rows call them first. Both encode pairs start from this one
// record, and the decode pair shares the line kL1Line. Column order is the contract between each
// pair: a column moved on one side must move on the other.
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

// The kit's line against the peer's, once before a row is timed.
bool isSameLine(benchmark::State &state, const char *pKit, int32_t kitSize, const char *pPeer) {
    // The reported size is tested as well as the text, because strcmp alone would not notice a
    // wrong msgSize.
    if (kitSize != static_cast<int32_t>(strlen(pPeer)) || strcmp(pKit, pPeer) != 0) {
        state.SkipWithError("the kit's line differs from the peer's");
        return false;
    }
    return true;
}

size_t csvL2Fmt(const ZeqMktDataSnapshot &s, char *buf, size_t bufSize);

void CsvL2Kit(benchmark::State &state) {
    const ZeqMktDataSnapshot s = sampleL2();
    char buf[4096];
    char peer[4096];
    // A head of its own for the check: 512 goes in as the record's size, and msgSize is afterwards
    // read as the line's length.
    SMsgHead check{0, 20, 0, 0, 512};
    ZeqCsvParser_EncodeRsp(&check, &s, buf, sizeof(buf), nullptr);
    csvL2Fmt(s, peer, sizeof(peer));
    if (!isSameLine(state, buf, check.msgSize, peer)) {
        return;
    }
    for (auto _ : state) {
        // Rebuilt on each pass so that the encoder sees 512 again and not the length of the
        // previous line.
        SMsgHead head{0, 20, 0, 0, 512};
        benchmark::DoNotOptimize(ZeqCsvParser_EncodeRsp(&head, &s, buf, sizeof(buf), nullptr));
    }
}

char *separate(char *p, int i) {
    *p++ = ',';
    // Column 0 of a group gets ", " and the others a bare ",", so a group reads ",
    // 100000,99990,99980". The caller must leave room for two characters.
    if (i == 0) {
        *p++ = ' ';
    }
    return p;
}

size_t csvL2Fmt(const ZeqMktDataSnapshot &s, char *buf, size_t bufSize) {
    const ZeqMktDataSnapshotHead &h = s.head;
    const ZeqL2StockSnapshotBody &b = s.body.l2Stock;
    {
        // The fifth column is a fixed 0, written in the format itself; mdStreamType comes after
        // it. The limit of bufSize - 1 covers only these leading columns.
        char *p = fmt::format_to_n(buf, bufSize - 1, "{},{},{},{},0,{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{}",
                h.exchId, h.mdProductType, h.tradeDate, h.updateTime, h.mdStreamType, b.SecurityID,
                b.TradingPhaseCode, b.NumTrades, b.TotalVolumeTraded, b.TotalValueTraded, b.PrevClosePx, b.TradePx,
                b.OpenPx, b.ClosePx, b.HighPx, b.LowPx, b.IOPV, b.NAV, b.TotalLongPosition, b.TotalBidQty,
                b.TotalOfferQty, b.WeightedAvgBidPx, b.WeightedAvgOfferPx, b.BidPriceLevel, b.OfferPriceLevel).out;
        // All bid columns come before all offer columns, and within a side come ten prices, then
        // ten order counts, then ten quantities: 60 columns in all.
        for (const ZeqPriceLevelEntry *l : {b.BidLevels, b.OfferLevels}) {
            for (int i = 0; i < 10; i++) {
                p = separate(p, i);
                // 32 limits one number, not the whole buffer, and exceeds the 20 characters of the
                // longest 64-bit integer, so no number is cut. The buffer itself must be large
                // enough for the 60 columns; the callers pass 4096 bytes.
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
        // Counts the closing space but not the NUL, which is what strlen gives in isSameLine.
        return static_cast<size_t>(p - buf);
    }
}

void CsvL2Fmt(benchmark::State &state) {
    const ZeqMktDataSnapshot s = sampleL2();
    char buf[4096];
    for (auto _ : state) {
        benchmark::DoNotOptimize(csvL2Fmt(s, buf, sizeof(buf)));
        // Passing the buffer as well as the length marks the line itself as used, so its stores
        // are not dropped.
        benchmark::DoNotOptimize(buf);
    }
}

size_t pocL1Fmt(const ZeqMktDataSnapshot &s, const ZeqTimespec32 &recv, char *buf, size_t bufSize);

// The sample is filled through body.l2Stock while the peer reads body.stock, so the check rests on
// both sides reading the same record, not on expected prices.
void PocL1Kit(benchmark::State &state) {
    ZeqMktDataSnapshot s = sampleL2();
    s.head.mdStreamType = 10;
    const ZeqTimespec32 recv{1765935000, 123456789};
    char buf[512];
    char peer[512];
    SMsgHead check{0, 10, 0, 0, 320};
    // The 7 must match the literal that pocL1Fmt prints as its first column, and recv is the time
    // both print as the fifth.
    ZeqPocEncoder_EncodeRsp(&check, &s, buf, sizeof(buf), 7, &recv);
    pocL1Fmt(s, recv, peer, sizeof(peer));
    if (!isSameLine(state, buf, check.msgSize, peer)) {
        return;
    }
    for (auto _ : state) {
        SMsgHead head{0, 10, 0, 0, 320};
        benchmark::DoNotOptimize(ZeqPocEncoder_EncodeRsp(&head, &s, buf, sizeof(buf), 7, &recv));
    }
}

size_t pocL1Fmt(const ZeqMktDataSnapshot &s, const ZeqTimespec32 &recv, char *buf, size_t bufSize) {
    const ZeqStockSnapshotBody &b = s.body.stock;
    {
        // Of the levels only the first and the fifth, indexes 0 and 4, are printed, bid before
        // offer. The receive time is padded to nine decimals: 1765935000.123456789.
        auto r = fmt::format_to_n(buf, bufSize - 1, "{},{},{},{},{}.{:09},{},{},{},{},{},{},{},{},{},{},{},{}", 7,
                b.SecurityID, s.head.updateTime, b.TotalVolumeTraded, recv.tv_sec, recv.tv_nsec, b.BidLevels[0].Price,
                b.BidLevels[0].OrderQty, b.OfferLevels[0].Price, b.OfferLevels[0].OrderQty, b.BidLevels[4].Price,
                b.BidLevels[4].OrderQty, b.OfferLevels[4].Price, b.OfferLevels[4].OrderQty, b.OpenPx, b.HighPx, b.LowPx,
                b.TradePx);
        *r.out = '\0';
        return static_cast<size_t>(r.out - buf);
    }
}

void PocL1Fmt(benchmark::State &state) {
    ZeqMktDataSnapshot s = sampleL2();
    s.head.mdStreamType = 10;
    const ZeqTimespec32 recv{1765935000, 123456789};
    char buf[512];
    for (auto _ : state) {
        benchmark::DoNotOptimize(pocL1Fmt(s, recv, buf, sizeof(buf)));
        benchmark::DoNotOptimize(buf);
    }
}

// Columns 0 to 19 are single values. Four groups of five follow: bid prices at 20, bid quantities
// at 25, offer prices at 30 and offer quantities at 35, which makes 40 columns.
const char kL1Line[] = "1,1,20251217,93000120,0,10,600000,T111,12,3400,567800,10000,10100,10010,0,10200,9900,0,0,0, "
        "10000,9999,9998,9997,9996, 100,200,300,400,500, 10100,10101,10102,10103,10104, 200,400,600,800,1000 ";

int splitL1Strtoll(int64_t (&values)[64]);

// The decoded record's numeric fields against the columns the peer reads.
bool isSameNumbers(const ZeqL1Snapshot &s, const int64_t (&v)[64]) {
    // Columns 4 and 7 are left out: 4 is matched to no field, and 7 is the text T111, which
    // strtoll turns into 0. The casts keep the comparisons signed on both sides.
    const ZeqMktDataSnapshotHead &h = s.head;
    const ZeqStockSnapshotBody &b = s.body.stock;
    bool same = h.exchId == v[0] && h.mdProductType == v[1] && h.tradeDate == v[2] && h.updateTime == v[3]
            && h.mdStreamType == v[5] && h.instrId == v[6] && static_cast<int64_t>(b.NumTrades) == v[8]
            && static_cast<int64_t>(b.TotalVolumeTraded) == v[9] && b.TotalValueTraded == v[10]
            && b.PrevClosePx == v[11] && b.TradePx == v[12] && b.OpenPx == v[13] && b.ClosePx == v[14]
            && b.HighPx == v[15] && b.LowPx == v[16] && b.IOPV == v[17] && b.NAV == v[18]
            && static_cast<int64_t>(b.TotalLongPosition) == v[19];
    for (int i = 0; i < 5; i++) {
        // For i = 2 this reads columns 22, 27, 32 and 37: 9998, 300, 10102 and 600.
        same = same && b.BidLevels[i].Price == v[20 + i] && static_cast<int64_t>(b.BidLevels[i].OrderQty) == v[25 + i]
                && b.OfferLevels[i].Price == v[30 + i] && static_cast<int64_t>(b.OfferLevels[i].OrderQty) == v[35 + i];
    }
    return same;
}

void DecodeL1Kit(benchmark::State &state) {
    // The bytes are read back as a ZeqL1Snapshot, hence the alignment that a plain char array
    // would not promise.
    alignas(8) char record[ZEQ_CSV_DECODED_RECORD_MAX_SIZE];
    int64_t values[64];
    SMsgHead check{0, 10, 0, 0, static_cast<int32_t>(sizeof(kL1Line) - 1)};
    // The tests run in this order: the decoder fills record, the split fills values, and only then
    // are both compared. Exactly 40 columns are required, so that no index up to 39 reads an unset
    // value.
    if (ZeqCsvParser_DecodeRsp(&check, kL1Line, record) == nullptr || splitL1Strtoll(values) != 40
            || !isSameNumbers(*reinterpret_cast<const ZeqL1Snapshot *>(record), values)) {
        state.SkipWithError("the kit's record differs from the peer's columns");
        return;
    }
    for (auto _ : state) {
        SMsgHead head{0, 10, 0, 0, static_cast<int32_t>(sizeof(kL1Line) - 1)};
        benchmark::DoNotOptimize(ZeqCsvParser_DecodeRsp(&head, kL1Line, record));
    }
}

int splitL1Strtoll(int64_t (&values)[64]) {
    const char *p = kL1Line;
    int n = 0;
    while (*p && n < 64) {
        char *pEnd;
        // strtoll skips the space before a group. On T111 it converts nothing, returns 0 and
        // leaves pEnd at the start, so the search for the next comma still moves on by one column.
        values[n++] = strtoll(p, &pEnd, 10);
        p = strchr(pEnd, ',');
        // After the last value only a space is left and no comma, so the loop ends here with n =
        // 40.
        if (p == nullptr) {
            break;
        }
        p++;
    }
    return n;
}

void DecodeL1Strtoll(benchmark::State &state) {
    int64_t values[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(splitL1Strtoll(values));
        benchmark::DoNotOptimize(values);
    }
}

} // namespace

// Each kit row is registered just before its peer, under a name that differs only in the last
// part.
BENCHMARK(CsvL2Kit)->Name("zeq_csv_encode_l2_snapshot/kit");
BENCHMARK(CsvL2Fmt)->Name("zeq_csv_encode_l2_snapshot/peer");
BENCHMARK(PocL1Kit)->Name("zeq_poc_encode_l1_snapshot/kit");
BENCHMARK(PocL1Fmt)->Name("zeq_poc_encode_l1_snapshot/peer");
BENCHMARK(DecodeL1Kit)->Name("zeq_csv_decode_l1_line/kit");
BENCHMARK(DecodeL1Strtoll)->Name("zeq_csv_decode_l1_line/peer");
BENCHMARK_MAIN();
