// The market-data JSON encoders of the market data itself: level-1 snapshots, the two status
// messages, and the level-2 snapshots, incrementals, overview and ticks. The output thread calls
// them for every message, so they format straight into the caller's buffer.
#define SLOG_THIS_MASK 2
#define SLOG_SOURCE_NAME "zeq_json_parser"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "codec/_zeq_json_parser_encode.hpp"

namespace pev::codec::zeq {

namespace {

// The fields a level-2 snapshot shares with the level-1 stock body, laid out and printed alike.
template <typename B>
void putStockFields(JsonTextWriter &w, const B &b) {
    // Works for any body type that has these member names; the level-1 and level-2 stock bodies
    // both pass through here. The call order is the key order in the output, so moving a line
    // changes both messages. The text fields pass sizeof the array as their bound, so the members
    // must stay arrays: for a pointer, sizeof would give the pointer's size.
    w.text("SecurityID", b.SecurityID, sizeof(b.SecurityID));
    w.text("TradingPhaseCode", b.TradingPhaseCode, sizeof(b.TradingPhaseCode));
    w.u64("NumTrades", b.NumTrades);
    w.u64("TotalVolumeTraded", b.TotalVolumeTraded);
    w.i64("TotalValueTraded", b.TotalValueTraded);
    w.i32("PrevClosePx", b.PrevClosePx);
    w.i32("TradePx", b.TradePx);
    w.i32("OpenPx", b.OpenPx);
    w.i32("ClosePx", b.ClosePx);
    w.i32("HighPx", b.HighPx);
    w.i32("LowPx", b.LowPx);
    w.i32("IOPV", b.IOPV);
    w.i32("NAV", b.NAV);
    w.u64("TotalLongPosition", b.TotalLongPosition);
}

// Turns the array of levels into four parallel arrays, so that index i in the two arrays of a side
// belongs to the same level. The number of values is fixed at ZEQ_PRICE_LEVEL_COUNT, so levels
// that hold zeros are printed too.
void putStockBody(JsonTextWriter &w, const ZeqStockSnapshotBody &b) {
    putStockFields(w, b);
    const int32_t n = ZEQ_PRICE_LEVEL_COUNT;
    putValues(w, "buySidePrices", n, [&](int32_t i) { return b.BidLevels[i].Price; });
    putValues(w, "buySideVolumes", n, [&](int32_t i) { return b.BidLevels[i].OrderQty; });
    putValues(w, "sellSidePrices", n, [&](int32_t i) { return b.OfferLevels[i].Price; });
    putValues(w, "sellSideVolumes", n, [&](int32_t i) { return b.OfferLevels[i].OrderQty; });
}

// The index values go through i64, unlike the 32-bit prices of the stock body, and NumTrades has
// no key here.
void putIndexBody(JsonTextWriter &w, const ZeqIndexSnapshotBody &b) {
    w.text("SecurityID", b.SecurityID, sizeof(b.SecurityID));
    w.text("TradingPhaseCode", b.TradingPhaseCode, sizeof(b.TradingPhaseCode));
    w.u64("TotalVolumeTraded", b.TotalVolumeTraded);
    w.i64("TotalValueTraded", b.TotalValueTraded);
    w.i64("PrevCloseIdx", b.PrevCloseIdx);
    w.i64("LastIdx", b.LastIdx);
    w.i64("OpenIdx", b.OpenIdx);
    w.i64("CloseIdx", b.CloseIdx);
    w.i64("HighIdx", b.HighIdx);
    w.i64("LowIdx", b.LowIdx);
    w.i32("StockNum", b.StockNum);
}

// Puts the shared stock fields first, then the fields found only in level 2, then three parallel
// arrays for each side.
void putL2StockBody(JsonTextWriter &w, const ZeqL2StockSnapshotBody &b) {
    putStockFields(w, b);
    w.i64("TotalBidQty", b.TotalBidQty);
    w.i64("TotalOfferQty", b.TotalOfferQty);
    w.i32("WeightedAvgBidPx", b.WeightedAvgBidPx);
    w.i32("WeightedAvgOfferPx", b.WeightedAvgOfferPx);
    w.i32("BidPriceLevel", b.BidPriceLevel);
    w.i32("OfferPriceLevel", b.OfferPriceLevel);
    // The arrays run to the full depth whatever BidPriceLevel and OfferPriceLevel say; those two
    // are printed as plain fields and do not shorten the arrays.
    const int32_t n = ZEQ_L2_PRICE_LEVEL_COUNT;
    putValues(w, "bidPrice", n, [&](int32_t i) { return b.BidLevels[i].Price; });
    putValues(w, "bidNumberOfOrders", n, [&](int32_t i) { return b.BidLevels[i].NumberOfOrders; });
    putValues(w, "bidOrderQty", n, [&](int32_t i) { return b.BidLevels[i].OrderQty; });
    putValues(w, "offerPrice", n, [&](int32_t i) { return b.OfferLevels[i].Price; });
    putValues(w, "offerNumberOfOrders", n, [&](int32_t i) { return b.OfferLevels[i].NumberOfOrders; });
    putValues(w, "offerOrderQty", n, [&](int32_t i) { return b.OfferLevels[i].OrderQty; });
}

// The incrementals name their security by the head's instrId, in six digits without quotes.
void putInstrIdAsSecurityId(JsonTextWriter &w, int32_t instrId) {
    char tmp[kMaxNumberText];
    // putZeroPadded returns the end of the digits it wrote, so the distance from tmp is the text
    // length. An instrId of 519 comes out as 000519.
    w.keyed("SecurityID", tmp, static_cast<size_t>(putZeroPadded(tmp, instrId, 6) - tmp));
}

// Brings a count taken from the message into 0..limit before it is used to index an array: with a
// limit of 50, -1 gives 0, 30 stays 30 and 80 gives 50.
int32_t minCount(int32_t count, int32_t limit) {
    return count < 0 ? 0 : (count < limit ? count : limit);
}

// Plain values of one array as pieces: ten per print, the rest one per print, each with its comma.
template <typename Get>
void putValuePieces(PieceText &t, int32_t count, Get get) {
    // Room for ten values of up to 12 characters each, the length of the longest 32-bit value with
    // its comma, "-2147483648,". A wider value type or a larger batch needs a bigger array.
    char piece[10 * 12];
    int32_t i = 0;
    // A count of 23 makes two puts of ten values and leaves three for the loop below, which puts
    // them one at a time.
    for (; i + 10 <= count; i += 10) {
        char *p = piece;
        for (int32_t k = i; k < i + 10; ++k) {
            p = putIntComma(p, get(k));
        }
        // A put that returns false ends the array at once, so no later value is tried after one
        // that was not added.
        if (!t.put(piece, static_cast<size_t>(p - piece))) {
            return;
        }
    }
    for (; i < count; ++i) {
        if (!t.put(piece, static_cast<size_t>(putIntComma(piece, get(i)) - piece))) {
            return;
        }
    }
}

// Each element is written with a comma behind it, so the last comma has to go before the bracket
// closes. With a count of 0 there is no comma, and the last character is the opening bracket,
// which must stay.
void endArray(PieceText &t, int32_t count) {
    if (count > 0) {
        t.dropComma();
    }
}

// Writes the head and the scalar fields with JsonTextWriter, then hands the same buffer to
// PieceText for the two arrays of variable length.
int64_t encodeBestOrders(const ZeqMktDataSnapshot &r, char *pBuf, int32_t bufSize, bool simplify) {
    const ZeqL2BestOrdersSnapshotBody &b = r.body.l2BestOrders;
    JsonTextWriter w(pBuf, bufSize);
    putHead(w, r.head, simplify);
    w.beginObject("body");
    w.text("SecurityID", b.SecurityID, sizeof(b.SecurityID));
    w.u64("TotalVolumeTraded", b.TotalVolumeTraded);
    w.i32("BestBidPrice", b.BestBidPrice);
    // The order counts are printed as received, while the arrays below use the limited ones. If
    // the limit were 50, a NoBidOrders of 80 would print as 80 next to 50 entries.
    w.i32("NoBidOrders", b.NoBidOrders);
    w.i32("BestOfferPrice", b.BestOfferPrice);
    w.i32("NoOfferOrders", b.NoOfferOrders);
    w.beginArray("BestBidOrders");
    // PieceText continues at the length that terminate() returns. From here on only t may append;
    // w no longer knows where the text ends.
    PieceText t(pBuf, bufSize, w.terminate());
    const int32_t bids = minCount(b.NoBidOrders, ZEQ_L2_BEST_ORDERS_COUNT);
    const int32_t offers = minCount(b.NoOfferOrders, ZEQ_L2_BEST_ORDERS_COUNT);
    putValuePieces(t, bids, [&](int32_t i) { return b.BestBidOrders[i]; });
    endArray(t, bids);
    t.print("],\"BestOfferOrders\":[");
    putValuePieces(t, offers, [&](int32_t i) { return b.BestOfferOrders[i]; });
    endArray(t, offers);
    // The three brackets close the offer array, the body object and the message, in that order.
    return t.close("]}} ");
}

// Prints entries from..to-1 of the shared level array, one object per put, each followed by a
// comma that the caller removes with endArray.
void putLevelPieces(PieceText &t, const ZeqL2StockSnapshotIncremental &b, int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i) {
        const ZeqPriceLevelEntry &e = b.PriceLevels[i];
        // The fixed texts take 53 characters and the number fields at most 4 + 12 + 12 + 21, so
        // one entry needs no more than 102 of the 128 bytes. Count again when a key is added or a
        // field gets wider.
        char piece[128];
        char *p = piece;
        // Copies a literal without its terminating zero and moves p behind it. The lengths passed
        // below are counted by hand, so a renamed key needs its number changed too.
        const auto text = [&p](const char *pText, size_t n) {
            memcpy(p, pText, n);
            p += n;
        };
        text("{\"Operator\":", 12);
        p = std::to_chars(p, p + 4, b.PriceLevelOperator[i]).ptr;
        text(",\"Price\":", 9);
        p = std::to_chars(p, p + 12, e.Price).ptr;
        text(",\"NumberOfOrders\":", 18);
        p = std::to_chars(p, p + 12, e.NumberOfOrders).ptr;
        text(",\"OrderQty\":", 12);
        p = std::to_chars(p, p + 21, static_cast<int64_t>(e.OrderQty)).ptr;
        text("},", 2);
        if (!t.put(piece, static_cast<size_t>(p - piece))) {
            return;
        }
    }
}

// Both sides lie in the one PriceLevels array, the bid entries first and the offer entries
// directly behind them, so the bid count is also the index of the first offer.
int64_t encodeIncremental(const ZeqMktDataSnapshot &r, char *pBuf, int32_t bufSize, bool simplify) {
    const ZeqL2StockSnapshotIncremental &b = r.body.l2StockIncremental;
    JsonTextWriter w(pBuf, bufSize);
    putHead(w, r.head, simplify);
    w.beginObject("body");
    putInstrIdAsSecurityId(w, r.head.instrId);
    w.u64("NumTrades", b.NumTrades);
    w.u64("TotalVolumeTraded", b.TotalVolumeTraded);
    w.i64("TotalValueTraded", b.TotalValueTraded);
    w.i32("TradePx", b.TradePx);
    w.i32("OpenPx", b.OpenPx);
    w.i32("ClosePx", b.ClosePx);
    w.i32("HighPx", b.HighPx);
    w.i32("LowPx", b.LowPx);
    w.i32("IOPV", b.IOPV);
    w.i64("TotalBidQty", b.TotalBidQty);
    w.i64("TotalOfferQty", b.TotalOfferQty);
    w.i32("WeightedAvgBidPx", b.WeightedAvgBidPx);
    w.i32("WeightedAvgOfferPx", b.WeightedAvgOfferPx);
    w.i32("BidPriceLevel", b.BidPriceLevel);
    w.i32("OfferPriceLevel", b.OfferPriceLevel);
    w.i32("BestBidPrice", b.BestBidPrice);
    w.u8("HasContainedBestBidLevel", b.HasContainedBestBidLevel);
    w.u8("NoBidLevel", b.NoBidLevel);
    w.i32("BestOfferPrice", b.BestOfferPrice);
    w.u8("HasContainedBestOfferLevel", b.HasContainedBestOfferLevel);
    w.u8("NoOfferLevel", b.NoOfferLevel);
    w.beginArray("BidLevels");
    PieceText t(pBuf, bufSize, w.terminate());
    const int32_t bids = minCount(b.NoBidLevel, ZEQ_L2_INCREMENTAL_LEVEL_COUNT);
    // The offers get only the room the bids leave, which keeps bids + offers inside the array. If
    // the limit were 10, counts of 7 and 6 would give 7 bids at 0..6 and 3 offers at 7..9.
    const int32_t offers = minCount(b.NoOfferLevel, ZEQ_L2_INCREMENTAL_LEVEL_COUNT - bids);
    putLevelPieces(t, b, 0, bids);
    endArray(t, bids);
    t.print("],\"OfferLevels\":[");
    putLevelPieces(t, b, bids, bids + offers);
    endArray(t, offers);
    return t.close("]}} ");
}

// One side of the best-orders incremental: its operation codes and its quantities, each gathered
// into one scratch text and appended with one print.
void putQueueSide(PieceText &t, const ZeqL2BestOrdersSnapshotIncremental &b, int32_t from, int32_t count,
        const char *pQtyKey) {
    // Sized per entry for the longest text with its comma: 5 characters for an 8-bit code such as
    // "-128," and 12 for a 32-bit quantity. The loop does not check bounds, so callers must limit
    // count to ZEQ_L2_BEST_ORDERS_INCR_COUNT first.
    char ops[ZEQ_L2_BEST_ORDERS_INCR_COUNT * 5 + 24];
    char qtys[ZEQ_L2_BEST_ORDERS_INCR_COUNT * 12 + 24];
    char *pOps = ops;
    char *pQtys = qtys;
    // One pass fills both texts, so position k in the codes and position k in the quantities
    // describe the same entry.
    for (int32_t i = from; i < from + count; ++i) {
        pOps = putIntComma(pOps, b.OperatorEntryID[i]);
        pQtys = putIntComma(pQtys, b.OrderQty[i]);
    }
    const size_t nOps = static_cast<size_t>(pOps - ops);
    const size_t nQtys = static_cast<size_t>(pQtys - qtys);
    // The caller has already opened the code array and closes the quantity array afterwards. Codes
    // 1,2 with quantities 100,200 add 1,2],"BidOrderQty":[100,200 to the text; a count of 0 adds
    // only the connector, which leaves two empty arrays.
    t.put(ops, nOps);
    endArray(t, count);
    char connector[48];
    // snprintf returns the length without the terminating zero, which is what put needs. The
    // longer of the two keys in use, OfferOrderQty, makes a connector of 19 characters.
    t.put(connector, static_cast<size_t>(snprintf(connector, sizeof(connector), "],\"%s\":[", pQtyKey)));
    t.put(qtys, nQtys);
    endArray(t, count);
}

// Built like the level incremental: bids and offers share the OperatorEntryID and OrderQty arrays,
// with the offers starting at index bids.
int64_t encodeBestOrdersIncremental(const ZeqMktDataSnapshot &r, char *pBuf, int32_t bufSize, bool simplify) {
    const ZeqL2BestOrdersSnapshotIncremental &b = r.body.l2BestOrdersIncremental;
    JsonTextWriter w(pBuf, bufSize);
    putHead(w, r.head, simplify);
    w.beginObject("body");
    putInstrIdAsSecurityId(w, r.head.instrId);
    w.u64("TotalVolumeTraded", b.TotalVolumeTraded);
    w.i32("BestBidPrice", b.BestBidPrice);
    w.u8("HasContainedBestBidLevel", b.HasContainedBestBidLevel);
    w.u8("ContinualDeletedBidOrders", b.ContinualDeletedBidOrders);
    w.u8("NoBidOrders", b.NoBidOrders);
    w.i32("BestOfferPrice", b.BestOfferPrice);
    w.u8("HasContainedBestOfferLevel", b.HasContainedBestOfferLevel);
    w.u8("ContinualDeletedOfferOrders", b.ContinualDeletedOfferOrders);
    w.u8("NoOfferOrders", b.NoOfferOrders);
    w.beginArray("BidOperatorEntryID");
    PieceText t(pBuf, bufSize, w.terminate());
    const int32_t bids = minCount(b.NoBidOrders, ZEQ_L2_BEST_ORDERS_INCR_COUNT);
    // Limited by what the bids left over, so that the last index read, bids + offers - 1, stays
    // below ZEQ_L2_BEST_ORDERS_INCR_COUNT.
    const int32_t offers = minCount(b.NoOfferOrders, ZEQ_L2_BEST_ORDERS_INCR_COUNT - bids);
    putQueueSide(t, b, 0, bids, "BidOrderQty");
    t.print("],\"OfferOperatorEntryID\":[");
    putQueueSide(t, b, bids, offers, "OfferOrderQty");
    return t.close("]}} ");
}

// Closes the body object that the caller opened with beginObject, then finishes the message.
// Messages without a body object call finish() directly, since the extra brace would unbalance
// them.
int32_t finishSnapshot(JsonTextWriter &w) {
    w.end('}');
    return w.finish();
}

// The fields sit at the top level, with no head or body object. The simplified form leaves out two
// groups, the receive times in the middle and the source and sequence data at the end, and keeps
// the order of the rest.
void putSessionStatus(JsonTextWriter &w, const ZeqTrdSessionStatus &r, bool simplify) {
    w.u8("exchId", r.exchId);
    w.u8("mdProductType", r.mdProductType);
    w.i32("tradeDate", r.tradeDate);
    w.i32("updateTime", r.updateTime);
    if (!simplify) {
        w.i32("__exchSendingTime", r.__exchSendingTime);
        w.i32("__zeqRecvTime", r.__zeqRecvTime);
    }
    w.text("TradingSessionID", r.TradingSessionID, sizeof(r.TradingSessionID));
    w.i32("TotNoRelatedSym", r.TotNoRelatedSym);
    if (!simplify) {
        w.u8("__origMdSource", r.__origMdSource);
        w.i8("__isRepeated", r.__isRepeated);
        w.u32("__dataVersion", r.__dataVersion);
        w.u64("__origTickSeq", r.__origTickSeq);
        putInternalTimes(w, r);
    }
}

// The scalar fields go through JsonTextWriter; the switch array is then appended by hand at len,
// which from that point is the only record of where the text ends.
int64_t encodeSecurityStatus(const ZeqSecurityStatus &r, char *pBuf, int32_t bufSize, bool simplify) {
    JsonTextWriter w(pBuf, bufSize);
    w.u8("exchId", r.exchId);
    w.u8("mdProductType", r.mdProductType);
    w.i32("tradeDate", r.tradeDate);
    w.i32("updateTime", r.updateTime);
    if (!simplify) {
        w.i32("__exchSendingTime", r.__exchSendingTime);
        w.i32("__zeqRecvTime", r.__zeqRecvTime);
    }
    w.text("SecurityID", r.SecurityID, sizeof(r.SecurityID));
    w.text("FinancialStatus", r.FinancialStatus, sizeof(r.FinancialStatus));
    if (!simplify) {
        w.u8("__origMdSource", r.__origMdSource);
        w.i8("__isRepeated", r.__isRepeated);
        w.u32("__dataVersion", r.__dataVersion);
        w.u64("__origTickSeq", r.__origTickSeq);
        w.u8("__channelNo", r.__channelNo);
        putInternalTimes(w, r);
    }
    w.i32("NoSwitch", r.NoSwitch);
    w.beginArray("switches");
    int64_t len = w.terminate();
    int32_t written = 0;
    // Stops after NoSwitch entries or at the end of the table, whichever comes first. Entries with
    // a zero switchFlag are skipped and not counted: with NoSwitch 2 and flags set at 1, 3 and 4,
    // the output holds types 1 and 3. A NoSwitch of zero or less gives an empty array.
    for (int32_t t = 0; t < ZEQ_SECURITY_SWITCH_COUNT && written < r.NoSwitch; ++t) {
        if (r.switches[t].switchFlag == 0) {
            continue;
        }
        char scratch[128];
        // The table index t is itself the printed SecuritySwitchType, so the position of an entry
        // in switches carries meaning.
        const int n = snprintf(scratch, sizeof(scratch), "{\"SecuritySwitchType\":%d,\"SecuritySwitchStatus\":%u},", t,
                static_cast<unsigned>(r.switches[t].switchStatus));
        // The terminating zero needs a byte as well, hence >= rather than >. With len 950 and n
        // 50, a buffer of 1000 is refused and one of 1001 is enough. On refusal the text keeps the
        // entries already written, and the array stays open.
        if (n < 1 || n + len >= bufSize) {
            ZEQ_CODEC_LOG_ERROR_AS(
                    simplify ? "_JsonParser_EncodeSecurityStatusSimplify" : "_JsonParser_EncodeSecurityStatus",
                    "编码证券实时状态消息失败, 缓存区大小不足! ret[%d], origMsgSize[%d], bufSize[%d]", n,
                    clampLength(len), bufSize);
            return len;
        }
        // Copies the terminating zero too, so the buffer is a valid C string after each entry; len
        // leaves it out, and the next entry overwrites it.
        memcpy(pBuf + len, scratch, static_cast<size_t>(n) + 1);
        len += n;
        ++written;
    }
    // Steps back over the last entry's comma, so that the closing bracket is written on top of it.
    if (written > 0) {
        --len;
    }
    // The ending is three characters and a terminating zero, so four bytes must be free: with
    // bufSize 100 it fits at len 96 but not at 97. The trailing space counts towards the returned
    // length.
    if (bufSize - len > 3) {
        memcpy(pBuf + len, "]} ", 4);
        len += 3;
    }
    return len;
}

// The first 40 bytes, which a trade and an order share.
template <typename R>
void putTickHead(JsonTextWriter &w, const R &r) {
    w.u8("exchId", r.exchId);
    w.u8("mdProductType", r.mdProductType);
    w.i32("tradeDate", r.tradeDate);
    w.i32("TransactTime", r.TransactTime);
    w.i32("ChannelNo", r.ChannelNo);
    w.i32("ApplSeqNum", r.ApplSeqNum);
    w.u32("SseBizIndex", r.SseBizIndex);
}

// These fields close both tick messages and are left out as a whole in the simplified form.
template <typename R>
void putTickTail(JsonTextWriter &w, const R &r, bool simplify) {
    if (!simplify) {
        w.u8("__origMdSource", r.__origMdSource);
        w.i8("__isRepeated", r.__isRepeated);
        w.u8("__channelNo", r.__channelNo);
        putInternalTimes(w, r);
    }
}

void putTrade(JsonTextWriter &w, const ZeqL2Trade &r, bool simplify) {
    putTickHead(w, r);
    w.text("SecurityID", r.SecurityID, sizeof(r.SecurityID));
    putChar(w, "ExecType", r.ExecType);
    putChar(w, "TradeBSFlag", r.TradeBSFlag);
    w.i32("TradePrice", r.TradePrice);
    w.i32("TradeQty", r.TradeQty);
    w.i64("TradeMoney", r.TradeMoney);
    w.i64("BidApplSeqNum", r.BidApplSeqNum);
    w.i64("OfferApplSeqNum", r.OfferApplSeqNum);
    putTickTail(w, r, simplify);
}

// Follows the trade layout, except that SseOrderNo comes between the shared head and SecurityID.
void putOrder(JsonTextWriter &w, const ZeqL2Order &r, bool simplify) {
    putTickHead(w, r);
    w.i64("SseOrderNo", r.SseOrderNo);
    w.text("SecurityID", r.SecurityID, sizeof(r.SecurityID));
    putChar(w, "Side", r.Side);
    // A byte that is neither letter nor digit, such as 0, is printed as '?'. The cast is needed
    // because isalnum is undefined for negative values other than EOF, which a signed char can
    // hold.
    const char orderType = isalnum(static_cast<unsigned char>(r.OrderType)) ? r.OrderType : '?';
    putChar(w, "OrderType", orderType);
    w.i32("Price", r.Price);
    w.i32("OrderQty", r.OrderQty);
    putTickTail(w, r, simplify);
}

} // namespace

