// Sends the requests of an order channel: orders, cancels, batches, fund transfers and password
// changes. The order entry points only forward to the send templates and helpers in
// _pev_api_send.hpp, while fund transfers and password changes are built here. Both of those
// encipher passwords in a local copy of the request, write it with sendMessage, and count the
// message on the channel once the write has succeeded. A password change can also wait on the same
// channel for the server's answer. It shares the session's lastCtrlReqTime, which spaces out
// control requests. Results are reported through the return value and the library's last error.
#define SLOG_THIS_MASK 0
#define SLOG_SOURCE_NAME "pev_api"
#include "pev_api/pev_api_order.h"

#include <cstdio>
#include <cstring>

#include "log/nuv_log.h"
#include "net/socket_message/socket_message_helper.h"
#include "pev_api/_pev_api_send.hpp"
#include "pev_api/api_ctrl_req_rule.hpp"
#include "pev_api/change_password_text.hpp"
#include "pev_api/pev_api_log.hpp"
#include "pev_api/pev_api_order_keys.hpp"
#include "pev_api/pev_errors.h"
#include "util/des.h"

namespace {

using namespace pev::send;

// Milliseconds, so a synchronous password change waits up to 15 seconds for its answer.
constexpr int32_t kRspWaitMs = 15000;
// The routine the password change's steps log for.
constexpr char kChangePasswordImpl[] = "_PevApi_SendChangePasswordReqImpl";

// Copies the channel's sender id into the caller's buffer and returns that buffer, so the result
// lives only as long as outName. The precision bounds the read to the field's size, which means
// senderCompId needs no terminating zero; a longer name is cut to fit outName.
const char *channelUsername(const SSessionInfo *pChannel, char (&outName)[PEV_USERNAME_SIZE]) {
    snprintf(outName, sizeof(outName), "%.*s", static_cast<int>(sizeof(pChannel->senderCompId)),
            pChannel->senderCompId);
    return outName;
}

// Tests the channel and the request pointer before anything is read through them, then passes the
// fields to changePwdCheckFields together with the name the channel logged on with. Nothing is
// sent or changed on the session here.
bool checkChangePasswordReq(const SSessionInfo *pOrdChannel, const PevChangePasswordReq *pReq) {
    if (unlikely(!sendIsValidChannel(pOrdChannel, PEV_CHANNEL_TYPE_ORDER) || !pReq)) {
        PEV_API_LOG_AT(kChangePasswordImpl, SLOG_LEVEL_ERROR,
                "Invalid params! pOrdChannel[%p], channelType[%hhu], pChangePasswordReq[%p]",
                static_cast<const void *>(pOrdChannel), sendChannelType(pOrdChannel), static_cast<const void *>(pReq));
        return false;
    }
    char logonUsername[PEV_USERNAME_SIZE];
    return pev::changePwdCheckFields(kChangePasswordImpl, *pReq, channelUsername(pOrdChannel, logonUsername));
}

// The wire body: the old password as its MD5 text and the new one plain, both enciphered with
// the session's key. False for a caller's encryption method other than plain.
bool buildChangePasswordBody(const SSessionInfo *pOrdChannel, const PevChangePasswordReq *pReq,
        PevChangePasswordReq &outBody) {
    const PevApiSessionData &data = *reinterpret_cast<const PevApiSessionData *>(pOrdChannel->apiData);
    char key[pev::kOrderKeyTextSize];
    // The key is derived from the session id and the pre-logon client id as well as the order
    // keys, so a body built for one session does not suit another. Both values must already be in
    // the session data.
    pev::orderKeysChangePasswordKey(key, data.sessionId, data.preLogonClientId, pev::orderKeys());
    const bool isBuilt = pev::changePwdBuildBody(kChangePasswordImpl, *pReq, key, outBody);
    memset(key, 0, sizeof(key));
    return isBuilt;
}

// Waits for the answer to a password change already written to the channel and turns it into a
// return value: 0 when the server accepted it, the combined error number when it refused. pOutRsp
// may be null; a local record then takes the body, because the log lines still read it.
int32_t recvChangePasswordRsp(SSessionInfo *pOrdChannel, const PevChangePasswordReq *pReq, int64_t nowMs,
        PevChangePasswordRsp *pOutRsp) {
    PevChangePasswordRsp localRsp;
    PevChangePasswordRsp *pRsp = pOutRsp ? pOutRsp : &localRsp;
    // A server may send a shorter answer; what it leaves out reads as zero.
    memset(pRsp, 0, sizeof(*pRsp));
    SMsgHead head;
    const int32_t rc = SMsg_WaitRecvAllMessage(pOrdChannel, kRspWaitMs, &head, pRsp,
            static_cast<int32_t>(sizeof(*pRsp)), PEV_MSGTYPE_NONTRD_CHANGE_PASSWORD);
    if (unlikely(rc != 0)) {
        // The wait may report an error with either sign, and strerror needs the positive number:
        // both -110 and 110 become 110.
        const int32_t err = rc > 0 ? rc : -rc;
        PEV_API_LOG_AT(kChangePasswordImpl, SLOG_LEVEL_ERROR,
                "Recv change password response failure! server[%s:%d], socketFd[%lld], ret[%d], error[%d - %s]",
                pOrdChannel->channelInfo.remoteAddr, pOrdChannel->channelInfo.remotePort,
                static_cast<long long>(pOrdChannel->socketFd), rc, err, strerror(err));
        return sendFailed(err);
    }
    // The stamp is the time taken before the request was sent, not the arrival of the answer. It
    // is set before the status is examined, so a refused change counts towards the spacing of
    // control requests too.
    reinterpret_cast<PevApiSessionData *>(pOrdChannel->apiData)->lastCtrlReqTime = nowMs;

    if (head.status != 0) {
        // The refusal code comes from the message head, not the body: status 1 with detail status
        // 4 gives 104. The body's rejReason is only logged.
        const int32_t errNumber = PEV_ERROR_NUMBER(head.status, head.detailStatus);
        PEV_API_LOG_AT(kChangePasswordImpl, SLOG_LEVEL_ERROR,
                "Change password failure! server[%s:%d], socketFd[%lld], username[%s / %.*s], "
                   "encryptMethod[%d / %d], transTime[%d], rejReason[%d], errCode[%d], errMsg[%s]",
                pOrdChannel->channelInfo.remoteAddr, pOrdChannel->channelInfo.remotePort,
                static_cast<long long>(pOrdChannel->socketFd), pReq->username,
                static_cast<int>(sizeof(pRsp->username)), pRsp->username, pReq->encryptMethod, pRsp->encryptMethod,
                pRsp->transTime, pRsp->rejReason, errNumber, PevApi_GetErrorMsg(errNumber));
        pev::pevSetLastError(errNumber);
        return errNumber;
    }
    PEV_API_LOG_AT(kChangePasswordImpl, SLOG_LEVEL_INFO,
            "Change password success! server[%s:%d], socketFd[%lld], username[%s], encryptMethod[%d], "
              "transTime[%d]",
            pOrdChannel->channelInfo.remoteAddr, pOrdChannel->channelInfo.remotePort,
            static_cast<long long>(pOrdChannel->socketFd), pReq->username, pReq->encryptMethod, pRsp->transTime);
    pev::pevSetLastError(0);
    return 0;
}

// Common path of the waiting and non-waiting password change: check, space out, encipher, write,
// count, then optionally wait. The checks come first because the later steps use the session and
// request without testing them again.
int32_t _PevApi_SendChangePasswordReqImpl(SSessionInfo *pOrdChannel, const PevChangePasswordReq *pReq,
        PevChangePasswordRsp *pOutRsp, bool isWaitRsp) {
    if (unlikely(!checkChangePasswordReq(pOrdChannel, pReq))) {
        return sendRefuse();
    }
    PevApiSessionData &data = sendSessionData(pOrdChannel);
    const int64_t nowMs = pev::ctrlReqNowMs();
    const int64_t interval = pev::ctrlReqTooOftenInterval(data.lastCtrlReqTime, nowMs);
    // A negative interval means enough time has passed; zero or more is the too-short gap in
    // milliseconds. The request is not refused for this: it is logged, ctrlReqPause runs, and
    // sending goes on.
    if (interval >= 0) {
        SLOG_WARN("Too often change password request! server[%s:%d], socketFd[%lld], interval[%lld] ms",
                pOrdChannel->channelInfo.remoteAddr, pOrdChannel->channelInfo.remotePort,
                static_cast<long long>(pOrdChannel->socketFd), static_cast<long long>(interval));
        pev::ctrlReqPause();
    }

    PevChangePasswordReq body;
    if (unlikely(!buildChangePasswordBody(pOrdChannel, pReq, body))) {
        return sendRefuse();
    }
    const int32_t err = sendMessage(pOrdChannel, PEV_MSGTYPE_NONTRD_CHANGE_PASSWORD, sizeof(body), &body,
            sizeof(body));
    memset(&body, 0, sizeof(body));
    if (unlikely(err != 0)) {
        // sendMessage returns a positive error number, or 0; the log shows it negated as ret and
        // unchanged as error.
        SLOG_ERROR("Send change password request failure! server[%s:%d], socketFd[%lld], ret[%d], error[%d - %s]",
                pOrdChannel->channelInfo.remoteAddr, pOrdChannel->channelInfo.remotePort,
                static_cast<long long>(pOrdChannel->socketFd), -err, err, strerror(err));
        return sendFailed(err);
    }
    sendCountMessage(pOrdChannel);

    // Without waiting, 0 says only that the request was written. The server may still refuse it,
    // and pOutRsp is not touched.
    if (!isWaitRsp) {
        SLOG_DEBUG("Send change password request success! server[%s:%d], socketFd[%lld], username[%s], "
                   "encryptMethod[%d]",
                pOrdChannel->channelInfo.remoteAddr, pOrdChannel->channelInfo.remotePort,
                static_cast<long long>(pOrdChannel->socketFd), pReq->username, pReq->encryptMethod);
        pev::pevSetLastError(0);
        return 0;
    }
    return recvChangePasswordRsp(pOrdChannel, pReq, nowMs, pOutRsp);
}

}  // namespace

