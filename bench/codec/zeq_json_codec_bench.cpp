// The market-data JSON codec as the output thread calls it (once per message, 8 KiB buffer):
// its printers against fmt printing the same texts, its snapshot decoder against a plain decoder
// on cJSON filling the same record, and the dispatcher's binary copy against a plain copy with
// the same checks. Each row checks once, before timing, that both sides give the same result.
#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "codec/plain_cjson_reader.hpp"
#include "codec/zeq_json_parser.h"
#include "codec/zeq_protocol_parser.h"
#include "zeq_api/zeq_api_msg_types.h"

namespace {

using pev_bench::plainInt;
using pev_bench::plainText;

// Each pair of rows runs the kit and a hand-written peer on the same fixed record or text. The
// builder functions fill the sample records, and EncodeKit and EncodePeer both pass through
// samePrint before their loops, so a peer that drifts from the kit stops both rows of its pair.
// L1Decode and BinaryCopy take the function to time as a pointer and run both sides once first.
// The kit's encoder and decoder read a size from the message head and leave the result's size
// there, so a head serves one call only. kBufSize is shared by the output buffers and by the
// peers' cut.
constexpr int32_t kBufSize = 8192;

// Sets only part of the head, so callers pass a zeroed record: __origMdSource, __isRepeated and
// __directSourceId are printed by fmtHead and keep their zero. The five times are 100000 ns apart,
// so two swapped time columns would show up in the text comparison.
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
    // Doubled braces print as single ones. {:09} pads the nanoseconds to nine digits: 5 ns prints
    // as .000000005, where a bare {} would give .5 and read as half a second. The text ends in a
    // comma with the outer object still open, so the caller must append the body and close both.
    // instrId is not printed here.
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

// ClosePx, IOPV, NAV and TotalLongPosition are left at the zero of the initializer and are still
// printed, so zero columns are compared as well.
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
        // Prices move away from the middle by 100 a level: bid 0 is {102200, 10, 1000} and bid 9
        // is {101300, 19, 10000}, offer 9 is {103300, 29, 20000}. Every level differs, so a wrong
        // index changes the text. The cast is needed because braces refuse the narrowing from int
        // to an unsigned type.
        b.BidLevels[i] = {102200 - 100 * i, 10 + i, static_cast<uint64_t>(1000 * (i + 1))};
        b.OfferLevels[i] = {102400 + 100 * i, 20 + i, static_cast<uint64_t>(2000 * (i + 1))};
    }
    return r;
}

// The kit's text of one record, as the output thread prints it.
template <typename R>
std::string kitText(uint8_t msgId, int32_t size, const R &r) {
    // The text is copied out into a string, so it outlives this buffer and stays intact while
    // samePrint lets the peer write into its own.
    char buf[kBufSize];
    // msgSize goes in as the record's size and comes back as the text's length, which the return
    // below relies on.
    SMsgHead head{1, msgId, 0, 0, size};
    const char *p = ZeqJsonParser_EncodeRsp(&head, &r, buf, sizeof(buf), nullptr);
    // A null result becomes an empty string, which samePrint treats as a failure. An encoder that
    // fails is therefore never compared as if it had printed something.
    return p != nullptr ? std::string(p, static_cast<size_t>(head.msgSize)) : std::string();
}

// The peer prints the kit's text byte for byte, checked once before timing.
template <typename R>
bool samePrint(benchmark::State &state, uint8_t msgId, int32_t size, const R &r, size_t (*peer)(const R &, char *)) {
    char buf[kBufSize];
    const std::string kit = kitText(msgId, size, r);
    // The peer runs while the arguments are evaluated, before the string constructor reads buf, so
    // the string sees the finished text. Building it from the returned length means that a wrong
    // length fails the check too, not only wrong characters.
    if (kit.empty() || kit != std::string(buf, peer(r, buf))) {
        state.SkipWithError("the peer prints another text than the kit");
        return false;
    }
    return true;
}

// The peer is passed to the kit's row only for the check; the loop does not call it.
template <typename R>
void EncodeKit(benchmark::State &state, uint8_t msgId, int32_t size, const R &r, size_t (*peer)(const R &, char *)) {
    char buf[kBufSize];
    if (!samePrint(state, msgId, size, r, peer)) {
        return;
    }
    for (auto _ : state) {
        // The head is built anew on each pass because the call replaces msgSize with the text's
        // length. A head kept across passes would hand the second call that length instead of the
        // record's size. The cost of building it is part of the timed work.
        SMsgHead head{1, msgId, 0, 0, size};
        benchmark::DoNotOptimize(ZeqJsonParser_EncodeRsp(&head, &r, buf, sizeof(buf), nullptr));
    }
}

