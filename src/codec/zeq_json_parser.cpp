// The market-data JSON response encoders: the common frame of the full and the simplified form,
// the session and query replies, and the query items the tester prints row by row.
#define SLOG_THIS_MASK 2
#define SLOG_SOURCE_NAME "zeq_json_parser"

#include "codec/zeq_json_parser.h"

#include <cstring>

#include "codec/_zeq_json_parser_encode.hpp"
#include "codec/pev_query_json_parser.h"
#include "zeq_api/zeq_api_session_records.h"
#include "zeq_api/zeq_api_subscribe_records.h"

namespace {

using namespace pev::codec;
using namespace pev::codec::zeq;

// The items of a list reply start this many bytes into the body. The constant is signed so that
// comparing it with a body length never turns into unsigned arithmetic.
constexpr int32_t kQryRspHeadSize = sizeof(ZeqQryRspHead);

// The session encoders from here to _JsonParser_EncodeLogonRsp share one pattern: errCod is
// derived from the message head, the rest is copied from the body record in call order, and the
// value of finish() becomes the new msgSize in encodeRsp. Reordering the calls reorders the keys
// in the reply.
int32_t _JsonParser_EncodeTestRequestRsp(const SMsgHead &head, const ZeqTestRequestRsp &r, char *pBuf,
        int32_t bufSize) {
    JsonTextWriter w(pBuf, bufSize);
    w.i32("errCod", errCodOf(head));
    // A 32-byte id without a terminator prints its first 31 characters.
    w.text("testReqId", r.testReqId, sizeof(r.testReqId) - 1);
    w.text("origSendTime", r.origSendTime, sizeof(r.origSendTime));
    w.text("respTime", r.respTime, sizeof(r.respTime));
    return w.finish();
}

int32_t _JsonParser_EncodeMarketDataRequestRsp(const SMsgHead &head, const ZeqMktDataRequestRsp &r, char *pBuf,
        int32_t bufSize) {
    JsonTextWriter w(pBuf, bufSize);
    w.i32("errCod", errCodOf(head));
    w.u8("subMode", r.subMode);
    w.u8("tickType", r.tickType);
    w.u8("isRequireInitialMktData", r.isRequireInitialMktData);
    w.u8("__channelNos", r.__channelNos);
    w.u8("tickExpireType", r.tickExpireType);
    w.u8("tickRebuildFlag", r.tickRebuildFlag);
    w.i32("dataTypes", r.dataTypes);
    w.i32("beginTime", r.beginTime);
    w.i32("sseStockSubscribed", r.sseStockSubscribed);
    w.i32("sseIndexSubscribed", r.sseIndexSubscribed);
    w.i32("sseOptionSubscribed", r.sseOptionSubscribed);
    w.i32("szseStockSubscribed", r.szseStockSubscribed);
    w.i32("szseIndexSubscribed", r.szseIndexSubscribed);
    w.i32("szseOptionSubscribed", r.szseOptionSubscribed);
    return w.finish();
}

// Reached for the full form only; encodeRsp turns this message type away when the simplified form
// is asked for.
int32_t _JsonParser_EncodeChangePasswordRsp(const SMsgHead &head, const ZeqChangePasswordRsp &r, char *pBuf,
        int32_t bufSize) {
    JsonTextWriter w(pBuf, bufSize);
    w.i32("errCod", errCodOf(head));
    w.text("username", r.username, sizeof(r.username));
    w.i64("userInfo", r.userInfo);
    w.i32("transDate", r.transDate);
    w.i32("transTime", r.transTime);
    w.i32("rejReason", r.rejReason);
    return w.finish();
}

int32_t _JsonParser_EncodePreLogonRsp(const SMsgHead &head, const ZeqPreLogonRsp &r, char *pBuf, int32_t bufSize) {
    JsonTextWriter w(pBuf, bufSize);
    w.i32("errCod", errCodOf(head));
    w.text("username", r.username, sizeof(r.username));
    w.text("applVerId", r.applVerId, sizeof(r.applVerId));
    w.text("minVerId", r.minVerId, sizeof(r.minVerId));
    w.i32("clientId", r.clientId);
    w.i32("tranDate", r.tranDate);
    w.i32("tranTime", r.tranTime);
    w.u64("sessionId", r.sessionId);
    return w.finish();
}

int32_t _JsonParser_EncodeLogonRsp(const SMsgHead &head, const ZeqLogonRsp &r, char *pBuf, int32_t bufSize) {
    JsonTextWriter w(pBuf, bufSize);
    w.i32("errCod", errCodOf(head));
    w.i32("encryptMethod", r.encryptMethod);
    w.i32("heartBtInt", r.heartBtInt);
    w.text("username", r.username, sizeof(r.username));
    w.text("applVerId", r.applVerId, sizeof(r.applVerId));
    w.text("minVerId", r.minVerId, sizeof(r.minVerId));
    w.text("senderCompId", r.senderCompId, sizeof(r.senderCompId));
    w.text("targetCompId", r.targetCompId, sizeof(r.targetCompId));
    // The client type and status stand twice in the reply its readers know.
    w.u8("clientType", r.clientType);
    w.u8("clientStatus", r.clientStatus);
    w.u8("setNum", r.setNum);
    w.u8("hostNum", r.hostNum);
    w.u8("isLeader", r.isLeader);
    w.u8("leaderHostNum", r.leaderHostNum);
    w.i8("clEnvId", r.clEnvId);
    // Both pairs read the same two record fields, so a reader that keeps the first duplicate key
    // and one that keeps the last get equal values.
    w.u8("clientType", r.clientType);
    w.u8("clientStatus", r.clientStatus);
    w.u32("protocolHints", r.protocolHints);
    w.i32("clEnvConnected", r.clEnvConnected);
    w.i32("totalConnected", r.totalConnected);
    w.i32("tranDate", r.tranDate);
    w.i32("tranTime", r.tranTime);
    w.i64("lastInMsgSeq", r.lastInMsgSeq);
    w.i64("lastOutMsgSeq", r.lastOutMsgSeq);
    return w.finish();
}

// Shared by the two stock static queries, so a key added here shows up in both. Prices, quantities
// and dates go out as the integers the record holds, with no scaling or formatting.
void putStockStaticItem(JsonTextWriter &w, const ZeqStockStaticInfo &r) {
    w.text("securityId", r.securityId, sizeof(r.securityId));
    w.u8("exchId", r.exchId);
    w.u8("mdProductType", r.mdProductType);
    w.u8("pevSecurityType", r.pevSecurityType);
    w.u8("subSecurityType", r.subSecurityType);
    w.u8("currType", r.currType);
    w.u8("qualificationClass", r.qualificationClass);
    w.i32("instrId", r.instrId);
    // Sixteen bytes hold any result: "0x" plus at most eight digits of an unsigned int plus the
    // terminator is eleven. The snprintf return value is therefore the true text length. As an
    // argument it is evaluated before keyed runs, so the text is in place by then; a status of 5
    // gives 0x05. The second call reuses the buffer.
    char hex[16];
    w.keyed("securityStatus", hex, static_cast<size_t>(snprintf(hex, sizeof(hex), "0x%02X", r.securityStatus)));
    w.keyed("securityAttribute", hex, static_cast<size_t>(snprintf(hex, sizeof(hex), "0x%02X", r.securityAttribute)));
    w.u8("suspFlag", r.suspFlag);
    w.u8("isDayTrading", r.isDayTrading);
    w.u8("isRegistration", r.isRegistration);
    w.u8("isCrdCollateral", r.isCrdCollateral);
    w.u8("isCrdMarginTradeUnderlying", r.isCrdMarginTradeUnderlying);
    w.u8("isCrdShortSellUnderlying", r.isCrdShortSellUnderlying);
    w.u8("isNoProfit", r.isNoProfit);
    w.u8("isWeightedVotingRights", r.isWeightedVotingRights);
    w.u8("isVie", r.isVie);
    w.i32("upperLimitPrice", r.upperLimitPrice);
    w.i32("lowerLimitPrice", r.lowerLimitPrice);
    w.i32("priceTick", r.priceTick);
    w.i32("prevClose", r.prevClose);
    w.i32("lmtBuyMaxQty", r.lmtBuyMaxQty);
    w.i32("lmtBuyMinQty", r.lmtBuyMinQty);
    w.i32("lmtBuyQtyUnit", r.lmtBuyQtyUnit);
    w.i32("lmtSellMaxQty", r.lmtSellMaxQty);
    w.i32("lmtSellMinQty", r.lmtSellMinQty);
    w.i32("lmtSellQtyUnit", r.lmtSellQtyUnit);
    w.i32("mktBuyMaxQty", r.mktBuyMaxQty);
    w.i32("mktBuyMinQty", r.mktBuyMinQty);
    w.i32("mktBuyQtyUnit", r.mktBuyQtyUnit);
    w.i32("mktSellMaxQty", r.mktSellMaxQty);
    w.i32("mktSellMinQty", r.mktSellMinQty);
    w.i32("mktSellQtyUnit", r.mktSellQtyUnit);
    w.i64("bondInterest", r.bondInterest);
    w.i64("parValue", r.parValue);
    w.u8("auctionLimitType", r.auctionLimitType);
    w.u8("auctionReferPriceType", r.auctionReferPriceType);
    w.i32("auctionUpDownRange", r.auctionUpDownRange);
    w.i32("listDate", r.listDate);
    w.i32("maturityDate", r.maturityDate);
    w.i64("outstandingShare", r.outstandingShare);
    w.i64("publicFloatShare", r.publicFloatShare);
    w.text("underlyingSecurityId", r.underlyingSecurityId, sizeof(r.underlyingSecurityId));
    w.text("securityName", r.securityName, sizeof(r.securityName));
    w.text("securityLongName", r.securityLongName, sizeof(r.securityLongName));
    w.text("securityEnglishName", r.securityEnglishName, sizeof(r.securityEnglishName));
    w.text("securityIsinCode", r.securityIsinCode, sizeof(r.securityIsinCode));
}

// One list reply: its item size, item printer and overflow line.
struct ListReply {
    // Distance in bytes between two items in the body, and the divisor that tells how many whole
    // items a body holds.
    int32_t itemSize;
    // Takes an untyped item so that one loop can serve every record type; encodeListItem supplies
    // the typed side.
    int32_t (*pEncode)(const void *pItem, char *pBuf, int32_t bufSize);
    // Function name put on the log lines, since the shared code in encodeListReply would otherwise
    // not show which reply failed.
    const char *pFunc;
    // A printf format, not plain text. It must take exactly three ints in this order: msgSize,
    // itemCount, bufSize.
    const char *pOverflow;
};

// The printer is a template argument, so each instantiation is an ordinary function whose
// signature matches pEncode and needs no captured state.
template <typename R, int32_t (*Encode)(const R *, char *, int32_t)>
int32_t encodeListItem(const void *pItem, char *pBuf, int32_t bufSize) {
    // Items sit at any offset of a receive buffer, so each is read through an aligned copy.
    const R r = loadRecord<R>(pItem, sizeof(R));
    return Encode(&r, pBuf, bufSize);
}

const ListReply kSnapshotList = {sizeof(ZeqL1Snapshot),
        encodeListItem<ZeqL1Snapshot, ZeqJsonParser_EncodeSnapshotListItem>, "_JsonParser_EncodeQrySnapshotListRsp",
        "编码批量查询行情快照的应答报文失败, 缓存区大小不足! origMsgSize[%d], itemCount[%d], bufSize[%d]"};
const ListReply kStockStatic = {sizeof(ZeqStockStaticInfo),
        encodeListItem<ZeqStockStaticInfo, ZeqJsonParser_EncodeStockStaticItem>,
        "_JsonParser_EncodeQryStockStaticInfoRsp",
        "编码证券静态信息查询的应答报文失败, 缓存区大小不足! origMsgSize[%d], itemCount[%d], bufSize[%d]"};
// Same record and same item text as kStockStatic; the two entries differ only in the function name
// and message they log.
const ListReply kStockStaticList = {sizeof(ZeqStockStaticInfo),
        encodeListItem<ZeqStockStaticInfo, ZeqJsonParser_EncodeStockStaticInfoListItem>,
        "_JsonParser_EncodeQryStockStaticInfoListRsp",
        "编码批量查询证券静态信息的应答报文失败, 缓存区大小不足! origMsgSize[%d], itemCount[%d], bufSize[%d]"};

// A list reply prints the items the body holds; a page that does not fit keeps msgSize as it came.
void encodeListReply(SMsgHead *pHead, const ListReply &l, const char *pBody, char *pBuf, int32_t bufSize) {
    // Saved first because msgSize is both input and output: it arrives as the body length and
    // leaves as the text length.
    const int64_t bodyLen = pHead->msgSize;
    const ZeqQryRspHead h = loadRecord<ZeqQryRspHead>(pBody, bodyLen);
    JsonTextWriter w(pBuf, bufSize);
    w.i32("itemCount", h.itemCount);
    w.i32("lastPosition", h.lastPosition);
    w.u8("isEnd", h.isEnd);
    w.i64("userInfo", h.userInfo);
    w.beginArray("qryItems");
    // From here on the text grows by offset instead of through the writer: len is where the next
    // byte goes in pBuf.
    int64_t len = w.terminate();
    // Division drops a trailing partial item: with 100-byte items, 250 bytes after the head count
    // as 2. A body no longer than the head has none.
    const int64_t inBody = bodyLen > kQryRspHeadSize ? (bodyLen - kQryRspHeadSize) / l.itemSize : 0;
    // Clamps the claimed count to the range 0 to inBody. A count of 5 with 3 items in the body
    // prints 3, and a count of -1 prints none.
    const int64_t n = h.itemCount < 0 ? 0 : (h.itemCount < inBody ? h.itemCount : inBody);
    // A short body is logged but does not fail the reply. The itemCount key written above keeps
    // the number from the head, so it can exceed the length of the array. A negative count does
    // not reach this log, as n is then 0.
    if (n < h.itemCount) {
        ZEQ_CODEC_LOG_ERROR_AS(l.pFunc, "The reply body holds fewer items than its itemCount! itemCount[%d], "
                "bodyItems[%lld], msgSize[%d]", h.itemCount, static_cast<long long>(inBody), pHead->msgSize);
    }
    // Item i is found by its offset after the head, computed in 64 bits because i is an int64_t.
    // The call must advance len past the printed items, since the closing text is placed there.
    const bool isFit = appendListItems(pBuf, bufSize, len, n, [&](int64_t i, char *pAt, int32_t room) {
        return l.pEncode(pBody + kQryRspHeadSize + i * l.itemSize, pAt, room);
    });
    if (!isFit) {
        // The text is cut off here, so the last byte is set to end the string. The caller still
        // receives pBuf from encodeRsp, with msgSize holding the body length and not a text
        // length.
        pBuf[bufSize - 1] = '\0';
        ZEQ_CODEC_LOG_ERROR_AS(l.pFunc, l.pOverflow, pHead->msgSize, h.itemCount, bufSize);
        return;
    }
    // Copies bracket, brace, space and terminator. Nothing checks the room at this point, so
    // appendListItems must report a fit only if these four bytes still go in after len. The space
    // is counted in msgSize and the terminator is not: a len of 80 gives 83.
    memcpy(pBuf + len, "]} ", 4);
    pHead->msgSize = clampLength(len + 3);
}

void logInvalidRsp(const char *pFunc, uint8_t msgId) {
    ZEQ_CODEC_LOG_ERROR_AS(pFunc, "无效的应答消息类型! msgId[%hhu (0x%02X)]", msgId, msgId);
}

// Returns pBuf when the message type is handled and nullptr on bad parameters or an unknown type.
// On the handled paths msgSize is replaced by the text length, except for a list that overflows.
char *encodeRsp(SMsgHead *pHead, const void *pBody, char *pBuf, int32_t bufSize, bool simplify, const char *pFunc) {
    if (pHead == nullptr) {
        ZEQ_CODEC_LOG_ERROR_AS(pFunc, "Invalid params! pRspHead[NULL]");
        return nullptr;
    }
    // Tested before the body and buffer pointers, so an empty message is accepted even when those
    // are null, and pBuf is returned as given. A negative size is set to 0.
    if (pHead->msgSize < 1) {
        pHead->msgSize = 0;
        return pBuf;
    }
    const uint8_t msgId = pHead->msgId;
    if (pBody == nullptr || pBuf == nullptr || bufSize < 1) {
        ZEQ_CODEC_LOG_ERROR_AS(pFunc, "Invalid params! msgId[0x%02X], pRspBody[%p], pBuf[%p], bufSize[%d]", msgId,
                pBody, static_cast<void *>(pBuf), bufSize);
        return nullptr;
    }
    const int64_t bodyLen = pHead->msgSize;
    // Market data ids are taken out before the switch, which therefore deals only with the session
    // and query replies. Besides this call, simplify matters only for the change password reply.
    if (isMarketDataMsg(msgId)) {
        pHead->msgSize = encodeMarketData(msgId, pBody, bodyLen, pBuf, bufSize, simplify);
        return pBuf;
    }
    switch (msgId) {
    case ZEQ_MSGTYPE_HEARTBEAT:
    case ZEQ_MSGTYPE_LOGOUT:
        // These types carry no text and pBuf is not written, so a caller has to go by the zero
        // msgSize and not read the buffer as a string.
        pHead->msgSize = 0;
        return pBuf;
    case ZEQ_MSGTYPE_TEST_REQUEST:
        pHead->msgSize = _JsonParser_EncodeTestRequestRsp(*pHead, loadRecord<ZeqTestRequestRsp>(pBody, bodyLen), pBuf,
                bufSize);
        return pBuf;
    case ZEQ_MSGTYPE_MARKET_DATA_REQUEST:
        pHead->msgSize = _JsonParser_EncodeMarketDataRequestRsp(*pHead,
                loadRecord<ZeqMktDataRequestRsp>(pBody, bodyLen), pBuf, bufSize);
        return pBuf;
    case ZEQ_MSGTYPE_CMD_CHANGE_PASSWORD:
        // Leaves the switch for the invalid type log below, so the simplified form returns nullptr
        // here and msgSize stays unchanged.
        if (simplify) {
            break;
        }
        pHead->msgSize = _JsonParser_EncodeChangePasswordRsp(*pHead, loadRecord<ZeqChangePasswordRsp>(pBody, bodyLen),
                pBuf, bufSize);
        return pBuf;
    case ZEQ_MSGTYPE_QRY_SNAPSHOT_LIST:
        // The list cases do not assign msgSize, because encodeListReply sets it itself and leaves
        // it alone on overflow.
        encodeListReply(pHead, kSnapshotList, static_cast<const char *>(pBody), pBuf, bufSize);
        return pBuf;
    case ZEQ_MSGTYPE_QRY_STOCK_STATIC_INFO:
        encodeListReply(pHead, kStockStatic, static_cast<const char *>(pBody), pBuf, bufSize);
        return pBuf;
    case ZEQ_MSGTYPE_QRY_STOCK_STATIC_INFO_LIST:
        encodeListReply(pHead, kStockStaticList, static_cast<const char *>(pBody), pBuf, bufSize);
        return pBuf;
    // The braces give r its own scope; without them the later case labels would jump past its
    // initialization, which C++ rejects. The encoder returns 0 when the text does not fit, and
    // that becomes msgSize. No errCod is printed for this reply.
    case ZEQ_MSGTYPE_QRY_APPL_UPGRADE_INFO: {
        const auto r = loadRecord<ZeqApplUpgradeInfo>(pBody, bodyLen);
        pHead->msgSize = ZeqJsonParser_EncodeApplUpgradeInfo(&r, pBuf, bufSize);
        return pBuf;
    }
    case ZEQ_MSGTYPE_PRE_LOGON:
        pHead->msgSize = _JsonParser_EncodePreLogonRsp(*pHead, loadRecord<ZeqPreLogonRsp>(pBody, bodyLen), pBuf,
                bufSize);
        return pBuf;
    case ZEQ_MSGTYPE_LOGON:
        pHead->msgSize = _JsonParser_EncodeLogonRsp(*pHead, loadRecord<ZeqLogonRsp>(pBody, bodyLen), pBuf, bufSize);
        return pBuf;
    default:
        break;
    }
    logInvalidRsp(pFunc, msgId);
    return nullptr;
}

} // namespace

