// The messages the market-data simulator publishes for a subscription.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>

#include "support/framed_peer.hpp"
#include "support/zeq_md_sim.hpp"
#include "zeq_api/zeq_api_msg_types.h"

namespace pev_test {
namespace {

// The mask may hold several bits, and sharing one of them with dataTypes is enough. With dataTypes
// 0 or negative the bits are not looked at.
bool isAsked(int32_t dataTypes, int32_t bit) {
    return dataTypes <= 0 || (dataTypes & bit) != 0;
}

// The bytes are copied as they lie in memory, padding and NULs included, so T must be a plain
// record and the string's length, not a terminator, marks its end.
template <typename T>
std::string bodyOf(const T &record) {
    return std::string(reinterpret_cast<const char *>(&record), sizeof(record));
}

constexpr int32_t kPriceTick = 100;         // 0.01 in the price unit of 0.0001
constexpr int32_t kLot = 100;
constexpr uint8_t kL2StreamType = 20;       // the exchanges' level-2 snapshot stream

// Callers pass the size of the body form they fill, which must fit the 16-bit bodyLength; head
// fields not set here stay zero.
ZeqMktDataSnapshotHead snapshotHead(uint8_t exchId, uint8_t mdProductType, int32_t instrId, int32_t seq,
        uint8_t mdStreamType, size_t bodyLength) {
    ZeqMktDataSnapshotHead head = {};
    head.exchId = exchId;
    head.mdProductType = mdProductType;
    head.instrId = instrId;
    head.tradeDate = simTradingDay();
    head.updateTime = 93000000 + seq;
    head.mdStreamType = mdStreamType;
    head.bodyLength = static_cast<int16_t>(bodyLength);
    return head;
}

// The figures of one security's book: the day's prices, ten levels a tick apart on each side of the
// last price, deeper the further they lie.
struct Book {
    int32_t prevClosePx;
    int32_t tradePx;
    ZeqPriceLevelEntry bids[ZEQ_L2_PRICE_LEVEL_COUNT];
    ZeqPriceLevelEntry offers[ZEQ_L2_PRICE_LEVEL_COUNT];