// Takes the same id and size as EncodeKit, though only the check uses them: samePrint needs them
// to produce the kit's text.
template <typename R>
void EncodePeer(benchmark::State &state, uint8_t msgId, int32_t size, const R &r, size_t (*peer)(const R &, char *)) {
    char buf[kBufSize];
    if (!samePrint(state, msgId, size, r, peer)) {
        return;
    }
    for (auto _ : state) {
        // The returned length is kept alive here, and the barrier after it makes the compiler
        // treat memory as read, so that the stores of the text count as needed work.
        benchmark::DoNotOptimize(peer(r, buf));
        benchmark::ClobberMemory();
    }
}

// The text as the kit leaves it in an 8 KiB buffer: cut to fit, NUL-terminated.
size_t cutInto(const fmt::basic_memory_buffer<char, kBufSize> &out, char *buf) {
    // One byte is held back for the NUL. 500 characters give n = 500 with the NUL at buf[500];
    // 9000 are cut to 8191 with the NUL at buf[8191]. buf must therefore hold kBufSize bytes. The
    // return value leaves the NUL out.
    const size_t n = out.size() < kBufSize - 1 ? out.size() : kBufSize - 1;
    memcpy(buf, out.data(), n);
    buf[n] = '\0';
    return n;
}

// The record stores price, order count and quantity together for each level, while the text lists
// each of them as an array of its own. The loop turns the levels into six columns first, so that
// fmt::join can print them.
size_t fmtL2Snapshot(const ZeqMktDataSnapshot &r, char *buf) {
    const ZeqL2StockSnapshotBody &b = r.body.l2Stock;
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
    // The inline capacity is kBufSize, so a text up to that size needs no heap allocation; a
    // longer one grows the buffer and is cut only at the end by cutInto.
    fmt::basic_memory_buffer<char, kBufSize> out;
    fmtHead(std::back_inserter(out), r.head);
    // Appends after the head's trailing comma. The four closing braces in the format print as two,
    // one for the body and one for the object that fmtHead opened, and the space after them is
    // part of the text compared with the kit's.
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
    return cutInto(out, buf);
}

// The id, size, record and peer must stay the same as in L2SnapshotFmt, or the two rows no longer
// measure the same message.
void L2SnapshotKit(benchmark::State &state) {
    EncodeKit(state, ZEQ_MSGTYPE_L2_MARKET_DATA_SNAPSHOT, 512, l2Snapshot(), fmtL2Snapshot);
}

void L2SnapshotFmt(benchmark::State &state) {
    EncodePeer(state, ZEQ_MSGTYPE_L2_MARKET_DATA_SNAPSHOT, 512, l2Snapshot(), fmtL2Snapshot);
}

// This record is flat, with no head and body, so fillHead does not apply. TradeMoney agrees with
// the other two figures: 102300 * 1000 = 102300000. Of the five times only __pushingTime is set;
// the others print as 0.000000000, which exercises the zero padding.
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

