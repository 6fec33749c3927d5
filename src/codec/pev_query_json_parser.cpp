// The order side's query decoder: query texts typed or scripted for the query tester become the
// request bodies the query channel sends. Every key is optional; wrong types read as zero.
#define SLOG_THIS_MASK 2
// openQuery measures this name with sizeof, so it must stay a string literal; a pointer would give
// the pointer's size instead.
#define SLOG_SOURCE_NAME "codec"

#include "codec/pev_query_json_parser.h"

#include <cstring>

#include "codec/json_value_reader.hpp"
#include "log/nuv_log.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_qry_filters.h"
#include "pev_api/pev_api_query.h"

namespace {

using pev::codec::CJsonPtr;
using pev::codec::readInt;
using pev::codec::readText;

// Holds one parsed query text while its filter is read. root keeps the cJSON tree, and pFilter
// only points into that tree, so pFilter must not be used once the view is gone.
struct QryView {
    CJsonPtr root;
    const cJSON *pFilter = nullptr;
};

// Zeroes the body, parses, fills the head and finds the filter object; false when not JSON.
template <typename F>
bool openQuery(const char *pText, void *pQryReq, QryView &view, const char *pFunc) {
    // Zeroing comes before parsing, so every field that no key fills goes out as zero, and a text
    // that fails to parse still leaves the body cleared. The write covers the head and the whole
    // filter, so a filter type that grows past PEV_JSON_QRY_REQ_BODY_MAX_SIZE needs that constant
    // raised with it.
    memset(pQryReq, 0, sizeof(PevQryReqHead) + sizeof(F));
    view.root.reset(cJSON_Parse(pText));
    if (!view.root) {
        // Logged under the query's own step, as the step functions are plain fill routines here.
        if (SLOG_MAY_PASS(SLOG_LEVEL_ERROR)) {
            _SLog_LogImpl(SLOG_SOURCE_NAME, static_cast<int32_t>(sizeof(SLOG_SOURCE_NAME)), __LINE__, pFunc,
                    SLOG_THIS_MASK, &__NUV_slogLevels[SLOG_LEVEL_ERROR], "解析JSON查询报文失败! (%s)", pText);
        }
        return false;
    }
    auto *pHead = static_cast<PevQryReqHead *>(pQryReq);
    const cJSON *pQryHead = cJSON_GetObjectItem(view.root.get(), "qryHead");
    // Without "qryHead" the head keeps the zeros from the memset. With it, only these two fields
    // are read and the rest of the head stays zero.
    if (pQryHead != nullptr) {
        readInt(pQryHead, "maxPageSize", pHead->maxPageSize);
        readInt(pQryHead, "lastPosition", pHead->lastPosition);
    }
    const cJSON *pFilter = cJSON_GetObjectItem(view.root.get(), "qryFilter");
    // {"custId":"C1"} and {"qryFilter":{"custId":"C1"}} therefore fill the same filter. The choice
    // is all or nothing: once "qryFilter" exists, filter keys at the top level are ignored. A
    // "qryFilter" of JSON null also counts as present, because cJSON returns a node for it.
    view.pFilter = pFilter != nullptr ? pFilter : view.root.get();
    return true;
}

// The filter starts directly behind the head, with no gap. The memset in openQuery and the length
// returned by decodeFilter rest on the same sum, so the three must change together.
template <typename F>
F &filterOf(void *pQryReq) {
    return *reinterpret_cast<F *>(static_cast<char *>(pQryReq) + sizeof(PevQryReqHead));
}

template <typename F>
using FillFn = void (*)(const cJSON *, F &);

// Runs the steps shared by all queries that have a head: openQuery clears the body and finds the
// filter object, then fill copies the keys into the filter behind the head. The result is the
// body's length, which depends only on F and not on how many keys were given, or -1 when the text
// is not JSON.
template <typename F>
int32_t decodeFilter(const char *pText, void *pQryReq, FillFn<F> fill, const char *pFunc) {
    QryView view;
    if (!openQuery<F>(pText, pQryReq, view, pFunc)) {
        return -1;
    }
    // The fill has to run while view is in scope, since view.pFilter points into the tree that
    // view holds.
    fill(view.pFilter, filterOf<F>(pQryReq));
    return static_cast<int32_t>(sizeof(PevQryReqHead) + sizeof(F));
}

// Like the other fill routines, this one reports nothing: a misspelt key simply leaves its field
// zero. The key strings are what query scripts contain, so renaming a struct member must not
// change them.
void _JsonParser_DecodeQryOrdReq(const cJSON *p, PevQryOrdFilter &f) {
    readText(p, "custId", f.custId);
    readText(p, "invAcctId", f.invAcctId);
    readInt(p, "mktId", f.mktId);
    readInt(p, "isUnclosedOnly", f.isUnclosedOnly);
    readInt(p, "clEnvId", f.clEnvId);
    readInt(p, "securityType", f.securityType);
    readInt(p, "bsType", f.bsType);
    readInt(p, "clOrdId", f.clOrdId);
    readInt(p, "clSeqNo", f.clSeqNo);
    readInt(p, "startTime", f.startTime);
    readInt(p, "endTime", f.endTime);
    readInt(p, "userInfo", f.userInfo);
}

// Takes the same keys as the order query except "isUnclosedOnly", which has no field in this
// filter.
void _JsonParser_DecodeQryTrdReq(const cJSON *p, PevQryTrdFilter &f) {
    readText(p, "custId", f.custId);
    readText(p, "invAcctId", f.invAcctId);
    readInt(p, "mktId", f.mktId);
    readInt(p, "clEnvId", f.clEnvId);
    readInt(p, "securityType", f.securityType);
    readInt(p, "bsType", f.bsType);
    readInt(p, "clOrdId", f.clOrdId);
    readInt(p, "clSeqNo", f.clSeqNo);
    readInt(p, "startTime", f.startTime);
    readInt(p, "endTime", f.endTime);
    readInt(p, "userInfo", f.userInfo);
}

void _JsonParser_DecodeQryCashAssetReq(const cJSON *p, PevQryCashAssetFilter &f) {
    readText(p, "custId", f.custId);
    readText(p, "cashAcctId", f.cashAcctId);
    readInt(p, "userInfo", f.userInfo);
}

void _JsonParser_DecodeQryStkHoldingReq(const cJSON *p, PevQryStkHoldingFilter &f) {
    readText(p, "custId", f.custId);
    readText(p, "invAcctId", f.invAcctId);
    readText(p, "securityId", f.securityId);
    readInt(p, "mktId", f.mktId);
    readInt(p, "securityType", f.securityType);
    readInt(p, "productType", f.productType);
    readInt(p, "userInfo", f.userInfo);
}

void _JsonParser_DecodeQryCustReq(const cJSON *p, PevQryCustFilter &f) {
    readText(p, "custId", f.custId);
    readInt(p, "userInfo", f.userInfo);
}

void _JsonParser_DecodeQryCommissionRateReq(const cJSON *p, PevQryCommissionRateFilter &f) {
    readText(p, "custId", f.custId);
    readInt(p, "mktId", f.mktId);
    readInt(p, "securityType", f.securityType);
    readInt(p, "bsType", f.bsType);
    readInt(p, "userInfo", f.userInfo);
}

void _JsonParser_DecodeQryFundTrsfReq(const cJSON *p, PevQryFundTransferSerialFilter &f) {
    readText(p, "custId", f.custId);
    readText(p, "cashAcctId", f.cashAcctId);
    readInt(p, "clSeqNo", f.clSeqNo);
    readInt(p, "clEnvId", f.clEnvId);
    readInt(p, "userInfo", f.userInfo);
}

void _JsonParser_DecodeQryEtfReq(const cJSON *p, PevQryEtfFilter &f) {
    readText(p, "fundId", f.fundId);
    readInt(p, "mktId", f.mktId);
    readInt(p, "userInfo", f.userInfo);
}

void _JsonParser_DecodeQryLotWinningReq(const cJSON *p, PevQryLotWinningFilter &f) {
    readText(p, "custId", f.custId);
    readText(p, "invAcctId", f.invAcctId);
    readInt(p, "mktId", f.mktId);
    readInt(p, "lotType", f.lotType);
    // The range keys here are "startDate" and "endDate"; the order and trade queries use
    // "startTime" and "endTime".
    readInt(p, "startDate", f.startDate);
    readInt(p, "endDate", f.endDate);
    readInt(p, "userInfo", f.userInfo);
}

void _JsonParser_DecodeQryMarketStateReq(const cJSON *p, PevQryMktStateFilter &f) {
    readInt(p, "exchId", f.exchId);
    readInt(p, "platformId", f.platformId);
    readInt(p, "userInfo", f.userInfo);
}

void _JsonParser_DecodeQryInvAcctReq(const cJSON *p, PevQryInvAcctFilter &f) {
    readText(p, "custId", f.custId);
    readText(p, "invAcctId", f.invAcctId);
    readInt(p, "mktId", f.mktId);
    readInt(p, "userInfo", f.userInfo);
}

void _JsonParser_DecodeQryIssueReq(const cJSON *p, PevQryIssueFilter &f) {
    readText(p, "securityId", f.securityId);
    readInt(p, "mktId", f.mktId);
    readInt(p, "productType", f.productType);
    readInt(p, "userInfo", f.userInfo);
}

void _JsonParser_DecodeQryStockReq(const cJSON *p, PevQryStockFilter &f) {
    readText(p, "securityId", f.securityId);
    readInt(p, "mktId", f.mktId);
    readInt(p, "securityType", f.securityType);
    readInt(p, "subSecurityType", f.subSecurityType);
    readInt(p, "userInfo", f.userInfo);
}

void _JsonParser_DecodeQryEtfComponentReq(const cJSON *p, PevQryEtfComponentFilter &f) {
    readText(p, "fundId", f.fundId);
    // The market key is "fundMktId" here, so a plain "mktId" in the text has no effect on this
    // query.
    readInt(p, "fundMktId", f.fundMktId);
    readInt(p, "userInfo", f.userInfo);
}

// The counter-cash query has no head: only a top-level account id.
int32_t _JsonParser_DecodeQryCounterCashReq(const char *pText, void *pQryReq) {
    constexpr size_t kBodySize = 16;
    // This body is 16 bytes in all and starts with the account id, so openQuery, which would clear
    // and fill a PevQryReqHead first, cannot be used.
    memset(pQryReq, 0, kBodySize);
    CJsonPtr root(cJSON_Parse(pText));
    if (!root) {
        SLOG_ERROR("解析JSON查询报文失败! (%s)", pText);
        return -1;
    }
    // The limit passed is 15 for a 16-byte body, which keeps the last byte for the terminating
    // zero.
    readText(root.get(), "cashAcctId", static_cast<char *>(pQryReq), kBodySize - 1);
    return static_cast<int32_t>(kBodySize);
}

// F is deduced from the second parameter of fn, so naming the fill routine also fixes the filter
// type and the body length. #fn passes the routine's name to the log, since openQuery is shared
// and its own name would not tell the queries apart.
#define PEV_DECODE_FILTER(fn) decodeFilter(pText, pQryReq, fn, #fn)

// Picks the decoder by message id and returns the body length or -1. The four queries without a
// body are answered by the caller beforehand; they have no case here and would end in the default
// branch.
int32_t decodeQuery(uint8_t msgId, const char *pText, void *pQryReq) {
    switch (msgId) {
    case PEV_MSGTYPE_QRY_ORD: return PEV_DECODE_FILTER(_JsonParser_DecodeQryOrdReq);
    case PEV_MSGTYPE_QRY_TRD: return PEV_DECODE_FILTER(_JsonParser_DecodeQryTrdReq);
    case PEV_MSGTYPE_QRY_CASH_ASSET: return PEV_DECODE_FILTER(_JsonParser_DecodeQryCashAssetReq);
    case PEV_MSGTYPE_QRY_STK_HOLDING: return PEV_DECODE_FILTER(_JsonParser_DecodeQryStkHoldingReq);
    case PEV_MSGTYPE_QRY_CUST_INFO: return PEV_DECODE_FILTER(_JsonParser_DecodeQryCustReq);
    case PEV_MSGTYPE_QRY_COMMISSION_RATE: return PEV_DECODE_FILTER(_JsonParser_DecodeQryCommissionRateReq);
    case PEV_MSGTYPE_QRY_FUND_TRANSFER_SERIAL: return PEV_DECODE_FILTER(_JsonParser_DecodeQryFundTrsfReq);
    case PEV_MSGTYPE_QRY_ETF: return PEV_DECODE_FILTER(_JsonParser_DecodeQryEtfReq);
    case PEV_MSGTYPE_QRY_LOT_WINNING: return PEV_DECODE_FILTER(_JsonParser_DecodeQryLotWinningReq);
    case PEV_MSGTYPE_QRY_MARKET_STATE: return PEV_DECODE_FILTER(_JsonParser_DecodeQryMarketStateReq);
    case PEV_MSGTYPE_QRY_INV_ACCT: return PEV_DECODE_FILTER(_JsonParser_DecodeQryInvAcctReq);
    case PEV_MSGTYPE_QRY_ISSUE: return PEV_DECODE_FILTER(_JsonParser_DecodeQryIssueReq);
    case PEV_MSGTYPE_QRY_STOCK: return PEV_DECODE_FILTER(_JsonParser_DecodeQryStockReq);
    case PEV_MSGTYPE_QRY_ETF_COMPONENT: return PEV_DECODE_FILTER(_JsonParser_DecodeQryEtfComponentReq);
    case PEV_MSGTYPE_QRY_COUNTER_CASH: return _JsonParser_DecodeQryCounterCashReq(pText, pQryReq);
    default:
        SLOG_ERROR("无效的消息类型! msgId: [%hhu (0x%02X)]", msgId, msgId);
        return -1;
    }
}

#undef PEV_DECODE_FILTER

} // namespace

