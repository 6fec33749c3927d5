// The order side's JSON request decoder: the texts an operator or a script writes become the
// request records the order API sends. Texts of requests that carry passwords never reach a log.
#define SLOG_THIS_MASK 2
#define SLOG_SOURCE_NAME "codec"

#include "codec/pev_json_parser.h"

#include <cstring>

#include "codec/json_value_reader.hpp"
#include "log/nuv_log.h"
#include "pev_api/pev_api_fund_records.h"
#include "pev_api/pev_api_logon_records.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_ord_records.h"
#include "pev_api/pev_api_session_records.h"

namespace {

using pev::codec::CJsonPtr;
using pev::codec::readInt;
using pev::codec::readText;

// Together with the batch head this bounds the body: 8 + 500 * 72 = 36008 bytes, the value of
// PEV_JSON_REQ_BODY_MAX_SIZE. Raising one means raising the other.
constexpr int32_t kMaxBatchItems = 500;

// Decides whether DecodeReq may quote a text whose end it refuses. The parse step has its own
// isSecret argument for the same purpose, so a new request with a password must be entered here
// and also pass true to parse.
bool carriesPassword(uint8_t msgId) {
    return msgId == PEV_MSGTYPE_NONTRD_FUND_TRSF || msgId == PEV_MSGTYPE_NONTRD_CHANGE_PASSWORD
            || msgId == PEV_MSGTYPE_SESS_LOGON;
}

// Its result is always false, so that it can stand on the right of || in the two helpers below. It
// logs the key alone, never a value, which keeps it usable for password fields.
bool fieldMissing(const char *pKey) {
    SLOG_ERROR("Get JSON field[%s] failure!", pKey);
    return false;
}

template <typename T>
bool requireInt(const cJSON *pObj, const char *pKey, T &field) {
    // A successful read ends the expression; a failed one logs the key and makes the result false.
    // Calling readInt directly and dropping its result is what makes a field optional in the
    // decoders below.
    return readInt(pObj, pKey, field) || fieldMissing(pKey);
}

template <size_t N>
bool requireText(const cJSON *pObj, const char *pKey, char (&field)[N]) {
    // N comes from the field's array type, so the field must be a real array member; a plain char
    // pointer does not compile here.
    return readText(pObj, pKey, field) || fieldMissing(pKey);
}

// One order of 0x01 or one element of the 0x03 batch; the send time stays for the sender.
bool fillOrdReq(const cJSON *pObj, PevOrdReq &r) {
    // Only mktId and bsType are required, and the first of them that is missing ends the work, so
    // just one key is logged. The results of the other reads are dropped. This function zeroes
    // nothing itself: both callers clear the order beforehand.
    readInt(pObj, "clSeqNo", r.clSeqNo);
    if (!requireInt(pObj, "mktId", r.mktId)) {
        return false;
    }
    readInt(pObj, "ordType", r.ordType);
    if (!requireInt(pObj, "bsType", r.bsType)) {
        return false;
    }
    readText(pObj, "invAcctId", r.invAcctId);
    readText(pObj, "securityId", r.securityId);
    readInt(pObj, "ordQty", r.ordQty);
    readInt(pObj, "ordPrice", r.ordPrice);
    readInt(pObj, "origClOrdId", r.origClOrdId);
    readInt(pObj, "userInfo", r.userInfo);
    return true;
}

// Parses the text, or logs the message's parse-failure line; password texts are never quoted.
CJsonPtr parse(const char *pText, const char *pFailure, bool isSecret) {
    // The returned pointer owns the parsed tree. Whatever a decoder gets from root.get() is
    // borrowed and ends with root, so the values have to be copied into the record before the
    // decoder returns.
    CJsonPtr root(cJSON_Parse(pText));
    if (!root) {
        SLOG_ERROR("%s (%s)", pFailure, isSecret ? "" : pText);
    }
    return root;
}

bool _JsonParser_DecodeOrdReq(const char *pText, PevOrdReq *pReq) {
    CJsonPtr root = parse(pText, "Parse ordReq JSON failure!", false);
    return root && fillOrdReq(root.get(), *pReq);
}

bool _JsonParser_DecodeOrdCancelReq(const char *pText, PevOrdCancelReq *pReq) {
    CJsonPtr root = parse(pText, "Parse ordCancelReq JSON failure!", false);
    if (!root) {
        return false;
    }
    const cJSON *p = root.get();
    // mktId is the one required field of a cancel. Neither the three orig fields nor clSeqNo make
    // the decoding fail when they are absent.
    readInt(p, "clSeqNo", pReq->clSeqNo);
    if (!requireInt(p, "mktId", pReq->mktId)) {
        return false;
    }
    readText(p, "invAcctId", pReq->invAcctId);
    readText(p, "securityId", pReq->securityId);
    readInt(p, "origClSeqNo", pReq->origClSeqNo);
    readInt(p, "origClEnvId", pReq->origClEnvId);
    readInt(p, "origClOrdId", pReq->origClOrdId);
    readInt(p, "userInfo", pReq->userInfo);
    return true;
}

// Returns the element count on success, -1 on failure.
int32_t _JsonParser_DecodeBatchOrdersReq(const char *pText, void *pBody) {
    CJsonPtr root = parse(pText, "Parse ordReq JSON failure!", false);
    if (!root) {
        return -1;
    }
    // itemCount in the text is optional and serves as a cross-check only; the array's real size is
    // what goes into the record. With three elements an itemCount of 3, 0 or none passes, while 5
    // is refused.
    int32_t itemCount = 0;
    readInt(root.get(), "itemCount", itemCount);
    const cJSON *pItems = cJSON_GetObjectItem(root.get(), "items");
    const int32_t n = cJSON_IsArray(pItems) ? cJSON_GetArraySize(pItems) : 0;
    auto *pHead = static_cast<PevBatchOrdersHead *>(pBody);
    pHead->itemCount = n;
    // This must stay ahead of the loop, for n alone decides how far the loop writes into pBody. A
    // missing or non-array "items" gives n = 0 and is refused here. The count was already stored
    // in the head by then, so a failed batch leaves pBody changed.
    if (n < 1 || n > kMaxBatchItems || (itemCount > 0 && itemCount != n)) {
        SLOG_ERROR("Invalid JSON item count! itemCount[%d], JSON arraySize[%d], MAX[%d]", itemCount, n,
                kMaxBatchItems);
        return -1;
    }
    auto *pOrders = reinterpret_cast<PevOrdReq *>(static_cast<char *>(pBody) + sizeof(PevBatchOrdersHead));
    // The elements are walked along their chain: fetching element i by index walks it from the
    // head each time, quadratic in the batch's size.
    const cJSON *pElem = pItems->child;
    for (int32_t i = 0; i < n; ++i, pElem = pElem->next) {
        // The batch does not go through decodeRecord, so each order is cleared here, just before
        // it is filled. Orders behind the last element are left untouched.
        memset(&pOrders[i], 0, sizeof(PevOrdReq));
        // The null test has to precede the loop's own step, which reads pElem->next. One bad
        // element fails the entire batch, even though the orders before it are already in the
        // body.
        if (pElem == nullptr) {
            SLOG_ERROR("Get JSON array item[%d] failure!", i);
            return -1;
        }
        if (!fillOrdReq(pElem, pOrders[i])) {
            return -1;
        }
    }
    return n;
}

bool _JsonParser_DecodeRptSyncReq(const char *pText, PevRptSyncReq *pReq) {
    CJsonPtr root = parse(pText, "Parse report syncReq JSON failure!", false);
    if (!root) {
        return false;
    }
    // No field is required, so every text that parses succeeds, an empty object included.
    readInt(root.get(), "lastRptSeqNum", pReq->lastRptSeqNum);
    readInt(root.get(), "subscribeEnvId", pReq->subscribeEnvId);
    readInt(root.get(), "subscribeRptTypes", pReq->subscribeRptTypes);
    return true;
}

bool _JsonParser_DecodeFundTrsfReq(const char *pText, PevFundTrsfReq *pReq) {
    CJsonPtr root = parse(pText, "Parse cash trsfReq JSON failure!", true);
    if (!root) {
        return false;
    }
    const cJSON *p = root.get();
    readInt(p, "clSeqNo", pReq->clSeqNo);
    // A transfer needs direct, cashAcctId and occurAmt. The two passwords are read as optional,
    // and whether they were needed is not decided here.
    if (!requireInt(p, "direct", pReq->direct)) {
        return false;
    }
    readInt(p, "isAllotOnly", pReq->isAllotOnly);
    if (!requireText(p, "cashAcctId", pReq->cashAcctId)) {
        return false;
    }
    readText(p, "trdPasswd", pReq->trdPasswd);
    readText(p, "trsfPasswd", pReq->trsfPasswd);
    if (!requireInt(p, "occurAmt", pReq->occurAmt)) {
        return false;
    }
    readInt(p, "userInfo", pReq->userInfo);
    return true;
}

bool _JsonParser_DecodeChangePasswordReq(const char *pText, PevChangePasswordReq *pReq) {
    CJsonPtr root = parse(pText, "解析修改登录密码请求的JSON报文失败!", true);
    if (!root) {
        return false;
    }
    const cJSON *p = root.get();
    readInt(p, "encryptMethod", pReq->encryptMethod);
    // The || chain stops at the first missing text, so the log names one key per attempt even when
    // several are absent.
    if (!requireText(p, "username", pReq->username) || !requireText(p, "oldPassword", pReq->oldPassword)
            || !requireText(p, "newPassword", pReq->newPassword)) {
        return false;
    }
    readInt(p, "userInfo", pReq->userInfo);
    return true;
}

bool _JsonParser_DecodeLogonReq(const char *pText, PevLogonReq *pReq) {
    CJsonPtr root = parse(pText, "Parse logonReq JSON failure!", true);
    if (!root) {
        return false;
    }
    const cJSON *p = root.get();
    readInt(p, "encryptMethod", pReq->encryptMethod);
    readInt(p, "heartBtInt", pReq->heartBtInt);
    // Only the user name and the password are required for a logon; a failed read of any other
    // field is passed over and the decoder still returns true.
    if (!requireText(p, "username", pReq->username) || !requireText(p, "password", pReq->password)) {
        return false;
    }
    readText(p, "applVerId", pReq->applVerId);
    readInt(p, "minApplVerValue", pReq->minApplVerValue);
    readText(p, "senderCompId", pReq->senderCompId);
    readText(p, "targetCompId", pReq->targetCompId);
    readInt(p, "clEnvId", pReq->clEnvId);
    readInt(p, "sourceType", pReq->sourceType);
    readInt(p, "deviceType", pReq->deviceType);
    readInt(p, "protocolHints", pReq->protocolHints);
    readInt(p, "lastInMsgSeq", pReq->lastInMsgSeq);
    readInt(p, "lastOutMsgSeq", pReq->lastOutMsgSeq);
    readText(p, "clientIp", pReq->clientIp);
    readText(p, "clientMac", pReq->clientMac);
    readText(p, "clientDriverId", pReq->clientDriverId, 20);
    readInt(p, "assignedInternatPort", pReq->assignedInternatPort);
    readText(p, "assignedInternatIp", pReq->assignedInternatIp);
    readInt(p, "businessType", pReq->businessType);
    return true;
}

bool _JsonParser_DecodeTestRequestReq(const char *pText, PevTestRequestReq *pReq) {
    CJsonPtr root = parse(pText, "解析测试请求JSON报文失败!", false);
    if (!root) {
        return false;
    }
    // Both texts are optional, so a test request without an id is still decoded.
    readText(root.get(), "testReqId", pReq->testReqId);
    readText(root.get(), "sendTime", pReq->sendTime);
    return true;
}

// Zeroes the record, runs its decoder and yields the record's length, or -1.
template <typename R>
int32_t decodeRecord(bool (*pDecode)(const char *, R *), const char *pText, void *pBody) {
    // R is deduced from the decoder's signature, so the cleared size, the record type and the
    // returned length cannot drift apart. Clearing comes first because the decoders skip absent
    // fields without setting them. It also means that a text which fails to parse has already
    // wiped pBody.
    memset(pBody, 0, sizeof(R));
    return pDecode(pText, static_cast<R *>(pBody)) ? static_cast<int32_t>(sizeof(R)) : -1;
}

} // namespace