// Unlike the snapshot peers this one formats straight into buf. The limit of kBufSize - 1 leaves
// room for the NUL written at r.out.
size_t fmtTickTrade(const ZeqL2Trade &t, char *buf) {
    auto r = fmt::format_to_n(buf, kBufSize - 1,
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
    // r.out is where writing stopped, so the difference is the length of what buf holds. The size
    // member of the result would count the uncut text instead.
    return static_cast<size_t>(r.out - buf);
}

void TickTradeKit(benchmark::State &state) {
    EncodeKit(state, ZEQ_MSGTYPE_L2_TRADE, static_cast<int32_t>(sizeof(ZeqL2Trade)), tickTrade(), fmtTickTrade);
}

void TickTradeFmt(benchmark::State &state) {
    EncodePeer(state, ZEQ_MSGTYPE_L2_TRADE, static_cast<int32_t>(sizeof(ZeqL2Trade)), tickTrade(), fmtTickTrade);
}

// The body gets no SecurityID here; the peer prints that column from the head's instrId.
ZeqMktDataSnapshot bestOrdersIncremental() {
    ZeqMktDataSnapshot r{};
    fillHead(r.head, 25);
    ZeqL2BestOrdersSnapshotIncremental &b = r.body.l2BestOrdersIncremental;
    b.TotalVolumeTraded = 987654321;
    b.BestBidPrice = 102200;
    b.BestOfferPrice = 102400;
    // Both sides share one pair of arrays: with 76 and 76, bids take entries 0 to 75 and offers 76
    // to 151. The sum of the two counts must not exceed ZEQ_L2_BEST_ORDERS_INCR_COUNT, since the
    // peer reads that many entries.
    b.NoBidOrders = 76;
    b.NoOfferOrders = 76;
    for (int i = 0; i < ZEQ_L2_BEST_ORDERS_INCR_COUNT; ++i) {
        // Cycles through -1, 0 and 1, so negative, zero and positive codes are all printed.
        b.OperatorEntryID[i] = static_cast<int8_t>(i % 3 - 1);
        b.OrderQty[i] = 100 * (i + 1);
    }
    return r;
}

size_t fmtBestOrdersIncr(const ZeqMktDataSnapshot &r, char *buf) {
    const ZeqL2BestOrdersSnapshotIncremental &b = r.body.l2BestOrdersIncremental;
    const int8_t *ops = b.OperatorEntryID;
    const int32_t *qty = b.OrderQty;
    const int nb = b.NoBidOrders;
    const int no = b.NoOfferOrders;
    fmt::basic_memory_buffer<char, kBufSize> out;
    fmtHead(std::back_inserter(out), r.head);
    // {:06} pads the number to six digits, so an instrId of 1 would print as 000001, without
    // quotes. The int8_t codes are widened to int before they are joined, so that each prints as a
    // number. The two temporary vectors allocate, and that counts in the peer's time. Offers start
    // at offset nb, right behind the bids.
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
    return cutInto(out, buf);
}

void BestOrdersIncrKit(benchmark::State &state) {
    EncodeKit(state, ZEQ_MSGTYPE_L2_BEST_ORDERS_INCREMENTAL, static_cast<int32_t>(sizeof(ZeqMktDataSnapshot)),
            bestOrdersIncremental(), fmtBestOrdersIncr);
}

void BestOrdersIncrFmt(benchmark::State &state) {
    EncodePeer(state, ZEQ_MSGTYPE_L2_BEST_ORDERS_INCREMENTAL, static_cast<int32_t>(sizeof(ZeqMktDataSnapshot)),
            bestOrdersIncremental(), fmtBestOrdersIncr);
}

// The input is printed by the kit's own encoder, so both decoders read the form the kit writes.
// The order counts of the levels stay 0 because the plain decoder reads only prices and volumes
// for them.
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

// The plain decoder a caller would write on cJSON for the same record: the record zeroed, the
// same members looked up and stored, the texts cut at the kit's eight characters.


template <typename T>
bool plainFive(const cJSON *pBody, const char *pKey, ZeqPriceLevelEntry *pLevels, T ZeqPriceLevelEntry::*field) {
    // A missing list is accepted and leaves its levels at zero: the loop does not run on null and
    // the return tests for it. A list that is present but too short, even an empty one, gives
    // false. A longer one stops at ZEQ_PRICE_LEVEL_COUNT and is accepted, with the rest ignored.
    const cJSON *pArray = cJSON_GetObjectItem(pBody, pKey);
    int i = 0;
    const cJSON *pItem = nullptr;
    cJSON_ArrayForEach(pItem, pArray) {
        if (i == ZEQ_PRICE_LEVEL_COUNT) {
            break;
        }
        pLevels[i++].*field = static_cast<T>(static_cast<int64_t>(pItem->valuedouble));
    }
    return pArray == nullptr || i == ZEQ_PRICE_LEVEL_COUNT;
}

int32_t plainDecodeL1(const std::string &src, std::vector<char> &text, ZeqMktDataSnapshot &r) {
    // kitDecodeL1 makes the same copy, so both rows pay for it. text must have room for src.size()
    // + 1 bytes, the NUL included.
    memcpy(text.data(), src.c_str(), src.size() + 1);
    // Clears padding and unset members too, which the memcmp in L1Decode needs, and puts zeros
    // behind the texts that plainText copies.
    memset(&r, 0, sizeof(r));
    cJSON *root = cJSON_Parse(text.data());
    // A text that does not parse gives a null root; the lookups on it then return null and the
    // function ends with -1. Each lookup walks the object's members from the start, which is part
    // of what the peer costs.
    const cJSON *h = cJSON_GetObjectItem(root, "head");
    const cJSON *b = cJSON_GetObjectItem(root, "body");
    int32_t len = -1;
    // These four members are required. The others may be missing and then stay zero.
    if (h != nullptr && b != nullptr && cJSON_GetObjectItem(h, "exchId") && cJSON_GetObjectItem(h, "mdProductType")
            && cJSON_GetObjectItem(h, "mdStreamType") && cJSON_GetObjectItem(b, "SecurityID")) {
        ZeqMktDataSnapshotHead &rh = r.head;
        plainInt(h, "exchId", rh.exchId);
        plainInt(h, "mdProductType", rh.mdProductType);
        plainInt(h, "tradeDate", rh.tradeDate);
        plainInt(h, "updateTime", rh.updateTime);
        plainInt(h, "mdStreamType", rh.mdStreamType);
        plainInt(h, "__channelNo", rh.__channelNo);
        plainInt(h, "__dataVersion", rh.__dataVersion);
        plainInt(h, "__origTickSeq", rh.__origTickSeq);
        ZeqStockSnapshotBody &rb = r.body.stock;
        plainText(b, "SecurityID", rb.SecurityID, 8);
        // Must follow the copy of SecurityID, since the number is read from that field: "600000"
        // gives 600000. Base 10 is given explicitly, so "000001" gives 1 and leading zeros do not
        // select octal.
        rh.instrId = static_cast<int32_t>(strtol(rb.SecurityID, nullptr, 10));
        plainText(b, "TradingPhaseCode", rb.TradingPhaseCode, 8);
        plainInt(b, "NumTrades", rb.NumTrades);
        plainInt(b, "TotalVolumeTraded", rb.TotalVolumeTraded);
        plainInt(b, "TotalValueTraded", rb.TotalValueTraded);
        rh.bodyLength = ZEQ_STOCK_SNAPSHOT_BODY_SIZE;
        plainInt(b, "PrevClosePx", rb.PrevClosePx);
        plainInt(b, "TradePx", rb.TradePx);
        plainInt(b, "OpenPx", rb.OpenPx);
        plainInt(b, "ClosePx", rb.ClosePx);
        plainInt(b, "HighPx", rb.HighPx);
        plainInt(b, "LowPx", rb.LowPx);
        // The first list of the wrong length ends the chain, so len stays -1 although the record
        // is already partly filled. Callers must go by the return value, not by the record.
        if (plainFive(b, "buySidePrices", rb.BidLevels, &ZeqPriceLevelEntry::Price)
                && plainFive(b, "buySideVolumes", rb.BidLevels, &ZeqPriceLevelEntry::OrderQty)
                && plainFive(b, "sellSidePrices", rb.OfferLevels, &ZeqPriceLevelEntry::Price)
                && plainFive(b, "sellSideVolumes", rb.OfferLevels, &ZeqPriceLevelEntry::OrderQty)) {
            plainInt(b, "IOPV", rb.IOPV);
            plainInt(b, "NAV", rb.NAV);
            plainInt(b, "TotalLongPosition", rb.TotalLongPosition);
            // This is the record's length, not the text's, and L1Decode compares it with the
            // msgSize the kit leaves in its head.
            len = static_cast<int32_t>(sizeof(ZeqMktDataSnapshotHead)) + rh.bodyLength;
        }
    }
    // Reached on every path, also with a null root, which cJSON_Delete accepts.
    cJSON_Delete(root);
    return len;
}

// msgSize goes in as the text's length without the NUL and comes out as the record's length.
// Failure is mapped to -1, as in plainDecodeL1, so the two results compare directly.
int32_t kitDecodeL1(const std::string &src, std::vector<char> &text, ZeqMktDataSnapshot &r) {
    memcpy(text.data(), src.c_str(), src.size() + 1);
    SMsgHead head{1, ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT, 0, 0, static_cast<int32_t>(src.size())};
    return ZeqJsonParser_DecodeRsp(&head, text.data(), &r) != nullptr ? head.msgSize : -1;
}

// Both decoders give the same record, byte for byte, before either is timed.
void L1Decode(benchmark::State &state, int32_t (*decode)(const std::string &, std::vector<char> &, ZeqMktDataSnapshot &)) {
    const std::string src = l1SnapshotText();
    std::vector<char> text(src.size() + 1);
    // Neither record is initialized: each decoder has to set all the bytes itself, or the memcmp
    // below can fail on leftovers.
    ZeqMktDataSnapshot kit, plain;
    const int32_t kitLen = kitDecodeL1(src, text, kit);
    // The order matters: plainDecodeL1 fills plain in the second test, and only then does memcmp
    // read it. Testing kitLen first keeps two failures, -1 and -1, from passing as agreement.
    if (kitLen <= 0 || kitLen != plainDecodeL1(src, text, plain) || memcmp(&kit, &plain, sizeof(kit)) != 0) {
        state.SkipWithError("the kit and the plain decoder give different records");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(decode(src, text, kit));
        benchmark::ClobberMemory();
    }
}

void L1DecodeKit(benchmark::State &state) {
    L1Decode(state, kitDecodeL1);
}

void L1DecodePlain(benchmark::State &state) {
    L1Decode(state, plainDecodeL1);
}

// The copy a caller would write without the dispatcher: the same format check, the same refusal
// of a body larger than the buffer, the size taken from the head.
char *plainBinaryCopy(const SMsgHead &head, const void *pBody, char *pBuf, int32_t bufSize) {
    // Only the low four bits of the flag count: 0x10 passes, 0x01 is refused. A body of exactly
    // bufSize bytes fits, since no NUL is added: 8192 into 8192 is copied, 8193 returns null.
    if ((head.msgFlag & 0x0F) != 0 || head.msgSize > bufSize) {
        return nullptr;
    }
    // With a size of zero pBody is not touched, and the buffer is still returned as success.
    if (head.msgSize > 0) {
        memcpy(pBuf, pBody, static_cast<size_t>(head.msgSize));
    }
    return pBuf;
}

// The encoder takes a head it may write to, so it works on a local copy and the caller's head can
// serve every pass. The signature matches plainBinaryCopy, which lets BinaryCopy take either.
char *kitBinaryCopy(const SMsgHead &head, const void *pBody, char *pBuf, int32_t bufSize) {
    SMsgHead h = head;
    return ZeqParser_EncodeRsp(&h, pBody, pBuf, bufSize, nullptr, 1);
}

void BinaryCopy(benchmark::State &state, char *(*copy)(const SMsgHead &, const void *, char *, int32_t)) {
    std::vector<char> body(512);
    for (size_t i = 0; i < body.size(); ++i) {
        // Multiplying by 7 makes neighbouring bytes differ, so a shifted copy fails the check. The
        // values wrap at 256: byte 37 is 259, stored as 3.
        body[i] = static_cast<char>(i * 7);
    }
    char buf[kBufSize];
    char other[kBufSize];
    SMsgHead head{0, ZEQ_MSGTYPE_L2_MARKET_DATA_SNAPSHOT, 0, 0, 512};
    // Each side must return its own output buffer and fill it with the body. Two separate buffers
    // keep the second copy from passing on bytes left by the first.
    if (kitBinaryCopy(head, body.data(), buf, sizeof(buf)) != buf
            || plainBinaryCopy(head, body.data(), other, sizeof(other)) != other || memcmp(buf, body.data(), 512) != 0
            || memcmp(other, body.data(), 512) != 0) {
        state.SkipWithError("a copy differs from the body");
        return;
    }
    for (auto _ : state) {
        // The size is the head's, not a constant the compiler could fold into the copy.
        benchmark::DoNotOptimize(head);
        benchmark::DoNotOptimize(copy(head, body.data(), buf, sizeof(buf)));
        benchmark::ClobberMemory();
    }
}

void BinaryCopyKit(benchmark::State &state) {
    BinaryCopy(state, kitBinaryCopy);
}

void BinaryCopyPlain(benchmark::State &state) {
    BinaryCopy(state, plainBinaryCopy);
}

} // namespace

// The two rows of a pair share a name up to the last part, kit or peer, so their times can be
// matched in the report.
BENCHMARK(L2SnapshotKit)->Name("zeq_json_encode_l2_snapshot/kit");
BENCHMARK(L2SnapshotFmt)->Name("zeq_json_encode_l2_snapshot/peer");
BENCHMARK(TickTradeKit)->Name("zeq_json_encode_tick_trade/kit");
BENCHMARK(TickTradeFmt)->Name("zeq_json_encode_tick_trade/peer");
BENCHMARK(BestOrdersIncrKit)->Name("zeq_json_encode_best_orders_incr/kit");
BENCHMARK(BestOrdersIncrFmt)->Name("zeq_json_encode_best_orders_incr/peer");
BENCHMARK(L1DecodeKit)->Name("zeq_json_decode_l1_snapshot/kit");
BENCHMARK(L1DecodePlain)->Name("zeq_json_decode_l1_snapshot/peer");
BENCHMARK(BinaryCopyKit)->Name("zeq_parser_binary_copy/kit");
BENCHMARK(BinaryCopyPlain)->Name("zeq_parser_binary_copy/peer");
// Defines main, as the text codec benchmark does too, so the two must be linked into separate
// programs.
BENCHMARK_MAIN();
