// API functions log under mask 0.
#define SLOG_THIS_MASK 0
#define SLOG_SOURCE_NAME "zeq_api"

#include "zeq_api/zeq_api_query.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "log/nuv_log.h"
#include "pev_api/_pev_api_send.hpp"
#include "pev_api/pev_api_log.hpp"
#include "pev_api/pev_api_query.hpp"
#include "util/result.hpp"
#include "zeq_api/zeq_api_channel.h"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_settings.h"
#include "zeq_api/zeq_api_settings.hpp"

namespace {

constexpr useconds_t kTrafficControlPauseUs = 50 * 1000;

// The logon user name of the channel, for the log lines.
struct QryUsername {
    char text[ZEQ_USERNAME_SIZE];
    explicit QryUsername(const SSessionInfo *pChannel) {
        snprintf(text, sizeof(text), "%.*s", static_cast<int>(sizeof(pChannel->senderCompId)),
                pChannel->senderCompId);
    }
};

// One request of the query channel: its function (for the log lines), its message and how its
// traffic-control line begins.
struct QryCall {
    const char *pFunction;
    SSessionInfo *pChannel;
    uint8_t msgId;
    const char *pWhat;
};

int32_t qryFailed(const QryCall &call, const char *pWhat, int32_t ret, int32_t err) {
    const SSocketChannelInfo &ch = call.pChannel->channelInfo;
    PEV_API_LOG_AT(call.pFunction, SLOG_LEVEL_ERROR, "%s failure! server[%s:%d], ret[%d], error[%d - %s]", pWhat,
            ch.remoteAddr, ch.remotePort, ret, err, strerror(err));
    pev::zeqSetLastError(err);
    return -err;
}

/*
 * Sends the request and receives its reply into the page, sending the same request again after
 * each traffic-control rejection. 0 with the reply's head; the server's error number (> 0) for
 * any other rejection, set as last error; or a negative errno for a transport failure.
 */
int32_t qryExchange(const QryCall &call, const void *pReq, int32_t reqSize, void *pPage, int32_t pageSize,
        SMsgHead &outHead) {
    SSessionInfo *pChannel = call.pChannel;
    for (;;) {
        const int32_t sendErr = pev::send::sendMessage(pChannel, call.msgId, reqSize, pReq, reqSize);
        if (unlikely(sendErr != 0)) {
            return qryFailed(call, "Send query request", sendErr, sendErr);
        }
        pev::send::sendCountMessage(pChannel);

        const int32_t rc = pev::qryRecvReply(pChannel, call.msgId, pPage, pageSize, true, outHead);
        if (unlikely(rc != 0)) {
            return qryFailed(call, "Recv query response", rc, rc > 0 ? rc : -rc);
        }
        if (outHead.status == 0 && outHead.detailStatus == 0) {
            return 0;
        }

        const int32_t code = outHead.status * 100 + outHead.detailStatus;
        const SSocketChannelInfo &ch = pChannel->channelInfo;
        if (code == pev::kQryNoDataCode) {
            pev::zeqSetLastError(code);
            return code;
        }
        if (code != pev::kQryTrafficControlCode) {
            PEV_API_LOG_AT(call.pFunction, SLOG_LEVEL_WARN, "Query execute failure! server[%s:%d], username[%s], "
                    "errCode[%d], errMsg[%s]", ch.remoteAddr, ch.remotePort, QryUsername(pChannel).text, code,
                    ZeqApi_GetErrorMsg(code));
            pev::zeqSetLastError(code);
            return code;
        }
        PEV_API_LOG_AT(call.pFunction, SLOG_LEVEL_DEBUG, "%s exceed traffic control! server[%s:%d], username[%s], "
                "errCode[%d], errMsg[%s]", call.pWhat, ch.remoteAddr, ch.remotePort, QryUsername(pChannel).text,
                code, ZeqApi_GetErrorMsg(code));
        usleep(kTrafficControlPauseUs);
    }
}

int32_t qryRefuse() {
    pev::zeqSetLastError(EINVAL);
    return -EINVAL;
}

// The single-record queries: the record is received into a buffer of the call and reaches the
// caller's only when the query succeeded.
template <typename Record>
int32_t qryGetRecord(const QryCall &call, const void *pReq, int32_t reqSize, Record *pOutRecord) {
    if (unlikely(!ZeqApi_IsValidQryChannel(call.pChannel) || !pOutRecord)) {
        PEV_API_LOG_AT(call.pFunction, SLOG_LEVEL_ERROR, "Invalid params! pQryChannel[%p], channelType[%hhu], "
                "pRspBuf[%p]", static_cast<void *>(call.pChannel), pev::send::sendChannelType(call.pChannel),
                static_cast<void *>(pOutRecord));
        return qryRefuse();
    }
    Record record;
    memset(&record, 0, sizeof(record));
    SMsgHead head;
    const int32_t rc = qryExchange(call, pReq, reqSize, &record, static_cast<int32_t>(sizeof(record)), head);
    if (rc != 0) {
        return rc > 0 ? -ENOENT : rc;
    }
    memcpy(pOutRecord, &record, sizeof(record));
    pev::zeqSetLastError(0);
    return 0;
}

// The queries 80 and 81 ask about one security with the same request.
template <typename Record>
int32_t qrySecurityRecord(const QryCall &call, uint8_t exchId, uint8_t mdProductType, int32_t instrId,
        Record *pRspBuf) {
    ZeqQryMktDataSnapshotReq req = {};
    req.exchId = exchId;
    req.mdProductType = mdProductType;
    req.instrId = instrId;
    return qryGetRecord(call, &req, static_cast<int32_t>(sizeof(req)), pRspBuf);
}

}  // namespace