// The stream type in the head, not the message id, decides which body is read, so an option
// snapshot is printed with the stock layout unless its stream type counts as an index. The body
// object is left open for the caller to close.
void putL1Snapshot(JsonTextWriter &w, const ZeqL1Snapshot &r, bool simplify) {
    putHead(w, r.head, simplify);
    w.beginObject("body");
    if (isIndexStream(r.head.mdStreamType)) {
        putIndexBody(w, r.body.index);
    } else {
        putStockBody(w, r.body.stock);
    }
}

// Must stay in step with encodeMarketData. An id accepted here without a case there falls into its
// default branch and is read as a ZeqL2Order, which is intended for the two order ids alone.
bool isMarketDataMsg(uint8_t msgId) {
    switch (msgId) {
    case ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT:
    case ZEQ_MSGTYPE_L1_INDEX_SNAPSHOT:
    case ZEQ_MSGTYPE_L1_OPTION_SNAPSHOT:
    case ZEQ_MSGTYPE_QRY_MARKET_DATA_SNAPSHOT:
    case ZEQ_MSGTYPE_TRADING_SESSION_STATUS:
    case ZEQ_MSGTYPE_QRY_TRD_SESSION_STATUS:
    case ZEQ_MSGTYPE_SECURITY_STATUS:
    case ZEQ_MSGTYPE_QRY_SECURITY_STATUS:
    case ZEQ_MSGTYPE_L2_MARKET_DATA_SNAPSHOT:
    case ZEQ_MSGTYPE_L2_BEST_ORDERS_SNAPSHOT:
    case ZEQ_MSGTYPE_L2_TRADE:
    case ZEQ_MSGTYPE_L2_ORDER:
    case ZEQ_MSGTYPE_L2_SSE_ORDER:
    case ZEQ_MSGTYPE_L2_MARKET_DATA_INCREMENTAL:
    case ZEQ_MSGTYPE_L2_BEST_ORDERS_INCREMENTAL:
    case ZEQ_MSGTYPE_L2_MARKET_OVERVIEW:
        return true;
    default:
        return false;
    }
}

