// The market-data CSV and acceptance-test lines against printf references of their formats, on
// many random records: every integer field drawn from zero, small, negative, 32- and 64-bit edge
// values and price-scaled amounts, texts empty, short or filling their field without a NUL, bodies
// shorter than their record, and buffers from one byte to beyond the line. The references print
// each line's pieces with the formats the files have always held and apply the encoders' rules
// for cut texts; the encoder must give the same bytes and msgSize. The CSV decoder's numbers are
// checked the same way against strtoll and strtoull.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/zeq_csv_parser.h"
#include "codec/zeq_poc_encoder.h"
#include "zeq_api/zeq_api_md_records.h"
#include "zeq_api/zeq_api_msg_types.h"

namespace {

using ull = unsigned long long;
using ll = long long;

// A text field as "%.*s" arguments, each control character as '?' (a line break or a tab would
// split the file's one line per message).
std::string printable(const char *p, size_t n) {
    // strnlen stops at the field's size, because a full field has no NUL to stop at.
    std::string s(p, strnlen(p, n));
    for (char &c : s) {
        // The cast keeps bytes from 0x80 up as they are; as a signed char they would be negative
        // and turn into '?'.
        c = static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    }
    return s;
}
// Expands to two arguments, the length and the text. The field must be a real array, since sizeof
// gives its bound, and the temporary string lives until the end of the whole call, so its c_str()
// is valid while f prints.
#define REF_TEXT(field) static_cast<int>(strnlen((field), sizeof(field))), printable((field), sizeof(field)).c_str()

// A character field as "%c" prints it, but a control character as '?' and NUL as an empty column.
std::string refChar(char c) {
    // A NUL is tested first, as it would otherwise count as a control character and print '?'.
    return c == '\0' ? std::string() : std::string(1, static_cast<unsigned char>(c) < 0x20 ? '?' : c);
}

// A reference line: the pieces printed whole, with the length the encoder reports; pieces after
// the one that reaches the buffer's size are not printed where the encoder stops writing.
struct RefText {
    // The buffer size in bytes, the place for the NUL included.
    int64_t cap;
    // All text printed so far. It may run past cap, since its size is also the length the encoder
    // reports for most types.
    std::string whole;

    // A text of exactly cap characters is already cut, because the NUL needs a byte too: with cap
    // 64 a line of 63 fits and one of 64 does not.
    bool isCut() const { return static_cast<int64_t>(whole.size()) >= cap; }
    // Appends one piece even if it passes cap; callers ask isCut between pieces. The attribute
    // counts the hidden this as argument 1, so the format is 2. A piece must stay below 2048
    // characters, because n is the full length that the piece needs and append takes that many
    // from tmp.
    void f(const char *pFmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, pFmt);
        char tmp[2048];
        const int n = vsnprintf(tmp, sizeof(tmp), pFmt, ap);
        va_end(ap);
        whole.append(tmp, static_cast<size_t>(n));
    }
    // The last comma of a run: a blank behind it, or a blank in its place.
    void closeRun(bool isKeepComma) {
        // Once the line is cut the encoder writes no more, so the last comma stays as it is.
        if (isCut()) {
            return;
        }
        if (isKeepComma) {
            // With true, "5,6," becomes "5,6, ", which sets the next run apart; with false it
            // becomes "5,6 ", which ends the line.
            whole += ' ';
        } else {
            // Overwrites the last character, so the run must have printed at least one entry;
            // callers skip empty runs.
            whole.back() = ' ';
        }
    }
};

// Integer fields: each 32-bit word from a mix of edge and plain values, so that 64-bit fields
// meet INT64_MIN, INT64_MAX, -1 and 0 too; texts empty, short or without a NUL.
class RecordMaker {
public:
    // Each test passes a fixed seed, so a failing round comes up again on the next run. Adding or
    // removing a draw shifts all values after it.
    explicit RecordMaker(uint32_t seed) : rng_(seed) {}

    // Fills every byte of the record, padding included, so enum-like bytes, counts and texts hold
    // arbitrary values until the caller sets them. R must be trivially copyable.
    template <typename R>
    R make() {
        R r;
        // One word more than the whole words in R, so that memcpy has enough bytes when the size
        // is no multiple of 4: 10 bytes need 3 words.
        uint32_t words[sizeof(R) / 4 + 1];
        for (uint32_t &w : words) {
            w = word();
        }
        memcpy(&r, words, sizeof(R));
        return r;
    }

    template <size_t N>
    void text(char (&field)[N]) {
        // A quarter of the texts are empty, a quarter fill all N bytes without a NUL, and the rest
        // have 0 to N-1 characters. Printable characters run from '0' to 'z', a range without the
        // comma, so a text cannot add a column.
        const uint32_t kind = rng_() % 4;
        const size_t n = kind == 0 ? 0 : (kind == 1 ? N : rng_() % N);
        for (size_t i = 0; i < N; i++) {
            // now and then a control character, as a test-request id's raw clock bytes hold
            const char c = rng_() % 16 == 0 ? static_cast<char>(1 + rng_() % 31) : static_cast<char>('0' + rng_() % 75);
            field[i] = i < n ? c : '\0';
        }
    }