extern "C" {

// The last parameter is accepted and ignored. The literal passed on names this entry point in the
// log lines of encodeRsp.
char *ZeqJsonParser_EncodeRsp(SMsgHead *pRspHead, const void *pRspBody, char *pBuf, int32_t bufSize,
        const char * /*pUnused*/) {
    return encodeRsp(pRspHead, pRspBody, pBuf, bufSize, false, "ZeqJsonParser_EncodeRsp");
}

char *ZeqJsonParser_EncodeRspSimplify(SMsgHead *pRspHead, const void *pRspBody, char *pBuf, int32_t bufSize,
        const char * /*pUnused*/) {
    return encodeRsp(pRspHead, pRspBody, pBuf, bufSize, true, "ZeqJsonParser_EncodeRspSimplify");
}

int32_t ZeqJsonParser_EncodeSnapshotListItem(const ZeqL1Snapshot *pItem, char *pBuf, int32_t bufSize) {
    if (pItem == nullptr || pBuf == nullptr || bufSize < 1) {
        return 0;
    }
    JsonTextWriter w(pBuf, bufSize);
    putL1Snapshot(w, *pItem, true);
    w.end('}');
    const int32_t len = w.finish();
    // Terminated text that fits is at most bufSize - 1 long, so a return of bufSize itself marks
    // text that did not fit. For a 100-byte buffer, a length of 120 is reported as 100.
    return len >= bufSize ? bufSize : len;
}

int32_t ZeqJsonParser_EncodeStockStaticItem(const ZeqStockStaticInfo *pItem, char *pBuf, int32_t bufSize) {
    if (pItem == nullptr || pBuf == nullptr) {
        return 0;
    }
    JsonTextWriter w(pBuf, bufSize);
    putStockStaticItem(w, *pItem);
    return w.finish(false);
}

// Forwards to the single-query printer so that the two queries cannot drift apart in their item
// text.
int32_t ZeqJsonParser_EncodeStockStaticInfoListItem(const ZeqStockStaticInfo *pItem, char *pBuf, int32_t bufSize) {
    return ZeqJsonParser_EncodeStockStaticItem(pItem, pBuf, bufSize);
}

// Walks the whole fixed array of the record, handing each slot to the item printer whatever it
// holds. Returns 0 for null arguments, an empty buffer or text that does not fit.
int32_t ZeqJsonParser_EncodeApplUpgradeInfo(const ZeqApplUpgradeInfo *pItem, char *pBuf, int32_t bufSize) {
    if (pItem == nullptr || pBuf == nullptr || bufSize < 1) {
        return 0;
    }
    static constexpr char kOpening[] = "{\"applUpgradeItems\":[";
    // snprintf returns the full length of 21 even if the buffer is smaller: with a bufSize of 10,
    // nine characters are stored and len is still 21. So len can already lie beyond the buffer
    // when appendListItems gets it.
    int64_t len = snprintf(pBuf, static_cast<size_t>(bufSize), "%s", kOpening);
    // Taken from the array itself, so the loop follows the record if its number of slots changes.
    const int32_t count = static_cast<int32_t>(sizeof(pItem->applUpgradeItems) / sizeof(pItem->applUpgradeItems[0]));
    // The order side prints the same record under the same keys, passwords left out.
    const bool isFit = appendListItems(pBuf, bufSize, len, count, [&](int64_t i, char *pAt, int32_t room) {
        return _JsonParser_EncodeApplUpgradeItem(&pItem->applUpgradeItems[i], pAt, room);
    });
    if (!isFit) {
        // Must come before the log call, which prints pBuf as a string.
        pBuf[bufSize - 1] = '\0';
        SLOG_ERROR("构造周边应用升级配置信息应答报文长度超过缓存大小，构造应答消息失败! msgLen: [%d], msg: [%s]",
                clampLength(len), pBuf);
        return 0;
    }
    // Three bytes include the terminator, which the returned length leaves out. Unlike the list
    // replies, no space follows the brace.
    memcpy(pBuf + len, "]}", 3);
    return clampLength(len + 2);
}

} // extern "C"
