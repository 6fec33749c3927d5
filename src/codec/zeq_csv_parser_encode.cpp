// The CSV encoders of market data: one line per message, the column-name lines, the query-reply
// items and the request lines. Column orders and number formats are fixed to the byte (the
// decoders and stored data files rely on them), so each line is printed here by hand: the market
// data the output threads write per message in typed pieces, the session and query lines with
// printf formats. Every body is read through a zeroed copy of its record, so a short body reads as
// zeros behind its end.
#define SLOG_THIS_MASK 2
// The direct _SLog_LogImpl calls below pass this name together with its sizeof, which counts the
// NUL as well. It has to stay a string literal: the sizeof of a pointer would be the pointer's
// size.
#define SLOG_SOURCE_NAME "_zeq_csv_parser_encode"

#include "codec/zeq_csv_parser.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "codec/bounded_text.hpp"
#include "codec/json_text_writer.hpp"
#include "log/nuv_log.h"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_query_records.h"
#include "zeq_api/zeq_api_session_records.h"
#include "zeq_api/zeq_api_subscribe_records.h"

namespace {

using pev::codec::BoundedText;
using pev::codec::FieldChar;
using pev::codec::FieldText;
using pev::codec::fieldText;
using pev::codec::literal;
using pev::codec::loadRecord;
using pev::codec::ZeroPadded;
using ull = unsigned long long;
using ll = long long;

// One number made of the head's two status fields. It is the first column of the test-request,
// subscription and logon replies, whose bodies do not carry it.
int32_t errorNumber(const SMsgHead &h) {
    return ZEQ_ERROR_NUMBER(h.status, h.detailStatus);
}

// The same test as the decoder's isIndexStream, and the two must change together. The stream type
// alone chooses the printed form here; the msgId plays no part.
bool isIndexForm(const ZeqMktDataSnapshotHead &h) {
    return (h.mdStreamType & ZEQ_INDEX_STREAM_TYPE_MASK) == ZEQ_INDEX_STREAM_TYPE;
}

// exchId, mdProductType, tradeDate, updateTime, the 0 column and mdStreamType, and a comma: the
// start of the snapshot forms.
void putSnapshotHead(BoundedText &t, const ZeqMktDataSnapshotHead &h) {
    // The literal 0 is column 4, which the decoder passes over. Dropping it would move
    // mdStreamType and everything behind it one column to the left.
    t.columns(h.exchId, h.mdProductType, h.tradeDate, h.updateTime, 0, h.mdStreamType);
    // Lets the caller start its own columns at once. Each group printed by a separate columns()
    // call needs such a comma in between.
    t.add(',');
}

// SecurityID to TotalLongPosition, which the level-1 stock and the level-2 snapshot share.
template <typename Body>
void putStockStart(BoundedText &t, const Body &b) {
    // Columns 6 to 19 of both snapshot forms, in the order in which the decoder's readStockStart
    // takes them. No comma follows the last one, because the level-1 form goes on with
    // putLevelColumn, which brings its own.
    t.columns(fieldText(b.SecurityID), fieldText(b.TradingPhaseCode), b.NumTrades, b.TotalVolumeTraded,
            b.TotalValueTraded, b.PrevClosePx, b.TradePx, b.OpenPx, b.ClosePx, b.HighPx, b.LowPx, b.IOPV, b.NAV,
            b.TotalLongPosition);
}

// One field of every level as a group of columns: a comma and a blank, then the values joined by
// commas.
template <typename Field>
void putLevelColumn(BoundedText &t, const ZeqPriceLevelEntry *pLevels, int count, Field ZeqPriceLevelEntry::*pField) {
    t.add(literal(", "));
    // The first value is printed outside the loop because it has no comma before it, so count must
    // be at least 1. Three prices 10, 11 and 12 come out as ", 10,11,12".
    t.add(pLevels[0].*pField);
    for (int i = 1; i < count; i++) {
        t.add(',');
        t.add(pLevels[i].*pField);
    }
}

// The line of a level-1 snapshot in the stock or index form; the length, or bufSize when cut.
int32_t encodeL1Snapshot(const ZeqL1Snapshot &s, char *pBuf, int32_t bufSize) {
    const ZeqMktDataSnapshotHead &h = s.head;
    BoundedText t(pBuf, bufSize);
    if (isIndexForm(h)) {
        const ZeqIndexSnapshotBody &b = s.body.index;
        putSnapshotHead(t, h);
        // The ' ' is a column of its own, column 7, where the stock form has its TradingPhaseCode.
        // The decoder expects the volume in column 8 behind it.
        t.columns(fieldText(b.SecurityID), ' ', b.TotalVolumeTraded, b.TotalValueTraded, b.PrevCloseIdx, b.LastIdx,
                b.OpenIdx, b.CloseIdx, b.HighIdx, b.LowIdx, b.StockNum, h.__origMdSource);
        t.add(' ');
    } else {
        const ZeqStockSnapshotBody &b = s.body.stock;
        putSnapshotHead(t, h);
        putStockStart(t, b);
        // Prices and quantities of the bids, then those of the offers: four groups of five that
        // fill columns 20 to 39, where decodeL1Snapshot looks for them.
        for (const ZeqPriceLevelEntry *pLevels : {b.BidLevels, b.OfferLevels}) {
            putLevelColumn(t, pLevels, ZEQ_PRICE_LEVEL_COUNT, &ZeqPriceLevelEntry::Price);
            putLevelColumn(t, pLevels, ZEQ_PRICE_LEVEL_COUNT, &ZeqPriceLevelEntry::OrderQty);
        }
        t.add(' ');
    }
    // A text that reaches bufSize has no place left for its NUL and counts as cut. Returning
    // exactly bufSize matters to encodeQueryReply, which gives the remaining room as bufSize: the
    // room left then becomes 0 and its overflow test takes effect.
    if (t.length64() >= bufSize) {
        t.cutAtEnd();
        return bufSize;
    }
    return t.length();
}

void encodeL2Snapshot(BoundedText &t, const ZeqMktDataSnapshotHead &h, const ZeqL2StockSnapshotBody &b) {
    putSnapshotHead(t, h);
    putStockStart(t, b);
    // putStockStart ends without a comma and columns() does not begin with one, so without this
    // TotalLongPosition and TotalBidQty would run together into one number.
    t.add(',');
    t.columns(b.TotalBidQty, b.TotalOfferQty, b.WeightedAvgBidPx, b.WeightedAvgOfferPx, b.BidPriceLevel,
            b.OfferPriceLevel);
    // Six groups from column 26 on, price, order count and quantity for each side. The decoder
    // computes each position from this order and the number of levels.
    for (const ZeqPriceLevelEntry *pLevels : {b.BidLevels, b.OfferLevels}) {
        putLevelColumn(t, pLevels, ZEQ_L2_PRICE_LEVEL_COUNT, &ZeqPriceLevelEntry::Price);
        putLevelColumn(t, pLevels, ZEQ_L2_PRICE_LEVEL_COUNT, &ZeqPriceLevelEntry::NumberOfOrders);
        putLevelColumn(t, pLevels, ZEQ_L2_PRICE_LEVEL_COUNT, &ZeqPriceLevelEntry::OrderQty);
    }
    t.add(' ');
}

// The last comma of a run of entries: followed by a blank (keep) or replaced by one. Once the
// text has reached the buffer's size nothing more is written, so its length keeps saying it was
// cut; a run that just fits still gets its closing blank.
void closeRun(BoundedText &t, bool isKeepComma) {
    if (t.isCut()) {
        return;
    }
    // The bids of a line keep their comma, as the offers follow: "7,8," becomes "7,8, ". The
    // offers are the last run, and their "9," becomes "9 ".
    if (isKeepComma) {
        t.add(' ');
    } else {
        t.replaceLast(' ');
    }
}

void encodeBestOrders(BoundedText &t, const ZeqMktDataSnapshotHead &h, const ZeqL2BestOrdersSnapshotBody &b) {
    putSnapshotHead(t, h);
    t.columns(fieldText(b.SecurityID), b.TotalVolumeTraded, b.BestBidPrice, static_cast<int32_t>(b.NoBidOrders),
            b.BestOfferPrice, static_cast<int32_t>(b.NoOfferOrders));
    t.add(literal(", "));
    // The counts come from the message, so they are cut to the length of the arrays before they
    // serve as loop limits.
    const int bids = std::min<int>(b.NoBidOrders, ZEQ_L2_BEST_ORDERS_COUNT);
    const int offers = std::min<int>(b.NoOfferOrders, ZEQ_L2_BEST_ORDERS_COUNT);
    // Stops at the first entry that fills the buffer, as further ones could not be stored.
    for (int i = 0; i < bids && !t.isCut(); i++) {
        t.print(b.BestBidOrders[i], ',');
    }
    // An empty side leaves no mark. Bids 7 and 8 with the offer 9 end the line as ", 7,8, 9 ";
    // without offers it ends as ", 7,8, ", and without either as ", ".
    if (bids > 0) {
        closeRun(t, true);
    }
    for (int i = 0; i < offers && !t.isCut(); i++) {
        t.print(b.BestOfferOrders[i], ',');
    }
    if (offers > 0) {
        closeRun(t, false);
    }
}

void encodeL2Incremental(BoundedText &t, const ZeqMktDataSnapshotHead &h, const ZeqL2StockSnapshotIncremental &b) {
    putSnapshotHead(t, h);
    // The instrId stands where the full snapshots print SecurityID, filled with zeros to six
    // digits: 1 becomes "000001".
    t.columns(ZeroPadded{h.instrId, 6}, b.NumTrades, b.TotalVolumeTraded, b.TotalValueTraded, b.TradePx, b.OpenPx,
            b.ClosePx, b.IOPV, b.TotalBidQty, b.TotalOfferQty, b.WeightedAvgBidPx, b.WeightedAvgOfferPx,
            b.BidPriceLevel, b.OfferPriceLevel, b.BestBidPrice, b.HasContainedBestBidLevel, b.NoBidLevel,
            b.BestOfferPrice, b.HasContainedBestOfferLevel, b.NoOfferLevel);
    t.add(literal(", "));
    const int bids = std::min<int>(b.NoBidLevel, ZEQ_L2_INCREMENTAL_LEVEL_COUNT);
    // Both sides share PriceLevels, the bids first and the offers right behind them, so the offers
    // get what the bids leave. If the array had 20 places and the message claimed 15 bids and 10
    // offers, 15 and 5 would be printed.
    const int offers = std::min<int>(b.NoOfferLevel, ZEQ_L2_INCREMENTAL_LEVEL_COUNT - bids);
    for (int side = 0; side < 2; side++) {
        // The offers start at the number of bids kept, not at a fixed half of the array.
        const int from = side == 0 ? 0 : bids;
        const int count = side == 0 ? bids : offers;
        for (int i = from; i < from + count && !t.isCut(); i++) {
            const ZeqPriceLevelEntry &e = b.PriceLevels[i];
            // One entry is a single column of four parts, for example "1|105000|3|2000,". The
            // quantity is cast and goes out as a signed number, while putLevelColumn prints the
            // field in its own type.
            t.print(b.PriceLevelOperator[i], '|', e.Price, '|', e.NumberOfOrders, '|', static_cast<int64_t>(e.OrderQty),
                    ',');
        }
        // Without entries there is no comma at the end that could be kept or replaced.
        if (count > 0) {
            closeRun(t, side == 0);
        }
    }
}

void encodeBestOrdersIncremental(BoundedText &t, const ZeqMktDataSnapshotHead &h,
        const ZeqL2BestOrdersSnapshotIncremental &b) {
    putSnapshotHead(t, h);
    t.columns(ZeroPadded{h.instrId, 6}, b.TotalVolumeTraded, b.BestBidPrice, b.HasContainedBestBidLevel,
            b.ContinualDeletedBidOrders, b.NoBidOrders, b.BestOfferPrice, b.HasContainedBestOfferLevel,
            b.ContinualDeletedOfferOrders, b.NoOfferOrders);
    t.add(literal(", "));
    const int bids = std::min<int>(b.NoBidOrders, ZEQ_L2_BEST_ORDERS_INCR_COUNT);
    // As in the level-2 increments, the offers lie right behind the bids in the same arrays and
    // are limited to the places that remain.
    const int offers = std::min<int>(b.NoOfferOrders, ZEQ_L2_BEST_ORDERS_INCR_COUNT - bids);
    for (int side = 0; side < 2; side++) {
        const int from = side == 0 ? 0 : bids;
        const int count = side == 0 ? bids : offers;
        if (count == 0) {
            continue;
        }
        // A side's entry ids come first and then its quantities, not in pairs. Bids 11 and 12 with
        // quantities 100 and 200 and the offer 13 with 300 give "11,12,100,200, 13,300 ". closeRun
        // comes after both loops, so the two lists of a side are joined by a plain comma.
        for (int i = from; i < from + count && !t.isCut(); i++) {
            t.print(b.OperatorEntryID[i], ',');
        }
        for (int i = from; i < from + count && !t.isCut(); i++) {
            t.print(b.OrderQty[i], ',');
        }
        closeRun(t, side == 0);
    }
}

// The switches of a security status behind its fixed part; false (logged) when they overflow.
bool encodeSecuritySwitches(BoundedText &t, const ZeqSecurityStatus &s, int32_t bufSize) {
    // Counts the entries printed, not the places looked at. With switches 2 and 5 set and a
    // NoSwitch of 2, the loop passes over 0, 1, 3 and 4 and stops after 5.
    int written = 0;
    for (int i = 0; i < ZEQ_SECURITY_SWITCH_COUNT && written < s.NoSwitch; i++) {
        if (s.switches[i].switchFlag == 0) {
            continue;
        }
        char entry[128];
        // The index in the array is the switch's type, and the decoder uses it as the index again.
        // Switch 5 with status 1 becomes "5|1,".
        const int n = snprintf(entry, sizeof(entry), "%d|%hhu,", i, s.switches[i].switchStatus);
        // The entry is formatted on its own first, so it goes into the line whole or not at all.
        // The >= keeps a byte for the NUL.
        if (n <= 0 || t.length64() + n >= bufSize) {
            _SLog_LogImpl(SLOG_SOURCE_NAME, sizeof(SLOG_SOURCE_NAME), __LINE__, "_CsvParser_EncodeSecurityStatus",
                    SLOG_THIS_MASK, &__NUV_slogLevels[SLOG_LEVEL_ERROR], "编码证券实时状态消息失败, 缓存区大小不足! ret[%d], origMsgSize[%d], bufSize[%d]", n, t.length(),
                    bufSize);
            return false;
        }
        t.appendf("%s", entry);
        written++;
    }
    // Drops the comma behind the last entry. Without entries nothing may be dropped, or the
    // separator behind NoSwitch would lose its blank.
    if (written > 0) {
        t.dropLast();
    }
    // Two bytes, the blank and its NUL.
    if (bufSize - t.length64() >= 2) {
        t.appendf(" ");
    }
    return true;
}

void encodeSecurityStatus(SMsgHead &head, const ZeqSecurityStatus &s, char *pBuf, int32_t bufSize) {
    // A writer of its own on the caller's buffer, which is why this function sets msgSize itself
    // and its caller returns without using the outer writer.
    BoundedText t(pBuf, bufSize);
    t.columns(s.exchId, s.mdProductType, s.tradeDate, s.updateTime, 0, fieldText(s.SecurityID),
            fieldText(s.FinancialStatus), s.NoSwitch);
    t.print(literal(", "));
    encodeSecuritySwitches(t, s, bufSize);
    head.msgSize = t.length();
}

void encodeTrdSessionStatus(BoundedText &t, const ZeqTrdSessionStatus &s) {
    t.columns(s.exchId, s.mdProductType, s.tradeDate, s.updateTime, 0, fieldText(s.TradingSessionID),
            s.TotNoRelatedSym);
    t.add(' ');
}

char orderTypeChar(char c) {
    // A NUL would end the text early and a comma would open a new column, so whatever is no letter
    // or digit becomes '?'. The cast is needed because isalnum is undefined for negative values
    // other than EOF.
    return isalnum(static_cast<unsigned char>(c)) ? c : '?';
}

// The query replies: one line per item behind the 24-byte reply head, as many as the body holds.
template <typename Item>
void encodeQueryReply(SMsgHead &head, const char *pBody, char *pBuf, int32_t bufSize,
        int32_t (*fnEncodeItem)(const Item *, char *, int32_t), const char *pOverflowFmt, const char *pFunction) {
    const ZeqQryRspHead qryHead = loadRecord<ZeqQryRspHead>(pBody, head.msgSize);
    // Signed 64-bit arithmetic, because a body shorter than the reply head gives a negative
    // difference that would wrap around in size_t. With 700 bytes and snapshots of 320, (700 - 24)
    // / 320 gives 2 items. The next line turns a negative count into 0.
    const int64_t fits = (static_cast<int64_t>(head.msgSize) - static_cast<int64_t>(sizeof(ZeqQryRspHead)))
            / static_cast<int64_t>(sizeof(Item));
    const int32_t itemCount = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(qryHead.itemCount, fits)));
    if (qryHead.itemCount > itemCount) {
        SLOG_WARN("Query reply holds fewer items than it claims! msgId[%hhu], itemCount[%d], msgSize[%d]",
                head.msgId, qryHead.itemCount, head.msgSize);
    }
    int64_t len = 0;
    for (int32_t i = 0; i < itemCount; i++) {
        Item item;
        // Copied because the body's bytes need not be aligned for the item's 64-bit fields.
        memcpy(&item, pBody + sizeof(ZeqQryRspHead) + static_cast<size_t>(i) * sizeof(Item), sizeof(Item));
        // The item encoder sees just the rest of the buffer. Its result may be as large as that
        // rest or larger when the item was cut, so len must pass the next test before it is used
        // as an index.
        len += fnEncodeItem(&item, pBuf + len, static_cast<int32_t>(bufSize - len));
        // Also catches a negative rest. Passing it leaves at least five bytes, so the line feed
        // below and the closing NUL have their place. On overflow msgSize keeps the body's length
        // it had on entry, and the text is closed at the buffer's last byte. The test applies to
        // the last item as well.
        if (bufSize - len < 5) {
            pBuf[bufSize - 1] = '\0';
            _SLog_LogImpl(SLOG_SOURCE_NAME, sizeof(SLOG_SOURCE_NAME), __LINE__, pFunction,
                    SLOG_THIS_MASK, &__NUV_slogLevels[SLOG_LEVEL_ERROR], pOverflowFmt, head.msgSize, qryHead.itemCount,
                    bufSize);
            return;
        }
        // A line feed stands between two items and not behind the last one.
        if (i + 1 < itemCount) {
            pBuf[len++] = '\n';
        }
    }
    // Without items this writes an empty text, for which one byte of buffer is enough; isValidArgs
    // has made sure of it.
    pBuf[len] = '\0';
    head.msgSize = static_cast<int32_t>(len);
}

