// The market-data JSON decoders: the market-data tester reads the queries a user types as JSON,
// and a program whose peer speaks JSON gets the binary records back. Texts of requests that carry
// passwords (60, 202) are never quoted in a log line.
#define SLOG_THIS_MASK 2
#define SLOG_SOURCE_NAME "zeq_json_parser"

#include <cstring>

#include "codec/_zeq_json_parser_encode.hpp"
#include "codec/json_value_reader.hpp"
#include "codec/zeq_json_parser.h"
#include "util/string_convert.h"
#include "zeq_api/zeq_api_session_records.h"
#include "zeq_api/zeq_api_subscribe_records.h"

namespace {

using pev::codec::CJsonPtr;
using pev::codec::readInt;
using pev::codec::readText;

// Both list decoders step through entries by the size of their own entry type, while the room
// check and the returned length multiply by this constant. The two must stay equal: an entry type
// that grew past 8 bytes would write beyond what listFits approved.
constexpr int32_t kEntrySize = 8;
// Only the threshold of a debug line in the subscription decoder. A longer list is still decoded
// as long as it fits the caller's room.
constexpr int32_t kSubscribeDefaultMax = ZEQ_MAX_SUBSCRIBE_ENTRY_COUNT;

// One decoding step: its name in the log lines, and the failures it reports.
class Step {
public:
    // The two texts are kept as pointers, not copied, so they must outlive the step; the tables
    // below pass string literals. isSecret changes nothing but the parse-failure line, which then
    // shows empty brackets instead of the message.
    Step(const char *pFunc, const char *pParseFailure, bool isSecret = false)
        : pFunc_(pFunc), pParseFailure_(pParseFailure), isSecret_(isSecret) {}

    // The parsed tree, or NULL after the step's parse-failure line.
    CJsonPtr parse(const char *pText) const {
        // The returned pointer owns the tree, and the cJSON nodes the decoders look up are
        // borrowed from it. They may be used only while the caller keeps the root alive.
        CJsonPtr root(cJSON_Parse(pText));
        if (!root) {
            ZEQ_CODEC_LOG_ERROR_AS(pFunc_, "%s (%s)", pParseFailure_, isSecret_ ? "" : pText);
        }
        return root;
    }

    // For keys a record cannot do without: the first failure is logged and the decoder gives up.
    // The line names the key but never its value, so requests that carry passwords can use this
    // too.
    template <typename T>
    bool requireInt(const cJSON *pObj, const char *pKey, T &field) const {
        if (readInt(pObj, pKey, field)) {
            return true;
        }
        ZEQ_CODEC_LOG_ERROR_AS(pFunc_, "Get JSON field[%s] failure!", pKey);
        return false;
    }

    // A required text must be there and be a text.
    bool requireText(const cJSON *pObj, const char *pKey, char *pField, size_t maxChars) const {
        // cJSON_IsString is false for the NULL that an absent key yields, so this one test turns
        // away a missing key, a JSON null and a number alike. An optional text goes straight to
        // readText instead, and its result is ignored.
        if (cJSON_IsString(cJSON_GetObjectItem(pObj, pKey)) && readText(pObj, pKey, pField, maxChars)) {
            return true;
        }
        ZEQ_CODEC_LOG_ERROR_AS(pFunc_, "Get JSON string field[%s] failure!", pKey);
        return false;
    }

    // A member of the snapshot, named by its dotted path.
    const cJSON *requireMember(const cJSON *pObj, const char *pKey, const char *pPath) const {
        // cJSON_GetObjectItem compares names without regard to case, so "securityid" also
        // satisfies "SecurityID". A key whose value is null still has a node and counts as
        // present; pPath serves the log line alone.
        const cJSON *pItem = cJSON_GetObjectItem(pObj, pKey);
        if (pItem == nullptr) {
            ZEQ_CODEC_LOG_ERROR_AS(pFunc_, "获取JSON字段['%s']失败!", pPath);
        }
        return pItem;
    }

    const cJSON *requireItem(const cJSON *pArray, int32_t index) const {
        // cJSON gives NULL for an index behind the last element. That is how a price array with
        // fewer than the required levels is noticed.
        const cJSON *pItem = cJSON_GetArrayItem(pArray, index);
        if (pItem == nullptr) {
            ZEQ_CODEC_LOG_ERROR_AS(pFunc_, "Get JSON array item[%d] failure!", index);
        }
        return pItem;
    }

