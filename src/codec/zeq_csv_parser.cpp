// The CSV decoders of market data and the reader of CSV data files. A line is split into at most
// 128 trimmed columns; numbers are read as decimal integers (absent columns give 0) and texts
// are cut at their field, so no line, however malformed, writes beyond its record.
#define SLOG_THIS_MASK 2
#define SLOG_SOURCE_NAME "zeq_csv_parser"

#include "codec/zeq_csv_parser.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "log/nuv_log.h"
#include "util/char_class.hpp"
#include "util/file_util.h"
#include "util/multi_field_string.h"
#include "util/nuv_file_loader.h"
#include "zeq_api/zeq_api_msg_types.h"

namespace {

// The widest line read by fixed positions is the level-2 snapshot: with ten levels its last column
// is 26 + 5 * 10 + 9 = 85. The best-orders form runs on from column 12 by the counts in the line,
// and those counts are clamped to this same limit.
constexpr int kMaxColumns = 128;
// One byte more than the longest text, for the NUL. The file reader's line buffer has the same
// size, so one fgets yields no more characters than the decoder reads.
constexpr size_t kWorkSize = ZEQ_CSV_MAX_LINE_LENGTH + 1;

// A column's number as strtoll and strtoull read it in base 10, without their locale lookups
// (every column of every line goes through here): blanks, a sign, the digits up to the first
// other character; no digits read as 0. The magnitude saturates once it passes 64 bits, and the
// callers saturate it as those two do.
struct Magnitude {
    // The digits read so far. Once isOverflow is set this holds the last value that still fitted,
    // so the flag has to be tested before the value is used.
    uint64_t value;
    bool isNegative;
    bool isOverflow;
};

// Reading stops at the first character that is no digit and reports no error, so "12.5" gives 12
// and "abc" gives 0. The switch entries of a security status rely on this: from "5|1" it reads 5
// and stops at the bar.
Magnitude readMagnitude(const char *p) {
    Magnitude m{0, false, false};
    p = pev::skipBlanks(p);
    // One sign at most is taken. In "+-5" the minus sign is already a character other than a
    // digit, and the result is 0.
    if (*p == '-' || *p == '+') {
        m.isNegative = *p++ == '-';
    }
    // nineteen digits always fit; only longer numbers are checked digit by digit
    for (int n = 0; n < 19 && pev::isDigit(*p); n++, p++) {
        m.value = m.value * 10 + static_cast<uint64_t>(*p - '0');
    }
    // The first loop leaves 1844674407370955161 of 18446744073709551615; times 10 plus 5 is
    // exactly the largest 64-bit value and still fits. With a last digit of 6 the addition
    // overflows and the flag is set for good.
    for (; pev::isDigit(*p); p++) {
        uint64_t next;
        if (m.isOverflow || __builtin_mul_overflow(m.value, 10u, &next)
                || __builtin_add_overflow(next, static_cast<uint64_t>(*p - '0'), &next)) {
            m.isOverflow = true;
        } else {
            m.value = next;
        }
    }
    return m;
}

// strtoll: beyond the range, the end of the range on the number's side.
int64_t toSigned(const Magnitude &m) {
    constexpr uint64_t kMinMagnitude = static_cast<uint64_t>(INT64_MAX) + 1;
    if (m.isNegative) {
        // The magnitude of INT64_MIN, 2^63, has no positive int64_t, so it is answered directly
        // and not by negation. "-9223372036854775807" is the last value that goes through the
        // minus sign.
        return m.isOverflow || m.value >= kMinMagnitude ? INT64_MIN : -static_cast<int64_t>(m.value);
    }
    return m.isOverflow || m.value > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(m.value);
}

// strtoull: beyond 64 bits the largest value whatever the sign; a minus sign negates modulo 2^64.
uint64_t toUnsigned(const Magnitude &m) {
    if (m.isOverflow) {
        return UINT64_MAX;
    }
    // The subtraction is unsigned and wraps: "-1" gives 2^64 - 1.
    return m.isNegative ? 0 - m.value : m.value;
}

// The columns of one line, read by position.
class Columns {
public:
    // Holds the caller's array and, through it, the split line without owning either. Both must
    // outlive this object, and the line must not be changed while it is read.
    Columns(char **ppFields, int count) : ppFields_(ppFields), count_(count) {}

