// API functions log under mask 0.
#define SLOG_THIS_MASK 0
// Sends one change-password request over a query channel and reads its reply.
// ZeqApi_SendChangePasswordReq checks the arguments, pauses when the previous control request was
// too recent, builds a separate body from the caller's request, sends it and then receives the
// answer on the same channel. The caller's request is only read; the key and the built body live
// on the stack and are wiped once used. Local failures leave through two helpers that set the last
// error together with the return value, while a refusal by the server returns a positive code. The
// time used for spacing requests is kept in the session data.
#define SLOG_SOURCE_NAME "zeq_api"

#include "zeq_api/zeq_api_change_password.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "log/nuv_log.h"
#include "pev_api/_pev_api_send.hpp"
#include "pev_api/api_ctrl_req_rule.hpp"
#include "pev_api/change_password_text.hpp"
#include "pev_api/pev_api_log.hpp"
#include "pev_api/pev_api_query.hpp"
#include "zeq_api/zeq_api_channel.h"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_query_keys.h"
#include "zeq_api/zeq_api_session.hpp"
#include "zeq_api/zeq_api_settings.h"
#include "zeq_api/zeq_api_settings.hpp"

namespace {

constexpr char kFunction[] = "ZeqApi_SendChangePasswordReq";

int32_t changePwdRefuse() {
    pev::zeqSetLastError(EINVAL);
    return -EINVAL;
}

// Takes the error as a positive errno value, since strerror and the last error need that sign, and
// returns it negated. ret is only logged, so it may carry either sign.
int32_t changePwdFailed(SSessionInfo *pChannel, const char *pWhat, int32_t ret, int32_t err) {
    PEV_API_LOG_AT(kFunction, SLOG_LEVEL_ERROR, "%s failure! server[%s:%d], socketFd[%lld], ret[%d], error[%d - %s]",
            pWhat, pChannel->channelInfo.remoteAddr, pChannel->channelInfo.remotePort,
            static_cast<long long>(pChannel->socketFd), ret, err, strerror(err));
    pev::zeqSetLastError(err);
    return -err;
}

bool changePwdCheck(const SSessionInfo *pChannel, const ZeqChangePasswordReq *pReq) {
    if (unlikely(!ZeqApi_IsValidQryChannel(pChannel) || !pReq)) {
        PEV_API_LOG_AT(kFunction, SLOG_LEVEL_ERROR,
                "Invalid params! pQryChannel[%p], channelType[%hhu], pChangePasswordReq[%p]",
                static_cast<const void *>(pChannel), pev::send::sendChannelType(pChannel),
                static_cast<const void *>(pReq));
        return false;
    }
    // The precision bounds the read to the width of senderCompId, so the copy works even when that
    // array is filled without a closing NUL. snprintf then terminates the result within
    // ZEQ_USERNAME_SIZE.
    char logonUsername[ZEQ_USERNAME_SIZE];
    snprintf(logonUsername, sizeof(logonUsername), "%.*s", static_cast<int>(sizeof(pChannel->senderCompId)),
            pChannel->senderCompId);
    return pev::changePwdCheckFields(kFunction, *pReq, logonUsername);
}

// The body under the channel's change-password key.
bool changePwdBuildZeqBody(const SSessionInfo *pChannel, const ZeqChangePasswordReq *pReq,
        ZeqChangePasswordReq &outBody) {
    const ZeqApiSessionData &data = pev::zeqSessionData(pChannel);
    ZeqApiQryKeys keys;
    ZeqApi_GetQryKeys(&keys);
    char key[pev::kApplUpgradeKeyTextSize];
    pev::applUpgradeKeyText(key, data.sessionId, data.preLogonClientId, keys.changePasswordKeyConstant);
    const bool isBuilt = pev::changePwdBuildBody(kFunction, *pReq, key, outBody);
    // explicit_bzero is used because a plain memset of a local that is not read again may be
    // optimised away. Both the derived key and the constants it came from are cleared, whether or
    // not the body was built.
    explicit_bzero(key, sizeof(key));
    explicit_bzero(&keys, sizeof(keys));
    return isBuilt;
}

}  // namespace