bool isValidArgs(const SMsgHead *pHead, const void *pBody, const char *pBuf, int32_t bufSize) {
    // A missing body is accepted when msgSize is 0 or less. The buffer must have at least one
    // byte, since the encoders close the text at index bufSize - 1.
    if (pHead == nullptr || pBuf == nullptr || bufSize < 1 || (pBody == nullptr && pHead->msgSize > 0)) {
        SLOG_ERROR("Invalid params! pHead[%p], pBody[%p], pBuf[%p], bufSize[%d]", static_cast<const void *>(pHead),
                pBody, static_cast<const void *>(pBuf), bufSize);
        return false;
    }
    return true;
}

int32_t clampedLine(BoundedText &t, int32_t bufSize) {
    // The common end of the level-2 snapshot, overview, best-orders and incremental lines. The
    // cases that leave EncodeRsp through its last lines report the writer's length without this
    // step.
    if (t.length64() >= bufSize) {
        t.cutAtEnd();
    }
    return t.length();
}

} // namespace

extern "C" {

int32_t ZeqCsvParser_EncodeSnapshotListItem(const ZeqL1Snapshot *pItem, char *pBuf, int32_t bufSize) {
    // Returns 0, not an error code: the result is a length, and encodeQueryReply adds it up.
    if (pItem == nullptr || pBuf == nullptr || bufSize < 1) {
        return 0;
    }
    return encodeL1Snapshot(*pItem, pBuf, bufSize);
}

int32_t ZeqCsvParser_EncodeStockStaticItem(const ZeqStockStaticInfo *pItem, char *pBuf, int32_t bufSize) {
    if (pItem == nullptr || pBuf == nullptr || bufSize < 1) {
        return 0;
    }
    const ZeqStockStaticInfo &s = *pItem;
    BoundedText t(pBuf, bufSize);
    t.add(fieldText(s.securityId));
    // The two status words go out in hexadecimal with at least two digits, 5 as 0x05, and the
    // other numbers in decimal. Format and arguments have to be changed in step, as each
    // conversion must match its argument's type and place.
    t.appendf(",%hhu,%hhu,%hhu,%hhu,%hhu,%hhu,%d,0x%02X,0x%02X,%hhu,%hhu,%hhu,%hhu,%hhu,%hhu,%hhu,%hhu,%hhu,", s.exchId, s.mdProductType, s.pevSecurityType, s.subSecurityType, s.currType,
            s.qualificationClass, s.instrId, s.securityStatus, s.securityAttribute, s.suspFlag, s.isDayTrading,
            s.isRegistration, s.isCrdCollateral, s.isCrdMarginTradeUnderlying, s.isCrdShortSellUnderlying,
            s.isNoProfit, s.isWeightedVotingRights, s.isVie);
    t.appendf("%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,", s.upperLimitPrice, s.lowerLimitPrice, s.priceTick,
            s.prevClose, s.lmtBuyMaxQty, s.lmtBuyMinQty, s.lmtBuyQtyUnit, s.lmtSellMaxQty, s.lmtSellMinQty,
            s.lmtSellQtyUnit, s.mktBuyMaxQty, s.mktBuyMinQty, s.mktBuyQtyUnit, s.mktSellMaxQty, s.mktSellMinQty,
            s.mktSellQtyUnit);
    // The casts are for %lld, which wants long long; int64_t is plain long on some platforms.
    t.appendf("%lld,%lld,%hhu,%hhu,%d,%d,%d,%lld,%lld,", static_cast<ll>(s.bondInterest),
            static_cast<ll>(s.parValue), s.auctionLimitType, s.auctionReferPriceType, s.auctionUpDownRange,
            s.listDate, s.maturityDate, static_cast<ll>(s.outstandingShare), static_cast<ll>(s.publicFloatShare));
    t.columns(fieldText(s.underlyingSecurityId), fieldText(s.securityName), fieldText(s.securityLongName),
            fieldText(s.securityEnglishName), fieldText(s.securityIsinCode));
    t.add(' ');
    // May be bufSize or more when the item was cut. encodeQueryReply notices this by the rest of
    // the buffer, which is then zero or negative.
    return t.length();
}

int32_t ZeqCsvParser_EncodeStockStaticInfoListItem(const ZeqStockStaticInfo *pItem, char *pBuf, int32_t bufSize) {
    return ZeqCsvParser_EncodeStockStaticItem(pItem, pBuf, bufSize);
}

char *ZeqCsvParser_EncodeRsp(SMsgHead *pRspHead, const void *pRspBody, char *pBuf, int32_t bufSize,
        const char * /*pUnused*/) {
    if (!isValidArgs(pRspHead, pRspBody, pBuf, bufSize)) {
        return nullptr;
    }
    SMsgHead &head = *pRspHead;
    // Returns before a writer is set up on the buffer, so pBuf keeps its old content and the 0 in
    // msgSize tells the caller to write nothing.
    if (head.msgSize <= 0) {
        head.msgSize = 0;
        return pBuf;
    }
    const char *const pBody = static_cast<const char *>(pRspBody);
    // Kept aside because msgSize changes its meaning on the way: on entry it is the body's length,
    // on return the text's.
    const int32_t bodyLen = head.msgSize;
    // Shared by the cases below that end in break or clampedLine. The level-1, security-status and
    // query-list cases write through other writers and must return directly; a break would replace
    // their msgSize with this unused writer's length.
    BoundedText t(pBuf, bufSize);
    switch (head.msgId) {
    case ZEQ_MSGTYPE_HEARTBEAT:
    case ZEQ_MSGTYPE_LOGOUT:
        head.msgSize = 0;
        return pBuf;
    case ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT:
    case ZEQ_MSGTYPE_L1_INDEX_SNAPSHOT:
    case ZEQ_MSGTYPE_L1_OPTION_SNAPSHOT:
    case ZEQ_MSGTYPE_QRY_MARKET_DATA_SNAPSHOT:
        // The reply to a snapshot query has the same record and the same line as the pushed
        // level-1 messages.
        head.msgSize = encodeL1Snapshot(loadRecord<ZeqL1Snapshot>(pBody, bodyLen), pBuf, bufSize);
        return pBuf;
    case ZEQ_MSGTYPE_TRADING_SESSION_STATUS:
    case ZEQ_MSGTYPE_QRY_TRD_SESSION_STATUS:
        encodeTrdSessionStatus(t, loadRecord<ZeqTrdSessionStatus>(pBody, bodyLen));
        break;
    case ZEQ_MSGTYPE_SECURITY_STATUS:
    case ZEQ_MSGTYPE_QRY_SECURITY_STATUS:
        encodeSecurityStatus(head, loadRecord<ZeqSecurityStatus>(pBody, bodyLen), pBuf, bufSize);
        return pBuf;
    case ZEQ_MSGTYPE_L2_TRADE: {
        const ZeqL2Trade r = loadRecord<ZeqL2Trade>(pBody, bodyLen);
        // Fifteen columns, 0 to 14, at the positions decodeTrade reads. SseBizIndex takes the
        // place that holds the constant 0 in the snapshot forms.
        t.columns(r.exchId, r.mdProductType, r.tradeDate, r.TransactTime, r.SseBizIndex, r.ChannelNo, r.ApplSeqNum,
                fieldText(r.SecurityID), FieldChar{r.ExecType}, FieldChar{r.TradeBSFlag}, r.TradePrice, r.TradeQty, r.TradeMoney,
                r.BidApplSeqNum, r.OfferApplSeqNum);
        t.add(' ');
        break;
    }
    case ZEQ_MSGTYPE_L2_ORDER:
    case ZEQ_MSGTYPE_L2_SSE_ORDER: {
        const ZeqL2Order r = loadRecord<ZeqL2Order>(pBody, bodyLen);
        t.columns(r.exchId, r.mdProductType, r.tradeDate, r.TransactTime, r.SseBizIndex, r.ChannelNo, r.ApplSeqNum,
                fieldText(r.SecurityID), FieldChar{r.Side}, orderTypeChar(r.OrderType), r.Price, r.OrderQty);
        // The two order messages share a record, but the order number is printed for this one
        // alone, as column 12. In the other's line the decoder finds no such column and sets 0.
        if (head.msgId == ZEQ_MSGTYPE_L2_SSE_ORDER) {
            t.print(',', r.SseOrderNo);
        }
        t.add(' ');
        break;
    }
    case ZEQ_MSGTYPE_TEST_REQUEST: {
        const ZeqTestRequestRsp r = loadRecord<ZeqTestRequestRsp>(pBody, bodyLen);
        // at most 31 characters of the id, which need not end in a NUL
        t.columns(errorNumber(head), FieldText{r.testReqId, sizeof(r.testReqId) - 1}, fieldText(r.origSendTime),
                fieldText(r.respTime));
        t.add(' ');
        break;
    }
    case ZEQ_MSGTYPE_MARKET_DATA_REQUEST: {
        const ZeqMktDataRequestRsp r = loadRecord<ZeqMktDataRequestRsp>(pBody, bodyLen);
        // dataTypes goes out in hexadecimal and the rest in decimal. The closing blank is part of
        // the format, so no add(' ') follows.
        t.appendf("%d,%hhu,%hhu,%hhu,%hhu,%hhu,%hhu,0x%X,%d,%d,%d,%d,%d,%d,%d ", errorNumber(head), r.subMode,
                r.tickType, r.isRequireInitialMktData, r.__channelNos, r.tickExpireType, r.tickRebuildFlag,
                static_cast<unsigned>(r.dataTypes), r.beginTime, r.sseStockSubscribed, r.sseIndexSubscribed,
                r.sseOptionSubscribed, r.szseStockSubscribed, r.szseIndexSubscribed, r.szseOptionSubscribed);
        break;
    }
    case ZEQ_MSGTYPE_LOGON: {
        const ZeqLogonRsp r = loadRecord<ZeqLogonRsp>(pBody, bodyLen);
        t.columns(errorNumber(head), r.encryptMethod, r.heartBtInt, fieldText(r.username), fieldText(r.applVerId),
                fieldText(r.minVerId), r.clientType, r.clientStatus, r.setNum, r.hostNum, r.isLeader,
                r.leaderHostNum);
        t.add(' ');
        break;
    }
    case ZEQ_MSGTYPE_L2_MARKET_DATA_SNAPSHOT: {
        const ZeqMktDataSnapshot s = loadRecord<ZeqMktDataSnapshot>(pBody, bodyLen);
        encodeL2Snapshot(t, s.head, s.body.l2Stock);
        head.msgSize = clampedLine(t, bufSize);
        return pBuf;
    }
    case ZEQ_MSGTYPE_L2_MARKET_OVERVIEW: {
        const ZeqMktDataSnapshot s = loadRecord<ZeqMktDataSnapshot>(pBody, bodyLen);
        const ZeqL2MarketOverview &o = s.body.l2MarketOverview;
        putSnapshotHead(t, s.head);
        // Columns 6 to 9, right behind the snapshot head. This form has no SecurityID.
        t.columns(o.OrigDate, o.OrigTime, o.__exchSendingTime, o.__zeqRecvTime);
        t.add(' ');
        head.msgSize = clampedLine(t, bufSize);
        return pBuf;
    }
    case ZEQ_MSGTYPE_L2_BEST_ORDERS_SNAPSHOT:
    case ZEQ_MSGTYPE_L2_MARKET_DATA_INCREMENTAL:
    case ZEQ_MSGTYPE_L2_BEST_ORDERS_INCREMENTAL: {
        const ZeqMktDataSnapshot s = loadRecord<ZeqMktDataSnapshot>(pBody, bodyLen);
        // The three messages arrive in one record type, and the msgId decides which member of its
        // body is valid.
        if (head.msgId == ZEQ_MSGTYPE_L2_BEST_ORDERS_SNAPSHOT) {
            encodeBestOrders(t, s.head, s.body.l2BestOrders);
        } else if (head.msgId == ZEQ_MSGTYPE_L2_MARKET_DATA_INCREMENTAL) {
            encodeL2Incremental(t, s.head, s.body.l2StockIncremental);
        } else {
            encodeBestOrdersIncremental(t, s.head, s.body.l2BestOrdersIncremental);
        }
        head.msgSize = clampedLine(t, bufSize);
        return pBuf;
    }
    case ZEQ_MSGTYPE_QRY_SNAPSHOT_LIST:
        // The template argument fixes the item's size, by which the body is divided, and must be
        // the type the function pointer takes.
        encodeQueryReply<ZeqL1Snapshot>(head, pBody, pBuf, bufSize, ZeqCsvParser_EncodeSnapshotListItem,
                "编码批量查询行情快照的应答报文失败, 缓存区大小不足! origMsgSize[%d], itemCount[%d], bufSize[%d]",
                "_CsvParser_EncodeQrySnapshotListRsp");
        return pBuf;
    case ZEQ_MSGTYPE_QRY_STOCK_STATIC_INFO:
        encodeQueryReply<ZeqStockStaticInfo>(head, pBody, pBuf, bufSize, ZeqCsvParser_EncodeStockStaticItem,
                "编码证券静态信息查询的应答报文失败, 缓存区大小不足! origMsgSize[%d], itemCount[%d], bufSize[%d]",
                "_CsvParser_EncodeQryStockStaticInfoRsp");
        return pBuf;
    case ZEQ_MSGTYPE_QRY_STOCK_STATIC_INFO_LIST:
        encodeQueryReply<ZeqStockStaticInfo>(head, pBody, pBuf, bufSize, ZeqCsvParser_EncodeStockStaticInfoListItem,
                "编码批量证券静态信息的应答报文失败, 缓存区大小不足! origMsgSize[%d], itemCount[%d], bufSize[%d]",
                "_CsvParser_EncodeQryStockStaticInfoListRsp");
        return pBuf;
    default:
        SLOG_ERROR("无效的应答消息类型! msgId[%hhu (0x%02X)]", head.msgId, head.msgId);
        return nullptr;
    }
    // Reached by the cases that end in break. It has to come after their last write, since msgSize
    // is taken from the writer here.
    head.msgSize = t.length();
    return pBuf;
}

char *ZeqCsvParser_EncodeReq(SMsgHead *pReqHead, const void *pReqBody, char *pBuf, int32_t bufSize,
        const char * /*pUnused*/) {
    if (!isValidArgs(pReqHead, pReqBody, pBuf, bufSize)) {
        return nullptr;
    }
    SMsgHead &head = *pReqHead;
    if (head.msgId == ZEQ_MSGTYPE_QRY_SNAPSHOT_LIST || head.msgId == ZEQ_MSGTYPE_QRY_STOCK_STATIC_INFO_LIST) {
        // no CSV form: the caller's buffer and msgSize stay as they are
        return pBuf;
    }
    const char *const pBody = static_cast<const char *>(pReqBody);
    // Read before any case changes msgSize; the subscription request needs it again to work out
    // how many entries its body holds.
    const int32_t bodyLen = head.msgSize;
    BoundedText t(pBuf, bufSize);
    switch (head.msgId) {
    case ZEQ_MSGTYPE_HEARTBEAT:
    case ZEQ_MSGTYPE_LOGOUT:
        head.msgSize = 0;
        return pBuf;
    case ZEQ_MSGTYPE_TEST_REQUEST: {
        const ZeqTestRequestReq r = loadRecord<ZeqTestRequestReq>(pBody, bodyLen);
        t.columns(fieldText(r.testReqId), fieldText(r.sendTime));
        t.add(' ');
        break;
    }
    case ZEQ_MSGTYPE_QRY_MARKET_DATA_SNAPSHOT:
    case ZEQ_MSGTYPE_QRY_SECURITY_STATUS: {
        // Both queries are read through this one record, so the two requests must keep the same
        // layout for these three fields.
        const ZeqQryMktDataSnapshotReq r = loadRecord<ZeqQryMktDataSnapshotReq>(pBody, bodyLen);
        t.appendf("%hhu,%hhu,%d ", r.exchId, r.mdProductType, r.instrId);
        break;
    }
    case ZEQ_MSGTYPE_QRY_TRD_SESSION_STATUS: {
        const ZeqQryTrdSessionStatusReq r = loadRecord<ZeqQryTrdSessionStatusReq>(pBody, bodyLen);
        t.appendf("%hhu,%hhu ", r.exchId, r.mdProductType);
        break;
    }
    case ZEQ_MSGTYPE_QRY_STOCK_STATIC_INFO: {
        const ZeqQryStockStaticInfoReq r = loadRecord<ZeqQryStockStaticInfoReq>(pBody, bodyLen);
        const ZeqQryStockStaticInfoFilter &f = r.qryFilter;
        t.columns(r.maxPageSize, r.lastPosition, fieldText(f.securityId), f.exchId, f.pevSecurityType,
                f.subSecurityType, f.instrId, f.userInfo);
        t.add(' ');
        break;
    }
    case ZEQ_MSGTYPE_LOGON: {
        // the password's column stays empty: a CSV line may end up in a file or a log
        const ZeqLogonReq r = loadRecord<ZeqLogonReq>(pBody, bodyLen);
        t.columns(r.encryptMethod, r.heartBtInt, fieldText(r.username), literal(""), fieldText(r.applVerId),
                r.minApplVerValue);
        t.add(' ');
        break;
    }
    case ZEQ_MSGTYPE_MARKET_DATA_REQUEST: {
        const ZeqMktDataRequestReq r = loadRecord<ZeqMktDataRequestReq>(pBody, bodyLen);
        // The six market flags are printed as signed numbers (%hhd), the other one-byte fields as
        // unsigned ones. The format closes with a comma and a blank, behind which the first
        // security follows.
        t.appendf("%hhu,%hhu,%hhd,%hhd,%hhd,%hhd,%hhd,%hhd,0x%X,%d,%hhu,%hhu,%hhu,%hhu,%d, ", r.subMode, r.tickType,
                r.sseStockFlag, r.sseIndexFlag, r.sseOptionFlag, r.szseStockFlag, r.szseIndexFlag, r.szseOptionFlag,
                static_cast<unsigned>(r.dataTypes), r.beginTime, r.isRequireInitialMktData, r.__channelNos,
                r.tickExpireType, r.tickRebuildFlag, r.subSecurityCnt);
        // From here on msgSize is the write position and the entries are copied straight into the
        // buffer. The writer t does not know of them and must not be used again in this case.
        head.msgSize = t.length();
        // the entries the body holds, however many it claims
        const int64_t room = (static_cast<int64_t>(bodyLen) - static_cast<int64_t>(sizeof(ZeqMktDataRequestReq)))
                / static_cast<int64_t>(sizeof(ZeqMktDataRequestEntry));
        // A negative claim gives 0 entries, as does a body that ends with the fixed part.
        const int32_t count = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(r.subSecurityCnt, room)));
        for (int32_t i = 0; i < count; i++) {
            ZeqMktDataRequestEntry e;
            memcpy(&e, pBody + sizeof(ZeqMktDataRequestReq) + static_cast<size_t>(i) * sizeof(e), sizeof(e));
            char entry[128];
            // The instrId in six digits and the market: 1 with ZEQ_EXCH_SZSE becomes "000001.SZ,".
            // Each other exchId is printed as SH.
            const int n = snprintf(entry, sizeof(entry), "%06d.%s,", e.instrId,
                    e.exchId == ZEQ_EXCH_SZSE ? "SZ" : "SH");
            // The entry and its NUL must both fit. The test also stops the loop at the first entry
            // if the fixed part already filled the buffer.
            if (n <= 0 || static_cast<int64_t>(head.msgSize) + n >= bufSize) {
                _SLog_LogImpl(SLOG_SOURCE_NAME, sizeof(SLOG_SOURCE_NAME), __LINE__,
                        "_CsvParser_EncodeMarketDataRequestReq", SLOG_THIS_MASK, &__NUV_slogLevels[SLOG_LEVEL_ERROR],
                        "编码行情订阅请求报文失败, 缓存区大小不足! ret[%d], origMsgSize[%d], bufSize[%d]", n,
                        head.msgSize, bufSize);
                return pBuf;
            }
            // n + 1 bytes take the NUL along, so the text is closed after each entry. The next
            // entry overwrites that NUL.
            memcpy(pBuf + head.msgSize, entry, static_cast<size_t>(n) + 1);
            head.msgSize += n;
        }
        if (count > 0) {
            // Takes back the comma behind the last entry: "000001.SZ,600000.SH," loses its final
            // character. Without entries the comma and blank of the fixed part stay.
            pBuf[--head.msgSize] = '\0';
        }
        // Three characters and their NUL need four bytes; msgSize grows by the three.
        if (bufSize - head.msgSize > 3) {
            memcpy(pBuf + head.msgSize, "]} ", 4);
            head.msgSize += 3;
        }
        return pBuf;
    }
    default:
        SLOG_ERROR("无效的请求消息类型! msgId[%hhu (0x%02X)]", head.msgId, head.msgId);
        return nullptr;
    }
    head.msgSize = t.length();
    return pBuf;
}