    int count() const { return count_; }
    bool has(int i) const { return i >= 0 && i < count_; }
    // An absent column reads as an empty text, which chr() turns into a NUL and copyText() into an
    // empty field. A short line therefore needs no checks in the decoders.
    const char *text(int i) const { return has(i) ? ppFields_[i] : ""; }
    int64_t num(int i) const { return has(i) ? toSigned(readMagnitude(ppFields_[i])) : 0; }
    // For fields whose values may lie above INT64_MAX, which num() would saturate.
    uint64_t unum(int i) const { return has(i) ? toUnsigned(readMagnitude(ppFields_[i])) : 0; }
    char chr(int i) const { return text(i)[0]; }

    template <size_t N>
    void copyText(int i, char (&field)[N]) const {
        // Takes at most eight characters, or N - 1 if the field is shorter, so the NUL written
        // behind them still lies in the field. A 4-byte field keeps three characters. What follows
        // the NUL is left as it was, which is zeros because DecodeRsp clears the record first.
        const size_t n = std::min(strlen(text(i)), std::min<size_t>(N - 1, 8));
        memcpy(field, text(i), n);
        field[n] = '\0';
    }

private:
    char **ppFields_;
    int count_;
};

template <typename T>
T as(int64_t v) {
    // Narrowing keeps the low bits: 300 read for a uint8_t becomes 44. The saturation in num()
    // works at the ends of 64 bits, not at those of the field.
    return static_cast<T>(v);
}

bool isIndexStream(uint8_t mdStreamType) {
    return (mdStreamType & ZEQ_INDEX_STREAM_TYPE_MASK) == ZEQ_INDEX_STREAM_TYPE;
}

// exchId, mdProductType, tradeDate, updateTime, (the 0 column), mdStreamType: the snapshot forms' start.
void readSnapshotHead(const Columns &c, ZeqMktDataSnapshotHead &h) {
    h.exchId = as<uint8_t>(c.num(0));
    h.mdProductType = as<uint8_t>(c.num(1));
    h.tradeDate = as<int32_t>(c.num(2));
    h.updateTime = as<int32_t>(c.num(3));
    // Column 4 is the constant 0 the encoder writes between updateTime and mdStreamType, so it is
    // passed over. This column has to be read before decodeL1Snapshot can choose between its two
    // forms.
    h.mdStreamType = as<uint8_t>(c.num(5));
}

// SecurityID to TotalLongPosition, which the level-1 stock and the level-2 snapshot share.
template <typename Body>
void readStockStart(const Columns &c, Body &b) {
    c.copyText(6, b.SecurityID);
    c.copyText(7, b.TradingPhaseCode);
    b.NumTrades = c.unum(8);
    b.TotalVolumeTraded = c.unum(9);
    b.TotalValueTraded = c.num(10);
    // The order of these pointers is the order of columns 11 (PrevClosePx) to 18 (NAV), and the
    // loop's 8 is their number. A price added or moved here shifts the columns behind it and needs
    // the same change in the encoder's putStockStart.
    int32_t *const prices[] = {&b.PrevClosePx, &b.TradePx, &b.OpenPx, &b.ClosePx, &b.HighPx, &b.LowPx, &b.IOPV, &b.NAV};
    for (int i = 0; i < 8; i++) {
        *prices[i] = as<int32_t>(c.num(11 + i));
    }
    b.TotalLongPosition = c.unum(19);
}

// The index form for an index message, else the form the stream type names.
int32_t decodeL1Snapshot(const Columns &c, ZeqL1Snapshot &s, bool isIndexMsg) {
    readSnapshotHead(c, s.head);
    // The line has no instrId column of its own. It is the number in the SecurityID column, so
    // "000001" gives the text "000001" and the instrId 1.
    s.head.instrId = as<int32_t>(c.num(6));
    if (isIndexMsg || isIndexStream(s.head.mdStreamType)) {
        ZeqIndexSnapshotBody &b = s.body.index;
        s.head.bodyLength = ZEQ_INDEX_SNAPSHOT_BODY_SIZE;
        c.copyText(6, b.SecurityID);
        // Column 7 is the blank the encoder puts where the stock form has its TradingPhaseCode, so
        // the volume follows in column 8.
        b.TotalVolumeTraded = c.unum(8);
        b.TotalValueTraded = c.num(9);
        b.PrevCloseIdx = c.num(10);
        b.LastIdx = c.num(11);
        b.OpenIdx = c.num(12);
        b.CloseIdx = c.num(13);
        b.HighIdx = c.num(14);
        b.LowIdx = c.num(15);
        b.StockNum = as<int32_t>(c.num(16));
        s.head.__origMdSource = as<uint8_t>(c.num(17));
        // The head and the index body alone, not the whole record: DecodeRsp copies out exactly
        // this many bytes, and the caller may have room for no more.
        return static_cast<int32_t>(sizeof(ZeqMktDataSnapshotHead)) + ZEQ_INDEX_SNAPSHOT_BODY_SIZE;
    }
    ZeqStockSnapshotBody &b = s.body.stock;
    s.head.bodyLength = ZEQ_STOCK_SNAPSHOT_BODY_SIZE;
    readStockStart(c, b);
    for (int i = 0; i < ZEQ_PRICE_LEVEL_COUNT; i++) {
        // The levels lie field by field, not level by level: bid prices in 20 to 24, bid
        // quantities in 25 to 29, offer prices in 30 to 34 and offer quantities in 35 to 39. The
        // starts are fixed for five levels and do not follow ZEQ_PRICE_LEVEL_COUNT.
        b.BidLevels[i].Price = as<int32_t>(c.num(20 + i));
        b.BidLevels[i].OrderQty = c.unum(25 + i);
        b.OfferLevels[i].Price = as<int32_t>(c.num(30 + i));
        b.OfferLevels[i].OrderQty = c.unum(35 + i);
    }
    return static_cast<int32_t>(sizeof(ZeqL1Snapshot));
}

int32_t decodeL2Snapshot(const Columns &c, ZeqMktDataSnapshot &s) {
    readSnapshotHead(c, s.head);
    s.head.instrId = as<int32_t>(c.num(6));
    s.head.bodyLength = static_cast<int16_t>(sizeof(ZeqL2StockSnapshotBody));
    ZeqL2StockSnapshotBody &b = s.body.l2Stock;
    readStockStart(c, b);
    b.TotalBidQty = c.num(20);
    b.TotalOfferQty = c.num(21);
    b.WeightedAvgBidPx = as<int32_t>(c.num(22));
    b.WeightedAvgOfferPx = as<int32_t>(c.num(23));
    b.BidPriceLevel = as<int32_t>(c.num(24));
    b.OfferPriceLevel = as<int32_t>(c.num(25));
    constexpr int n = ZEQ_L2_PRICE_LEVEL_COUNT;
    for (int i = 0; i < n; i++) {
        // Six groups of n columns start at 26. With n = 10 the bid prices are 26 to 35, their
        // order counts 36 to 45 and quantities 46 to 55; the offers follow in the same order from
        // 56 to 85.
        b.BidLevels[i].Price = as<int32_t>(c.num(26 + i));
        b.BidLevels[i].NumberOfOrders = as<int32_t>(c.num(26 + n + i));
        b.BidLevels[i].OrderQty = c.unum(26 + 2 * n + i);
        b.OfferLevels[i].Price = as<int32_t>(c.num(26 + 3 * n + i));
        b.OfferLevels[i].NumberOfOrders = as<int32_t>(c.num(26 + 4 * n + i));
        b.OfferLevels[i].OrderQty = c.unum(26 + 5 * n + i);
    }
    return static_cast<int32_t>(sizeof(ZeqMktDataSnapshotHead) + sizeof(ZeqL2StockSnapshotBody));
}

int32_t decodeBestOrders(const Columns &c, ZeqMktDataSnapshot &s) {
    readSnapshotHead(c, s.head);
    s.head.instrId = as<int32_t>(c.num(6));
    s.head.bodyLength = static_cast<int16_t>(sizeof(ZeqL2BestOrdersSnapshotBody));
    ZeqL2BestOrdersSnapshotBody &b = s.body.l2BestOrders;
    c.copyText(6, b.SecurityID);
    b.TotalVolumeTraded = c.unum(7);
    b.BestBidPrice = as<int32_t>(c.num(8));
    b.BestOfferPrice = as<int32_t>(c.num(10));
    // the columns run by the counts the line claims; each side keeps at most its array's length
    const int64_t bidCols = std::clamp<int64_t>(c.num(9), 0, kMaxColumns);
    // Clamped like the bid count, so a negative count reads nothing and the sums of column
    // positions stay small. A position behind the end of the line gives 0 through num().
    const int64_t offerCols = std::clamp<int64_t>(c.num(11), 0, kMaxColumns);
    const int bids = static_cast<int>(std::min<int64_t>(bidCols, ZEQ_L2_BEST_ORDERS_COUNT));
    const int offers = static_cast<int>(std::min<int64_t>(offerCols, ZEQ_L2_BEST_ORDERS_COUNT));
    b.NoBidOrders = static_cast<uint8_t>(bids);
    b.NoOfferOrders = static_cast<uint8_t>(offers);
    for (int i = 0; i < bids; i++) {
        b.BestBidOrders[i] = as<int32_t>(c.num(12 + i));
    }
    for (int i = 0; i < offers; i++) {
        // The offers start behind all bid columns the line claims, not behind those kept. With
        // room for 50 bids and a claim of 60, the bids come from columns 12 to 61 and the offers
        // start at 72.
        b.BestOfferOrders[i] = as<int32_t>(c.num(12 + static_cast<int>(bidCols) + i));
    }
    return static_cast<int32_t>(sizeof(ZeqMktDataSnapshotHead) + sizeof(ZeqL2BestOrdersSnapshotBody));
}

int32_t decodeOverview(const Columns &c, ZeqMktDataSnapshot &s) {
    readSnapshotHead(c, s.head);
    s.head.bodyLength = static_cast<int16_t>(sizeof(ZeqL2MarketOverview));
    ZeqL2MarketOverview &o = s.body.l2MarketOverview;
    o.OrigDate = as<int32_t>(c.num(6));
    o.OrigTime = as<int32_t>(c.num(7));
    o.__exchSendingTime = as<int32_t>(c.num(8));
    o.__zeqRecvTime = as<int32_t>(c.num(9));
    return static_cast<int32_t>(sizeof(ZeqMktDataSnapshotHead) + sizeof(ZeqL2MarketOverview));
}

int32_t decodeTrdSessionStatus(const Columns &c, ZeqTrdSessionStatus &s) {
    s.exchId = as<uint8_t>(c.num(0));
    s.mdProductType = as<uint8_t>(c.num(1));
    s.tradeDate = as<int32_t>(c.num(2));
    s.updateTime = as<int32_t>(c.num(3));
    c.copyText(5, s.TradingSessionID);
    s.TotNoRelatedSym = as<int32_t>(c.num(6));
    return static_cast<int32_t>(sizeof(s));
}

int32_t decodeSecurityStatus(const Columns &c, ZeqSecurityStatus &s) {
    s.exchId = as<uint8_t>(c.num(0));
    s.mdProductType = as<uint8_t>(c.num(1));
    s.tradeDate = as<int32_t>(c.num(2));
    s.updateTime = as<int32_t>(c.num(3));
    s.instrId = as<int32_t>(c.num(5));
    c.copyText(5, s.SecurityID);
    c.copyText(6, s.FinancialStatus);
    const int64_t claimed = c.num(7);
    int32_t marked = 0;
    // Both conditions are needed: the claimed count ends the entries, and has() ends the loop at
    // the last column when the claim is larger than the line.
    for (int i = 0; i < claimed && c.has(8 + i); i++) {
        const char *pColumn = c.text(8 + i);
        const char *pBar = strchr(pColumn, '|');
        const int64_t type = toSigned(readMagnitude(pColumn));
        // An entry is "type|status", and the type is the index into switches. From "5|1" comes
        // switches[5] with status 1. An entry without a bar or with a type outside the array is
        // passed over and not counted.
        if (pBar == nullptr || type < 0 || type >= ZEQ_SECURITY_SWITCH_COUNT) {
            continue;
        }
        ZeqSecuritySwitch &sw = s.switches[type];
        // Counts a type once even if the line repeats it; the last status stays. This needs
        // switchFlag to be 0 at the start, which the cleared record in DecodeRsp provides.
        if (sw.switchFlag == 0) {
            marked++;
        }
        sw.switchFlag = 1;
        sw.switchStatus = as<uint8_t>(toSigned(readMagnitude(pBar + 1)));
    }
    // The number of switches really set, not the number claimed: the encoder stops after NoSwitch
    // entries and so finds them all again.
    s.NoSwitch = marked;
    return static_cast<int32_t>(sizeof(s));
}

// The columns trades and orders share: exchId to SecurityID, then two characters.
template <typename Tick>
void readTickStart(const Columns &c, Tick &t) {
    t.exchId = as<uint8_t>(c.num(0));
    t.mdProductType = as<uint8_t>(c.num(1));
    t.tradeDate = as<int32_t>(c.num(2));
    t.TransactTime = as<int32_t>(c.num(3));
    // Column 4 holds a value here, unlike the snapshot and status forms, where it is the constant
    // 0.
    t.SseBizIndex = as<uint32_t>(c.num(4));
    t.ChannelNo = as<int32_t>(c.num(5));
    t.ApplSeqNum = as<int32_t>(c.num(6));
    t.instrId = as<int32_t>(c.num(7));
    c.copyText(7, t.SecurityID);
}

int32_t decodeTrade(const Columns &c, ZeqL2Trade &t) {
    readTickStart(c, t);
    t.ExecType = c.chr(8);
    t.TradeBSFlag = c.chr(9);
    t.TradePrice = as<int32_t>(c.num(10));
    t.TradeQty = as<int32_t>(c.num(11));
    t.TradeMoney = c.num(12);
    t.BidApplSeqNum = c.num(13);
    t.OfferApplSeqNum = c.num(14);
    return static_cast<int32_t>(sizeof(t));
}

int32_t decodeOrder(const Columns &c, ZeqL2Order &o) {
    readTickStart(c, o);
    o.Side = c.chr(8);
    o.OrderType = c.chr(9);
    o.Price = as<int32_t>(c.num(10));
    o.OrderQty = as<int32_t>(c.num(11));
    // A ZEQ_MSGTYPE_L2_ORDER line ends before this column, so the field becomes 0; a
    // ZEQ_MSGTYPE_L2_SSE_ORDER line carries it.
    o.SseOrderNo = c.num(12);
    return static_cast<int32_t>(sizeof(o));
}

// Every record a line decodes into. A line is decoded here and only the record's own length is
// copied out: the caller's room is that length (an index snapshot's 176 bytes, not the 320 of
// the level-1 record that holds it).
union DecodedRecord {
    ZeqL1Snapshot l1;
    ZeqMktDataSnapshot md;
    ZeqTrdSessionStatus sessionStatus;
    ZeqSecurityStatus securityStatus;
    ZeqL2Trade trade;
    ZeqL2Order order;
};

// DecodeRsp clears this many bytes of the union and the file reader's record buffer is this large,
// so a new decoded record has to be tested here too. Head and body are added up because the whole
// ZeqMktDataSnapshot may be larger through bodies that have no decoder.
static_assert(sizeof(ZeqL1Snapshot) <= ZEQ_CSV_DECODED_RECORD_MAX_SIZE
        && sizeof(ZeqMktDataSnapshotHead) + sizeof(ZeqL2StockSnapshotBody) <= ZEQ_CSV_DECODED_RECORD_MAX_SIZE
        && sizeof(ZeqMktDataSnapshotHead) + sizeof(ZeqL2BestOrdersSnapshotBody) <= ZEQ_CSV_DECODED_RECORD_MAX_SIZE
        && sizeof(ZeqTrdSessionStatus) <= ZEQ_CSV_DECODED_RECORD_MAX_SIZE
        && sizeof(ZeqSecurityStatus) <= ZEQ_CSV_DECODED_RECORD_MAX_SIZE
        && sizeof(ZeqL2Trade) <= ZEQ_CSV_DECODED_RECORD_MAX_SIZE && sizeof(ZeqL2Order) <= ZEQ_CSV_DECODED_RECORD_MAX_SIZE,
        "a decoded record beyond the caller's room");

// Chooses between two log texts, a known message without a decoder and an unknown id. DecodeRsp
// returns NULL in both cases.
bool isNoCsvDecoder(uint8_t msgId) {
    switch (msgId) {
    case ZEQ_MSGTYPE_TEST_REQUEST: case ZEQ_MSGTYPE_MARKET_DATA_REQUEST: case ZEQ_MSGTYPE_L2_MARKET_DATA_INCREMENTAL:
    case ZEQ_MSGTYPE_L2_BEST_ORDERS_INCREMENTAL: case ZEQ_MSGTYPE_QRY_MARKET_DATA_SNAPSHOT:
    case ZEQ_MSGTYPE_QRY_SECURITY_STATUS: case ZEQ_MSGTYPE_QRY_TRD_SESSION_STATUS: case ZEQ_MSGTYPE_QRY_SNAPSHOT_LIST:
    case ZEQ_MSGTYPE_QRY_STOCK_STATIC_INFO: case ZEQ_MSGTYPE_QRY_STOCK_STATIC_INFO_LIST: case ZEQ_MSGTYPE_LOGON:
        return true;
    default:
        return false;
    }
}

// A piece of a line: its comment, carriage return and line feed cut, blanks trimmed.
char *itemOf(char *pPiece) {
    // Works in the caller's buffer and returns a pointer into it. Without a delimiter strcspn
    // gives the text's length, and the write just renews the NUL.
    pPiece[strcspn(pPiece, SFILE_COMMENT_DELIMS)] = '\0';
    while (isspace(static_cast<unsigned char>(*pPiece))) {
        pPiece++;
    }
    size_t n = strlen(pPiece);
    while (n > 0 && isspace(static_cast<unsigned char>(pPiece[n - 1]))) {
        pPiece[--n] = '\0';
    }
    return pPiece;
}

// Skips the rest of the line behind a piece the line buffer could not hold.
void skipRestOfLine(FILE *fp) {
    // An int, so that EOF stays distinct from a byte of 0xFF.
    int ch;
    while ((ch = fgetc(fp)) != EOF && ch != '\n') {
    }
}

} // namespace

