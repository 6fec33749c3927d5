#ifndef PEV_ZEQ_API_ZEQ_API_SESSION_CTRL_H
#define PEV_ZEQ_API_ZEQ_API_SESSION_CTRL_H

#include <stdint.h>
#include "util/export.h"
#include "net/general_client_env/general_client_env.h"
#include "zeq_api/zeq_api_session_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Keeping market-data channels alive and ending them. Control requests of one session are spaced:
 * within 500 ms of the previous one a heartbeat is skipped, a test request is sent after a 100 ms
 * pause. A record that holds no connection of its own (closed, or zeroed and never connected) is
 * never written to. Each function with a result sets the thread's last error and errno (0 on
 * success).
 */

/* 1 sent or skipped by the spacing rule, 0 failed (22 for a session without a connection). */
PEV_API int32_t ZeqApi_SendHeartbeat(SSessionInfo *pSessionInfo);

/*
 * Sends a test request; the server's answer (a ZeqTestRequestRsp) reaches the caller's receive
 * loop. The id is copied (32 bytes or more fill the field without a terminator, NULL or a size of
 * 0 or less give zeros); the send time is the current UTC+8 time text. 1 sent, 0 failed.
 */
PEV_API int32_t ZeqApi_SendTestRequest(SSessionInfo *pSessionInfo, const void *pTestReqId, int32_t testReqIdSize);

/*
 * Tells the server (TCP and query channels) and closes the channel, logging its statistics; with
 * isDestory the session's buffers are freed too, else they stay for the next logon. 1 (also when
 * the logout could not be sent, or the channel was already closed), 0 for a NULL session.
 */
PEV_API int32_t ZeqApi_Logout(SSessionInfo *pSessionInfo, int32_t isDestory);
/* Closes the channel without telling the server, logging its statistics. NULL is ignored. */
PEV_API void ZeqApi_Destory2(SSessionInfo *pSessionInfo, int32_t isFreeBuffers);
PEV_API void ZeqApi_Destory(SSessionInfo *pSessionInfo);

#ifdef __cplusplus
}
#endif
#endif /* PEV_ZEQ_API_ZEQ_API_SESSION_CTRL_H */