int32_t ZeqCsvParser_GetRspFields(uint8_t msgId, char *pBuf, int32_t bufSize) {
    // Shared by the stock and option snapshots. The names follow the order in which
    // encodeL1Snapshot prints, so a column changed there has to be changed here as well. A group
    // of levels is named once, with its number of columns in brackets.
    static const char *const kL1Stock = "exchId, mdProductType, tradeDate, updateTime, __zero, mdStreamType, SecurityID, "
            "TradingPhaseCode, NumTrades, TotalVolumeTraded, TotalValueTraded, PrevClosePx, TradePx, OpenPx, ClosePx, "
            "HighPx, LowPx, IOPV, NAV, TotalLongPosition, BidLevels.Price[5], BidLevels.OrderQty[5], "
            "OfferLevels.Price[5], OfferLevels.OrderQty[5]";
    const char *pFields;
    switch (msgId) {
    case ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT:
    case ZEQ_MSGTYPE_L1_OPTION_SNAPSHOT:
        pFields = kL1Stock;
        break;
    case ZEQ_MSGTYPE_L1_INDEX_SNAPSHOT:
        // __blank names the column that holds a single blank; leaving it out would shift the names
        // against the values behind it.
        pFields = "exchId, mdProductType, tradeDate, updateTime, __zero, mdStreamType, SecurityID, __blank, "
                "TotalVolumeTraded, TotalValueTraded, PrevCloseIdx, LastIdx, OpenIdx, CloseIdx, HighIdx, LowIdx, "
                "StockNum, __origMdSource";
        break;
    case ZEQ_MSGTYPE_TRADING_SESSION_STATUS:
        pFields = "exchId, mdProductType, tradeDate, updateTime, __zero, TradingSessionID, TotNoRelatedSym";
        break;
    case ZEQ_MSGTYPE_SECURITY_STATUS:
        // The bars in the name mirror those of an entry, and [NoSwitch] says that the number of
        // such columns is the value of the column before.
        pFields = "exchId, mdProductType, tradeDate, updateTime, __zero, SecurityID, FinancialStatus, NoSwitch, "
                "switches(SecuritySwitchType|SecuritySwitchStatus)[NoSwitch]";
        break;
    case ZEQ_MSGTYPE_L2_MARKET_DATA_SNAPSHOT:
        pFields = "exchId, mdProductType, tradeDate, updateTime, __zero, mdStreamType, SecurityID, TradingPhaseCode, "
                "NumTrades, TotalVolumeTraded, TotalValueTraded, PrevClosePx, TradePx, OpenPx, ClosePx, HighPx, LowPx, "
                "IOPV, NAV, TotalLongPosition, TotalBidQty, TotalOfferQty, WeightedAvgBidPx, WeightedAvgOfferPx, "
                "BidPriceLevel, OfferPriceLevel, BidLevels.Price[10], BidLevels.NumberOfOrders[10], "
                "BidLevels.OrderQty[10], OfferLevels.Price[10], OfferLevels.NumberOfOrders[10], "
                "OfferLevels.OrderQty[10]";
        break;
    case ZEQ_MSGTYPE_L2_BEST_ORDERS_SNAPSHOT:
        pFields = "exchId, mdProductType, tradeDate, updateTime, __zero, mdStreamType, l2BestOrders.SecurityID, "
                "l2BestOrders.TotalVolumeTraded, l2BestOrders.BestBidPrice, l2BestOrders.NoBidOrders, "
                "l2BestOrders.BestOfferPrice, l2BestOrders.NoOfferOrders, BestBidOrders[NoBidOrders], "
                "BestOfferOrders[NoOfferOrders]";
        break;
    case ZEQ_MSGTYPE_L2_TRADE:
        pFields = "exchId, mdProductType, tradeDate, TransactTime, SseBizIndex, ChannelNo, ApplSeqNum, SecurityID, "
                "ExecType, TradeBSFlag, TradePrice, TradeQty, TradeMoney, BidApplSeqNum, OfferApplSeqNum";
        break;
    case ZEQ_MSGTYPE_L2_ORDER:
        pFields = "exchId, mdProductType, tradeDate, TransactTime, SseBizIndex, ChannelNo, ApplSeqNum, SecurityID, "
                "Side, OrderType, Price, OrderQty";
        break;
    case ZEQ_MSGTYPE_L2_SSE_ORDER:
        pFields = "exchId, mdProductType, tradeDate, TransactTime, SseBizIndex, ChannelNo, ApplSeqNum, SecurityID, "
                "Side, OrderType, Price, OrderQty, SseOrderNo";
        break;
    case ZEQ_MSGTYPE_L2_MARKET_DATA_INCREMENTAL:
        // From column 6 on this differs from the full level-2 snapshot: instrId replaces
        // SecurityID, and the levels follow as entries of four parts.
        pFields = "exchId, mdProductType, tradeDate, updateTime, __zero, mdStreamType, instrId, NumTrades, "
                "TotalVolumeTraded, TotalValueTraded, TradePx, OpenPx, ClosePx, IOPV, TotalBidQty, TotalOfferQty, "
                "WeightedAvgBidPx, WeightedAvgOfferPx, BidPriceLevel, OfferPriceLevel, BestBidPrice, "
                "HasContainedBestBidLevel, NoBidLevel, BestOfferPrice, HasContainedBestOfferLevel, NoOfferLevel, "
                "BidLevels(PriceLevelOperator|Price|NumberOfOrders|OrderQty)[NoBidLevel], "
                "OfferLevels(PriceLevelOperator|Price|NumberOfOrders|OrderQty)[NoOfferLevel]";
        break;
    case ZEQ_MSGTYPE_L2_BEST_ORDERS_INCREMENTAL:
        // The ids and quantities of a side are named as two groups because the encoder prints them
        // as two lists.
        pFields = "exchId, mdProductType, tradeDate, updateTime, __zero, mdStreamType, instrId, TotalVolumeTraded, "
                "BestBidPrice, HasContainedBestBidLevel, ContinualDeletedBidOrders, NoBidOrders, BestOfferPrice, "
                "HasContainedBestOfferLevel, ContinualDeletedOfferOrders, NoOfferOrders, "
                "BidOperatorEntryID[NoBidOrders], BidOrderQty[NoBidOrders], OfferOperatorEntryID[NoOfferOrders], "
                "OfferOrderQty[NoOfferOrders]";
        break;
    case ZEQ_MSGTYPE_L2_MARKET_OVERVIEW:
        pFields = "exchId, mdProductType, tradeDate, updateTime, __zero, mdStreamType, OrigDate, OrigTime, "
                "__exchSendingTime, __zeqRecvTime";
        break;
    case ZEQ_MSGTYPE_MARKET_DATA_REQUEST:
        // The subscription's answer: a data output holds its line too, ahead of the market data.
        pFields = "errCod, subMode, tickType, isRequireInitialMktData, __channelNos, tickExpireType, tickRebuildFlag, "
                "dataTypes, beginTime, sseStockSubscribed, sseIndexSubscribed, sseOptionSubscribed, "
                "szseStockSubscribed, szseIndexSubscribed, szseOptionSubscribed";
        break;
    default:
        // Messages without a name line, such as heartbeats and query replies. The buffer is not
        // touched, so the caller must go by the 0 and not by the buffer's content.
        return 0;
    }
    if (pBuf == nullptr || bufSize < 1) {
        // Without a buffer the result is the length a full copy would have, as snprintf gives it.
        // A caller can ask for the length first and then provide one byte more for the NUL.
        return static_cast<int32_t>(strlen(pFields));
    }
    // A result of bufSize or more means the names were cut; the buffer then holds the first
    // bufSize - 1 characters and a NUL.
    return snprintf(pBuf, static_cast<size_t>(bufSize), "%s", pFields);
}

} // extern "C"