extern "C" {

// msgSize changes meaning on the way through: text length on entry, body length on return. It is
// written only on success, so after a NULL it still holds the text length.
void *PevJsonParser_DecodeQueryReq(SMsgHead *pReqHead, char *pMsgText, void *pQryReq) {
    const int32_t size = pReqHead->msgSize;
    // An empty text is not an error: the buffer comes back untouched and msgSize is left as it
    // was, whatever the message id.
    if (size < 1) {
        return pQryReq;
    }
    const uint8_t msgId = pReqHead->msgId;
    // This check must precede decoding because cJSON_Parse is given no length and relies on the
    // text's end. It also applies to the queries without a body, whose text is otherwise never
    // looked at.
    if (!pev::codec::acceptEndOfText(pMsgText, size)) {
        SLOG_ERROR("输入消息需要以';'或' '结束! id: 0x%X, siz: %d, MSG: (%s)", msgId, size, pMsgText);
        return nullptr;
    }
    if (msgId == PEV_MSGTYPE_QRY_CLIENT_OVERVIEW || msgId == PEV_MSGTYPE_QRY_TRADING_DAY
            || msgId == PEV_MSGTYPE_QRY_BROKER_PARAMS || msgId == PEV_MSGTYPE_QRY_APPL_UPGRADE_INFO) {
        // Replaces the text length, so that the text is not taken for a body of that size.
        pReqHead->msgSize = 0;
        return pQryReq;
    }
    const int32_t len = decodeQuery(msgId, pMsgText, pQryReq);
    if (len < 0) {
        return nullptr;
    }
    pReqHead->msgSize = len;
    return pQryReq;
}

} // extern "C"
