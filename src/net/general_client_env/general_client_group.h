#ifndef PEV_NET_GENERAL_CLIENT_ENV_GENERAL_CLIENT_GROUP_H
#define PEV_NET_GENERAL_CLIENT_ENV_GENERAL_CLIENT_GROUP_H

#include <poll.h>
#include <stddef.h>
#include <stdint.h>
#include "util/export.h"
#include "net/general_client_env/general_client_env.h"
#include "net/general_client_env/general_client_recv.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SGENERAL_CLIENT_MAX_CHANNEL_GROUP_SIZE  256

/*
 * Up to 256 sessions polled together. The group does not own its sessions: a deleted member's
 * slot is cleared, so the caller may free the session at once. Poll entry n belongs to slot n
 * and holds -1 when the slot has no member.
 */
typedef struct SChannelGroup {
    int32_t         channelCount;       /* members */
    int32_t         __filler1;
    SSessionInfo    *channelList[SGENERAL_CLIENT_MAX_CHANNEL_GROUP_SIZE];
    int32_t         __maxFd;            /* highest member socket; falls only when its holder leaves */
    int16_t         __maxFdCnt;         /* 1 + index of the last slot in use: polls and scans cover slots below */
    int16_t         __filler2;
    struct pollfd   pollFds[SGENERAL_CLIENT_MAX_CHANNEL_GROUP_SIZE];
} SChannelGroup;
PEV_STATIC_ASSERT(offsetof(SChannelGroup, channelList) == 8, "SChannelGroup layout");
PEV_STATIC_ASSERT(offsetof(SChannelGroup, __maxFd) == 2056, "SChannelGroup layout");
PEV_STATIC_ASSERT(offsetof(SChannelGroup, pollFds) == 2064, "SChannelGroup layout");
PEV_STATIC_ASSERT(sizeof(SChannelGroup) == 4112, "SChannelGroup layout");

typedef void (*SChannelDestoryFunc)(SSessionInfo *pSessionInfo);
typedef int32_t (*SChannelForeachFunc)(SSessionInfo *pSessionInfo, void *pParams);

/* Management: 1, or 0 with errno (EINVAL bad arguments or a socket already in the group, ERANGE
 * a full group, ENOENT a session that is not a member). */
PEV_API int32_t SGeneralClient_InitChannelGroup(SChannelGroup *pChannelGroup);
/* Destroys every member with an open socket (fnDestory, or SGeneralClient_Destory for NULL) and
 * empties the group. */
PEV_API int32_t SGeneralClient_DestoryChannelGroup(SChannelGroup *pChannelGroup, SChannelDestoryFunc fnDestory);
/* Adds an initialised session; adding a member again keeps its slot. */
PEV_API int32_t SGeneralClient_AddToChannelGroup(SChannelGroup *pChannelGroup, SSessionInfo *pChannel);
/* Clears the member's slot; a session that is not a member gives 0 with ENOENT. */
PEV_API int32_t SGeneralClient_DeleteFromChannelGroup(SChannelGroup *pChannelGroup, SSessionInfo *pTargetChannel);

/* Reads: no log, the last error untouched; a NULL group gives NULL or 0. */
/* The member in a slot (a negative index means slot 0), or NULL. */
PEV_API SSessionInfo *SGeneralClient_GetFromChannelGroup(SChannelGroup *pChannelGroup, int32_t index);
PEV_API SSessionInfo *SGeneralClient_GetFromChannelGroupBySocket(SChannelGroup *pChannelGroup, int32_t socketFd);
/* The latest lastRecvTime / lastSendTime seconds of the members; 0 when none. */
PEV_API int64_t SGeneralClient_GetChannelGroupLastRecvTime(SChannelGroup *pChannelGroup);
PEV_API int64_t SGeneralClient_GetChannelGroupLastSendTime(SChannelGroup *pChannelGroup);
/* Calls fnCallback for the members in slot order: 0, or the first negative result. */
PEV_API int32_t SGeneralClient_ForeachInChannelGroup(SChannelGroup *pChannelGroup, SChannelForeachFunc fnCallback,
        void *pParams);

/*
 * Group receive: polls the members for timeoutMs (negative: without limit), then receives once on
 * each ready member and dispatches its complete messages as the session receive loops do. A
 * cycle is one poll; cycleCount as in the session loops. Results as those loops, plus -1 for a
 * failed receive; a failure that concerns one member names it in *ppFailedChannel (NULL for a
 * time-out or a failed poll) and leaves the other members untouched. A member whose socket was
 * closed (destroyed or logged out without being deleted) is such a failure at once: -1 with
 * EBADF, so that the caller learns which member to delete.
 */
PEV_API int32_t SGeneralClient_WaitOnTcpChannelGroup(SChannelGroup *pChannelGroup, int32_t timeoutMs,
        int32_t cycleCount, SOnMsgCallback fnOnMsgCallback, void *pCallbackParams, SSessionInfo **ppFailedChannel);
PEV_API int32_t SGeneralClient_WaitOnTcpChannelGroupCompressible(SChannelGroup *pChannelGroup, int32_t timeoutMs,
        int32_t cycleCount, SOnMsgCallback fnOnMsgCallback, void *pCallbackParams, SSessionInfo **ppFailedChannel);
PEV_API int32_t SGeneralClient_WaitOnUdpChannelGroup(SChannelGroup *pChannelGroup, int32_t timeoutMs,
        int32_t cycleCount, SOnMsgCallback fnOnMsgCallback, void *pCallbackParams, SSessionInfo **ppFailedChannel);
PEV_API int32_t SGeneralClient_WaitOnUdpChannelGroupCompressible(SChannelGroup *pChannelGroup, int32_t timeoutMs,
        int32_t cycleCount, SOnMsgCallback fnOnMsgCallback, void *pCallbackParams, SSessionInfo **ppFailedChannel);

#ifdef __cplusplus
}
#endif
#endif /* PEV_NET_GENERAL_CLIENT_ENV_GENERAL_CLIENT_GROUP_H */
