// The acceptance-test encoder of market data (see zeq_poc_encoder.h).
#define SLOG_THIS_MASK 2
#define SLOG_SOURCE_NAME "zeq_poc_encoder"

#include "codec/zeq_poc_encoder.h"

#include <cstdio>
#include <cstring>

#include "codec/json_text_writer.hpp"
#include "log/nuv_log.h"
#include "zeq_api/zeq_api_md_records.h"
#include "zeq_api/zeq_api_msg_types.h"

namespace {

using pev::codec::loadRecord;
using ull = unsigned long long;
using ll = long long;

#define POC_TEXT(field) static_cast<int>(strnlen((field), sizeof(field))), (field)

// The level-1 stock form, also that of the level-2 snapshot with its tenth levels.
template <typename Body>
int formatStock(char *pBuf, int32_t bufSize, int32_t recordNum, const ZeqMktDataSnapshotHead &h, const Body &b,
        int level, ll recvSec, ll recvNsec) {
    return snprintf(pBuf, static_cast<size_t>(bufSize),
            "%d,%.*s,%d,%llu,%lld.%09lld,%d,%lld,%d,%lld,%d,%lld,%d,%lld,%d,%d,%d,%d", recordNum, POC_TEXT(b.SecurityID),
            h.updateTime, static_cast<ull>(b.TotalVolumeTraded), recvSec, recvNsec, b.BidLevels[0].Price,
            static_cast<ll>(b.BidLevels[0].OrderQty), b.OfferLevels[0].Price, static_cast<ll>(b.OfferLevels[0].OrderQty),
            b.BidLevels[level].Price, static_cast<ll>(b.BidLevels[level].OrderQty), b.OfferLevels[level].Price,
            static_cast<ll>(b.OfferLevels[level].OrderQty), b.OpenPx, b.HighPx, b.LowPx, b.TradePx);
}

bool isNoLine(uint8_t msgId) {
    switch (msgId) {
    case 1: case 2: case 4: case 5: case 13: case 14: case 21: case 25: case 26: case 80: case 81: case 82: case 86:
    case 88: case 89: case 202:
        return true;
    default:
        return false;
    }
}

} // namespace