// Picks the record type and the layout from msgId and returns the text length. There is no result
// for an unknown id, so callers should pass only ids that isMarketDataMsg accepts.
int32_t encodeMarketData(uint8_t msgId, const void *pBody, int64_t bodyLen, char *pBuf, int32_t bufSize,
        bool simplify) {
    switch (msgId) {
    case ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT:
    case ZEQ_MSGTYPE_L1_INDEX_SNAPSHOT:
    case ZEQ_MSGTYPE_L1_OPTION_SNAPSHOT:
    case ZEQ_MSGTYPE_QRY_MARKET_DATA_SNAPSHOT: {
        JsonTextWriter w(pBuf, bufSize);
        putL1Snapshot(w, loadRecord<ZeqL1Snapshot>(pBody, bodyLen), simplify);
        const int32_t len = finishSnapshot(w);
        // Keeps the reported length from exceeding bufSize; the other branches that end in
        // finish() return its value unchanged.
        return len >= bufSize ? bufSize : len;
    }
    case ZEQ_MSGTYPE_TRADING_SESSION_STATUS:
    case ZEQ_MSGTYPE_QRY_TRD_SESSION_STATUS: {
        JsonTextWriter w(pBuf, bufSize);
        putSessionStatus(w, loadRecord<ZeqTrdSessionStatus>(pBody, bodyLen), simplify);
        return w.finish();
    }
    case ZEQ_MSGTYPE_SECURITY_STATUS:
    case ZEQ_MSGTYPE_QRY_SECURITY_STATUS:
        // The encoders that append by hand count in int64_t, and clampLength brings the result to
        // the 32-bit return type.
        return clampLength(
                encodeSecurityStatus(loadRecord<ZeqSecurityStatus>(pBody, bodyLen), pBuf, bufSize, simplify));
    case ZEQ_MSGTYPE_L2_MARKET_DATA_SNAPSHOT: {
        const auto r = loadRecord<ZeqMktDataSnapshot>(pBody, bodyLen);
        JsonTextWriter w(pBuf, bufSize);
        putHead(w, r.head, simplify);
        w.beginObject("body");
        putL2StockBody(w, r.body.l2Stock);
        return finishSnapshot(w);
    }
    case ZEQ_MSGTYPE_L2_MARKET_OVERVIEW: {
        const auto r = loadRecord<ZeqMktDataSnapshot>(pBody, bodyLen);
        const ZeqL2MarketOverview &b = r.body.l2MarketOverview;
        JsonTextWriter w(pBuf, bufSize);
        putHead(w, r.head, simplify);
        w.beginObject("body");
        w.i32("OrigDate", b.OrigDate);
        w.i32("OrigTime", b.OrigTime);
        // These two times belong to the overview body and are printed in the simplified form too,
        // unlike the fields of the same name in the status messages.
        w.i32("__exchSendingTime", b.__exchSendingTime);
        w.i32("__zeqRecvTime", b.__zeqRecvTime);
        return finishSnapshot(w);
    }
    case ZEQ_MSGTYPE_L2_BEST_ORDERS_SNAPSHOT:
        return clampLength(encodeBestOrders(loadRecord<ZeqMktDataSnapshot>(pBody, bodyLen), pBuf, bufSize, simplify));
    case ZEQ_MSGTYPE_L2_MARKET_DATA_INCREMENTAL:
        return clampLength(encodeIncremental(loadRecord<ZeqMktDataSnapshot>(pBody, bodyLen), pBuf, bufSize, simplify));
    case ZEQ_MSGTYPE_L2_BEST_ORDERS_INCREMENTAL:
        return clampLength(encodeBestOrdersIncremental(loadRecord<ZeqMktDataSnapshot>(pBody, bodyLen), pBuf, bufSize,
                simplify));
    case ZEQ_MSGTYPE_L2_TRADE: {
        JsonTextWriter w(pBuf, bufSize);
        putTrade(w, loadRecord<ZeqL2Trade>(pBody, bodyLen), simplify);
        return w.finish();
    }
    // Serves both ZEQ_MSGTYPE_L2_ORDER and ZEQ_MSGTYPE_L2_SSE_ORDER, which share one record type
    // and one layout.
    default: {
        JsonTextWriter w(pBuf, bufSize);
        putOrder(w, loadRecord<ZeqL2Order>(pBody, bodyLen), simplify);
        return w.finish();
    }
    }
}

} // namespace pev::codec::zeq