    // A list of count entries of 8 bytes from byte `at` must fit the caller's room.
    bool listFits(int32_t count, int32_t at, int64_t room) const {
        // The count comes from the message, so the product is taken in 64 bits: 300000000 entries
        // need 2400000000 bytes, more than an int32_t holds. With a list starting at byte 48 and a
        // room of 163096, 20381 entries fit exactly (48 + 163048), and one more is refused.
        const int64_t need = at + static_cast<int64_t>(count) * kEntrySize;
        if (need > room) {
            ZEQ_CODEC_LOG_ERROR_AS(pFunc_, "The list does not fit the request record! count[%d], needed[%lld], "
                    "room[%lld]", count, static_cast<long long>(need), static_cast<long long>(room));
            return false;
        }
        return true;
    }

private:
    const char *pFunc_;
    const char *pParseFailure_;
    bool isSecret_;
};

// A character field takes the first character of a text; anything else leaves it 0.
void readChar(const cJSON *pObj, const char *pKey, char &field) {
    // The field is left alone when the key is absent or holds a number, and it is 0 then only
    // because decode() has zeroed the record before. An empty text stores its terminating NUL,
    // which gives 0 as well.
    const cJSON *pItem = cJSON_GetObjectItem(pObj, pKey);
    if (cJSON_IsString(pItem) && pItem->valuestring != nullptr) {
        field = pItem->valuestring[0];
    }
}

// What a decoder hands back: the record's length, or -1 after a failure (already logged).
constexpr int32_t kFailed = -1;

// ---- Requests ----------------------------------------------------------------------------------

int32_t _JsonParser_DecodeTestRequestReq(const Step & /*s*/, const cJSON *p, ZeqTestRequestReq &r, int64_t /*room*/) {
    // Neither text is required, so any JSON that parses succeeds here, and absent keys leave their
    // zeroed fields.
    readText(p, "testReqId", r.testReqId, 31);
    readText(p, "sendTime", r.sendTime, 21);
    return sizeof(r);
}

// A beginTime of HHMMSS gains its milliseconds.
int32_t subscribeBeginTime(int32_t value) {
    // 93000 becomes 93000000, while 93000000 is above the range and passes unchanged. Values below
    // 10000, 0 and negatives included, are also left as they are. The largest product, 999999000,
    // still fits an int32_t.
    return value >= 10000 && value <= 999999 ? value * 1000 : value;
}

// The settings are all optional, but each entry of subList must have its three keys, and one bad
// entry fails the whole request. The entries go into the caller's buffer directly behind the fixed
// record, which is why this decoder needs the room.
int32_t _JsonParser_DecodeMarketDataRequestReq(const Step &s, const cJSON *p, ZeqMktDataRequestReq &r, int64_t room) {
    readInt(p, "subMode", r.subMode);
    readInt(p, "tickType", r.tickType);
    readInt(p, "sseStockFlag", r.sseStockFlag);
    readInt(p, "sseIndexFlag", r.sseIndexFlag);
    readInt(p, "sseOptionFlag", r.sseOptionFlag);
    readInt(p, "szseStockFlag", r.szseStockFlag);
    readInt(p, "szseIndexFlag", r.szseIndexFlag);
    readInt(p, "szseOptionFlag", r.szseOptionFlag);
    readInt(p, "isRequireInitialMktData", r.isRequireInitialMktData);
    readInt(p, "__channelNos", r.__channelNos);
    readInt(p, "tickExpireType", r.tickExpireType);
    readInt(p, "tickRebuildFlag", r.tickRebuildFlag);
    readInt(p, "dataTypes", r.dataTypes);
    // The conversion runs only when the key was read; otherwise beginTime keeps the 0 from the
    // zeroed record.
    if (readInt(p, "beginTime", r.beginTime)) {
        r.beginTime = subscribeBeginTime(r.beginTime);
    }
    const cJSON *pList = cJSON_GetObjectItem(p, "subList");
    // Without a subList the count is 0, and the request is just its fixed part, still a success.
    const int32_t count = pList != nullptr ? cJSON_GetArraySize(pList) : 0;
    if (count > kSubscribeDefaultMax) {
        SLOG_DEBUG("订阅的产品数量超过了默认的最大数量! subSecurityCnt[%d / %d]", count, kSubscribeDefaultMax);
    }
    // This has to come before the count is stored and before the first entry is written, since
    // everything from sizeof(r) on lies outside the range decode() has checked.
    if (!s.listFits(count, sizeof(r), room)) {
        return kFailed;
    }
    r.subSecurityCnt = count;
    auto *pEntries = reinterpret_cast<ZeqMktDataRequestEntry *>(reinterpret_cast<char *>(&r) + sizeof(r));
    for (int32_t i = 0; i < count; ++i) {
        const cJSON *pItem = s.requireItem(pList, i);
        if (pItem == nullptr) {
            return kFailed;
        }
        ZeqMktDataRequestEntry &e = pEntries[i];
        // decode() zeroes only the fixed part of the record, so each entry is cleared here.
        // Without this, bytes no key fills would keep whatever the caller's buffer held.
        memset(&e, 0, sizeof(e));
        if (!s.requireInt(pItem, "exchId", e.exchId) || !s.requireInt(pItem, "mdProductType", e.mdProductType)
                || !s.requireInt(pItem, "instrId", e.instrId)) {
            return kFailed;
        }
    }
    // The length covers the entries too: three of them give sizeof(r) + 24.
    return static_cast<int32_t>(sizeof(r)) + count * kEntrySize;
}

int32_t _JsonParser_DecodeChangePasswordReq(const Step &s, const cJSON *p,
        ZeqChangePasswordReq &r, int64_t /*room*/) {
    readInt(p, "encryptMethod", r.encryptMethod);
    // The chain stops at the first text that is missing, so a failure leaves one line in the log,
    // and that line names the key only.
    if (!s.requireText(p, "username", r.username, 31) || !s.requireText(p, "oldPassword", r.oldPassword, 39)
            || !s.requireText(p, "newPassword", r.newPassword, 39)) {
        return kFailed;
    }
    readInt(p, "userInfo", r.userInfo);
    return sizeof(r);
}

// Serves two queries, market-data snapshot and security status, which share this record. All three
// keys must be given, as nothing here falls back to a default.
int32_t _JsonParser_DecodeQryMktDataSnapshotReq(const Step &s, const cJSON *p,
        ZeqQryMktDataSnapshotReq &r, int64_t /*room*/) {
    if (!s.requireInt(p, "exchId", r.exchId) || !s.requireInt(p, "mdProductType", r.mdProductType)
            || !s.requireInt(p, "instrId", r.instrId)) {
        return kFailed;
    }
    return sizeof(r);
}

int32_t _JsonParser_DecodeQryTrdSessionStatusReq(const Step &s, const cJSON *p,
        ZeqQryTrdSessionStatusReq &r, int64_t /*room*/) {
    if (!s.requireInt(p, "exchId", r.exchId) || !s.requireInt(p, "mdProductType", r.mdProductType)) {
        return kFailed;
    }
    return sizeof(r);
}

// The filter keys stand at the top level of the JSON, although the record nests them in qryFilter.
// All are optional, so an empty object gives a request of zeros.
int32_t _JsonParser_DecodeQryStockStaticInfoReq(const Step & /*s*/, const cJSON *p,
        ZeqQryStockStaticInfoReq &r, int64_t /*room*/) {
    readInt(p, "maxPageSize", r.maxPageSize);
    readInt(p, "lastPosition", r.lastPosition);
    readText(p, "securityId", r.qryFilter.securityId, 10);
    readInt(p, "exchId", r.qryFilter.exchId);
    readInt(p, "pevSecurityType", r.qryFilter.pevSecurityType);
    readInt(p, "subSecurityType", r.qryFilter.subSecurityType);
    readInt(p, "instrId", r.qryFilter.instrId);
    readInt(p, "userInfo", r.qryFilter.userInfo);
    return sizeof(r);
}

// The code list of the two list queries: its count and entries behind the head.
int32_t readCodeList(const Step &s, const cJSON *p, char *pBody, int32_t headSize, int32_t &count, int64_t room) {
    // headSize is where the list starts inside the record, taken with offsetof because the list is
    // a member of the record; sizeof would count that member as well. count refers to the record's
    // own securityCodeCnt, and it is set only once the list is known to fit.
    const cJSON *pList = cJSON_GetObjectItem(p, "securityCodeList");
    const int32_t n = pList != nullptr ? cJSON_GetArraySize(pList) : 0;
    if (!s.listFits(n, headSize, room)) {
        return kFailed;
    }
    count = n;
    auto *pEntries = reinterpret_cast<ZeqQrySecurityCodeEntry *>(pBody + headSize);
    for (int32_t i = 0; i < n; ++i) {
        const cJSON *pItem = s.requireItem(pList, i);
        if (pItem == nullptr) {
            return kFailed;
        }
        // The list lies behind the bytes decode() has zeroed. Since both keys of an entry are
        // optional here, unlike in a subscription, a missing one is 0 only thanks to this memset.
        memset(&pEntries[i], 0, sizeof(pEntries[i]));
        readInt(pItem, "instrId", pEntries[i].instrId);
        readInt(pItem, "exchId", pEntries[i].exchId);
    }
    // The length ends at the last entry used, not at the end of the declared list: no entries give
    // headSize, ten give headSize + 80.
    return headSize + n * kEntrySize;
}

int32_t _JsonParser_DecodeQrySnapshotListReq(const Step &s, const cJSON *p, ZeqQrySnapshotListReq &r, int64_t room) {
    readInt(p, "maxPageSize", r.maxPageSize);
    readInt(p, "lastPosition", r.lastPosition);
    readInt(p, "exchId", r.qryFilter.exchId);
    readInt(p, "mdProductType", r.qryFilter.mdProductType);
    readInt(p, "pevSecurityType", r.qryFilter.pevSecurityType);
    readInt(p, "subSecurityType", r.qryFilter.subSecurityType);
    readInt(p, "mdLevel", r.qryFilter.mdLevel);
    readInt(p, "userInfo", r.qryFilter.userInfo);
    // The head must be filled without touching the list member, because the caller's room may end
    // before it does. readCodeList checks the room and returns the length of head and entries,
    // which becomes this decoder's result.
    return readCodeList(s, p, reinterpret_cast<char *>(&r), offsetof(ZeqQrySnapshotListReq, securityCodeList),
            r.securityCodeCnt, room);
}

int32_t _JsonParser_DecodeQryStockStaticInfoListReq(const Step &s, const cJSON *p,
        ZeqQryStockStaticInfoListReq &r, int64_t room) {
    readInt(p, "maxPageSize", r.maxPageSize);
    readInt(p, "lastPosition", r.lastPosition);
    readInt(p, "exchId", r.qryFilter.exchId);
    readInt(p, "pevSecurityType", r.qryFilter.pevSecurityType);
    readInt(p, "subSecurityType", r.qryFilter.subSecurityType);
    readInt(p, "userInfo", r.qryFilter.userInfo);
    return readCodeList(s, p, reinterpret_cast<char *>(&r), offsetof(ZeqQryStockStaticInfoListReq, securityCodeList),
            r.securityCodeCnt, room);
}

// Only username is required.
int32_t _JsonParser_DecodePreLogonReq(const Step &s, const cJSON *p, ZeqPreLogonReq &r, int64_t /*room*/) {
    if (!s.requireText(p, "username", r.username, 31)) {
        return kFailed;
    }
    readText(p, "applVerId", r.applVerId, 31);
    readInt(p, "minApplVerValue", r.minApplVerValue);
    readInt(p, "tokenId", r.tokenId);
    const cJSON *pSums = cJSON_GetObjectItem(p, "checkSum");
    const int32_t n = pSums != nullptr ? cJSON_GetArraySize(pSums) : 0;
    // At most four sums are taken. With two elements, slots 2 and 3 keep their zeros; a fifth
    // element is ignored without failing the request.
    for (int32_t i = 0; i < n && i < 4; ++i) {
        r.checkSum[i] = static_cast<int32_t>(pev::codec::jsonIntOf(cJSON_GetArrayItem(pSums, i)));
    }
    return sizeof(r);
}

int32_t _JsonParser_DecodeLogonReq(const Step &s, const cJSON *p, ZeqLogonReq &r, int64_t /*room*/) {
    readInt(p, "encryptMethod", r.encryptMethod);
    // An absent heartBtInt becomes -1, not the 0 of the zeroed record, so that it can be told from
    // a 0 the message states explicitly.
    if (!readInt(p, "heartBtInt", r.heartBtInt)) {
        r.heartBtInt = -1;
    }
    // These are the only keys a logon must have. The others may be missing and then stay 0 or
    // empty.
    if (!s.requireText(p, "username", r.username, 31) || !s.requireText(p, "password", r.password, 39)) {
        return kFailed;
    }
    readText(p, "applVerId", r.applVerId, 31);
    readInt(p, "minApplVerValue", r.minApplVerValue);
    readText(p, "senderCompId", r.senderCompId, 31);
    readText(p, "targetCompId", r.targetCompId, 31);
    readInt(p, "clEnvId", r.clEnvId);
    readInt(p, "sourceType", r.sourceType);
    readInt(p, "deviceType", r.deviceType);
    readInt(p, "protocolHints", r.protocolHints);
    readInt(p, "lastInMsgSeq", r.lastInMsgSeq);
    readInt(p, "lastOutMsgSeq", r.lastOutMsgSeq);
    readText(p, "clientIp", r.clientIp, 15);
    readText(p, "clientMac", r.clientMac, 19);
    readText(p, "clientDriverId", r.clientDriverId, 20);
    readInt(p, "assignedInternatPort", r.assignedInternatPort);
    readText(p, "assignedInternatIp", r.assignedInternatIp, 15);
    return sizeof(r);
}

// ---- Responses and market data -----------------------------------------------------------------

int32_t _JsonParser_DecodeTestRequestRsp(const Step & /*s*/, const cJSON *p, ZeqTestRequestRsp &r, int64_t /*room*/) {
    readText(p, "testReqId", r.testReqId, 31);
    readText(p, "origSendTime", r.origSendTime, 21);
    readText(p, "respTime", r.respTime, 21);
    return sizeof(r);
}

int32_t _JsonParser_DecodeMarketDataRequestRsp(const Step & /*s*/, const cJSON *p,
        ZeqMktDataRequestRsp &r, int64_t /*room*/) {
    readInt(p, "subMode", r.subMode);
    readInt(p, "tickType", r.tickType);
    readInt(p, "isRequireInitialMktData", r.isRequireInitialMktData);
    readInt(p, "__channelNos", r.__channelNos);
    readInt(p, "tickExpireType", r.tickExpireType);
    readInt(p, "tickRebuildFlag", r.tickRebuildFlag);
    readInt(p, "dataTypes", r.dataTypes);
    // Taken as it stands. The scaling of HHMMSS applies to requests alone, so a reply's 93000
    // stays 93000.
    readInt(p, "beginTime", r.beginTime);
    readInt(p, "sseStockSubscribed", r.sseStockSubscribed);
    readInt(p, "sseIndexSubscribed", r.sseIndexSubscribed);
    readInt(p, "sseOptionSubscribed", r.sseOptionSubscribed);
    readInt(p, "szseStockSubscribed", r.szseStockSubscribed);
    readInt(p, "szseIndexSubscribed", r.szseIndexSubscribed);
    readInt(p, "szseOptionSubscribed", r.szseOptionSubscribed);
    return sizeof(r);
}

// Five values of a level-1 side, when the key is there; fewer than five fail.
template <typename T, typename Field>
bool readFive(const Step &s, const cJSON *pBody, const char *pKey, ZeqPriceLevelEntry *pLevels, Field field) {
    // An absent key counts as success and leaves the five values 0; a present array must have an
    // element for each level. Elements behind the last level are not looked at.
    const cJSON *pArray = cJSON_GetObjectItem(pBody, pKey);
    if (pArray == nullptr) {
        return true;
    }
    for (int32_t i = 0; i < ZEQ_PRICE_LEVEL_COUNT; ++i) {
        const cJSON *pItem = s.requireItem(pArray, i);
        if (pItem == nullptr) {
            return false;
        }
        // field picks the member, so a price array and a volume array fill the same level entries
        // in two passes. The way through uint64_t keeps the low bits when T is narrower: -1
        // becomes the largest 64-bit value and is -1 again as an int32_t.
        pLevels[i].*field = static_cast<T>(static_cast<uint64_t>(pev::codec::jsonIntOf(pItem)));
    }
    return true;
}

// The head is read first because its mdStreamType, not the msgId, decides whether the body is laid
// out as an index or as a stock. Every snapshot message therefore shares this decoder, and the
// returned length follows the chosen layout.
int32_t _JsonParser_DecodeMktDataSnapshot(const Step &s, const cJSON *p, ZeqMktDataSnapshot &r, int64_t /*room*/) {
    const cJSON *pHead = s.requireMember(p, "head", "head");
    if (pHead == nullptr) {
        return kFailed;
    }
    ZeqMktDataSnapshotHead &h = r.head;
    if (!readInt(pHead, "exchId", h.exchId)) {
        // Called for its log line with the dotted path; the result is not needed, as the decoder
        // fails either way.
        s.requireMember(pHead, "exchId", "head.exchId");
        return kFailed;
    }
    if (!readInt(pHead, "mdProductType", h.mdProductType)) {
        s.requireMember(pHead, "mdProductType", "head.mdProductType");
        return kFailed;
    }
    readInt(pHead, "tradeDate", h.tradeDate);
    readInt(pHead, "updateTime", h.updateTime);
    if (!readInt(pHead, "mdStreamType", h.mdStreamType)) {
        s.requireMember(pHead, "mdStreamType", "head.mdStreamType");
        return kFailed;
    }
    readInt(pHead, "__channelNo", h.__channelNo);
    readInt(pHead, "__dataVersion", h.__dataVersion);
    readInt(pHead, "__origTickSeq", h.__origTickSeq);

    const cJSON *pBodyObj = s.requireMember(p, "body", "body");
    // The order matters: with no body the second lookup is skipped, so a NULL object is never
    // searched and only the body's own line is logged.
    if (pBodyObj == nullptr || s.requireMember(pBodyObj, "SecurityID", "body.SecurityID") == nullptr) {
        return kFailed;
    }
    // The stock and index bodies share their first 48 bytes.
    ZeqStockSnapshotBody &b = r.body.stock;
    readText(pBodyObj, "SecurityID", b.SecurityID, 8);
    // instrId is derived from the code text, not from a key of its own, so this has to follow the
    // line that fills SecurityID.
    SStr_Strtoi(b.SecurityID, &h.instrId);
    readText(pBodyObj, "TradingPhaseCode", b.TradingPhaseCode, 8);
    readInt(pBodyObj, "NumTrades", b.NumTrades);
    readInt(pBodyObj, "TotalVolumeTraded", b.TotalVolumeTraded);
    readInt(pBodyObj, "TotalValueTraded", b.TotalValueTraded);
    // The fields read so far went through the stock view and are valid for an index too, because
    // they lie in the shared first bytes. Beyond those the two layouts differ, so a new common key
    // may be read above this line only if it lies within them.
    if (pev::codec::zeq::isIndexStream(h.mdStreamType)) {
        ZeqIndexSnapshotBody &x = r.body.index;
        // bodyLength is set from the layout and never taken from the JSON. The return value adds
        // it to the head's size, so each branch has to set it.
        h.bodyLength = ZEQ_INDEX_SNAPSHOT_BODY_SIZE;
        readInt(pBodyObj, "PrevCloseIdx", x.PrevCloseIdx);
        readInt(pBodyObj, "LastIdx", x.LastIdx);
        readInt(pBodyObj, "OpenIdx", x.OpenIdx);
        readInt(pBodyObj, "CloseIdx", x.CloseIdx);
        readInt(pBodyObj, "HighIdx", x.HighIdx);
        readInt(pBodyObj, "LowIdx", x.LowIdx);
        readInt(pBodyObj, "StockNum", x.StockNum);
    } else {
        h.bodyLength = ZEQ_STOCK_SNAPSHOT_BODY_SIZE;
        readInt(pBodyObj, "PrevClosePx", b.PrevClosePx);
        readInt(pBodyObj, "TradePx", b.TradePx);
        readInt(pBodyObj, "OpenPx", b.OpenPx);
        readInt(pBodyObj, "ClosePx", b.ClosePx);
        readInt(pBodyObj, "HighPx", b.HighPx);
        readInt(pBodyObj, "LowPx", b.LowPx);
        // buySidePrices[0] and buySideVolumes[0] both land in BidLevels[0], and the sell side does
        // the same in OfferLevels. A side that is left out stays zero, but an array that is too
        // short fails the whole snapshot.
        if (!readFive<int32_t>(s, pBodyObj, "buySidePrices", b.BidLevels, &ZeqPriceLevelEntry::Price)
                || !readFive<uint64_t>(s, pBodyObj, "buySideVolumes", b.BidLevels, &ZeqPriceLevelEntry::OrderQty)
                || !readFive<int32_t>(s, pBodyObj, "sellSidePrices", b.OfferLevels, &ZeqPriceLevelEntry::Price)
                || !readFive<uint64_t>(s, pBodyObj, "sellSideVolumes", b.OfferLevels, &ZeqPriceLevelEntry::OrderQty)) {
            return kFailed;
        }
        readInt(pBodyObj, "IOPV", b.IOPV);
        readInt(pBodyObj, "NAV", b.NAV);
        readInt(pBodyObj, "TotalLongPosition", b.TotalLongPosition);
    }
    return static_cast<int32_t>(sizeof(ZeqMktDataSnapshotHead)) + h.bodyLength;
}

// The keys every market-data record begins with; exchId and mdProductType are required.
template <typename R>
bool readRecordHead(const Step &s, const cJSON *p, R &r) {
    // A template because the records are separate types that merely share these member names. On
    // failure the caller must return kFailed; the log line is already written.
    if (!s.requireInt(p, "exchId", r.exchId) || !s.requireInt(p, "mdProductType", r.mdProductType)) {
        return false;
    }
    readInt(p, "tradeDate", r.tradeDate);
    return true;
}

int32_t _JsonParser_DecodeTrdSessionStatus(const Step &s, const cJSON *p, ZeqTrdSessionStatus &r, int64_t /*room*/) {
    if (!readRecordHead(s, p, r)) {
        return kFailed;
    }
    readInt(p, "updateTime", r.updateTime);
    readText(p, "TradingSessionID", r.TradingSessionID, 8);
    readInt(p, "TotNoRelatedSym", r.TotNoRelatedSym);
    return sizeof(r);
}

int32_t _JsonParser_DecodeSecurityStatus(const Step &s, const cJSON *p, ZeqSecurityStatus &r, int64_t /*room*/) {
    if (!readRecordHead(s, p, r)) {
        return kFailed;
    }
    readInt(p, "updateTime", r.updateTime);
    readText(p, "SecurityID", r.SecurityID, 8);
    readText(p, "FinancialStatus", r.FinancialStatus, 8);
    readInt(p, "__channelNo", r.__channelNo);
    const cJSON *pSwitches = cJSON_GetObjectItem(p, "switches");
    // NoSwitch counts the elements, those of unknown types too; only the 40 slots are filled.
    r.NoSwitch = pSwitches != nullptr ? cJSON_GetArraySize(pSwitches) : 0;
    // Elements are stored by their type, not by their position. For types 3 and 45, NoSwitch is 2
    // but only switches[3] is filled, since 45 has no slot. When a type comes twice, the later
    // element wins. The second bound ends the loop after 40 elements, however many NoSwitch
    // counts.
    for (int32_t i = 0; i < r.NoSwitch && i < ZEQ_SECURITY_SWITCH_COUNT; ++i) {
        const cJSON *pItem = s.requireItem(pSwitches, i);
        uint8_t type = 0;
        if (pItem == nullptr || !s.requireInt(pItem, "SecuritySwitchType", type)) {
            return kFailed;
        }
        // This test guards the index into switches and comes before the status is required, so an
        // element of an unknown type may lack its status without failing the message.
        if (type >= ZEQ_SECURITY_SWITCH_COUNT) {
            continue;
        }
        int64_t status = 0;
        if (!s.requireInt(pItem, "SecuritySwitchStatus", status)) {
            return kFailed;
        }
        r.switches[type].switchFlag = 1;
        // Any status other than 0 is stored as 1. switchFlag marks the slot as given, which tells
        // a status of 0 from a type the message did not mention.
        r.switches[type].switchStatus = status != 0 ? 1 : 0;
    }
    return sizeof(r);
}

// The keys a tick trade and a tick order share.
template <typename R>
bool readTickHead(const Step &s, const cJSON *p, R &r) {
    if (!readRecordHead(s, p, r)) {
        return false;
    }
    // ChannelNo and __channelNo are two keys with two fields of their own, and neither stands in
    // for the other.
    readInt(p, "TransactTime", r.TransactTime);
    readInt(p, "ChannelNo", r.ChannelNo);
    readInt(p, "__channelNo", r.__channelNo);
    readInt(p, "ApplSeqNum", r.ApplSeqNum);
    readInt(p, "SseBizIndex", r.SseBizIndex);
    readText(p, "SecurityID", r.SecurityID, 8);
    return true;
}

int32_t _JsonParser_DecodeL2Trade(const Step &s, const cJSON *p, ZeqL2Trade &r, int64_t /*room*/) {
    if (!readTickHead(s, p, r)) {
        return kFailed;
    }
    // ExecType and TradeBSFlag are single characters, written as texts in JSON. Given as numbers
    // they would be left 0.
    readChar(p, "ExecType", r.ExecType);
    readChar(p, "TradeBSFlag", r.TradeBSFlag);
    readInt(p, "TradePrice", r.TradePrice);
    readInt(p, "TradeQty", r.TradeQty);
    readInt(p, "TradeMoney", r.TradeMoney);
    readInt(p, "BidApplSeqNum", r.BidApplSeqNum);
    readInt(p, "OfferApplSeqNum", r.OfferApplSeqNum);
    return sizeof(r);
}

// Used for both level-2 order messages. Past the common head every key is optional, so fields that
// a message does not carry stay 0.
int32_t _JsonParser_DecodeL2Order(const Step &s, const cJSON *p, ZeqL2Order &r, int64_t /*room*/) {
    if (!readTickHead(s, p, r)) {
        return kFailed;
    }
    readInt(p, "SseOrderNo", r.SseOrderNo);
    readChar(p, "Side", r.Side);
    readChar(p, "OrderType", r.OrderType);
    readInt(p, "Price", r.Price);
    readInt(p, "OrderQty", r.OrderQty);
    return sizeof(r);
}

// Reads no password, so unlike the request this step is not marked secret and its text may appear
// in the log when parsing fails.
int32_t _JsonParser_DecodeChangePasswordRsp(const Step &s, const cJSON *p,
        ZeqChangePasswordRsp &r, int64_t /*room*/) {
    readInt(p, "encryptMethod", r.encryptMethod);
    if (!s.requireText(p, "username", r.username, 31)) {
        return kFailed;
    }
    readInt(p, "userInfo", r.userInfo);
    readInt(p, "transDate", r.transDate);
    readInt(p, "transTime", r.transTime);
    readInt(p, "rejReason", r.rejReason);
    return sizeof(r);
}

int32_t _JsonParser_DecodePreLogonRsp(const Step &s, const cJSON *p, ZeqPreLogonRsp &r, int64_t /*room*/) {
    // Every key is required, and the chain stops at the first one missing, so the log shows one
    // failure and not all of them.
    if (!s.requireText(p, "username", r.username, 31) || !s.requireText(p, "applVerId", r.applVerId, 31)
            || !s.requireText(p, "minVerId", r.minVerId, 31) || !s.requireInt(p, "clientId", r.clientId)
            || !s.requireInt(p, "tranDate", r.tranDate) || !s.requireInt(p, "tranTime", r.tranTime)
            || !s.requireInt(p, "sessionId", r.sessionId)) {
        return kFailed;
    }
    return sizeof(r);
}

int32_t _JsonParser_DecodeLogonRsp(const Step &s, const cJSON *p, ZeqLogonRsp &r, int64_t /*room*/) {
    readInt(p, "encryptMethod", r.encryptMethod);
    // encryptMethod, read above, is the only key that may be missing. The chain writes the record
    // field by field, so after a failure it holds the keys before the missing one.
    const bool ok = s.requireInt(p, "heartBtInt", r.heartBtInt) && s.requireText(p, "username", r.username, 31)
            && s.requireText(p, "applVerId", r.applVerId, 31) && s.requireText(p, "minVerId", r.minVerId, 31)
            && s.requireText(p, "senderCompId", r.senderCompId, 31)
            && s.requireText(p, "targetCompId", r.targetCompId, 31) && s.requireInt(p, "setNum", r.setNum)
            && s.requireInt(p, "hostNum", r.hostNum) && s.requireInt(p, "isLeader", r.isLeader)
            && s.requireInt(p, "leaderHostNum", r.leaderHostNum) && s.requireInt(p, "clEnvId", r.clEnvId)
            && s.requireInt(p, "clientType", r.clientType) && s.requireInt(p, "clientStatus", r.clientStatus)
            && s.requireInt(p, "protocolHints", r.protocolHints) && s.requireInt(p, "clEnvConnected", r.clEnvConnected)
            && s.requireInt(p, "totalConnected", r.totalConnected) && s.requireInt(p, "tranDate", r.tranDate)
            && s.requireInt(p, "tranTime", r.tranTime) && s.requireInt(p, "lastInMsgSeq", r.lastInMsgSeq)
            && s.requireInt(p, "lastOutMsgSeq", r.lastOutMsgSeq);
    return ok ? static_cast<int32_t>(sizeof(r)) : kFailed;
}

// ---- Selection by msgId ------------------------------------------------------------------------

// A step: its name and parse-failure text in the log, how it fills its record, and the bytes it
// zeroes before it reads (the fixed part of a list request).
struct Decoder {
    const char *pFunc;
    const char *pParseFailure;
    bool isSecret;
    int32_t (*pDecode)(const Step &s, const char *pText, void *pBody, int64_t room);
    // decode() also uses this as the least room the caller must have, so it must cover all that a
    // decoder writes before its own list check.
    int32_t zeroed;
};

template <typename R, int32_t (*Fill)(const Step &, const cJSON *, R &, int64_t)>
int32_t parseAndFill(const Step &s, const char *pText, void *pBody, int64_t room) {
    // root stays alive until Fill has returned, which keeps the nodes it walks valid. The cast
    // relies on decode() having checked the room and on the caller's buffer being aligned for R.
    CJsonPtr root = s.parse(pText);
    return root ? Fill(s, root.get(), *static_cast<R *>(pBody), room) : kFailed;
}

// Fill is a template argument, so each record type gets its own plain function, and all of them
// share the one signature that Decoder stores.
template <typename R, int32_t (*Fill)(const Step &, const cJSON *, R &, int64_t)>
constexpr Decoder makeDecoder(const char *pFunc, const char *pParseFailure, bool isSecret = false,
        int32_t zeroed = sizeof(R)) {
    return {pFunc, pParseFailure, isSecret, parseAndFill<R, Fill>, zeroed};
}

// The log lines carry the step's own name.
#define ZEQ_DECODER(R, step, ...) makeDecoder<R, step>(#step, __VA_ARGS__)

Decoder requestDecoder(uint8_t msgId) {
    switch (msgId) {
    case ZEQ_MSGTYPE_TEST_REQUEST:
        return ZEQ_DECODER(ZeqTestRequestReq, _JsonParser_DecodeTestRequestReq, "解析测试请求JSON报文失败!");
    case ZEQ_MSGTYPE_MARKET_DATA_REQUEST:
        return ZEQ_DECODER(ZeqMktDataRequestReq, _JsonParser_DecodeMarketDataRequestReq, "解析行情数据订阅请求JSON报文失败!");
    case ZEQ_MSGTYPE_CMD_CHANGE_PASSWORD:
        // The true marks the text as secret. carriesPassword() must name the same messages,
        // because it covers the failure that comes before a step is chosen.
        return ZEQ_DECODER(ZeqChangePasswordReq, _JsonParser_DecodeChangePasswordReq, "解析修改登录密码请求的JSON报文失败!", true);
    case ZEQ_MSGTYPE_QRY_MARKET_DATA_SNAPSHOT:
    case ZEQ_MSGTYPE_QRY_SECURITY_STATUS:
        return ZEQ_DECODER(ZeqQryMktDataSnapshotReq, _JsonParser_DecodeQryMktDataSnapshotReq,
                "解析查询消息-证券行情/证券状态查询请求JSON报文失败!");
    case ZEQ_MSGTYPE_QRY_TRD_SESSION_STATUS:
        return ZEQ_DECODER(ZeqQryTrdSessionStatusReq, _JsonParser_DecodeQryTrdSessionStatusReq,
                "解析查询消息-市场状态查询请求JSON报文失败!");
    case ZEQ_MSGTYPE_QRY_STOCK_STATIC_INFO_ALIAS:
    case ZEQ_MSGTYPE_QRY_STOCK_STATIC_INFO:
        return ZEQ_DECODER(ZeqQryStockStaticInfoReq, _JsonParser_DecodeQryStockStaticInfoReq,
                "解析查询消息-证券静态信息查询请求JSON报文失败!");
    case ZEQ_MSGTYPE_QRY_SNAPSHOT_LIST:
        // 48 replaces the default sizeof(R), which would include the list member: decode() would
        // then demand room for the full list even when the request holds a few codes. The value
        // must reach the start of securityCodeList, or head fields would be left unzeroed.
        return ZEQ_DECODER(ZeqQrySnapshotListReq, _JsonParser_DecodeQrySnapshotListReq,
                "解析查询消息-批量查询行情快照请求JSON报文失败!", false, 48);
    case ZEQ_MSGTYPE_QRY_STOCK_STATIC_INFO_LIST:
        return ZEQ_DECODER(ZeqQryStockStaticInfoListReq, _JsonParser_DecodeQryStockStaticInfoListReq,
                "解析查询消息-批量查询证券静态信息请求JSON报文失败!", false, 40);
    case ZEQ_MSGTYPE_PRE_LOGON:
        return ZEQ_DECODER(ZeqPreLogonReq, _JsonParser_DecodePreLogonReq, "解析预登录请求JSON报文失败!");
    case ZEQ_MSGTYPE_LOGON:
        return ZEQ_DECODER(ZeqLogonReq, _JsonParser_DecodeLogonReq, "解析登录请求JSON报文失败!", true);
    default:
        // The NULL pDecode is what decode() tests to refuse an unknown msgId.
        return {nullptr, nullptr, false, nullptr, 0};
    }
}

// The handshake replies are read into their records (120 and 216 bytes), the lengths a caller's
// ZeqPreLogonRsp and ZeqLogonRsp have, though the servers may send longer bodies.
Decoder responseDecoder(uint8_t msgId) {
    switch (msgId) {
    case ZEQ_MSGTYPE_TEST_REQUEST:
        return ZEQ_DECODER(ZeqTestRequestRsp, _JsonParser_DecodeTestRequestRsp, "解析测试请求应答JSON报文失败!");
    case ZEQ_MSGTYPE_MARKET_DATA_REQUEST:
        return ZEQ_DECODER(ZeqMktDataRequestRsp, _JsonParser_DecodeMarketDataRequestRsp, "解析行情订阅请求应答JSON报文失败!");
    // These share one entry because the decoder finds the layout from the JSON head.
    case ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT:
    case ZEQ_MSGTYPE_L1_INDEX_SNAPSHOT:
    case ZEQ_MSGTYPE_L1_OPTION_SNAPSHOT:
    case ZEQ_MSGTYPE_QRY_MARKET_DATA_SNAPSHOT:
        return ZEQ_DECODER(ZeqMktDataSnapshot, _JsonParser_DecodeMktDataSnapshot, "解析行情数据-证券行情全幅消息JSON报文失败!");
    case ZEQ_MSGTYPE_TRADING_SESSION_STATUS:
    case ZEQ_MSGTYPE_QRY_TRD_SESSION_STATUS:
        return ZEQ_DECODER(ZeqTrdSessionStatus, _JsonParser_DecodeTrdSessionStatus, "解析行情数据-市场状态消息JSON报文失败!");
    case ZEQ_MSGTYPE_SECURITY_STATUS:
    case ZEQ_MSGTYPE_QRY_SECURITY_STATUS:
        return ZEQ_DECODER(ZeqSecurityStatus, _JsonParser_DecodeSecurityStatus, "解析行情数据-市场状态消息JSON报文失败!");
    case ZEQ_MSGTYPE_L2_TRADE:
        return ZEQ_DECODER(ZeqL2Trade, _JsonParser_DecodeL2Trade, "解析Level2逐笔成交JSON报文失败!");
    case ZEQ_MSGTYPE_L2_ORDER:
    case ZEQ_MSGTYPE_L2_SSE_ORDER:
        return ZEQ_DECODER(ZeqL2Order, _JsonParser_DecodeL2Order, "解析Level2逐笔委托JSON报文失败!");
    case ZEQ_MSGTYPE_CMD_CHANGE_PASSWORD:
        return ZEQ_DECODER(ZeqChangePasswordRsp, _JsonParser_DecodeChangePasswordRsp, "解析修改登录密码应答JSON报文失败!");
    case ZEQ_MSGTYPE_PRE_LOGON:
        return ZEQ_DECODER(ZeqPreLogonRsp, _JsonParser_DecodePreLogonRsp, "解析预登录请求应答JSON报文失败!");
    case ZEQ_MSGTYPE_LOGON:
        return ZEQ_DECODER(ZeqLogonRsp, _JsonParser_DecodeLogonRsp, "解析登录请求应答JSON报文失败!");
    default:
        return {nullptr, nullptr, false, nullptr, 0};
    }
}

// Needed beside the steps' isSecret flag because the end-of-text check runs before a step is
// selected. A new request with a password belongs in both places.
bool carriesPassword(uint8_t msgId) {
    return msgId == ZEQ_MSGTYPE_CMD_CHANGE_PASSWORD || msgId == ZEQ_MSGTYPE_LOGON;
}

// All entry points come through here. The end of the text is checked and made a NUL, the step is
// chosen by msgId, the fixed part of the record is checked against the room and zeroed, and the
// step then parses and fills it. msgSize goes from the text's length to the record's.
void *decode(SMsgHead *pHead, char *pText, void *pBody, int64_t room, bool isRequest, const char *pFunc) {
    // An empty message is not an error: the body comes back as it was, even if the text is NULL,
    // because this test comes before the parameter check.
    if (pHead == nullptr || pHead->msgSize < 1) {
        return pBody;
    }
    const uint8_t msgId = pHead->msgId;
    const int32_t size = pHead->msgSize;
    if (pText == nullptr || pBody == nullptr) {
        ZEQ_CODEC_LOG_ERROR_AS(pFunc, "Invalid params! msgId[0x%02X], pMsgText[%p], pBody[%p]", msgId,
                static_cast<void *>(pText), pBody);
        return nullptr;
    }
    // Must come before parsing, as it may replace the last byte with the NUL that cJSON_Parse
    // relies on. It also comes before the messages without a body, so a heartbeat with a badly
    // ended text fails too.
    if (!pev::codec::acceptEndOfText(pText, size)) {
        ZEQ_CODEC_LOG_ERROR_AS(pFunc, "输入消息需要以';'或' '结束! id: 0x%X, siz: %d, MSG: (%s)", msgId, size,
                isRequest && carriesPassword(msgId) ? "" : pText);
        return nullptr;
    }
    // Holds for requests alone; the same ids in a reply go on to the selection below.
    if (isRequest && (msgId == ZEQ_MSGTYPE_HEARTBEAT || msgId == ZEQ_MSGTYPE_QRY_APPL_UPGRADE_INFO)) {
        pHead->msgSize = 0;
        return pBody;
    }
    const Decoder d = isRequest ? requestDecoder(msgId) : responseDecoder(msgId);
    if (d.pDecode == nullptr) {
        ZEQ_CODEC_LOG_ERROR_AS(pFunc, "无效的消息类型! msgId[%hhu (0x%02X)]", msgId, msgId);
        return nullptr;
    }
    // room is signed and 64 bits wide, so a zero or negative bodySize from the caller is refused
    // here, before memset writes anything.
    if (d.zeroed > room) {
        ZEQ_CODEC_LOG_ERROR_AS(pFunc, "The record does not fit the body! msgId[0x%02X], size[%d], room[%lld]", msgId,
                d.zeroed, static_cast<long long>(room));
        return nullptr;
    }
    // The decoders depend on this: an optional key that is missing leaves its field untouched, and
    // that means 0 only because of this call. Entries of a list lie beyond it and are cleared one
    // by one.
    memset(pBody, 0, static_cast<size_t>(d.zeroed));
    const int32_t len = d.pDecode(Step(d.pFunc, d.pParseFailure, d.isSecret), pText, pBody, room);
    // The body may be partly filled by now and must not be used. msgSize still holds the text's
    // length, since it is replaced only on success.
    if (len < 0) {
        return nullptr;
    }
    pHead->msgSize = len;
    return pBody;
}

} // namespace