extern "C" {

char *ZeqPocEncoder_EncodeRsp(SMsgHead *pRspHead, const void *pRspBody, char *pBuf, int32_t bufSize,
        int32_t recordNum, const ZeqTimespec32 *pRecvTime) {
    if (pRspHead == nullptr || pBuf == nullptr || bufSize < 1 || (pRspBody == nullptr && pRspHead->msgSize > 0)) {
        SLOG_ERROR("Invalid params! pRspHead[%p], pRspBody[%p], pBuf[%p], bufSize[%d]",
                static_cast<void *>(pRspHead), pRspBody, static_cast<void *>(pBuf), bufSize);
        return nullptr;
    }
    SMsgHead &head = *pRspHead;
    if (head.msgSize < 1) {
        head.msgSize = 0;
        return pBuf;
    }
    if (head.msgId > 202 || !(isNoLine(head.msgId) || (head.msgId >= 10 && head.msgId <= 12)
                                     || (head.msgId >= 20 && head.msgId <= 24) || head.msgId == 28)) {
        SLOG_ERROR("无效的应答消息类型! msgId[%hhu (0x%02X)]", head.msgId, head.msgId);
        return nullptr;
    }
    if (isNoLine(head.msgId)) {
        head.msgSize = 0;
        return pBuf;
    }
    const ll recvSec = pRecvTime ? pRecvTime->tv_sec : 0;
    const ll recvNsec = pRecvTime ? pRecvTime->tv_nsec : 0;
    const int32_t bodyLen = head.msgSize;
    int n;
    switch (head.msgId) {
    case ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT:
    case ZEQ_MSGTYPE_L1_INDEX_SNAPSHOT:
    case ZEQ_MSGTYPE_L1_OPTION_SNAPSHOT: {
        const ZeqL1Snapshot s = loadRecord<ZeqL1Snapshot>(pRspBody, bodyLen);
        if ((s.head.mdStreamType & ZEQ_INDEX_STREAM_TYPE_MASK) == ZEQ_INDEX_STREAM_TYPE) {
            const ZeqIndexSnapshotBody &b = s.body.index;
            n = snprintf(pBuf, static_cast<size_t>(bufSize), "%d,%.*s,%d,%llu,%lld.%09lld,,,,,,,,,%lld,%lld,%lld,%lld",
                    recordNum, POC_TEXT(b.SecurityID), s.head.updateTime, static_cast<ull>(b.TotalVolumeTraded),
                    recvSec, recvNsec, static_cast<ll>(b.OpenIdx), static_cast<ll>(b.HighIdx),
                    static_cast<ll>(b.LowIdx), static_cast<ll>(b.LastIdx));
        } else {
            n = formatStock(pBuf, bufSize, recordNum, s.head, s.body.stock, 4, recvSec, recvNsec);
        }
        head.msgSize = n >= bufSize ? bufSize : n;
        break;
    }
    case ZEQ_MSGTYPE_L2_MARKET_DATA_SNAPSHOT: {
        const ZeqMktDataSnapshot s = loadRecord<ZeqMktDataSnapshot>(pRspBody, bodyLen);
        head.msgSize = formatStock(pBuf, bufSize, recordNum, s.head, s.body.l2Stock, 9, recvSec, recvNsec);
        break;
    }
    case ZEQ_MSGTYPE_L2_MARKET_DATA_INCREMENTAL: {
        const ZeqMktDataSnapshot s = loadRecord<ZeqMktDataSnapshot>(pRspBody, bodyLen);
        const ZeqL2StockSnapshotIncremental &b = s.body.l2StockIncremental;
        head.msgSize = snprintf(pBuf, static_cast<size_t>(bufSize), "%d,%06d,%d,%llu,%lld.%09lld,,,,,,,,,%d,%d,%d,%d",
                recordNum, s.head.instrId, s.head.updateTime, static_cast<ull>(b.TotalVolumeTraded), recvSec,
                recvNsec, b.OpenPx, 0, 0, b.TradePx);
        break;
    }
    case ZEQ_MSGTYPE_L2_TRADE: {
        const ZeqL2Trade t = loadRecord<ZeqL2Trade>(pRspBody, bodyLen);
        head.msgSize = snprintf(pBuf, static_cast<size_t>(bufSize), "%d,1,%.*s,%d,%d,%lld.%09lld,%d,%d,%d", recordNum,
                POC_TEXT(t.SecurityID), t.ChannelNo, t.ApplSeqNum, recvSec, recvNsec, t.TransactTime, t.TradePrice,
                t.TradeQty);
        break;
    }
    default: {
        const ZeqL2Order o = loadRecord<ZeqL2Order>(pRspBody, bodyLen);
        head.msgSize = snprintf(pBuf, static_cast<size_t>(bufSize), "%d,0,%.*s,%d,%d,%lld.%09lld,%d,%d,%d", recordNum,
                POC_TEXT(o.SecurityID), o.ChannelNo, o.ApplSeqNum, recvSec, recvNsec, o.TransactTime, o.Price,
                o.OrderQty);
        break;
    }
    }
    return pBuf;
}

int32_t ZeqPocEncoder_GetRspFields(uint8_t msgId, char *pBuf, int32_t bufSize) {
    const char *pFields;
    switch (msgId) {
    case 10: case 12:
        pFields = "recordNum, SecurityID, updateTime, TotalVolumeTraded, clRecvTime, BidPrice1, BidQty1, OfferPrice1, "
                "OfferQty1, BidPrice5, BidQty5, OfferPrice5, OfferQty5, OpenPx, HighPx, LowPx, TradePx";
        break;
    case 11:
        pFields = "recordNum, SecurityID, updateTime, TotalVolumeTraded, clRecvTime, , , , , , , , , OpenIdx, HighIdx, "
                "LowIdx, LastIdx";
        break;
    case 20:
        pFields = "recordNum, SecurityID, updateTime, TotalVolumeTraded, clRecvTime, BidPrice1, BidQty1, OfferPrice1, "
                "OfferQty1, BidPrice10, BidQty10, OfferPrice10, OfferQty10, OpenPx, HighPx, LowPx, TradePx";
        break;
    case 22:
        pFields = "recordNum, tickType, SecurityID, ChannelNo, ApplSeqNum, clRecvTime, TransactTime, TradePrice, "
                "TradeQty";
        break;
    case 23: case 28:
        pFields = "recordNum, tickType, SecurityID, ChannelNo, ApplSeqNum, clRecvTime, TransactTime, Price, OrderQty";
        break;
    case 24:
        pFields = "recordNum, SecurityID, updateTime, TotalVolumeTraded, clRecvTime, , , , , , , , , OpenPx, 0, 0, "
                "TradePx";
        break;
    default:
        if (pBuf != nullptr && bufSize > 0) {
            pBuf[0] = '\0';
        }
        return 0;
    }
    if (pBuf == nullptr || bufSize < 1) {
        return static_cast<int32_t>(strlen(pFields));
    }
    return snprintf(pBuf, static_cast<size_t>(bufSize), "%s", pFields);
}

} // extern "C"