    uint32_t below(uint32_t n) { return rng_() % n; }

    // A body length: mostly the whole record, else cut anywhere after its first byte.
    int32_t bodyLength(size_t recordSize) {
        // The modulo gives 0 to recordSize-1, so the length is 1 to recordSize and never 0.
        return rng_() % 4 != 0 ? static_cast<int32_t>(recordSize) : 1 + static_cast<int32_t>(rng_() % recordSize);
    }

    // A buffer size: mostly large, else around or below the line's length.
    int32_t bufSize(size_t lineLength) {
        // One draw in three gives 8192. The others run from 1 to lineLength+4: a line of 100
        // characters needs 101 bytes, so sizes 1 to 100 cut it and 101 to 104 just hold it.
        return rng_() % 3 == 0 ? 8192 : 1 + static_cast<int32_t>(rng_() % (lineLength + 4));
    }

private:
    uint32_t word() {
        // Two neighbouring words make up a 64-bit field, so the edges combine: 0xFFFFFFFF twice is
        // -1, and on a little-endian machine 0 followed by 0x80000000 is INT64_MIN.
        static const uint32_t kEdges[] = {0, 1, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 10000, 101000, 999999999,
                1000000000};
        switch (rng_() % 4) {
        case 0: return kEdges[rng_() % (sizeof(kEdges) / sizeof(kEdges[0]))];
        case 1: return rng_() % 1000;
        // Small negatives, 0 down to -99999, kept as their two's complement bits.
        case 2: return static_cast<uint32_t>(-static_cast<int32_t>(rng_() % 100000));
        default: return static_cast<uint32_t>(rng_());
        }
    }

    std::mt19937 rng_;
};

// Gives the record as a body of bodyLen bytes should read, with zeros for what the body does not
// reach. A field that straddles the end keeps its first bytes: with length 10, a 4-byte field at
// offset 8 keeps two of them. A length of at least the record's size changes nothing.
template <typename R>
R zeroedBehind(R r, int32_t bodyLen) {
    if (static_cast<size_t>(bodyLen) < sizeof(R)) {
        memset(reinterpret_cast<char *>(&r) + bodyLen, 0, sizeof(R) - static_cast<size_t>(bodyLen));
    }
    return r;
}