    // For seq 0 the last price is 101000: the bids run 101000, 100900 and so on with quantities
    // 1000, 2000, the offers 101100, 101200 with 1600, 2400. The best bid equals the last price
    // and the best offer lies one tick above it, so the sides never cross. A higher seq shifts all
    // prices alike and leaves the quantities unchanged.
    explicit Book(int32_t seq) : prevClosePx(100000 + seq), tradePx(101000 + seq), bids(), offers() {
        for (int32_t i = 0; i < ZEQ_L2_PRICE_LEVEL_COUNT; ++i) {
            bids[i] = {tradePx - i * kPriceTick, 3 + i, static_cast<uint64_t>((i + 1) * 10 * kLot)};
            offers[i] = {tradePx + (i + 1) * kPriceTick, 2 + i, static_cast<uint64_t>((i + 2) * 8 * kLot)};
        }
    }
};

// The day's figures of a stock snapshot, where the level-1 and the level-2 bodies share them.
template <typename Body>
void fillDay(Body &body, const Book &book, int32_t instrId, int32_t seq) {
    // Codes are padded with zeros to six digits: 1 becomes 000001.
    snprintf(body.SecurityID, sizeof(body.SecurityID), "%06d", instrId);
    snprintf(body.TradingPhaseCode, sizeof(body.TradingPhaseCode), "%s", "T111");
    // Volume and turnover follow from the number of trades, so the three agree. For seq 0: 10
    // trades, a volume of 125000 and a turnover of 125000 * 101000 = 12625000000, which needs 64
    // bits.
    body.NumTrades = 10 + static_cast<uint64_t>(seq);
    body.TotalVolumeTraded = 125 * kLot * body.NumTrades;
    body.TotalValueTraded = static_cast<int64_t>(body.TotalVolumeTraded) * book.tradePx;
    body.PrevClosePx = book.prevClosePx;
    // Both base prices move with seq, so low, previous close, open, last and high keep this order
    // for any seq; for seq 0 they are 99900, 100000, 100200, 101000 and 101300.
    body.OpenPx = book.prevClosePx + 2 * kPriceTick;
    body.HighPx = book.tradePx + 3 * kPriceTick;
    body.LowPx = book.prevClosePx - kPriceTick;
    body.TradePx = book.tradePx;
    // The destination array decides how many levels are copied, best first, so a body may hold
    // fewer levels than Book but must not hold more.
    std::copy(book.bids, book.bids + std::size(body.BidLevels), body.BidLevels);
    std::copy(book.offers, book.offers + std::size(body.OfferLevels), body.OfferLevels);
}

std::string l2SnapshotBody(uint8_t exchId, uint8_t mdProductType, int32_t instrId, int32_t seq) {
    const Book book(seq);
    ZeqMktDataSnapshot snap = {};
    snap.head = snapshotHead(exchId, mdProductType, instrId, seq, kL2StreamType, sizeof(ZeqL2StockSnapshotBody));
    ZeqL2StockSnapshotBody &body = snap.body.l2Stock;
    fillDay(body, book, instrId, seq);
    body.BidPriceLevel = 35;
    body.OfferPriceLevel = 42;
    int64_t bidAmount = 0;
    int64_t offerAmount = 0;
    // Every level has a positive quantity, so neither division below can be by zero.
    for (int32_t i = 0; i < ZEQ_L2_PRICE_LEVEL_COUNT; ++i) {
        body.TotalBidQty += static_cast<int64_t>(book.bids[i].OrderQty);
        body.TotalOfferQty += static_cast<int64_t>(book.offers[i].OrderQty);
        bidAmount += static_cast<int64_t>(book.bids[i].OrderQty) * book.bids[i].Price;
        offerAmount += static_cast<int64_t>(book.offers[i].OrderQty) * book.offers[i].Price;
    }
    // Averages weighted by quantity, cut to whole price units. For seq 0 the bids give 5522000000
    // / 55000 = 100400, and the offers 101676 from 101676.92.
    body.WeightedAvgBidPx = static_cast<int32_t>(bidAmount / body.TotalBidQty);
    body.WeightedAvgOfferPx = static_cast<int32_t>(offerAmount / body.TotalOfferQty);
    // Only the head and the stock form are sent, not the whole of snap; this relies on the body
    // starting directly after the head.
    return std::string(reinterpret_cast<const char *>(&snap), sizeof(snap.head) + sizeof(body));
}

// The orders queued at the best prices: their quantities add up to the best levels'.
std::string l2BestOrdersBody(uint8_t exchId, uint8_t mdProductType, int32_t instrId, int32_t seq) {
    const Book book(seq);
    ZeqMktDataSnapshot snap = {};
    snap.head = snapshotHead(exchId, mdProductType, instrId, seq, kL2StreamType, sizeof(ZeqL2BestOrdersSnapshotBody));
    ZeqL2BestOrdersSnapshotBody &body = snap.body.l2BestOrders;
    snprintf(body.SecurityID, sizeof(body.SecurityID), "%06d", instrId);
    // Same formula as in fillDay, so this message and the level-2 snapshot of one seq report the
    // same volume.
    body.TotalVolumeTraded = 125 * kLot * (10 + static_cast<uint64_t>(seq));
    body.BestBidPrice = book.bids[0].Price;
    body.BestOfferPrice = book.offers[0].Price;
    // 300 + 200 + 500 is the 1000 of bids[0], and 400 + 1200 the 1600 of offers[0]. These lists
    // are written out by hand, so a change to the quantities in Book must be repeated here.
    const int32_t bidOrders[] = {3 * kLot, 2 * kLot, 5 * kLot};
    const int32_t offerOrders[] = {4 * kLot, 12 * kLot};
    body.NoBidOrders = static_cast<uint8_t>(std::size(bidOrders));
    body.NoOfferOrders = static_cast<uint8_t>(std::size(offerOrders));
    std::copy(std::begin(bidOrders), std::end(bidOrders), body.BestBidOrders);
    std::copy(std::begin(offerOrders), std::end(offerOrders), body.BestOfferOrders);
    return std::string(reinterpret_cast<const char *>(&snap), sizeof(snap.head) + sizeof(body));
}

// The exchanges number their tick streams per channel; Shanghai also counts a business index.
template <typename Tick>
void setTickHead(Tick &tick, uint8_t exchId, uint8_t mdProductType, int32_t instrId, int32_t seq, int32_t applSeqNum) {
    tick.exchId = exchId;
    tick.mdProductType = mdProductType;
    tick.tradeDate = simTradingDay();
    tick.TransactTime = 93000000 + seq;
    tick.instrId = instrId;
    tick.ChannelNo = exchId == ZEQ_EXCH_SZSE ? 2011 : 1;
    tick.ApplSeqNum = applSeqNum;
    // The index simply repeats the sequence number for Shanghai and stays 0 for any other
    // exchange.
    tick.SseBizIndex = exchId == ZEQ_EXCH_SSE ? static_cast<uint32_t>(applSeqNum) : 0;
    snprintf(tick.SecurityID, sizeof(tick.SecurityID), "%06d", instrId);
}

// A buy order at the best bid meeting a resting offer: the trade at the best offer.
std::string l2TradeBody(uint8_t exchId, uint8_t mdProductType, int32_t instrId, int32_t seq) {
    const Book book(seq);
    ZeqL2Trade trade = {};
    // Each seq has its own block of ten numbers. For seq 0 the trade is 1003, its buy order 1002
    // and its sell order 1001, while l2OrderBody uses 1004; for seq 1 they are 1011 to 1014, so
    // entries don't collide.
    setTickHead(trade, exchId, mdProductType, instrId, seq, 1003 + 10 * seq);
    trade.ExecType = 'F';
    trade.TradeBSFlag = 'B';
    trade.TradePrice = book.offers[0].Price;
    trade.TradeQty = 3 * kLot;
    // Widened before multiplying, so the product is formed in 64 bits; for seq 0 it is 101100 *
    // 300 = 30330000.
    trade.TradeMoney = static_cast<int64_t>(trade.TradePrice) * trade.TradeQty;
    trade.BidApplSeqNum = trade.ApplSeqNum - 1;
    trade.OfferApplSeqNum = trade.ApplSeqNum - 2;
    return bodyOf(trade);
}

// A limit buy order joining the best bid; the Shanghai form also carries the exchange's order number.
std::string l2OrderBody(uint8_t msgId, uint8_t exchId, uint8_t mdProductType, int32_t instrId, int32_t seq) {
    const Book book(seq);
    ZeqL2Order order = {};
    setTickHead(order, exchId, mdProductType, instrId, seq, 1004 + 10 * seq);
    order.Side = '1';
    order.OrderType = '2';
    order.Price = book.bids[0].Price;
    order.OrderQty = 5 * kLot;
    // Both order messages share this record and the same sequence number; only this field tells
    // them apart, 7001004 for seq 0 and 0 in the other form.
    if (msgId == ZEQ_MSGTYPE_L2_SSE_ORDER) {
        order.SseOrderNo = 7000000 + order.ApplSeqNum;
    }
    return bodyOf(order);
}

// The level-2 kinds: the data-type bit and the message.
struct L2Kind {
    int32_t bit;
    uint8_t msgId;
};
// The order here is the order in which mdSimPublication sends an entry's level-2 messages. A new
// kind also needs a case in l2Body.
constexpr L2Kind kL2Kinds[] = {
    {ZEQ_SUB_DATA_TYPE_L2_SNAPSHOT, ZEQ_MSGTYPE_L2_MARKET_DATA_SNAPSHOT},
    {ZEQ_SUB_DATA_TYPE_L2_BEST_ORDERS, ZEQ_MSGTYPE_L2_BEST_ORDERS_SNAPSHOT},
    {ZEQ_SUB_DATA_TYPE_L2_TRADE, ZEQ_MSGTYPE_L2_TRADE},
    {ZEQ_SUB_DATA_TYPE_L2_ORDER, ZEQ_MSGTYPE_L2_ORDER},
    {ZEQ_SUB_DATA_TYPE_L2_SSE_ORDER, ZEQ_MSGTYPE_L2_SSE_ORDER},
};

std::string l2Body(uint8_t msgId, uint8_t exchId, uint8_t mdProductType, int32_t instrId, int32_t seq) {
    switch (msgId) {
    case ZEQ_MSGTYPE_L2_MARKET_DATA_SNAPSHOT: return l2SnapshotBody(exchId, mdProductType, instrId, seq);
    case ZEQ_MSGTYPE_L2_BEST_ORDERS_SNAPSHOT: return l2BestOrdersBody(exchId, mdProductType, instrId, seq);
    case ZEQ_MSGTYPE_L2_TRADE: return l2TradeBody(exchId, mdProductType, instrId, seq);
    // Takes both order messages, and any id without a case of its own would get an order body too.
    default: return l2OrderBody(msgId, exchId, mdProductType, instrId, seq);
    }
}

}  // namespace

ZeqL1Snapshot mdSimSnapshot(uint8_t exchId, uint8_t mdProductType, int32_t instrId, int32_t seq) {
    ZeqL1Snapshot snap = {};
    if (mdProductType == ZEQ_MD_PRODUCT_TYPE_INDEX) {
        // The stream type is set to the message id, which mdSimPublication reads back from the
        // head as the id to publish under.
        snap.head = snapshotHead(exchId, mdProductType, instrId, seq, ZEQ_MSGTYPE_L1_INDEX_SNAPSHOT,
                ZEQ_INDEX_SNAPSHOT_BODY_SIZE);
        snprintf(snap.body.index.SecurityID, sizeof(snap.body.index.SecurityID), "%06d", instrId);
        snap.body.index.PrevCloseIdx = 3000000 + seq;
        snap.body.index.LastIdx = 3010000 + seq;
        snap.body.index.StockNum = 50;
        return snap;
    }
    // Options use the stock body as well and differ from stocks only in the stream type.
    snap.head = snapshotHead(exchId, mdProductType, instrId, seq,
            mdProductType == ZEQ_MD_PRODUCT_TYPE_OPTION ? ZEQ_MSGTYPE_L1_OPTION_SNAPSHOT
                                                        : ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT,
            ZEQ_STOCK_SNAPSHOT_BODY_SIZE);
    fillDay(snap.body.stock, Book(seq), instrId, seq);
    return snap;
}

// The result depends on the arguments and the trading day alone, so repeated rounds carry the same
// figures. No entries give no messages at all. With dataTypes 0, two securities of one market give
// 15: seven for each and one session status.
std::vector<MdSimMessage> mdSimPublication(const std::set<std::tuple<uint8_t, uint8_t, int32_t>> &entries,
        int32_t dataTypes) {
    std::vector<MdSimMessage> out;
    std::map<std::pair<uint8_t, uint8_t>, int32_t> markets;
    // The position in the sorted set, not the code, picks the figures, so adding an entry that
    // sorts earlier shifts those of all later ones.
    int32_t seq = 0;
    for (const auto &[exchId, product, instrId] : entries) {
        // Counted before any data type is checked, so an entry that publishes nothing itself still
        // counts towards its market.
        ++markets[{exchId, product}];
        // An index or option snapshot goes out for either the general level-1 bit or the bit of
        // its own kind.
        const int32_t l1Bit = product == ZEQ_MD_PRODUCT_TYPE_INDEX ? ZEQ_SUB_DATA_TYPE_L1_SNAPSHOT | ZEQ_SUB_DATA_TYPE_INDEX_SNAPSHOT
                : product == ZEQ_MD_PRODUCT_TYPE_OPTION ? ZEQ_SUB_DATA_TYPE_L1_SNAPSHOT | ZEQ_SUB_DATA_TYPE_OPTION_SNAPSHOT
                                                        : ZEQ_SUB_DATA_TYPE_L1_SNAPSHOT;
        if (isAsked(dataTypes, l1Bit)) {
            const ZeqL1Snapshot snap = mdSimSnapshot(exchId, product, instrId, seq);
            out.push_back({snap.head.mdStreamType, bodyOf(snap)});
        }
        if (isAsked(dataTypes, ZEQ_SUB_DATA_TYPE_SECURITY_STATUS)) {
            ZeqSecurityStatus status = {};
            status.exchId = exchId;
            status.mdProductType = product;
            status.instrId = instrId;
            status.tradeDate = simTradingDay();
            status.updateTime = 93000000 + seq;
            snprintf(status.SecurityID, sizeof(status.SecurityID), "%06d", instrId);
            out.push_back({ZEQ_MSGTYPE_SECURITY_STATUS, bodyOf(status)});
        }
        // Neither exchange nor product is checked here: an entry gets every kind whose bit is
        // asked for.
        for (const L2Kind &kind : kL2Kinds) {
            if (isAsked(dataTypes, kind.bit)) {
                out.push_back({kind.msgId, l2Body(kind.msgId, exchId, product, instrId, seq)});
            }
        }
        // Advances even when the entry published nothing, so a security's figures don't change
        // with the data types asked for.
        ++seq;
    }
    // Runs after the loop because the counts per market are complete only then.
    if (isAsked(dataTypes, ZEQ_SUB_DATA_TYPE_TRADING_SESSION_STATUS)) {
        for (const auto &[market, count] : markets) {
            ZeqTrdSessionStatus status = {};
            status.exchId = market.first;
            status.mdProductType = market.second;
            status.tradeDate = simTradingDay();
            status.updateTime = 93000000;
            status.TotNoRelatedSym = count;
            snprintf(status.TradingSessionID, sizeof(status.TradingSessionID), "%s", "T111");
            out.push_back({ZEQ_MSGTYPE_TRADING_SESSION_STATUS, bodyOf(status)});
        }
    }
    return out;
}

}  // namespace pev_test