int32_t ZeqApi_SendChangePasswordReq(SSessionInfo *pQryChannel, const ZeqChangePasswordReq *pChangePasswordReq,
        ZeqChangePasswordRsp *pOutChangePasswordRsp) {
    if (unlikely(!changePwdCheck(pQryChannel, pChangePasswordReq))) {
        return changePwdRefuse();
    }
    const ZeqChangePasswordReq *pReq = pChangePasswordReq;
    ZeqApiSessionData &data = pev::zeqSessionData(pQryChannel);
    const int64_t nowMs = pev::ctrlReqNowMs();
    // A result of 0 or more means the request comes too soon and is the interval to log; a
    // negative one means no wait is needed.
    const int64_t interval = pev::ctrlReqTooOftenInterval(data.lastCtrlReqTime, nowMs);
    if (interval >= 0) {
        PEV_API_LOG_AT(kFunction, SLOG_LEVEL_DEBUG,
                "Too often change password request! server[%s:%d], socketFd[%lld], interval[%lld] ms",
                pQryChannel->channelInfo.remoteAddr, pQryChannel->channelInfo.remotePort,
                static_cast<long long>(pQryChannel->socketFd), static_cast<long long>(interval));
        // A request that comes too soon is delayed, not refused: control goes on to build and send
        // it after the pause.
        pev::ctrlReqPause();
    }

    ZeqChangePasswordReq body;
    if (unlikely(!changePwdBuildZeqBody(pQryChannel, pReq, body))) {
        // A failed build may already have written part of the body, so it is wiped on this path
        // too.
        explicit_bzero(&body, sizeof(body));
        return changePwdRefuse();
    }
    const int32_t sendErr = pev::send::sendMessage(pQryChannel, ZEQ_MSGTYPE_CMD_CHANGE_PASSWORD, sizeof(body), &body,
            sizeof(body));
    // Wiping comes before the test of sendErr so that the failed and the successful send both pass
    // through it.
    explicit_bzero(&body, sizeof(body));
    if (unlikely(sendErr != 0)) {
        return changePwdFailed(pQryChannel, "Send change password request", -sendErr, sendErr);
    }
    pev::send::sendCountMessage(pQryChannel);

    ZeqChangePasswordRsp localRsp;
    // The reply is needed for the log lines below even when the caller does not want it, hence the
    // local stand-by record.
    ZeqChangePasswordRsp *pRsp = pOutChangePasswordRsp ? pOutChangePasswordRsp : &localRsp;
    SMsgHead head;
    const int32_t rc = pev::qryRecvReply(pQryChannel, ZEQ_MSGTYPE_CMD_CHANGE_PASSWORD, pRsp,
            static_cast<int32_t>(sizeof(*pRsp)), false, head);
    if (unlikely(rc != 0)) {
        // The receive error can have either sign; it is made positive here, so the caller gets a
        // negative value in both cases.
        return changePwdFailed(pQryChannel, "Recv change password response", rc, rc > 0 ? rc : -rc);
    }
    // Written only once a reply has arrived, and before its status is examined, so a password
    // change the server refuses still counts for the spacing while a failed send or receive leaves
    // the earlier time in place.
    data.lastCtrlReqTime = nowMs;

    if (head.status != 0 || head.detailStatus != 0) {
        // Joins both status parts into one positive number: status 2 with detail 5 gives 205.
        // Transport failures are negative, so callers can tell the two apart by sign.
        const int32_t code = head.status * 100 + head.detailStatus;
        PEV_API_LOG_AT(kFunction, SLOG_LEVEL_ERROR,
                "Change password failure! server[%s:%d], socketFd[%lld], username[%s / %.*s], "
                "encryptMethod[%d / %d], transTime[%d], rejReason[%d], errCode[%d], errMsg[%s]",
                pQryChannel->channelInfo.remoteAddr, pQryChannel->channelInfo.remotePort,
                static_cast<long long>(pQryChannel->socketFd), pReq->username,
                static_cast<int>(sizeof(pRsp->username)), pRsp->username, pev::kChangePwdEncryptMd5ThenDes,
                pRsp->encryptMethod, pRsp->transTime, pRsp->rejReason, code, ZeqApi_GetErrorMsg(code));
        pev::zeqSetLastError(code);
        return code;
    }
    PEV_API_LOG_AT(kFunction, SLOG_LEVEL_INFO,
            "Change password success! server[%s:%d], socketFd[%lld], username[%.*s], encryptMethod[%d], "
            "transTime[%d]",
            pQryChannel->channelInfo.remoteAddr, pQryChannel->channelInfo.remotePort,
            static_cast<long long>(pQryChannel->socketFd), static_cast<int>(sizeof(pRsp->username)),
            pRsp->username, pRsp->encryptMethod, pRsp->transTime);
    pev::zeqSetLastError(0);
    errno = 0;
    return 0;
}