// The CSV lines of the market data, piece by piece as they have always been printed.
void refCsvLine(RefText &t, uint8_t msgId, const ZeqMktDataSnapshot &s) {
    const ZeqMktDataSnapshotHead &h = s.head;
    switch (msgId) {
    case ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT:
        // The mask drops bit 0x04, so 0x0B and 0x0F, that is 11 and 15, both take the index form,
        // and every other value takes the stock form.
        if ((h.mdStreamType & 0xFB) == 0x0B) {
            const ZeqIndexSnapshotBody &b = s.body.index;
            // The index line has a lone blank in the column where the stock line has
            // TradingPhaseCode.
            t.f("%hhu,%hhu,%d,%d,0,%hhu,%.*s, ,%llu,%lld,%lld,%lld,%lld,%lld,%lld,%lld,%d,%hhu ", h.exchId,
                    h.mdProductType, h.tradeDate, h.updateTime, h.mdStreamType, REF_TEXT(b.SecurityID),
                    static_cast<ull>(b.TotalVolumeTraded), static_cast<ll>(b.TotalValueTraded),
                    static_cast<ll>(b.PrevCloseIdx), static_cast<ll>(b.LastIdx), static_cast<ll>(b.OpenIdx),
                    static_cast<ll>(b.CloseIdx), static_cast<ll>(b.HighIdx), static_cast<ll>(b.LowIdx), b.StockNum,
                    h.__origMdSource);
        } else {
            const ZeqStockSnapshotBody &b = s.body.stock;
            const auto &bl = b.BidLevels;
            const auto &ol = b.OfferLevels;
            // Levels are printed by column, not by level: five bid prices, five bid quantities,
            // then the same for the offers, with a blank in front of each group.
            t.f("%hhu,%hhu,%d,%d,0,%hhu,%.*s,%.*s,%llu,%llu,%lld,%d,%d,%d,%d,%d,%d,%d,%d,%llu, %d,%d,%d,%d,%d, "
                "%llu,%llu,%llu,%llu,%llu, %d,%d,%d,%d,%d, %llu,%llu,%llu,%llu,%llu ",
                    h.exchId, h.mdProductType, h.tradeDate, h.updateTime, h.mdStreamType, REF_TEXT(b.SecurityID),
                    REF_TEXT(b.TradingPhaseCode), static_cast<ull>(b.NumTrades), static_cast<ull>(b.TotalVolumeTraded),
                    static_cast<ll>(b.TotalValueTraded), b.PrevClosePx, b.TradePx, b.OpenPx, b.ClosePx, b.HighPx,
                    b.LowPx, b.IOPV, b.NAV, static_cast<ull>(b.TotalLongPosition), bl[0].Price, bl[1].Price,
                    bl[2].Price, bl[3].Price, bl[4].Price, static_cast<ull>(bl[0].OrderQty),
                    static_cast<ull>(bl[1].OrderQty), static_cast<ull>(bl[2].OrderQty),
                    static_cast<ull>(bl[3].OrderQty), static_cast<ull>(bl[4].OrderQty), ol[0].Price, ol[1].Price,
                    ol[2].Price, ol[3].Price, ol[4].Price, static_cast<ull>(ol[0].OrderQty),
                    static_cast<ull>(ol[1].OrderQty), static_cast<ull>(ol[2].OrderQty),
                    static_cast<ull>(ol[3].OrderQty), static_cast<ull>(ol[4].OrderQty));
        }
        return;
    case ZEQ_MSGTYPE_L2_MARKET_DATA_SNAPSHOT: {
        const ZeqL2StockSnapshotBody &b = s.body.l2Stock;
        // This piece ends without a comma or a blank, because the first entry of each run below
        // brings its own ", ".
        t.f("%hhu,%hhu,%d,%d,0,%hhu,%.*s,%.*s,%llu,%llu,%lld,%d,%d,%d,%d,%d,%d,%d,%d,%llu,%lld,%lld,%d,%d,%d,%d",
                h.exchId, h.mdProductType, h.tradeDate, h.updateTime, h.mdStreamType, REF_TEXT(b.SecurityID),
                REF_TEXT(b.TradingPhaseCode), static_cast<ull>(b.NumTrades), static_cast<ull>(b.TotalVolumeTraded),
                static_cast<ll>(b.TotalValueTraded), b.PrevClosePx, b.TradePx, b.OpenPx, b.ClosePx, b.HighPx, b.LowPx,
                b.IOPV, b.NAV, static_cast<ull>(b.TotalLongPosition), static_cast<ll>(b.TotalBidQty),
                static_cast<ll>(b.TotalOfferQty), b.WeightedAvgBidPx, b.WeightedAvgOfferPx, b.BidPriceLevel,
                b.OfferPriceLevel);
        // The bids come first, then the offers, and each side gives its prices, order counts and
        // quantities as three runs of ten. These loops have no isCut test, so a cut line still
        // counts at its full length.
        for (const ZeqPriceLevelEntry *pLevels : {b.BidLevels, b.OfferLevels}) {
            for (int i = 0; i < 10; i++) {
                t.f(i == 0 ? ", %d" : ",%d", pLevels[i].Price);
            }
            for (int i = 0; i < 10; i++) {
                t.f(i == 0 ? ", %d" : ",%d", pLevels[i].NumberOfOrders);
            }
            for (int i = 0; i < 10; i++) {
                t.f(i == 0 ? ", %llu" : ",%llu", static_cast<ull>(pLevels[i].OrderQty));
            }
        }
        t.f(" ");
        return;
    }
    case ZEQ_MSGTYPE_L2_BEST_ORDERS_SNAPSHOT: {
        const ZeqL2BestOrdersSnapshotBody &b = s.body.l2BestOrders;
        t.f("%hhu,%hhu,%d,%d,0,%hhu,%.*s,%llu,%d,%d,%d,%d, ", h.exchId, h.mdProductType, h.tradeDate, h.updateTime,
                h.mdStreamType, REF_TEXT(b.SecurityID), static_cast<ull>(b.TotalVolumeTraded), b.BestBidPrice,
                b.NoBidOrders, b.BestOfferPrice, b.NoOfferOrders);
        // The count columns above show the count as received, but the list stops at 50: a count of
        // 59 prints 59 there and 50 entries here.
        const int bids = std::min<int>(b.NoBidOrders, 50);
        const int offers = std::min<int>(b.NoOfferOrders, 50);
        // The entry that reaches the buffer's size is still added in full and the loop ends after
        // it. With cap 10 and 8 characters so far, "123," makes 12, and 12 is the size expected of
        // the encoder.
        for (int i = 0; i < bids && !t.isCut(); i++) {
            t.f("%d,", b.BestBidOrders[i]);
        }
        // An empty run must not be closed: the text already ends in a blank after the header's
        // comma, and closing would add a second one.
        if (bids > 0) {
            t.closeRun(true);
        }
        for (int i = 0; i < offers && !t.isCut(); i++) {
            t.f("%d,", b.BestOfferOrders[i]);
        }
        if (offers > 0) {
            t.closeRun(false);
        }
        return;
    }
    case ZEQ_MSGTYPE_L2_MARKET_DATA_INCREMENTAL: {
        const ZeqL2StockSnapshotIncremental &b = s.body.l2StockIncremental;
        // The instrument column is instrId padded to six digits, so 1 prints as 000001, where the
        // snapshot lines print SecurityID.
        t.f("%hhu,%hhu,%d,%d,0,%hhu,%06d,%llu,%llu,%lld,%d,%d,%d,%d,%lld,%lld,%d,%d,%d,%d,%d,%hhu,%hhu,%d,%hhu,%hhu, ",
                h.exchId, h.mdProductType, h.tradeDate, h.updateTime, h.mdStreamType, h.instrId,
                static_cast<ull>(b.NumTrades), static_cast<ull>(b.TotalVolumeTraded),
                static_cast<ll>(b.TotalValueTraded), b.TradePx, b.OpenPx, b.ClosePx, b.IOPV,
                static_cast<ll>(b.TotalBidQty), static_cast<ll>(b.TotalOfferQty), b.WeightedAvgBidPx,
                b.WeightedAvgOfferPx, b.BidPriceLevel, b.OfferPriceLevel, b.BestBidPrice, b.HasContainedBestBidLevel,
                b.NoBidLevel, b.BestOfferPrice, b.HasContainedBestOfferLevel, b.NoOfferLevel);
        const int n = ZEQ_L2_INCREMENTAL_LEVEL_COUNT;
        // Both sides share one array, bids first. The bids may take all n entries, and the offers
        // get at most what is left, so from + count never passes the array's end. The header
        // columns keep the received counts.
        const int bids = std::min<int>(b.NoBidLevel, n);
        const int offers = std::min<int>(b.NoOfferLevel, n - bids);
        for (int side = 0; side < 2; side++) {
            const int from = side == 0 ? 0 : bids;
            const int count = side == 0 ? bids : offers;
            for (int i = from; i < from + count && !t.isCut(); i++) {
                const ZeqPriceLevelEntry &e = b.PriceLevels[i];
                // The operator sits in an array of its own, under the same index as the level it
                // applies to.
                t.f("%hhu|%d|%d|%lld,", b.PriceLevelOperator[i], e.Price, e.NumberOfOrders,
                        static_cast<ll>(e.OrderQty));
            }
            if (count > 0) {
                // After the bids the comma stays and a blank follows it; after the offers a blank
                // replaces the comma. If there are no offers, the line ends in ", ".
                t.closeRun(side == 0);
            }
        }
        return;
    }
    case ZEQ_MSGTYPE_L2_BEST_ORDERS_INCREMENTAL: {
        const ZeqL2BestOrdersSnapshotIncremental &b = s.body.l2BestOrdersIncremental;
        t.f("%hhu,%hhu,%d,%d,0,%hhu,%06d,%llu,%d,%hhu,%hhu,%hhu,%d,%hhu,%hhu,%hhu, ", h.exchId, h.mdProductType,
                h.tradeDate, h.updateTime, h.mdStreamType, h.instrId, static_cast<ull>(b.TotalVolumeTraded),
                b.BestBidPrice, b.HasContainedBestBidLevel, b.ContinualDeletedBidOrders, b.NoBidOrders,
                b.BestOfferPrice, b.HasContainedBestOfferLevel, b.ContinualDeletedOfferOrders, b.NoOfferOrders);
        const int n = ZEQ_L2_BEST_ORDERS_INCR_COUNT;
        const int bids = std::min<int>(b.NoBidOrders, n);
        // The same sharing as for the price levels: offers begin where the bids end and get only
        // the space left over.
        const int offers = std::min<int>(b.NoOfferOrders, n - bids);
        for (int side = 0; side < 2; side++) {
            const int from = side == 0 ? 0 : bids;
            const int count = side == 0 ? bids : offers;
            // A side without entries prints nothing and must not reach closeRun, which would add a
            // blank or overwrite one.
            if (count == 0) {
                continue;
            }
            // Each side gives all its entry ids and then all its quantities over the same indexes.
            // No blank parts the two, so one closeRun ends both. If the ids already fill the
            // buffer, the quantities are left out.
            for (int i = from; i < from + count && !t.isCut(); i++) {
                // Printed as signed, unlike the other byte columns: a byte of 0xFF gives -1, not
                // 255.
                t.f("%hhd,", b.OperatorEntryID[i]);
            }
            for (int i = from; i < from + count && !t.isCut(); i++) {
                t.f("%d,", b.OrderQty[i]);
            }
            t.closeRun(side == 0);
        }
        return;
    }
    // Takes any id not listed above; the market data test reaches it with the market overview
    // alone.
    default: {
        const ZeqL2MarketOverview &o = s.body.l2MarketOverview;
        t.f("%hhu,%hhu,%d,%d,0,%hhu,%d,%d,%d,%d ", h.exchId, h.mdProductType, h.tradeDate, h.updateTime,
                h.mdStreamType, o.OrigDate, o.OrigTime, o.__exchSendingTime, o.__zeqRecvTime);
        return;
    }
    }
}