extern "C" {

void *PevJsonParser_DecodeReq(SMsgHead *pReqHead, char *pMsgText, void *pReqBody) {
    const int32_t size = pReqHead->msgSize;
    if (size < 1) {
        return pReqBody;
    }
    const uint8_t msgId = pReqHead->msgId;
    // The end check runs ahead of the switch, so a heartbeat with a positive msgSize also needs a
    // proper end. It may write a NUL into pMsgText, so the text must be writable.
    if (!pev::codec::acceptEndOfText(pMsgText, size)) {
        SLOG_ERROR("The request message must end with ';' or ' '! id: 0x%X, siz: %d, MSG: (%s)", msgId, size,
                carriesPassword(msgId) ? "" : pMsgText);
        return nullptr;
    }
    int32_t len = -1;
    switch (msgId) {
    case PEV_MSGTYPE_SESS_HEARTBEAT:
        pReqHead->msgSize = 0;
        return pReqBody;
    case PEV_MSGTYPE_ORD_NEW_ORDER:
        len = decodeRecord(_JsonParser_DecodeOrdReq, pMsgText, pReqBody);
        break;
    case PEV_MSGTYPE_ORD_CANCEL_REQUEST:
        len = decodeRecord(_JsonParser_DecodeOrdCancelReq, pMsgText, pReqBody);
        break;
    case PEV_MSGTYPE_ORD_BATCH_ORDERS: {
        const int32_t n = _JsonParser_DecodeBatchOrdersReq(pMsgText, pReqBody);
        // n is tested before the cast to size_t, as -1 would become a huge count. Three orders
        // give 8 + 3 * 72 = 224 bytes.
        len = n < 0 ? -1 : static_cast<int32_t>(sizeof(PevBatchOrdersHead) + sizeof(PevOrdReq) * static_cast<size_t>(n));
        break;
    }
    case PEV_MSGTYPE_RPT_SYNCHRONIZATION:
        len = decodeRecord(_JsonParser_DecodeRptSyncReq, pMsgText, pReqBody);
        break;
    case PEV_MSGTYPE_NONTRD_FUND_TRSF:
        len = decodeRecord(_JsonParser_DecodeFundTrsfReq, pMsgText, pReqBody);
        break;
    case PEV_MSGTYPE_NONTRD_CHANGE_PASSWORD:
        len = decodeRecord(_JsonParser_DecodeChangePasswordReq, pMsgText, pReqBody);
        break;
    case PEV_MSGTYPE_SESS_LOGON:
        len = decodeRecord(_JsonParser_DecodeLogonReq, pMsgText, pReqBody);
        break;
    case PEV_MSGTYPE_SESS_TEST_REQUEST:
        len = decodeRecord(_JsonParser_DecodeTestRequestReq, pMsgText, pReqBody);
        break;
    default:
        SLOG_ERROR("Invalid request message id! msgId: [%hhu (0x%02X)]", msgId, msgId);
        return nullptr;
    }
    if (len < 0) {
        return nullptr;
    }
    // msgSize changes meaning only here, after success, from text length to record length. The
    // failure paths above return first and leave the text's length in place.
    pReqHead->msgSize = len;
    return pReqBody;
}

} // extern "C"
