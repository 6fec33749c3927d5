// The acceptance-test encoder of market data (see zeq_poc_encoder.h).
#define SLOG_THIS_MASK 2
// Turns one market-data record into a comma-separated text line and can also name that line's
// columns. The encode call checks its arguments and the message type, copies the body into the
// matching record type, and prints through a bounded writer. The head's msgSize carries the body
// length in and the text length out, so a caller that still needs the original size passes a copy.
// A null return means refused, while the buffer with msgSize 0 means nothing to print.
#define SLOG_SOURCE_NAME "zeq_poc_encoder"

#include "codec/zeq_poc_encoder.h"

#include <cstdio>
#include <cstring>

#include "codec/bounded_text.hpp"
#include "codec/json_text_writer.hpp"
#include "log/nuv_log.h"
#include "zeq_api/zeq_api_md_records.h"
#include "zeq_api/zeq_api_msg_types.h"

namespace {

using pev::codec::BoundedText;
using pev::codec::fieldText;
using pev::codec::literal;
using pev::codec::loadRecord;
using pev::codec::SecondsNanos;
using pev::codec::ZeroPadded;

// The printed length of a line, which may exceed the buffer: then the text was cut.
template <typename... Columns>
int64_t printLine(char *pBuf, int32_t bufSize, const Columns &...columns) {
    BoundedText t(pBuf, bufSize);
    t.columns(columns...);
    return t.length64();
}

// Caps the 64-bit length at INT32_MAX, so that a huge length cannot wrap to a negative msgSize and
// pass for an empty text.
int32_t printedLength(int64_t n) {
    return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

// The level-1 stock form, also that of the level-2 snapshot with its tenth levels.
template <typename Body>
int64_t printStock(char *pBuf, int32_t bufSize, int32_t recordNum, const ZeqMktDataSnapshotHead &h, const Body &b,
        int level, const SecondsNanos &recvTime) {
    // Gives each quantity column the same 64-bit integer type, whatever type the entry stores.
    const auto qty = [](const ZeqPriceLevelEntry &e) { return static_cast<int64_t>(e.OrderQty); };
    // level is a zero-based index: 4 prints the fifth price level and 9 the tenth, always after
    // the best level at index 0.
    return printLine(pBuf, bufSize, recordNum, fieldText(b.SecurityID), h.updateTime, b.TotalVolumeTraded, recvTime,
            b.BidLevels[0].Price, qty(b.BidLevels[0]), b.OfferLevels[0].Price, qty(b.OfferLevels[0]),
            b.BidLevels[level].Price, qty(b.BidLevels[level]), b.OfferLevels[level].Price, qty(b.OfferLevels[level]),
            b.OpenPx, b.HighPx, b.LowPx, b.TradePx);
}

// The eight empty columns of the forms without price levels: with the commas columns() puts around
// them, seven more make the nine commas between the receive time and the next value.
constexpr pev::codec::Literal kNoLevels = literal(",,,,,,,");

// Types that are accepted but have no line. The encoder answers them with msgSize 0 rather than
// null, so ZeqMdLine_Append neither marks them refused nor advances its line counter.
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
    // A null body passes only when msgSize is zero or negative, because the body is then never
    // read.
    if (pRspHead == nullptr || pBuf == nullptr || bufSize < 1 || (pRspBody == nullptr && pRspHead->msgSize > 0)) {
        SLOG_ERROR("Invalid params! pRspHead[%p], pRspBody[%p], pBuf[%p], bufSize[%d]",
                static_cast<void *>(pRspHead), pRspBody, static_cast<void *>(pBuf), bufSize);
        return nullptr;
    }
    SMsgHead &head = *pRspHead;
    // This comes before the type check, so an empty message of an unknown type is not refused. The
    // buffer is left unwritten, and a caller that reads it must have terminated it first.
    if (head.msgSize < 1) {
        head.msgSize = 0;
        return pBuf;
    }
    if (head.msgId > 202 || !(isNoLine(head.msgId) || (head.msgId >= 10 && head.msgId <= 12)
                                     || (head.msgId >= 20 && head.msgId <= 24) || head.msgId == 28)) {
        SLOG_ERROR("无效的应答消息类型! msgId[%hhu (0x%02X)]", head.msgId, head.msgId);
        return nullptr;
    }
    // Must stay ahead of the switch: type 21 lies in the accepted range 20 to 24, and without this
    // return it would reach the default branch and be read as an order.
    if (isNoLine(head.msgId)) {
        head.msgSize = 0;
        return pBuf;
    }
    // Without a receive time the column is still printed, from zero seconds and nanoseconds, so
    // later columns keep their places.
    const SecondsNanos recvTime{pRecvTime ? pRecvTime->tv_sec : 0, pRecvTime ? pRecvTime->tv_nsec : 0};
    // Saved now because the branches below overwrite msgSize with the text length.
    const int32_t bodyLen = head.msgSize;
    int64_t n;
    switch (head.msgId) {
    case ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT:
    case ZEQ_MSGTYPE_L1_INDEX_SNAPSHOT:
    case ZEQ_MSGTYPE_L1_OPTION_SNAPSHOT: {
        const ZeqL1Snapshot s = loadRecord<ZeqL1Snapshot>(pRspBody, bodyLen);
        // The stream type in the record, not msgId, picks between the index and the stock form.
        if ((s.head.mdStreamType & ZEQ_INDEX_STREAM_TYPE_MASK) == ZEQ_INDEX_STREAM_TYPE) {
            const ZeqIndexSnapshotBody &b = s.body.index;
            n = printLine(pBuf, bufSize, recordNum, fieldText(b.SecurityID), s.head.updateTime, b.TotalVolumeTraded,
                    recvTime, kNoLevels, b.OpenIdx, b.HighIdx, b.LowIdx, b.LastIdx);
        } else {
            n = printStock(pBuf, bufSize, recordNum, s.head, s.body.stock, 4, recvTime);
        }
        // Here the length stops at bufSize, while the other branches report the full one. With
        // bufSize 100 and 130 printed characters this gives 100 and the others 130; either way
        // msgSize >= bufSize marks a cut text.
        head.msgSize = n >= bufSize ? bufSize : static_cast<int32_t>(n);
        break;
    }
    case ZEQ_MSGTYPE_L2_MARKET_DATA_SNAPSHOT: {
        const ZeqMktDataSnapshot s = loadRecord<ZeqMktDataSnapshot>(pRspBody, bodyLen);
        head.msgSize = printedLength(printStock(pBuf, bufSize, recordNum, s.head, s.body.l2Stock, 9, recvTime));
        break;
    }
    case ZEQ_MSGTYPE_L2_MARKET_DATA_INCREMENTAL: {
        const ZeqMktDataSnapshot s = loadRecord<ZeqMktDataSnapshot>(pRspBody, bodyLen);
        const ZeqL2StockSnapshotIncremental &b = s.body.l2StockIncremental;
        // The security column comes from the numeric instrId, padded to six digits. The two zeros
        // hold the high and low price columns, so the line keeps the snapshot's column count.
        head.msgSize = printedLength(printLine(pBuf, bufSize, recordNum, ZeroPadded{s.head.instrId, 6},
                s.head.updateTime, b.TotalVolumeTraded, recvTime, kNoLevels, b.OpenPx, 0, 0, b.TradePx));
        break;
    }
    case ZEQ_MSGTYPE_L2_TRADE: {
        const ZeqL2Trade t = loadRecord<ZeqL2Trade>(pRspBody, bodyLen);
        // The constant after recordNum is the tickType column: 1 for a trade, 0 in the order
        // branch below.
        head.msgSize = printedLength(printLine(pBuf, bufSize, recordNum, 1, fieldText(t.SecurityID), t.ChannelNo,
                t.ApplSeqNum, recvTime, t.TransactTime, t.TradePrice, t.TradeQty));
        break;
    }
    // Takes the accepted types not named above, so a type newly admitted by the check before the
    // switch would be read as ZeqL2Order unless it gets its own case.
    default: {
        const ZeqL2Order o = loadRecord<ZeqL2Order>(pRspBody, bodyLen);
        head.msgSize = printedLength(printLine(pBuf, bufSize, recordNum, 0, fieldText(o.SecurityID), o.ChannelNo,
                o.ApplSeqNum, recvTime, o.TransactTime, o.Price, o.OrderQty));
        break;
    }
    }
    return pBuf;
}

// Column names must follow the order of the printLine calls above; a change to one needs the same
// change here.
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
        // An unknown type yields an empty string and 0, and the buffer is touched only if it has
        // room for the terminator.
        if (pBuf != nullptr && bufSize > 0) {
            pBuf[0] = '\0';
        }
        return 0;
    }
    // With no usable buffer the needed length is returned, without the terminator, so a caller can
    // size one first.
    if (pBuf == nullptr || bufSize < 1) {
        return static_cast<int32_t>(strlen(pFields));
    }
    // snprintf returns the full length even when it cuts the text, so a result of bufSize or more
    // means the names did not fit.
    return snprintf(pBuf, static_cast<size_t>(bufSize), "%s", pFields);
}

} // extern "C"