// Only the record that belongs to msgId is read; the caller passes all three so that one function
// serves every id. No piece here depends on cap.
void refCsvTick(RefText &t, uint8_t msgId, const ZeqL2Trade &r, const ZeqL2Order &o, const ZeqTrdSessionStatus &ss) {
    if (msgId == ZEQ_MSGTYPE_L2_TRADE) {
        t.f("%hhu,%hhu,%d,%d,%u,%d,%d,%.*s,%s,%s,%d,%d,%lld,%lld,%lld ", r.exchId, r.mdProductType, r.tradeDate,
                r.TransactTime, r.SseBizIndex, r.ChannelNo, r.ApplSeqNum, REF_TEXT(r.SecurityID),
                refChar(r.ExecType).c_str(), refChar(r.TradeBSFlag).c_str(), r.TradePrice, r.TradeQty,
                static_cast<ll>(r.TradeMoney), static_cast<ll>(r.BidApplSeqNum), static_cast<ll>(r.OfferApplSeqNum));
    } else if (msgId == ZEQ_MSGTYPE_TRADING_SESSION_STATUS) {
        // A session status has no business index, so its column holds a fixed 0.
        t.f("%hhu,%hhu,%d,%d,0,%.*s,%d ", ss.exchId, ss.mdProductType, ss.tradeDate, ss.updateTime,
                REF_TEXT(ss.TradingSessionID), ss.TotNoRelatedSym);
    } else {
        // Unlike Side, a NUL here prints '?', as does anything else that is not a letter or digit.
        // isalnum needs the unsigned char cast, since a negative argument is undefined.
        const char orderType = isalnum(static_cast<unsigned char>(o.OrderType)) ? o.OrderType : '?';
        t.f("%hhu,%hhu,%d,%d,%u,%d,%d,%.*s,%s,%c,%d,%d", o.exchId, o.mdProductType, o.tradeDate, o.TransactTime,
                o.SseBizIndex, o.ChannelNo, o.ApplSeqNum, REF_TEXT(o.SecurityID), refChar(o.Side).c_str(), orderType,
                o.Price, o.OrderQty);
        // Only this id has the additional column, which is why the closing blank is a piece of its
        // own.
        if (msgId == ZEQ_MSGTYPE_L2_SSE_ORDER) {
            t.f(",%lld", static_cast<ll>(o.SseOrderNo));
        }
        t.f(" ");
    }
}