extern "C" {

void *ZeqCsvParser_DecodeReq(SMsgHead *pReqHead, char *pMsgText, void *pReqBody) {
    if (pReqHead == nullptr || (pReqHead->msgSize > 0 && pMsgText == nullptr)) {
        SLOG_ERROR("Invalid params! pReqHead[%p], pMsgText[%p]", static_cast<void *>(pReqHead),
                static_cast<void *>(pMsgText));
        return nullptr;
    }
    SMsgHead &head = *pReqHead;
    if (head.msgSize <= 0) {
        return pReqBody;
    }
    const int32_t len = head.msgSize;
    // The byte at index msgSize is read when the text has no closing ';' or blank, so the buffer
    // must reach one byte beyond msgSize.
    char &last = pMsgText[len - 1];
    if (last == ';' || last == ' ') {
        last = '\0';
    } else if (pMsgText[len] != '\0') {
        // Ends the text before it is logged with %s, at the cost of its last character.
        last = '\0';
        SLOG_ERROR("输入消息需要以';'或' '结束! id: 0x%X, siz: %d, MSG: (%s)", head.msgId, head.msgSize, pMsgText);
        return nullptr;
    }
    switch (head.msgId) {
    case ZEQ_MSGTYPE_HEARTBEAT:
        head.msgSize = 0;
        return pReqBody;
    case ZEQ_MSGTYPE_TEST_REQUEST: case ZEQ_MSGTYPE_MARKET_DATA_REQUEST: case ZEQ_MSGTYPE_QRY_MARKET_DATA_SNAPSHOT:
    case ZEQ_MSGTYPE_QRY_SECURITY_STATUS: case ZEQ_MSGTYPE_QRY_TRD_SESSION_STATUS: case ZEQ_MSGTYPE_QRY_SNAPSHOT_LIST:
    case ZEQ_MSGTYPE_QRY_STOCK_STATIC_INFO: case ZEQ_MSGTYPE_QRY_STOCK_STATIC_INFO_LIST: case ZEQ_MSGTYPE_LOGON:
        return nullptr;
    default:
        SLOG_ERROR("无效的消息类型! msgId[%hhu (0x%02X)]", head.msgId, head.msgId);
        return nullptr;
    }
}

void *ZeqCsvParser_DecodeRsp(SMsgHead *pRspHead, const char *pMsgText, void *pRspBody) {
    if (pRspHead == nullptr || pMsgText == nullptr || pRspBody == nullptr) {
        SLOG_ERROR("Invalid params! pRspHead[%p], pMsgText[%p], pRspBody[%p]", static_cast<void *>(pRspHead),
                static_cast<const void *>(pMsgText), pRspBody);
        return nullptr;
    }
    SMsgHead &head = *pRspHead;
    // No text to decode: the body is handed back untouched. A negative msgSize, as DecodeCsvRecord
    // sets it, goes on and reads up to the NUL.
    if (head.msgSize == 0) {
        return pRspBody;
    }
    char work[kWorkSize];
    const size_t limit = head.msgSize > 0 && head.msgSize < static_cast<int32_t>(kWorkSize)
            ? static_cast<size_t>(head.msgSize) : kWorkSize - 1;
    const size_t n = strnlen(pMsgText, limit);
    // The split writes into its text while the caller's is const, so it works on this copy. A
    // msgSize of 5,000 gives a limit of 1,023, and strnlen stops earlier at a NUL.
    memcpy(work, pMsgText, n);
    work[n] = '\0';

    char *fields[kMaxColumns];
    int count = SStr_ParseMFStringToArray(fields, kMaxColumns, work, ",");
    // A failed split counts as a line without columns, which decodes to a record of zeros in its
    // numbers and texts.
    if (count < 0) {
        count = 0;
    }
    const Columns c(fields, count);

    // every record decoded here lies within its first ZEQ_CSV_DECODED_RECORD_MAX_SIZE bytes (the
    // union's larger members are never decoded): only those are cleared and copied out
    DecodedRecord r;
    memset(&r, 0, ZEQ_CSV_DECODED_RECORD_MAX_SIZE);
    int32_t recordLen;
    switch (head.msgId) {
    case ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT:
    case ZEQ_MSGTYPE_L1_INDEX_SNAPSHOT:
    case ZEQ_MSGTYPE_L1_OPTION_SNAPSHOT:
        recordLen = decodeL1Snapshot(c, r.l1, head.msgId == ZEQ_MSGTYPE_L1_INDEX_SNAPSHOT);
        break;
    case ZEQ_MSGTYPE_TRADING_SESSION_STATUS:
        recordLen = decodeTrdSessionStatus(c, r.sessionStatus);
        break;
    case ZEQ_MSGTYPE_SECURITY_STATUS:
        recordLen = decodeSecurityStatus(c, r.securityStatus);
        break;
    case ZEQ_MSGTYPE_L2_MARKET_DATA_SNAPSHOT:
        recordLen = decodeL2Snapshot(c, r.md);
        break;
    case ZEQ_MSGTYPE_L2_BEST_ORDERS_SNAPSHOT:
        recordLen = decodeBestOrders(c, r.md);
        break;
    case ZEQ_MSGTYPE_L2_MARKET_OVERVIEW:
        recordLen = decodeOverview(c, r.md);
        break;
    case ZEQ_MSGTYPE_L2_TRADE:
        recordLen = decodeTrade(c, r.trade);
        break;
    case ZEQ_MSGTYPE_L2_ORDER:
    case ZEQ_MSGTYPE_L2_SSE_ORDER:
        recordLen = decodeOrder(c, r.order);
        break;
    default:
        if (isNoCsvDecoder(head.msgId)) {
            SLOG_ERROR("尚未提供解码方法的消息类型! msgId[%hhu (0x%02X)]", head.msgId, head.msgId);
        } else {
            SLOG_ERROR("无效的消息类型! msgId[%hhu (0x%02X)]", head.msgId, head.msgId);
        }
        return nullptr;
    }
    // Nothing is written to the caller's body or msgSize before this point, so an unknown id
    // leaves both as they were.
    memcpy(pRspBody, &r, static_cast<size_t>(recordLen));
    head.msgSize = recordLen;
    return pRspBody;
}

void *ZeqCsvParser_DecodeCsvRecord(const char *pCsvRecord, SMsgHead *pOutMsgHead, void *pOutMsgBuf) {
    if (pCsvRecord == nullptr || pOutMsgHead == nullptr || pOutMsgBuf == nullptr) {
        SLOG_ERROR("Invalid params! pCsvRecord[%p], pOutMsgHead[%p], pOutMsgBuf[%p]",
                static_cast<const void *>(pCsvRecord), static_cast<void *>(pOutMsgHead), pOutMsgBuf);
        return nullptr;
    }
    const char *p = pCsvRecord;
    while (isspace(static_cast<unsigned char>(*p))) {
        p++;
    }
    char *pEnd = nullptr;
    errno = 0;
    // Base 0 takes "10" and "0x0A" as the same id, and "010" as octal 8. errno is cleared first
    // because strtoll sets it on failure but does not reset it. The comma must follow the digits
    // directly.
    const long long id = strtoll(p, &pEnd, 0);
    if (id <= 0 || errno != 0 || pEnd == p || *pEnd != ',') {
        SLOG_ERROR("Invalid CSV record format (expect: MsgId,...)! csvRecord[%s], msgId[%d]", pCsvRecord,
                static_cast<int32_t>(id));
        return nullptr;
    }
    p = pEnd + 1;
    while (isspace(static_cast<unsigned char>(*p))) {
        p++;
    }
    // the output threads may put the receive time (seconds and nine digits) behind the id
    const size_t digits = strspn(p, "0123456789");
    // The columns proper start with exchId, a uint8_t of at most three digits, so ten digits tell
    // the receive time apart. In "10,1700000000123456789,1,..." decoding starts at the "1" behind
    // the time.
    if (digits >= 10 && p[digits] == ',') {
        p += digits + 1;
        while (isspace(static_cast<unsigned char>(*p))) {
            p++;
        }
    }
    pOutMsgHead->msgFlag = 0;
    pOutMsgHead->msgId = static_cast<uint8_t>(id);
    pOutMsgHead->status = 0;
    pOutMsgHead->detailStatus = 0;
    // Makes DecodeRsp read up to the NUL; on success it puts the record's length here.
    pOutMsgHead->msgSize = -1;
    return ZeqCsvParser_DecodeRsp(pOutMsgHead, p, pOutMsgBuf);
}

int32_t ZeqCsvParser_ParseCsvFile(const char *pCsvFile, SOnMsgCallback fnOnMsgCallback, void *pCallbackParams) {
    if (pCsvFile == nullptr || *pCsvFile == '\0' || fnOnMsgCallback == nullptr) {
        SLOG_ERROR("Invalid params! pCsvFile[%s], fnOnMsgCallback[%s]", pCsvFile ? pCsvFile : "NULL",
                fnOnMsgCallback ? "NOT-NULL" : "IS-NULL");
        return -22;
    }
    if (!SFile_IsFileExist(pCsvFile)) {
        SLOG_ERROR("Invalid file path! pCsvFile[%s]", pCsvFile);
        return -22;
    }
    FILE *fp = nullptr;
    if (!SFile_OpenFile(&fp, pCsvFile)) {
        SLOG_ERROR("Open file failure! pCsvFile[%s]", pCsvFile);
        return -1;
    }

    SSessionInfo session;
    memset(&session, 0, sizeof(session));
    // Cleared memory is not enough for the sockets, since 0 is a valid descriptor.
    session.socketFd = -1;
    session.channelInfo.socketFd = -1;
    SMsgHead head;
    // Aligned so that the callback can read the bytes as a record with 64-bit fields.
    alignas(8) char record[ZEQ_CSV_DECODED_RECORD_MAX_SIZE];
    memset(record, 0, sizeof(record));
    char line[kWorkSize];
    int32_t count = 0;
    bool isInLongLine = false;

    while (fgets(line, sizeof(line), fp) != nullptr) {
        // A line longer than the buffer comes in several pieces. Of 1,500 characters the first
        // piece holds 1,023 and has no line feed, so the next piece, the other 477, is taken as a
        // tail. The last line of a file may end without a line feed, hence feof.
        const bool isLineEnd = strchr(line, '\n') != nullptr || feof(fp);
        const bool isHead = !isInLongLine;
        isInLongLine = !isLineEnd;
        if (!isHead) {
            // the tail of a line over 1,023 characters is no record of its own
            char *pTail = itemOf(line);
            if (*pTail) {
                SLOG_WARN("Parse CSV record failure, ignored! record[%s]", pTail);
            }
            continue;
        }
        // Has to come before itemOf, which cuts the comment off and with it the '#' looked for
        // here. Without this step the rest of a long comment would be reported as a lost tail.
        if (!isLineEnd && strchr(line, '#') != nullptr) {
            skipRestOfLine(fp);     // the rest of the line is comment
            isInLongLine = false;
        }
        char *pItem = itemOf(line);
        if (*pItem == '\0') {
            continue;
        }
        if (ZeqCsvParser_DecodeCsvRecord(pItem, &head, record) == nullptr) {
            SLOG_WARN("Parse CSV record failure, ignored! record[%s]", pItem);
            continue;
        }
        // The session, head and record are the same objects for each call, so the callback must
        // copy what it wants to keep. Behind msgSize the record may still hold bytes of an
        // earlier, longer one.
        const int32_t rc = fnOnMsgCallback(&session, &head, record, pCallbackParams);
        // A negative result ends the reading and is returned in place of the count; zero and
        // positive results both go on.
        if (rc < 0) {
            SLOG_DEBUG("Callback execute failure! msgType[%hhu], msgSize[%d]", head.msgId, head.msgSize);
            SFile_CloseFile(&fp);
            return rc;
        }
        count++;
    }
    SFile_CloseFile(&fp);
    return count;
}

} // extern "C"
