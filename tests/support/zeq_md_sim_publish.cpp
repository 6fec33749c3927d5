// The messages the market-data simulator publishes for a subscription.
#include <cstdio>
#include <map>

#include "support/framed_peer.hpp"
#include "support/zeq_md_sim.hpp"
#include "zeq_api/zeq_api_msg_types.h"

namespace pev_test {
namespace {

bool isAsked(int32_t dataTypes, int32_t bit) {
    return dataTypes <= 0 || (dataTypes & bit) != 0;
}

template <typename T>
std::string bodyOf(const T &record) {
    return std::string(reinterpret_cast<const char *>(&record), sizeof(record));
}

// The level-2 kinds, until their records exist: the data-type bit and the message id.
struct L2Kind {
    int32_t bit;
    uint8_t msgId;
};
constexpr L2Kind kL2Kinds[] = {
    {ZEQ_SUB_DATA_TYPE_L2_SNAPSHOT, ZEQ_MSGTYPE_L2_MARKET_DATA_SNAPSHOT},
    {ZEQ_SUB_DATA_TYPE_L2_BEST_ORDERS, ZEQ_MSGTYPE_L2_BEST_ORDERS_SNAPSHOT},
    {ZEQ_SUB_DATA_TYPE_L2_TRADE, ZEQ_MSGTYPE_L2_TRADE},
    {ZEQ_SUB_DATA_TYPE_L2_ORDER, ZEQ_MSGTYPE_L2_ORDER},
    {ZEQ_SUB_DATA_TYPE_L2_SSE_ORDER, ZEQ_MSGTYPE_L2_SSE_ORDER},
};
constexpr size_t kL2BodySize = 64;

}  // namespace

ZeqL1Snapshot mdSimSnapshot(uint8_t exchId, uint8_t mdProductType, int32_t instrId, int32_t seq) {
    ZeqL1Snapshot snap = {};
    snap.head.exchId = exchId;
    snap.head.mdProductType = mdProductType;
    snap.head.instrId = instrId;
    snap.head.tradeDate = 20261217;
    snap.head.updateTime = 93000000 + seq;
    if (mdProductType == ZEQ_MD_PRODUCT_TYPE_INDEX) {
        snap.head.mdStreamType = ZEQ_MSGTYPE_L1_INDEX_SNAPSHOT;
        snap.head.bodyLength = ZEQ_INDEX_SNAPSHOT_BODY_SIZE;
        snprintf(snap.body.index.SecurityID, sizeof(snap.body.index.SecurityID), "%06d", instrId);
        snap.body.index.PrevCloseIdx = 3000000 + seq;
        snap.body.index.LastIdx = 3010000 + seq;
        snap.body.index.StockNum = 50;
        return snap;
    }
    snap.head.mdStreamType = mdProductType == ZEQ_MD_PRODUCT_TYPE_OPTION ? ZEQ_MSGTYPE_L1_OPTION_SNAPSHOT
                                                                         : ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT;
    snap.head.bodyLength = ZEQ_STOCK_SNAPSHOT_BODY_SIZE;
    snprintf(snap.body.stock.SecurityID, sizeof(snap.body.stock.SecurityID), "%06d", instrId);
    snap.body.stock.PrevClosePx = 100000 + seq;
    snap.body.stock.TradePx = 101000 + seq;
    snap.body.stock.NumTrades = 10 + static_cast<uint64_t>(seq);
    return snap;
}

std::vector<MdSimMessage> mdSimPublication(const std::set<std::tuple<uint8_t, uint8_t, int32_t>> &entries,
        int32_t dataTypes) {
    std::vector<MdSimMessage> out;
    std::map<std::pair<uint8_t, uint8_t>, int32_t> markets;
    int32_t seq = 0;
    for (const auto &[exchId, product, instrId] : entries) {
        ++markets[{exchId, product}];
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
            status.tradeDate = 20261217;
            status.updateTime = 93000000 + seq;
            snprintf(status.SecurityID, sizeof(status.SecurityID), "%06d", instrId);
            out.push_back({ZEQ_MSGTYPE_SECURITY_STATUS, bodyOf(status)});
        }
        for (const L2Kind &kind : kL2Kinds) {
            if (isAsked(dataTypes, kind.bit)) {
                out.push_back({kind.msgId, patternBody(kL2BodySize, static_cast<uint32_t>(instrId))});
            }
        }
        ++seq;
    }
    if (isAsked(dataTypes, ZEQ_SUB_DATA_TYPE_TRADING_SESSION_STATUS)) {
        for (const auto &[market, count] : markets) {
            ZeqTrdSessionStatus status = {};
            status.exchId = market.first;
            status.mdProductType = market.second;
            status.tradeDate = 20261217;
            status.updateTime = 93000000;
            status.TotNoRelatedSym = count;
            snprintf(status.TradingSessionID, sizeof(status.TradingSessionID), "%s", "T111");
            out.push_back({ZEQ_MSGTYPE_TRADING_SESSION_STATUS, bodyOf(status)});
        }
    }
    return out;
}

}  // namespace pev_test