// The acceptance-test lines, each one snprintf as it has always been.
void refPocLine(RefText &t, uint8_t msgId, const ZeqMktDataSnapshot &s, const ZeqL2Trade &r, const ZeqL2Order &o,
        int32_t recordNum, ll sec, ll nsec) {
    const ZeqMktDataSnapshotHead &h = s.head;
    // Serves both stock forms, which share these field names. level is the last one shown beside
    // level 0: 4 for five levels, 9 for ten. Quantities print as signed here, while the CSV lines
    // print them as unsigned: all bits set gives -1 here and 18446744073709551615 there.
    const auto stock = [&](const auto &b, int level) {
        t.f("%d,%.*s,%d,%llu,%lld.%09lld,%d,%lld,%d,%lld,%d,%lld,%d,%lld,%d,%d,%d,%d", recordNum, REF_TEXT(b.SecurityID),
                h.updateTime, static_cast<ull>(b.TotalVolumeTraded), sec, nsec, b.BidLevels[0].Price,
                static_cast<ll>(b.BidLevels[0].OrderQty), b.OfferLevels[0].Price,
                static_cast<ll>(b.OfferLevels[0].OrderQty), b.BidLevels[level].Price,
                static_cast<ll>(b.BidLevels[level].OrderQty), b.OfferLevels[level].Price,
                static_cast<ll>(b.OfferLevels[level].OrderQty), b.OpenPx, b.HighPx, b.LowPx, b.TradePx);
    };
    switch (msgId) {
    case ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT:
        if ((h.mdStreamType & 0xFB) == 0x0B) {
            const ZeqIndexSnapshotBody &b = s.body.index;
            // Nine commas in a row leave the eight price and quantity columns of the stock form
            // empty, so the last four columns keep their places.
            t.f("%d,%.*s,%d,%llu,%lld.%09lld,,,,,,,,,%lld,%lld,%lld,%lld", recordNum, REF_TEXT(b.SecurityID),
                    h.updateTime, static_cast<ull>(b.TotalVolumeTraded), sec, nsec, static_cast<ll>(b.OpenIdx),
                    static_cast<ll>(b.HighIdx), static_cast<ll>(b.LowIdx), static_cast<ll>(b.LastIdx));
        } else {
            stock(s.body.stock, 4);
        }
        return;
    case ZEQ_MSGTYPE_L2_MARKET_DATA_SNAPSHOT:
        stock(s.body.l2Stock, 9);
        return;
    case ZEQ_MSGTYPE_L2_MARKET_DATA_INCREMENTAL: {
        const ZeqL2StockSnapshotIncremental &b = s.body.l2StockIncremental;
        // High and low are a literal 0, whatever the record holds, and instrId stands in for
        // SecurityID.
        t.f("%d,%06d,%d,%llu,%lld.%09lld,,,,,,,,,%d,%d,%d,%d", recordNum, h.instrId, h.updateTime,
                static_cast<ull>(b.TotalVolumeTraded), sec, nsec, b.OpenPx, 0, 0, b.TradePx);
        return;
    }
    case ZEQ_MSGTYPE_L2_TRADE:
        // The second column tells the two tick kinds apart: 1 for a trade, 0 for an order.
        t.f("%d,1,%.*s,%d,%d,%lld.%09lld,%d,%d,%d", recordNum, REF_TEXT(r.SecurityID), r.ChannelNo, r.ApplSeqNum, sec,
                nsec, r.TransactTime, r.TradePrice, r.TradeQty);
        return;
    default:
        t.f("%d,0,%.*s,%d,%d,%lld.%09lld,%d,%d,%d", recordNum, REF_TEXT(o.SecurityID), o.ChannelNo, o.ApplSeqNum, sec,
                nsec, o.TransactTime, o.Price, o.OrderQty);
        return;
    }
}

