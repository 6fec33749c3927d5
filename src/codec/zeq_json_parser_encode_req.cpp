// The market-data JSON request encoder: a program that talks JSON with its peer turns the request
// records it built into texts. The texts of the password change and the logon carry passwords, so
// nothing here ever logs a text.
#define SLOG_THIS_MASK 2
#define SLOG_SOURCE_NAME "zeq_json_parser"

#include <cstring>

#include "codec/_zeq_json_parser_encode.hpp"
#include "codec/zeq_json_parser.h"
#include "zeq_api/zeq_api_session_records.h"
#include "zeq_api/zeq_api_subscribe_records.h"

namespace {

using namespace pev::codec;
using namespace pev::codec::zeq;

// Both lists share this stride: listFits multiplies counts by it and the item loops step by it, so
// the assertion below must hold for both entry types, or the loops would read entries at the wrong
// offsets.
constexpr int32_t kEntrySize = 8;
static_assert(sizeof(ZeqMktDataRequestEntry) == kEntrySize && sizeof(ZeqQrySecurityCodeEntry) == kEntrySize);

void putTestRequest(JsonTextWriter &w, const ZeqTestRequestReq &r) {
    w.text("testReqId", r.testReqId, sizeof(r.testReqId));
    w.text("sendTime", r.sendTime, sizeof(r.sendTime));
}

// Each sizeof must name the same array as the pointer beside it, since that pair is all the writer
// learns about the field.
void putChangePassword(JsonTextWriter &w, const ZeqChangePasswordReq &r) {
    w.i32("encryptMethod", r.encryptMethod);
    w.text("username", r.username, sizeof(r.username));
    w.i64("userInfo", r.userInfo);
    w.text("oldPassword", r.oldPassword, sizeof(r.oldPassword));
    w.text("newPassword", r.newPassword, sizeof(r.newPassword));
}

// Serves two message ids, the snapshot query and the security status query, which share this
// record; a pair added here appears in both texts.
void putQrySnapshot(JsonTextWriter &w, const ZeqQryMktDataSnapshotReq &r) {
    w.u8("exchId", r.exchId);
    w.u8("mdProductType", r.mdProductType);
    w.i32("instrId", r.instrId);
}

void putQryTrdSessionStatus(JsonTextWriter &w, const ZeqQryTrdSessionStatusReq &r) {
    w.u8("exchId", r.exchId);
    w.u8("mdProductType", r.mdProductType);
}

// The members of qryFilter are written at the same level as the paging fields, so the text has no
// nested filter object.
void putQryStockStatic(JsonTextWriter &w, const ZeqQryStockStaticInfoReq &r) {
    w.i32("maxPageSize", r.maxPageSize);
    w.i32("lastPosition", r.lastPosition);
    w.text("securityId", r.qryFilter.securityId, sizeof(r.qryFilter.securityId));
    w.u8("exchId", r.qryFilter.exchId);
    w.u8("pevSecurityType", r.qryFilter.pevSecurityType);
    w.u8("subSecurityType", r.qryFilter.subSecurityType);
    w.i32("instrId", r.qryFilter.instrId);
    w.i64("userInfo", r.qryFilter.userInfo);
}

void putPreLogon(JsonTextWriter &w, const ZeqPreLogonReq &r) {
    w.text("username", r.username, sizeof(r.username));
    w.text("applVerId", r.applVerId, sizeof(r.applVerId));
    // The version this library speaks, whatever the record holds.
    w.i32("minApplVerValue", ZEQ_API_MIN_APPL_VER_VALUE);
    w.u32("tokenId", r.tokenId);
    // The element count is a literal, so it must stay within the length of checkSum if that array
    // ever changes.
    putValues(w, "checkSum", 4, [&](int32_t i) { return r.checkSum[i]; });
}

// Unlike the pre-logon, minApplVerValue is taken from the record here, so the caller has to fill
// it in.
void putLogon(JsonTextWriter &w, const ZeqLogonReq &r) {
    w.i32("encryptMethod", r.encryptMethod);
    w.i32("heartBtInt", r.heartBtInt);
    w.text("username", r.username, sizeof(r.username));
    w.text("password", r.password, sizeof(r.password));
    w.text("applVerId", r.applVerId, sizeof(r.applVerId));
    w.i32("minApplVerValue", r.minApplVerValue);
    w.text("senderCompId", r.senderCompId, sizeof(r.senderCompId));
    w.text("targetCompId", r.targetCompId, sizeof(r.targetCompId));
    w.i8("clEnvId", r.clEnvId);
    w.u8("sourceType", r.sourceType);
    w.u8("deviceType", r.deviceType);
    w.u32("protocolHints", r.protocolHints);
    w.i64("lastInMsgSeq", r.lastInMsgSeq);
    w.i64("lastOutMsgSeq", r.lastOutMsgSeq);
    w.text("clientIp", r.clientIp, sizeof(r.clientIp));
    w.text("clientMac", r.clientMac, sizeof(r.clientMac));
    w.text("clientDriverId", r.clientDriverId, sizeof(r.clientDriverId));
}

// Put is a template argument, so each message pairs its record type with its field writer at
// compile time. The body must hold a whole R, because exactly sizeof(R) bytes are loaded. The
// result of finish() becomes the msgSize that ZeqJsonParser_EncodeReq stores.
template <typename R, void (*Put)(JsonTextWriter &, const R &)>
int32_t encodeFlat(const void *pBody, char *pBuf, int32_t bufSize) {
    JsonTextWriter w(pBuf, bufSize);
    Put(w, loadRecord<R>(pBody, sizeof(R)));
    return w.finish();
}

// A list is read only as far as the body length says: a count beyond it is refused.
bool listFits(const SMsgHead &head, int32_t headSize, int32_t count, const char *pFunc) {
    // The product is taken in 64 bits: a count of 300,000,000 needs 2,400,000,000 bytes, which an
    // int32_t cannot hold. With a head of 40 bytes and a count of 3, need is 40 + 3 * 8 = 64.
    const int64_t need = headSize + static_cast<int64_t>(count < 0 ? 0 : count) * kEntrySize;
    // A negative count needs its own test, because need was computed as if it were 0 and a body
    // holding just the head would pass. A body longer than need is accepted.
    if (count < 0 || head.msgSize < need) {
        ZEQ_CODEC_LOG_ERROR_AS(pFunc, "The request body is shorter than its list! msgId[0x%02X], count[%d], "
                "msgSize[%d], needed[%lld]", head.msgId, count, head.msgSize, static_cast<long long>(need));
        return false;
    }
    return true;
}

// Fails (NULL) only when the list does not lie within the body; an overflow returns the buffer.
char *_JsonParser_EncodeMarketDataRequestReq(SMsgHead *pHead, const char *pBody, char *pBuf, int32_t bufSize) {
    // The fixed part is loaded first because the count that listFits checks is inside it. Until
    // the text is done, pHead->msgSize still means the length of the binary body.
    const auto r = loadRecord<ZeqMktDataRequestReq>(pBody, sizeof(ZeqMktDataRequestReq));
    if (!listFits(*pHead, sizeof(ZeqMktDataRequestReq), r.subSecurityCnt, __func__)) {
        return nullptr;
    }
    JsonTextWriter w(pBuf, bufSize);
    w.u8("subMode", r.subMode);
    w.u8("tickType", r.tickType);
    w.i8("sseStockFlag", r.sseStockFlag);
    w.i8("sseIndexFlag", r.sseIndexFlag);
    w.i8("sseOptionFlag", r.sseOptionFlag);
    w.i8("szseStockFlag", r.szseStockFlag);
    w.i8("szseIndexFlag", r.szseIndexFlag);
    w.i8("szseOptionFlag", r.szseOptionFlag);
    w.i32("dataTypes", r.dataTypes);
    w.i32("beginTime", r.beginTime);
    w.u8("isRequireInitialMktData", r.isRequireInitialMktData);
    w.u8("__channelNos", r.__channelNos);
    w.u8("tickExpireType", r.tickExpireType);
    w.u8("tickRebuildFlag", r.tickRebuildFlag);
    w.i32("subSecurityCnt", r.subSecurityCnt);
    w.beginArray("subList");
    // From here the text is extended by hand at offset len, and the writer is not used again.
    int64_t len = w.terminate();
    const char *pEntries = pBody + sizeof(ZeqMktDataRequestReq);
    for (int32_t i = 0; i < r.subSecurityCnt; ++i) {
        const auto e = loadRecord<ZeqMktDataRequestEntry>(pEntries + static_cast<int64_t>(i) * kEntrySize, kEntrySize);
        char scratch[128];
        const int n = snprintf(scratch, sizeof(scratch), "{\"exchId\":%u,\"mdProductType\":%u,\"instrId\":%d},",
                static_cast<unsigned>(e.exchId), static_cast<unsigned>(e.mdProductType), e.instrId);
        // The terminating NUL needs a place too, hence >= and not >. The item
        // {"exchId":1,"mdProductType":1,"instrId":600000}, has 48 characters, so with bufSize 1024
        // it is taken up to len 975, which puts the NUL at index 1023.
        if (n < 1 || n + len >= bufSize) {
            SLOG_ERROR("编码行情订阅请求报文失败, 缓存区大小不足! ret[%d], origMsgSize[%d], bufSize[%d]", n,
                    clampLength(len), bufSize);
            // On overflow msgSize covers the entries that did fit, and the text stays without its
            // closing brackets. The caller still gets a non-NULL pointer.
            pHead->msgSize = clampLength(len);
            return pBuf;
        }
        // The extra byte is the NUL, so the buffer is a terminated string after every entry and
        // the next entry overwrites that NUL.
        memcpy(pBuf + len, scratch, static_cast<size_t>(n) + 1);
        len += n;
    }
    // With an empty list the last character is not an entry's comma, so stepping back would eat
    // into the head of the text.
    if (r.subSecurityCnt > 0) {
        pBuf[--len] = '\0';    // the last comma goes, also from a text left unclosed
    }
    // The closing takes three characters and a NUL, but len grows by 3 because msgSize does not
    // count the NUL. With bufSize 1024 it is written up to len 1020; beyond that the text stays
    // unclosed and msgSize gives its length as it is.
    if (bufSize - len >= 4) {
        memcpy(pBuf + len, "]} ", 4);
        len += 3;
    }
    pHead->msgSize = clampLength(len);
    return pBuf;
}

// The two list queries: their head pairs, then the code list; an overflow keeps msgSize.
template <typename R>
char *encodeListReq(SMsgHead *pHead, const char *pBody, char *pBuf, int32_t bufSize, const char *pFunc,
        const char *pOverflow, void (*pPutHead)(JsonTextWriter &, const R &)) {
    // The head ends where the list member begins, so only the fields before securityCodeList are
    // loaded into r. The entries are read from pBody, never from r.
    constexpr int32_t headSize = offsetof(R, securityCodeList);
    const auto r = loadRecord<R>(pBody, headSize);
    if (!listFits(*pHead, headSize, r.securityCodeCnt, pFunc)) {
        return nullptr;
    }
    JsonTextWriter w(pBuf, bufSize);
    pPutHead(w, r);
    w.i32("securityCodeCnt", r.securityCodeCnt);
    w.beginArray("securityCodeList");
    int64_t len = w.terminate();
    const char *pEntries = pBody + headSize;
    // The room test comes first, so no entry is attempted when the closing could not follow. The
    // 4-byte copy after the overflow branch has no test of its own and relies on isFit, and len
    // must have moved past the entries by then.
    const bool isFit = bufSize - len >= 5
            && appendListItems(pBuf, bufSize, len, r.securityCodeCnt, [&](int64_t i, char *pAt, int32_t room) {
                   // The index is 64 bits wide, so the offset cannot overflow, and listFits has
                   // already shown that all securityCodeCnt entries lie within the body. Each
                   // entry gets its own writer over the room that is left.
                   const auto e = loadRecord<ZeqQrySecurityCodeEntry>(pEntries + i * kEntrySize, kEntrySize);
                   JsonTextWriter item(pAt, room);
                   item.i32("instrId", e.instrId);
                   item.u8("exchId", e.exchId);
                   return item.finish(false);
               });
    // After an overflow msgSize is still the length of the binary body, so it must not be taken
    // for a text length. The index bufSize - 1 is valid because ZeqJsonParser_EncodeReq refuses a
    // bufSize below 1.
    if (!isFit) {
        pBuf[bufSize - 1] = '\0';
        // pOverflow is used as the format, so every caller's message must take exactly two ints,
        // the count and then the buffer size.
        ZEQ_CODEC_LOG_ERROR_AS(pFunc, pOverflow, r.securityCodeCnt, bufSize);
        return pBuf;
    }
    memcpy(pBuf + len, "]} ", 4);
    pHead->msgSize = clampLength(len + 3);
    return pBuf;
}

// Leaves out securityCodeCnt, which encodeListReq writes itself after this head. It must not touch
// securityCodeList, which is not loaded into r.
void putSnapshotListHead(JsonTextWriter &w, const ZeqQrySnapshotListReq &r) {
    w.i32("maxPageSize", r.maxPageSize);
    w.i32("lastPosition", r.lastPosition);
    w.u8("exchId", r.qryFilter.exchId);
    w.u8("mdProductType", r.qryFilter.mdProductType);
    w.u8("pevSecurityType", r.qryFilter.pevSecurityType);
    w.u8("subSecurityType", r.qryFilter.subSecurityType);
    w.u8("mdLevel", r.qryFilter.mdLevel);
    w.i64("userInfo", r.qryFilter.userInfo);
}

void putStockStaticListHead(JsonTextWriter &w, const ZeqQryStockStaticInfoListReq &r) {
    w.i32("maxPageSize", r.maxPageSize);
    w.i32("lastPosition", r.lastPosition);
    w.u8("exchId", r.qryFilter.exchId);
    w.u8("pevSecurityType", r.qryFilter.pevSecurityType);
    w.u8("subSecurityType", r.qryFilter.subSecurityType);
    w.i64("userInfo", r.qryFilter.userInfo);
}

} // namespace

