// The order side's JSON encoder of responses and execution reports. The texts are fixed to the
// byte (key order, no blanks, the server's texts unescaped, int64 exact), which is why the kit
// prints them itself instead of going through a JSON library.
#define SLOG_THIS_MASK 2
#define SLOG_SOURCE_NAME "codec"

#include "codec/pev_json_parser.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "log/nuv_log.h"
#include "pev_api/pev_api_fund_records.h"
#include "pev_api/pev_api_logon_records.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_ord_records.h"
#include "pev_api/pev_api_qry_items.h"
#include "pev_api/pev_api_session_records.h"
#include "codec/json_text_writer.hpp"
#include "codec/pev_json_item_fields.hpp"

namespace {

using pev::codec::JsonTextWriter;
using pev::codec::loadRecord;
using namespace pev::codec::fields;

// Appends the two head members that open a report's text. Every report encoder below calls it
// before anything else, because the order of the writer calls is the order of the keys, and moving
// one changes the text.
void putRptHead(JsonTextWriter &w, const PevRptHead &h) {
    w.i64("rptSeqNum", h.rptSeqNum);
    w.u8("execType", h.execType);
}


// The key ordRejReason is printed twice, first with the report head's value and later with the
// record's, as the two may differ. clientId and clEnvId lie behind the request fields in the
// record but are printed ahead of them, so the calls must not be sorted by struct offset.
void _JsonParser_EncodeOrdRejectRsp(JsonTextWriter &w, const PevRptHead &h, const PevOrdReject &r) {
    putRptHead(w, h);
    w.i32("ordRejReason", h.ordRejReason);
    w.i32("clientId", r.clientId);
    w.i8("clEnvId", r.clEnvId);
    putOrdReqFields(w, r);
    w.i32("origClSeqNo", r.origClSeqNo);
    w.i8("origClEnvId", r.origClEnvId);
    w.u64("userInfo", r.userInfo);
    w.i32("ordDate", r.ordDate);
    w.i32("ordTime", r.ordTime);
    w.i32("ordRejReason", r.ordRejReason);
    w.time("__ordReqOrigSendTime", r.__ordReqOrigSendTime);
}

void _JsonParser_EncodeOrdReport(JsonTextWriter &w, const PevRptHead &h, const PevOrdCnfm &r) {
    putRptHead(w, h);
    putOrdCnfmFields(w, r);
    w.time("__ordReqOrigSendTime", r.__ordReqOrigSendTime);
    w.time("__ordReqOrigRecvTime", r.__ordReqOrigRecvTime);
    w.time("__ordReqProcessedTime", r.__ordReqProcessedTime);
    w.time("__ordDeclareTime", r.__ordDeclareTime);
    w.time("__ordDeclareDoneTime", r.__ordDeclareDoneTime);
    w.time("__ordCnfmOrigRecvTime", r.__ordCnfmOrigRecvTime);
    w.time("__ordCnfmCollectedTime", r.__ordCnfmCollectedTime);
    w.time("__ordCnfmProcessedTime", r.__ordCnfmProcessedTime);
    w.time("__pushingTime", r.__pushingTime);
}

void _JsonParser_EncodeTrdReport(JsonTextWriter &w, const PevRptHead &h, const PevTrdCnfm &r) {
    putRptHead(w, h);
    putTrdCnfmFields(w, r, true);
}

// errorInfo runs to the end of the body, so it is read in place, bounded by what the body holds.
void _JsonParser_EncodeFundTrsfRejectRsp(JsonTextWriter &w, const PevRptHead &h, const PevFundTrsfReject &r,
        const char *pErrorInfo, size_t errorInfoRoom) {
    putRptHead(w, h);
    w.i32("clientId", r.clientId);
    w.i8("clEnvId", r.clEnvId);
    w.i32("clSeqNo", r.clSeqNo);
    w.u8("isAllotOnly", r.isAllotOnly);
    w.u8("direct", r.direct);
    w.text("cashAcctId", r.cashAcctId, sizeof(r.cashAcctId));
    w.i64("occurAmt", r.occurAmt);
    w.u64("userInfo", r.userInfo);
    w.i32("ordDate", r.ordDate);
    w.i32("ordTime", r.ordTime);
    w.i32("rejReason", r.rejReason);
    w.text("errorInfo", pErrorInfo, errorInfoRoom);
}

void _JsonParser_EncodeFundTrsfReport(JsonTextWriter &w, const PevRptHead &h, const PevFundTrsfReport &r) {
    putRptHead(w, h);
    putFundTrsfReportFields(w, r, true);
}

void _JsonParser_EncodeCashAssetReport(JsonTextWriter &w, const PevRptHead &h, const PevCashAssetItem &r) {
    putRptHead(w, h);
    putCashAssetFields(w, r);
}

void _JsonParser_EncodeStkHoldingReport(JsonTextWriter &w, const PevRptHead &h, const PevStkHoldingItem &r) {
    putRptHead(w, h);
    putStkHoldingFields(w, r);
}

int32_t errCodOf(const SMsgHead &head) {
    // Folds the message head's two status parts into one number: status 2 with detailStatus 5
    // gives 205. The step through uint16_t keeps the result between 0 and 65535, so the printed
    // errCod is never negative.
    return static_cast<int32_t>(static_cast<uint16_t>(head.status * 100 + head.detailStatus));
}

// The report record of msgId (0x12 to 0x19) after the head; pRecord holds recordLen bytes.
void encodeReport(JsonTextWriter &w, uint8_t msgId, const PevRptHead &h, const void *pRecord, int64_t recordLen) {
    // Both entry points check msgId with isReportWithHead first. That check matters because the
    // default branch treats whatever has no case as a stock holding: a new id inside the range
    // without its own case would be read as the wrong record. A null pRecord comes with recordLen
    // 0.
    switch (msgId) {
    case PEV_MSGTYPE_RPT_BUSINESS_REJECT:
        _JsonParser_EncodeOrdRejectRsp(w, h, loadRecord<PevOrdReject>(pRecord, recordLen));
        break;
    case PEV_MSGTYPE_RPT_ORDER_INSERT:
    case PEV_MSGTYPE_RPT_ORDER_REPORT:
        _JsonParser_EncodeOrdReport(w, h, loadRecord<PevOrdCnfm>(pRecord, recordLen));
        break;
    case PEV_MSGTYPE_RPT_TRADE_REPORT:
        _JsonParser_EncodeTrdReport(w, h, loadRecord<PevTrdCnfm>(pRecord, recordLen));
        break;
    case PEV_MSGTYPE_RPT_FUND_TRSF_REJECT: {
        // errorInfo starts at offset 136, so a record of 150 bytes leaves it 14. With 136 bytes or
        // fewer the text is empty and its room 0, and no offset is added to pRecord, which may be
        // null then. The pointer goes into the body and not into the loaded copy, whose array ends
        // after 64 bytes, so a longer text still prints in full.
        const size_t at = offsetof(PevFundTrsfReject, errorInfo);
        const bool hasInfo = recordLen > static_cast<int64_t>(at);
        _JsonParser_EncodeFundTrsfRejectRsp(w, h, loadRecord<PevFundTrsfReject>(pRecord, recordLen),
                hasInfo ? static_cast<const char *>(pRecord) + at : "",
                hasInfo ? static_cast<size_t>(recordLen) - at : 0);
        break;
    }
    case PEV_MSGTYPE_RPT_FUND_TRSF_REPORT:
        _JsonParser_EncodeFundTrsfReport(w, h, loadRecord<PevFundTrsfReport>(pRecord, recordLen));
        break;
    case PEV_MSGTYPE_RPT_CASH_ASSET_VARIATION:
        _JsonParser_EncodeCashAssetReport(w, h, loadRecord<PevCashAssetItem>(pRecord, recordLen));
        break;
    default:
        _JsonParser_EncodeStkHoldingReport(w, h, loadRecord<PevStkHoldingItem>(pRecord, recordLen));
        break;
    }
}

bool isReportWithHead(uint8_t msgId) {
    // Tells the bodies that begin with a PevRptHead from those that begin with their own record.
    // EncodeRsp uses it to pick the layout, EncodeRptSpecial to refuse what has no such head.
    return msgId >= PEV_MSGTYPE_RPT_WITH_HEAD_FIRST && msgId <= PEV_MSGTYPE_RPT_WITH_HEAD_LAST;
}

void encodeRptSync(JsonTextWriter &w, const SMsgHead &head, const PevRptSyncReq &r) {
    // Unlike the reports, the responses from here on open with errCod, which is built from the
    // message head's status and not from the record. That is why they take the SMsgHead as well.
    w.i32("errCod", errCodOf(head));
    w.i64("lastRptSeqNum", r.lastRptSeqNum);
    // An environment id of -1 ("all") prints as 255: the field has always been written unsigned.
    w.u8("subscribeEnvId", static_cast<uint8_t>(r.subscribeEnvId));
    w.i32("subscribeRptTypes", r.subscribeRptTypes);
}

void encodeChangePassword(JsonTextWriter &w, const SMsgHead &head, const PevChangePasswordRsp &r) {
    w.i32("errCod", errCodOf(head));
    w.text("username", r.username, sizeof(r.username));
    w.u64("userInfo", r.userInfo);
    w.i32("clientId", r.clientId);
    w.i8("clEnvId", r.clEnvId);
    w.i32("transDate", r.transDate);
    w.i32("transTime", r.transTime);
    w.i32("rejReason", r.rejReason);
}

void encodeLogon(JsonTextWriter &w, const SMsgHead &head, const PevLogonRsp &r) {
    w.i32("errCod", errCodOf(head));
    w.i32("encryptMethod", r.encryptMethod);
    w.i32("heartBtInt", r.heartBtInt);
    w.text("username", r.username, sizeof(r.username));
    w.text("applVerId", r.applVerId, sizeof(r.applVerId));
    w.text("minVerId", r.minVerId, sizeof(r.minVerId));
    w.u8("setNum", r.setNum);
    w.u8("hostNum", r.hostNum);
    w.u8("isLeader", r.isLeader);
    w.u8("leaderHostNum", r.leaderHostNum);
    w.u32("servSupportBusinessScope", r.servSupportBusinessScope);
    w.i8("clEnvId", r.clEnvId);
    w.u8("clientType", r.clientType);
    w.u8("clientStatus", r.clientStatus);
    w.i64("lastInMsgSeq", r.lastInMsgSeq);
    w.i64("lastOutMsgSeq", r.lastOutMsgSeq);
}

void encodeTestRequest(JsonTextWriter &w, const SMsgHead &head, const PevTestRequestRsp &r) {
    w.i32("errCod", errCodOf(head));
    // A 32-byte id without a terminator prints its first 31 characters.
    w.text("testReqId", r.testReqId, sizeof(r.testReqId) - 1);
    w.text("origSendTime", r.origSendTime, sizeof(r.origSendTime));
    w.text("respTime", r.respTime, sizeof(r.respTime));
    w.time("__recvTime", r.__recvTime);
    w.time("__collectedTime", r.__collectedTime);
    w.time("__pushingTime", r.__pushingTime);
}

void encodeMktState(JsonTextWriter &w, const PevMktStateItem &r) {
    putMktStateFields(w, r);
}

} // namespace