int32_t ZeqApi_QueryMktDataSnapshot(SSessionInfo *pQryChannel, uint8_t exchId, uint8_t mdProductType,
        int32_t instrId, ZeqMktDataSnapshot *pRspBuf) {
    return qrySecurityRecord({"ZeqApi_QueryMktDataSnapshot", pQryChannel, ZEQ_MSGTYPE_QRY_MARKET_DATA_SNAPSHOT,
            "Query level-1 snapshot"}, exchId, mdProductType, instrId, pRspBuf);
}

int32_t ZeqApi_QuerySecurityStatus(SSessionInfo *pQryChannel, uint8_t exchId, uint8_t mdProductType,
        int32_t instrId, ZeqSecurityStatus *pRspBuf) {
    return qrySecurityRecord({"ZeqApi_QuerySecurityStatus", pQryChannel, ZEQ_MSGTYPE_QRY_SECURITY_STATUS,
            "Query security status"}, exchId, mdProductType, instrId, pRspBuf);
}

int32_t ZeqApi_QueryTrdSessionStatus(SSessionInfo *pQryChannel, uint8_t exchId, uint8_t mdProductType,
        ZeqTrdSessionStatus *pRspBuf) {
    const QryCall call = {"ZeqApi_QueryTrdSessionStatus", pQryChannel, ZEQ_MSGTYPE_QRY_TRD_SESSION_STATUS,
            "Query trd-session status"};
    ZeqQryTrdSessionStatusReq req = {};
    req.exchId = exchId;
    req.mdProductType = mdProductType;
    return qryGetRecord(call, &req, static_cast<int32_t>(sizeof(req)), pRspBuf);
}

int32_t ZeqApi_HasStockStatus(const ZeqStockStaticInfo *pStockStaticInfo, int32_t status) {
    const uint32_t securityStatus = pStockStaticInfo->securityStatus;
    const auto bits = static_cast<uint32_t>(status);
    if (securityStatus == 0) {
        return bits == 0;
    }
    return bits != 0 && (securityStatus & bits) == bits;
}
