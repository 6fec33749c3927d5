#ifndef PEV_PEV_API_PEV_API_ORDER_H
#define PEV_PEV_API_PEV_API_ORDER_H

#include <stdint.h>
#include "util/export.h"
#include "net/general_client_env/general_client_env.h"
#include "pev_api/pev_api_ord_records.h"
#include "pev_api/pev_api_fund_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Requests on a logged-on order channel. Each is one write of head and body; a full socket is
 * waited on for at most 15 s (then -110). A failed write returns the negative errno value and
 * leaves it as the thread's last error; the channel stays open.
 *
 * The order and cancel senders are the fast path: they check nothing (the server rejects a bad
 * request with a business rejection), stamp the request's send time and leave the last error
 * unchanged on success. 0 or the negative errno value.
 */
PEV_API int32_t PevApi_SendOrderReq(SSessionInfo *pOrdChannel, PevOrdReq *pOrdReq);
PEV_API int32_t PevApi_SendOrderCancelReq(SSessionInfo *pOrdChannel, PevOrdCancelReq *pCancelReq);

/*
 * A batch of 1 to 500 orders as one message. Every order is checked first; -22 for a bad channel,
 * count or order, with nothing sent. The array form stamps the send time into the caller's
 * orders (up to the first bad one); the pointer-list form stamps copies and leaves them alone.
 */
PEV_API int32_t PevApi_SendBatchOrdersReq(SSessionInfo *pOrdChannel, PevOrdReq *ppOrdPtrList[], int32_t ordCount);
PEV_API int32_t PevApi_SendBatchOrdersReq2(SSessionInfo *pOrdChannel, PevOrdReq *pOrdReqArray, int32_t ordCount);

/*
 * A fund transfer; the passwords are enciphered in a copy, the caller's record is not modified.
 * PevApi_SendFundTransferReq checks nothing; the Impl form checks channel and contents when
 * isCheckParams is non-zero (-22). 0 (last error 0) or the negative errno value.
 */
PEV_API int32_t PevApi_SendFundTransferReq(SSessionInfo *pOrdChannel, const PevFundTrsfReq *pFundTrsfReq);
PEV_API int32_t __PevApi_SendFundTransferReqImpl(SSessionInfo *pOrdChannel, const PevFundTrsfReq *pFundTrsfReq,
        int32_t isCheckParams);

/*
 * A password change of the channel's logon user (plain passwords from the caller; the record
 * is not modified). The waiting form reads the answer (into pOutChangePasswordRsp when given):
 * 0 success, the positive server error number of a rejection, -22 for bad parameters, else the
 * negative errno value (-110 no answer within 15 s). The Asynced form returns after the write;
 * the answer arrives later as a 0x22 message on the channel.
 * The waiting form takes the next message on the channel as the answer: when the server sends
 * something else first (the answer to a heartbeat or test request just before), the call fails
 * with -74 (last error 74) although the server may still apply the change, and the channel is
 * out of step and must be logged on again. Check with a new logon which password holds.
 */
PEV_API int32_t PevApi_SendChangePasswordReq(SSessionInfo *pOrdChannel, const PevChangePasswordReq *pChangePasswordReq,
        PevChangePasswordRsp *pOutChangePasswordRsp);
PEV_API int32_t PevApi_SendChangePasswordReqAsynced(SSessionInfo *pOrdChannel,
        const PevChangePasswordReq *pChangePasswordReq);

#ifdef __cplusplus
}
#endif
#endif /* PEV_PEV_API_PEV_API_ORDER_H */