extern "C" {

char *PevJsonParser_EncodeRsp(SMsgHead *pRspHead, const void *pRspBody, char *pBuf, int32_t bufSize,
        const char * /*pUnused*/) {
    // This test comes before the id is looked at, so even an unknown msgId returns pBuf, not null,
    // when there is no body.
    if (pRspHead->msgSize <= 0) {
        return pBuf;
    }
    const uint8_t msgId = pRspHead->msgId;
    // The body length is saved here because msgSize serves both ways: it is overwritten with the
    // text's length at the end, after the records were loaded by this value.
    const int64_t bodyLen = pRspHead->msgSize;
    if (msgId == PEV_MSGTYPE_SESS_HEARTBEAT) {
        pRspHead->msgSize = 0;
        return pBuf;
    }
    // This list and the inner switch below must be changed together. The switch names four ids and
    // leaves the fifth, the test request, to its default, so an id added only here would be
    // printed as a test request. On refusal msgSize still holds the body length.
    if (!isReportWithHead(msgId) && msgId != PEV_MSGTYPE_RPT_MARKET_STATE && msgId != PEV_MSGTYPE_RPT_SYNCHRONIZATION
            && msgId != PEV_MSGTYPE_NONTRD_CHANGE_PASSWORD && msgId != PEV_MSGTYPE_SESS_LOGON
            && msgId != PEV_MSGTYPE_SESS_TEST_REQUEST) {
        SLOG_ERROR("Invalid response message id! msgId: [%hhu (0x%02X)]", msgId, msgId);
        return nullptr;
    }
    JsonTextWriter w(pBuf, bufSize);
    if (isReportWithHead(msgId)) {
        // A body that ends inside the 16-byte head still gives a report: the head's lost part and
        // the whole record read as zeros. With bodyLen 112 the record gets 96 bytes, a full
        // PevOrdReject.
        const PevRptHead h = loadRecord<PevRptHead>(pRspBody, bodyLen);
        const int64_t headLen = sizeof(PevRptHead);
        const bool hasRecord = bodyLen > headLen;
        encodeReport(w, msgId, h, hasRecord ? static_cast<const char *>(pRspBody) + headLen : nullptr,
                hasRecord ? bodyLen - headLen : 0);
    } else {
        switch (msgId) {
        case PEV_MSGTYPE_RPT_MARKET_STATE:
            encodeMktState(w, loadRecord<PevMktStateItem>(pRspBody, bodyLen));
            break;
        case PEV_MSGTYPE_RPT_SYNCHRONIZATION:
            encodeRptSync(w, *pRspHead, loadRecord<PevRptSyncReq>(pRspBody, bodyLen));
            break;
        case PEV_MSGTYPE_NONTRD_CHANGE_PASSWORD:
            encodeChangePassword(w, *pRspHead, loadRecord<PevChangePasswordRsp>(pRspBody, bodyLen));
            break;
        case PEV_MSGTYPE_SESS_LOGON:
            encodeLogon(w, *pRspHead, loadRecord<PevLogonRsp>(pRspBody, bodyLen));
            break;
        default:
            encodeTestRequest(w, *pRspHead, loadRecord<PevTestRequestRsp>(pRspBody, bodyLen));
            break;
        }
    }
    // finish() has to come last, as it ends the text and yields its length. The caller compares
    // this value with bufSize to learn whether the text was cut.
    pRspHead->msgSize = w.finish();
    return pBuf;
}

char *PevJsonParser_EncodeRptSpecial(SMsgHead *pRspHead, const PevRptHead *pRptHead, const void *pRptBody,
        char *pBuf, int32_t bufSize) {
    if (pRspHead->msgSize <= 0) {
        return pBuf;
    }
    const uint8_t msgId = pRspHead->msgId;
    // Only reports with a head are accepted here. Market state and synchronization, which
    // EncodeRsp does handle, end in null.
    if (!isReportWithHead(msgId)) {
        SLOG_ERROR("Invalid report message id! msgId: [%hhu (0x%02X)]", msgId, msgId);
        return nullptr;
    }
    // Both sides are made signed 64-bit before subtracting, since sizeof is unsigned and a short
    // msgSize would wrap to a huge length. A msgSize of 10 gives -6, which the next lines turn
    // into a null record of length 0.
    const int64_t recordLen = static_cast<int64_t>(pRspHead->msgSize) - static_cast<int64_t>(sizeof(PevRptHead));
    JsonTextWriter w(pBuf, bufSize);
    // The head is read straight through pRptHead, with no length check, so it must point to a
    // complete PevRptHead even when msgSize is below 16.
    encodeReport(w, msgId, *pRptHead, recordLen > 0 ? pRptBody : nullptr, recordLen > 0 ? recordLen : 0);
    pRspHead->msgSize = w.finish();
    return pBuf;
}

} // extern "C"