struct Output {
    const char *pResult;
    int32_t msgSize;
    std::string text;   // up to the NUL within the buffer
};

// What the encoder must leave: the reference's printed pieces up to the buffer's last byte.
void expectSame(const Output &out, const RefText &ref, int32_t expectedSize, const char *pBuf, const std::string &what) {
    // The text that fits in front of the NUL. A line of 25 characters in 10 bytes leaves 9
    // visible, and a buffer of 1 byte leaves 0, so that only the NUL is checked.
    const size_t visible = std::min<size_t>(ref.whole.size(), static_cast<size_t>(ref.cap - 1));
    ASSERT_NE(out.pResult, nullptr) << what;
    ASSERT_EQ(out.msgSize, expectedSize) << what;
    // Compares one byte more than the visible text, which checks the NUL as well. visible is at
    // most cap-1, so the read stays inside the buffer. Bytes behind the NUL are not compared.
    ASSERT_EQ(std::string(pBuf, visible + 1), ref.whole.substr(0, visible) + '\0') << what;
}

// Names the failing case; with the fixed seeds the round and the id are enough to reach it again.
std::string describe(uint8_t msgId, int32_t bodyLen, int32_t bufSize, int round) {
    return "msgId " + std::to_string(msgId) + ", body " + std::to_string(bodyLen) + ", buffer "
            + std::to_string(bufSize) + ", round " + std::to_string(round);
}

// Rounds per message id, so the six ids of the market data test make 24000 lines.
constexpr int kRounds = 4000;

TEST(ZeqTextLineReference, CsvMarketDataLines) {
    RecordMaker maker(20251217);
    const uint8_t kIds[] = {ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT, ZEQ_MSGTYPE_L2_MARKET_DATA_SNAPSHOT,
            ZEQ_MSGTYPE_L2_BEST_ORDERS_SNAPSHOT, ZEQ_MSGTYPE_L2_MARKET_DATA_INCREMENTAL,
            ZEQ_MSGTYPE_L2_BEST_ORDERS_INCREMENTAL, ZEQ_MSGTYPE_L2_MARKET_OVERVIEW};
    for (int round = 0; round < kRounds; round++) {
        for (uint8_t msgId : kIds) {
            ZeqMktDataSnapshot s = maker.make<ZeqMktDataSnapshot>();
            // A random byte is seldom 11 or 15, so about half of the level-1 records are forced
            // into the index form.
            if (msgId == ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT && maker.below(2) == 0) {
                s.head.mdStreamType = maker.below(2) == 0 ? 11 : 15;
            }
            if (msgId == ZEQ_MSGTYPE_L2_MARKET_DATA_INCREMENTAL || msgId == ZEQ_MSGTYPE_L2_BEST_ORDERS_INCREMENTAL
                    || msgId == ZEQ_MSGTYPE_L2_BEST_ORDERS_SNAPSHOT) {
                // counts within the arrays now and then, so that both sides' runs are written
                s.body.l2StockIncremental.NoBidLevel = static_cast<uint8_t>(maker.below(12));
                s.body.l2StockIncremental.NoOfferLevel = static_cast<uint8_t>(maker.below(12));
                // Counts of 0 to 59 give empty runs, partial ones and some above the limit of 50.
                s.body.l2BestOrders.NoBidOrders = static_cast<uint8_t>(maker.below(60));
                s.body.l2BestOrders.NoOfferOrders = static_cast<uint8_t>(maker.below(60));
            }
            maker.text(s.body.l2Stock.SecurityID);
            maker.text(s.body.l2Stock.TradingPhaseCode);
            const int32_t bodyLen = maker.bodyLength(sizeof(ZeqMktDataSnapshot));
            // This must follow every change to the record, or a text or count set afterwards would
            // stand behind the end of the body. The encoder and the reference both get this copy.
            s = zeroedBehind(s, bodyLen);

            // The first pass has room for any line and only yields the full length, from which a
            // buffer size near the line's end can be drawn.
            RefText whole{1 << 20, {}};
            refCsvLine(whole, msgId, s);
            const int32_t bufSize = maker.bufSize(whole.whole.size());
            RefText ref{bufSize, {}};
            // The second pass is needed because the list loops stop at cap, so the pieces printed
            // depend on the buffer size.
            refCsvLine(ref, msgId, s);
            // A cut level-1 line reports the buffer size; the other ids report the length of all
            // pieces printed. For 200 characters in a 64-byte buffer that is 64 against 200.
            const bool isClamped = msgId == ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT && ref.isCut();
            const int32_t expectedSize = isClamped ? bufSize : static_cast<int32_t>(ref.whole.size());

            SMsgHead head{0, msgId, 0, 0, bodyLen};
            // The filler is neither NUL nor a separator, so a place where the encoder left out a
            // comma, a blank or the NUL does not match.
            std::vector<char> buf(static_cast<size_t>(bufSize), '~');
            const char *p = ZeqCsvParser_EncodeRsp(&head, &s, buf.data(), bufSize, nullptr);
            expectSame({p, head.msgSize, {}}, ref, expectedSize, buf.data(), describe(msgId, bodyLen, bufSize, round));
        }
    }
}