extern "C" {

// The room is assumed, not measured, so the caller's buffer must really have that many bytes. One
// with a smaller record passes its size to ZeqJsonParser_DecodeReq2.
void *ZeqJsonParser_DecodeReq(SMsgHead *pReqHead, char *pMsgText, void *pReqBody) {
    return decode(pReqHead, pMsgText, pReqBody, ZEQ_JSON_REQ_BODY_MAX_SIZE, true, "ZeqJsonParser_DecodeReq");
}

void *ZeqJsonParser_DecodeReq2(SMsgHead *pReqHead, char *pMsgText, void *pReqBody, int32_t bodySize) {
    return decode(pReqHead, pMsgText, pReqBody, bodySize, true, "ZeqJsonParser_DecodeReq");
}

void *ZeqJsonParser_DecodeRsp(SMsgHead *pRspHead, char *pMsgText, void *pRspBody) {
    // This room is a constant too and says nothing about the caller's buffer, which must hold the
    // whole record of its message. For the snapshot messages that is a full ZeqMktDataSnapshot
    // even when an index body is shorter, because all of it is zeroed.
    return decode(pRspHead, pMsgText, pRspBody, sizeof(ZeqMktDataSnapshot), false, "ZeqJsonParser_DecodeRsp");
}

} // extern "C"