extern "C" {

int32_t PevApi_SendOrderReq(SSessionInfo *pOrdChannel, PevOrdReq *pOrdReq) {
    return __PevApi_SendOrderReq<false>(pOrdChannel, pOrdReq);
}

int32_t PevApi_SendOrderCancelReq(SSessionInfo *pOrdChannel, PevOrdCancelReq *pCancelReq) {
    return __PevApi_SendOrderCancelReq<false>(pOrdChannel, pCancelReq);
}

// Takes an array of pointers, so the orders may lie anywhere in memory. On the wire they follow
// the batch head without gaps: 3 orders make a body of 8 + 3 x 72 = 224 bytes.
int32_t PevApi_SendBatchOrdersReq(SSessionInfo *pOrdChannel, PevOrdReq *ppOrdPtrList[], int32_t ordCount) {
    return __PevApi_SendBatchOrdersReq(pOrdChannel, ppOrdPtrList, ordCount);
}

// Same batch message as PevApi_SendBatchOrdersReq, but for orders that already lie side by side in
// one array.
int32_t PevApi_SendBatchOrdersReq2(SSessionInfo *pOrdChannel, PevOrdReq *pOrdReqArray, int32_t ordCount) {
    return __PevApi_SendBatchOrdersReq2(pOrdChannel, pOrdReqArray, ordCount);
}

int32_t PevApi_SendFundTransferReq(SSessionInfo *pOrdChannel, const PevFundTrsfReq *pFundTrsfReq) {
    return __PevApi_SendFundTransferReqImpl(pOrdChannel, pFundTrsfReq, 0);
}

int32_t __PevApi_SendFundTransferReqImpl(SSessionInfo *pOrdChannel, const PevFundTrsfReq *pFundTrsfReq,
        int32_t isCheckParams) {
    if (isCheckParams) {
        if (unlikely(!sendIsValidChannel(pOrdChannel, PEV_CHANNEL_TYPE_ORDER) || !pFundTrsfReq)) {
            SLOG_ERROR("Invalid params! pOrdChannel[%p], channelType[%hhu], pFundTrsfReq[%p]",
                    static_cast<void *>(pOrdChannel), sendChannelType(pOrdChannel),
                    static_cast<const void *>(pFundTrsfReq));
            return sendRefuse();
        }
        // The field is a single byte with two accepted values, 0 and 1.
        if (unlikely(pFundTrsfReq->direct > 1)) {
            SLOG_ERROR("Invalid fund transfer direct! direct[%hhu]", pFundTrsfReq->direct);
            return sendRefuse();
        }
        if (unlikely(pFundTrsfReq->cashAcctId[0] == '\0')) {
            SLOG_ERROR("Invalid fund transfer account id! cashAcctId['%.*s']",
                    static_cast<int>(sizeof(pFundTrsfReq->cashAcctId)), pFundTrsfReq->cashAcctId);
            return sendRefuse();
        }
        // Zero is refused as well as negative amounts; the way the money moves is given by direct,
        // not by the sign.
        if (unlikely(pFundTrsfReq->occurAmt <= 0)) {
            SLOG_ERROR("Invalid fund transfer amount! occurAmt[%lld]",
                    static_cast<long long>(pFundTrsfReq->occurAmt));
            return sendRefuse();
        }
    }

    // The passwords are enciphered in this copy, so the caller's const request keeps its plain
    // text and can be sent again.
    PevFundTrsfReq wire;
    memcpy(&wire, pFundTrsfReq, sizeof(wire));
    const char *pKey = pev::orderKeys().fundTrsfPasswordKey;
    // Each password field is enciphered in place over its full size, including the bytes after the
    // text, so the record keeps its length. Unlike the password change, the key here is taken
    // straight from the order keys and does not depend on the session.
    SDes_EncryptBytes(wire.trdPasswd, sizeof(wire.trdPasswd), pKey);
    SDes_EncryptBytes(wire.trsfPasswd, sizeof(wire.trsfPasswd), pKey);

    const int32_t err = sendMessage(pOrdChannel, PEV_MSGTYPE_NONTRD_FUND_TRSF, sizeof(wire), &wire, sizeof(wire));
    // The enciphered passwords leave the stack with the write.
    memset(wire.trdPasswd, 0, sizeof(wire.trdPasswd) * 2);
    if (unlikely(err != 0)) {
        char username[PEV_USERNAME_SIZE];
        SLOG_ERROR("Send fund transfer request failure! server[%s:%d], OutMsgSeq[%llu], clSeqNo[%d], username[%s], "
                   "ret[%d], error[%d - %s]",
                pOrdChannel->channelInfo.remoteAddr, pOrdChannel->channelInfo.remotePort,
                static_cast<unsigned long long>(pOrdChannel->totalOutMsgCount), pFundTrsfReq->clSeqNo,
                channelUsername(pOrdChannel, username), -err, err, strerror(err));
        return sendFailed(err);
    }
    // Reached only after a successful write, so a failed transfer is not counted and the failure
    // log above shows the count without it.
    sendCountMessage(pOrdChannel);
    pev::pevSetLastError(0);
    return 0;
}

// Blocks until the answer arrives or the wait fails. pOutChangePasswordRsp may be null when only
// the result matters.
int32_t PevApi_SendChangePasswordReq(SSessionInfo *pOrdChannel, const PevChangePasswordReq *pChangePasswordReq,
        PevChangePasswordRsp *pOutChangePasswordRsp) {
    return _PevApi_SendChangePasswordReqImpl(pOrdChannel, pChangePasswordReq, pOutChangePasswordRsp, true);
}

// Returns once the request is written; the server's answer is left on the channel for whoever
// reads it next.
int32_t PevApi_SendChangePasswordReqAsynced(SSessionInfo *pOrdChannel,
        const PevChangePasswordReq *pChangePasswordReq) {
    return _PevApi_SendChangePasswordReqImpl(pOrdChannel, pChangePasswordReq, nullptr, false);
}

}  // extern "C"