TEST(ZeqTextLineReference, CsvTickAndSessionLines) {
    RecordMaker maker(93000120);
    const uint8_t kIds[] = {ZEQ_MSGTYPE_L2_TRADE, ZEQ_MSGTYPE_L2_ORDER, ZEQ_MSGTYPE_L2_SSE_ORDER,
            ZEQ_MSGTYPE_TRADING_SESSION_STATUS};
    for (int round = 0; round < kRounds; round++) {
        for (uint8_t msgId : kIds) {
            ZeqL2Trade r = maker.make<ZeqL2Trade>();
            ZeqL2Order o = maker.make<ZeqL2Order>();
            ZeqTrdSessionStatus ss = maker.make<ZeqTrdSessionStatus>();
            maker.text(r.SecurityID);
            maker.text(o.SecurityID);
            maker.text(ss.TradingSessionID);
            // The body length must be drawn from the size of the record that is sent, or it could
            // exceed that record.
            const size_t recordSize = msgId == ZEQ_MSGTYPE_L2_TRADE ? sizeof(r)
                    : msgId == ZEQ_MSGTYPE_TRADING_SESSION_STATUS   ? sizeof(ss)
                                                                    : sizeof(o);
            const int32_t bodyLen = maker.bodyLength(recordSize);
            // bodyLen may be larger than the two records not sent; zeroedBehind then leaves them
            // as they are.
            r = zeroedBehind(r, bodyLen);
            o = zeroedBehind(o, bodyLen);
            ss = zeroedBehind(ss, bodyLen);
            // The casts give all three branches one type, which the conditional operator needs.
            const void *pBody = msgId == ZEQ_MSGTYPE_L2_TRADE ? static_cast<const void *>(&r)
                    : msgId == ZEQ_MSGTYPE_TRADING_SESSION_STATUS   ? static_cast<const void *>(&ss)
                                                                    : static_cast<const void *>(&o);

            RefText whole{1 << 20, {}};
            refCsvTick(whole, msgId, r, o, ss);
            const int32_t bufSize = maker.bufSize(whole.whole.size());
            RefText ref{bufSize, {}};
            refCsvTick(ref, msgId, r, o, ss);

            SMsgHead head{0, msgId, 0, 0, bodyLen};
            std::vector<char> buf(static_cast<size_t>(bufSize), '~');
            const char *p = ZeqCsvParser_EncodeRsp(&head, pBody, buf.data(), bufSize, nullptr);
            // Tick lines are never clamped: the expected size is the full line length, however
            // small the buffer.
            expectSame({p, head.msgSize, {}}, ref, static_cast<int32_t>(ref.whole.size()), buf.data(),
                    describe(msgId, bodyLen, bufSize, round));
        }
    }
}

TEST(ZeqTextLineReference, AcceptanceTestLines) {
    RecordMaker maker(1765935000);
    const uint8_t kIds[] = {ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT, ZEQ_MSGTYPE_L2_MARKET_DATA_SNAPSHOT,
            ZEQ_MSGTYPE_L2_MARKET_DATA_INCREMENTAL, ZEQ_MSGTYPE_L2_TRADE, ZEQ_MSGTYPE_L2_ORDER};
    for (int round = 0; round < kRounds; round++) {
        for (uint8_t msgId : kIds) {
            ZeqMktDataSnapshot s = maker.make<ZeqMktDataSnapshot>();
            ZeqL2Trade r = maker.make<ZeqL2Trade>();
            ZeqL2Order o = maker.make<ZeqL2Order>();
            if (msgId == ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT && maker.below(2) == 0) {
                s.head.mdStreamType = maker.below(2) == 0 ? 11 : 15;
            }
            maker.text(s.body.l2Stock.SecurityID);
            maker.text(r.SecurityID);
            maker.text(o.SecurityID);
            // Seconds and nanoseconds are arbitrary too, so the time column also meets values that
            // no clock gives.
            const ZeqTimespec32 recv = maker.make<ZeqTimespec32>();
            const int32_t recordNum = maker.make<int32_t>();
            // Ids other than trade and order use the whole snapshot record as their body.
            const size_t recordSize = msgId == ZEQ_MSGTYPE_L2_TRADE ? sizeof(r)
                    : msgId == ZEQ_MSGTYPE_L2_ORDER                 ? sizeof(o)
                                                                    : sizeof(s);
            const int32_t bodyLen = maker.bodyLength(recordSize);
            s = zeroedBehind(s, bodyLen);
            r = zeroedBehind(r, bodyLen);
            o = zeroedBehind(o, bodyLen);
            const void *pBody = msgId == ZEQ_MSGTYPE_L2_TRADE ? static_cast<const void *>(&r)
                    : msgId == ZEQ_MSGTYPE_L2_ORDER                 ? static_cast<const void *>(&o)
                                                                    : static_cast<const void *>(&s);

            RefText whole{1 << 20, {}};
            refPocLine(whole, msgId, s, r, o, recordNum, recv.tv_sec, recv.tv_nsec);
            const int32_t bufSize = maker.bufSize(whole.whole.size());
            // Each acceptance-test line is a single piece, so its text does not depend on the
            // buffer and the first pass can be copied instead of printed again.
            RefText ref{bufSize, whole.whole};
            // Level 1 reports the buffer size when cut, as in the CSV lines.
            const bool isClamped = msgId == ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT && ref.isCut();
            const int32_t expectedSize = isClamped ? bufSize : static_cast<int32_t>(ref.whole.size());

            SMsgHead head{0, msgId, 0, 0, bodyLen};
            std::vector<char> buf(static_cast<size_t>(bufSize), '~');
            const char *p = ZeqPocEncoder_EncodeRsp(&head, pBody, buf.data(), bufSize, recordNum, &recv);
            expectSame({p, head.msgSize, {}}, ref, expectedSize, buf.data(), describe(msgId, bodyLen, bufSize, round));
        }
    }
}

