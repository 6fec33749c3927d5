#ifndef PEV_PEV_API_PEV_API_SESSION_CTRL_H
#define PEV_PEV_API_PEV_API_SESSION_CTRL_H

#include <stdint.h>
#include "util/export.h"
#include "net/general_client_env/general_client_env.h"
#include "pev_api/pev_api_session_records.h"
#include "pev_api/pev_api_client_env.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Keeping order-side channels alive and ending them. Control requests of one channel are spaced:
 * within 500 ms of the previous one a heartbeat is skipped, a test request is sent after a
 * 100 ms pause. Each function with a result sets the thread's last error and errno (0 on success).
 */

/* 1 sent or skipped by the spacing rule, 0 failed. Any channel type. */
PEV_API int32_t PevApi_SendHeartbeat(SSessionInfo *pSessionInfo);

/*
 * Test requests. The id is copied (32 bytes or more fill the field without a terminator); the
 * send time is the current UTC+8 time text. The order-channel forms wait for the echo
 * (1 received, 0 failed; at most 15 s per read); the Asynced and report-channel forms return
 * 1 once sent. The "2" forms send the caller's record unchanged (NULL: empty id, current time).
 * The waiting forms take the next message on the channel as the echo: anything the server sends
 * first (the answer to an earlier heartbeat or test request, a report) fails the call with 0 and
 * last error 74, its body left unread, and the channel is then out of step and must be logged
 * on again. Wait for the echo only on a channel that nothing else is owed on, or use the
 * Asynced form and read the echo with the other messages.
 */
PEV_API int32_t PevApi_TestOrdChannel(SSessionInfo *pOrdChannel, const void *pTestReqId, int32_t testReqIdSize);
PEV_API int32_t PevApi_TestOrdChannel2(SSessionInfo *pOrdChannel, const PevTestRequestReq *pTestReq,
        PevTestRequestRsp *pOutTestRsp);
PEV_API int32_t PevApi_TestOrdChannelAsynced(SSessionInfo *pOrdChannel, const void *pTestReqId,
        int32_t testReqIdSize);
PEV_API int32_t PevApi_TestRptChannel(SSessionInfo *pRptChannel, const void *pTestReqId, int32_t testReqIdSize);
PEV_API int32_t PevApi_TestRptChannel2(SSessionInfo *pRptChannel, const PevTestRequestReq *pTestReq);

/*
 * Tells the server and closes the channel, logging its statistics; with isDestory the session's
 * buffers are freed too, else they stay for the next logon. 1 (also when the logout could not be
 * sent), 0 for a NULL session.
 */
PEV_API int32_t PevApi_Logout(SSessionInfo *pSessionInfo, int32_t isDestory);
/* Closes the channel without telling the server, logging its statistics. NULL is ignored. */
PEV_API void PevApi_Destory2(SSessionInfo *pSessionInfo, int32_t isFreeBuffers);
PEV_API void PevApi_Destory(SSessionInfo *pSessionInfo);

/* The report, order and query channels in that order. */
PEV_API void PevApi_LogoutAll(PevApiClientEnv *pCliEnv, int32_t isDestory);
PEV_API void PevApi_DestoryAll(PevApiClientEnv *pCliEnv);

#ifdef __cplusplus
}
#endif
#endif /* PEV_PEV_API_PEV_API_SESSION_CTRL_H */