extern "C" {

// msgSize changes its meaning across the call: on entry it is the length of the binary body, which
// the list requests check their counts against, and on success it is the length of the text.
// Encoding the same body again therefore needs msgSize set back first.
char *ZeqJsonParser_EncodeReq(SMsgHead *pReqHead, const void *pReqBody, char *pBuf, int32_t bufSize) {
    if (pReqHead == nullptr || pReqBody == nullptr || pBuf == nullptr || bufSize < 1) {
        SLOG_ERROR("Invalid params! pReqHead[%p], pReqBody[%p], pBuf[%p], bufSize[%d]", static_cast<void *>(pReqHead),
                pReqBody, static_cast<void *>(pBuf), bufSize);
        return nullptr;
    }
    const auto *pBody = static_cast<const char *>(pReqBody);
    const uint8_t msgId = pReqHead->msgId;
    int32_t len = 0;
    switch (msgId) {
    // These two have no text: the buffer is left as it was and msgSize becomes 0, so the caller
    // must go by msgSize and not by the buffer's content. The body pointer must still be non-NULL
    // to get this far.
    case ZEQ_MSGTYPE_HEARTBEAT:
    case ZEQ_MSGTYPE_LOGOUT:
        break;
    case ZEQ_MSGTYPE_TEST_REQUEST:
        len = encodeFlat<ZeqTestRequestReq, putTestRequest>(pBody, pBuf, bufSize);
        break;
    case ZEQ_MSGTYPE_MARKET_DATA_REQUEST:
        // The list encoders return directly because they set msgSize themselves; a break here
        // would replace it with the 0 still in len.
        return _JsonParser_EncodeMarketDataRequestReq(pReqHead, pBody, pBuf, bufSize);
    case ZEQ_MSGTYPE_CMD_CHANGE_PASSWORD:
        len = encodeFlat<ZeqChangePasswordReq, putChangePassword>(pBody, pBuf, bufSize);
        break;
    case ZEQ_MSGTYPE_QRY_MARKET_DATA_SNAPSHOT:
    case ZEQ_MSGTYPE_QRY_SECURITY_STATUS:
        len = encodeFlat<ZeqQryMktDataSnapshotReq, putQrySnapshot>(pBody, pBuf, bufSize);
        break;
    case ZEQ_MSGTYPE_QRY_TRD_SESSION_STATUS:
        len = encodeFlat<ZeqQryTrdSessionStatusReq, putQryTrdSessionStatus>(pBody, pBuf, bufSize);
        break;
    case ZEQ_MSGTYPE_QRY_SNAPSHOT_LIST:
        return encodeListReq<ZeqQrySnapshotListReq>(pReqHead, pBody, pBuf, bufSize,
                "_JsonParser_EncodeQrySnapshotListReq",
                "编码批量查询行情快照请求报文失败, 缓存区大小不足! securityCodeCnt[%d], bufSize[%d]", putSnapshotListHead);
    case ZEQ_MSGTYPE_QRY_STOCK_STATIC_INFO:
        len = encodeFlat<ZeqQryStockStaticInfoReq, putQryStockStatic>(pBody, pBuf, bufSize);
        break;
    case ZEQ_MSGTYPE_QRY_STOCK_STATIC_INFO_LIST:
        return encodeListReq<ZeqQryStockStaticInfoListReq>(pReqHead, pBody, pBuf, bufSize,
                "_JsonParser_EncodeQryStockStaticInfoListReq",
                "编码批量查询证券静态信息请求报文失败, 缓存区大小不足! securityCodeCnt[%d], bufSize[%d]",
                putStockStaticListHead);
    case ZEQ_MSGTYPE_PRE_LOGON:
        len = encodeFlat<ZeqPreLogonReq, putPreLogon>(pBody, pBuf, bufSize);
        break;
    case ZEQ_MSGTYPE_LOGON:
        len = encodeFlat<ZeqLogonReq, putLogon>(pBody, pBuf, bufSize);
        break;
    default:
        // An unknown id leaves both the head and the buffer untouched.
        SLOG_ERROR("无效的请求消息类型! msgId[%hhu (0x%02X)]", msgId, msgId);
        return nullptr;
    }
    pReqHead->msgSize = len;
    return pBuf;
}

} // extern "C"