// The decoder's numbers: each text in a signed 64-bit column (a trade's TradeMoney) and an
// unsigned one (a level-1 snapshot's TotalVolumeTraded) reads as strtoll and strtoull read it.
const char *const kNumberTexts[] = {"0", "-0", "+0", "7", "+7", "-7", "007", "12abc", "abc", "", "-", "+", "--5",
        "+-5", "- 5", "0x1F", "1e5", "3.9", "2147483647", "2147483648", "-2147483649", "4294967296",
        "9223372036854775807", "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
        "18446744073709551615", "18446744073709551616", "-18446744073709551615", "-18446744073709551616",
        "99999999999999999999999999", "-99999999999999999999999999", "000000000000000000000000000042",
        "1844674407370955161", "18446744073709551610", "18446744073709551619", "'42'", "\"-42\"", "1|2"};

// Both values stay 0 if the decoder returns null, so a refused line fails the comparison unless 0
// is expected.
struct Decoded {
    int64_t tradeMoney;
    uint64_t totalVolume;
};

// Puts the text into column 13 of a trade line and column 10 of a stock line, the places of
// TradeMoney and TotalVolumeTraded. The text must hold no comma, or the columns behind it would
// shift.
Decoded decodeNumber(const std::string &text) {
    Decoded d{};
    const std::string tradeLine = "2,1,20251217,93000120,1,2,3,000001,F,B,1,2," + text + ",4,5 ";
    // The bytes are read back as structs with 64-bit fields, hence the alignment. Both lines share
    // the buffer, so the first number is taken out before the second decode.
    alignas(8) char record[ZEQ_CSV_DECODED_RECORD_MAX_SIZE];
    SMsgHead head{0, ZEQ_MSGTYPE_L2_TRADE, 0, 0, -1};
    if (ZeqCsvParser_DecodeRsp(&head, tradeLine.c_str(), record) != nullptr) {
        d.tradeMoney = reinterpret_cast<const ZeqL2Trade *>(record)->TradeMoney;
    }
    // Stream type 10 makes this a stock line, so the result is read from body.stock.
    const std::string stockLine = "1,1,20251217,93000120,0,10,600000,T111,12," + text + ",567800 ";
    head = {0, ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT, 0, 0, -1};
    if (ZeqCsvParser_DecodeRsp(&head, stockLine.c_str(), record) != nullptr) {
        d.totalVolume = reinterpret_cast<const ZeqL1Snapshot *>(record)->body.stock.TotalVolumeTraded;
    }
    return d;
}

// What strtoll and strtoull make of the column as the split leaves it (quotes removed).
Decoded expectedNumber(std::string text) {
    // Removes one pair of equal quotes: '42' reads as 42. The size test keeps a lone quote from
    // counting as both ends of a pair.
    if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front()) {
        text = text.substr(1, text.size() - 2);
    }
    // Both stop at the first character that does not fit, so 12abc gives 12 and abc gives 0. Too
    // large a value is held at the limit: 9223372036854775808 gives INT64_MAX as signed. strtoull
    // accepts a minus and wraps, so -7 gives 18446744073709551609.
    return {strtoll(text.c_str(), nullptr, 10), strtoull(text.c_str(), nullptr, 10)};
}

TEST(ZeqTextLineReference, DecodedNumbersReadAsStrtoll) {
    std::vector<std::string> texts(std::begin(kNumberTexts), std::end(kNumberTexts));
    std::mt19937 rng(42);
    // Without commas and quotes a random text stays one column and is not unquoted.
    const char kAlphabet[] = "0123456789-+ x";
    for (int i = 0; i < 20000; i++) {
        std::string text;
        // Up to 27 characters, more than the 20 digits of the largest 64-bit value, so overflow
        // comes up as well.
        const size_t n = rng() % 28;
        for (size_t k = 0; k < n; k++) {
            // The array's closing NUL is left out of the draw, since it would end the line early.
            text += kAlphabet[rng() % (sizeof(kAlphabet) - 1)];
        }
        texts.push_back(text);
    }
    for (const std::string &text : texts) {
        const Decoded got = decodeNumber(text);
        const Decoded want = expectedNumber(text);
        // The brackets make blanks at either end of the text visible in a failure.
        ASSERT_EQ(got.tradeMoney, want.tradeMoney) << "[" << text << "]";
        ASSERT_EQ(got.totalVolume, want.totalVolume) << "[" << text << "]";
    }
}

} // namespace
