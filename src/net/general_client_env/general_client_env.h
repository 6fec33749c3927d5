#ifndef PEV_NET_GENERAL_CLIENT_ENV_GENERAL_CLIENT_ENV_H
#define PEV_NET_GENERAL_CLIENT_ENV_GENERAL_CLIENT_ENV_H

#include <stddef.h>
#include <stdint.h>
#include "util/export.h"
#include "net/nuv_socket_types.h"
#include "net/data_buffer/data_buffer.h"
#include "net/general_client_env/remote_cfg.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The session layer's last error of the calling thread (a positive errno value, 0 after a
 * success); the APIs copy it into their own after a failure inside this layer.
 */
PEV_API extern PEV_THREAD_LOCAL int32_t __SGeneralClient_threadLastError;

/*
 * A loop that an asynchronous context's stop ends names the stop's flag (a byte that becomes
 * non-zero when the stop begins; NULL when the loop ends) for the calling thread. The stop shuts
 * the loop's sockets down under it, and a peer still writing into a socket shut for reading is
 * answered with a reset: a read that fails once the flag is up is the stop's doing, not a broken
 * channel, and its line is written at DEBUG (__SGeneralClient_ReadFailureLevel gives the level).
 */
PEV_API void __SGeneralClient_SetOwnStopFlag(const uint8_t *pStopFlag);
PEV_API int32_t __SGeneralClient_ReadFailureLevel(int32_t level);

/* Seconds and nanoseconds of the real-time clock. */
typedef struct STimespec64 {
    int64_t     tv_sec;
    int64_t     tv_nsec;
} STimespec64;
PEV_STATIC_ASSERT(sizeof(STimespec64) == 16, "STimespec64 layout");

#define SGENERAL_CLIENT_EXT_DATA_SIZE       128

/* Receive buffer sizes the APIs ask for. */
#define SGENERAL_CLIENT_TCP_RECV_BUF_SIZE   8388608
#define SGENERAL_CLIENT_UDP_RECV_BUF_SIZE   4194304
/* What a decompression buffer is asked for; the allocation rounds it to 528,384 bytes. */
#define SGENERAL_CLIENT_CODEC_BUF_SIZE      526360

/*
 * The session (channel) record of both APIs. The caller zeroes it once before the first
 * initialisation; the session layer never clears magicNumber, so a marked record may be
 * initialised again and reuses its buffers. A session is usable while socketFd >= 0, socketFd
 * equals channelInfo.socketFd and magicNumber holds PEV_VALIDITY_MARK.
 */
typedef struct SSessionInfo {
    int32_t     socketFd;           /* copy of channelInfo.socketFd taken at initialisation; -1 closed */
    int32_t     heartBtInt;         /* seconds, clamped to 5..3600 at initialisation (30 when unset) */
    uint8_t     remoteSetNum;       /* the server node's set and host numbers, from the log-on */
    uint8_t     remoteHostNum;
    uint8_t     remoteIsLeader;     /* nonzero: the node leads its replica set */
    uint8_t     leaderHostNum;      /* the leader the node names; 0 unknown */
    int32_t     __filler1;

    SDataBuffer codecBuf;           /* decompression buffer, allocated on the first compressed message */
    SDataBuffer recvBuf;            /* receive buffer; dataSize is its fill level */
    char        *dataStartPoint;    /* first received byte not yet dispatched, inside recvBuf */
    void        *pAsyncChannel;     /* owning channel of the asynchronous endpoint; not used here */
    int32_t     unreadDataSize;     /* received bytes from dataStartPoint on, not yet dispatched */
    int32_t     __filler2;

    int64_t     totalInMsgSize;     /* bytes received */
    int64_t     totalCompressed;    /* compressed bytes received */
    int64_t     totalDecompress;    /* bytes produced by decompression */
    int64_t     firstInMsgSeq;      /* written by the APIs */
    int64_t     lastInMsgSeq;       /* written by the APIs */
    uint64_t    totalInMsgCount;    /* messages consumed from the socket; a batch counts once */
    STimespec64 lastRecvTime;

    SSocketChannelInfo channelInfo; /* the opened socket as the connect left it */

    uint64_t    totalOutMsgCount;   /* written by the APIs' senders */
    int64_t     lastOutMsgSeq;
    STimespec64 lastSendTime;
    char        senderCompId[SGENERAL_CLIENT_COMP_ID_SIZE];
    char        targetCompId[SGENERAL_CLIENT_COMP_ID_SIZE];

    int32_t     magicNumber;        /* PEV_VALIDITY_MARK once initialised */
    int32_t     clientId;           /* from the log-on */
    uint8_t     channelType;        /* the API's channel type code */
    int8_t      clEnvId;
    uint8_t     isInChannelGroup;   /* 1 while a member of a channel group */
    uint8_t     protocolHints;
    uint8_t     businessType;
    uint8_t     lastConnectIdx;     /* 0-based index in the address list of the connected address */
    uint8_t     __filler3[2];

    /* The API's own fields (8-byte aligned: the APIs keep 64-bit values there) and the caller's. */
    char        apiData[SGENERAL_CLIENT_EXT_DATA_SIZE];
    char        extData[SGENERAL_CLIENT_EXT_DATA_SIZE];
} SSessionInfo;
PEV_STATIC_ASSERT(offsetof(SSessionInfo, codecBuf) == 16, "SSessionInfo layout");
PEV_STATIC_ASSERT(offsetof(SSessionInfo, recvBuf) == 40, "SSessionInfo layout");
PEV_STATIC_ASSERT(offsetof(SSessionInfo, unreadDataSize) == 80, "SSessionInfo layout");
PEV_STATIC_ASSERT(offsetof(SSessionInfo, totalInMsgCount) == 128, "SSessionInfo layout");
PEV_STATIC_ASSERT(offsetof(SSessionInfo, channelInfo) == 152, "SSessionInfo layout");
PEV_STATIC_ASSERT(offsetof(SSessionInfo, totalOutMsgCount) == 312, "SSessionInfo layout");
PEV_STATIC_ASSERT(offsetof(SSessionInfo, magicNumber) == 408, "SSessionInfo layout");
PEV_STATIC_ASSERT(offsetof(SSessionInfo, lastConnectIdx) == 421, "SSessionInfo layout");
PEV_STATIC_ASSERT(offsetof(SSessionInfo, apiData) == 424, "SSessionInfo layout");
PEV_STATIC_ASSERT(offsetof(SSessionInfo, apiData) % 8 == 0, "the API extension area holds 64-bit values");
PEV_STATIC_ASSERT(sizeof(SSessionInfo) == 680, "SSessionInfo layout");

/*
 * The position of a connect walk over an address list, owned by the caller, so that a
 * non-blocking connect can be resumed and a log-on can go on with the next address. Fresh when
 * addrCnt <= 0 or pLastAddrInfo is NULL.
 */
typedef struct SAddrCursor {
    int32_t     addrCnt;            /* length of the list the walk belongs to; 0 unused */
    int32_t     lastConnectIdx;     /* 0-based index of the address tried last */
    int32_t     lastConnectResult;  /* 0 connected, 11 pending, negative failure */
    uint8_t     lastHostNum;
    uint8_t     isEnd;              /* 1 once the last address has been tried */
    uint8_t     __filler1[2];
    int32_t     socketFd;           /* the channel's socket after that try; -1 none */
    int32_t     __filler2;
    const SAddrInfo *pLastAddrInfo; /* the address tried last; NULL before the start and after the end */
    char        __reserve[8];
} SAddrCursor;
PEV_STATIC_ASSERT(offsetof(SAddrCursor, socketFd) == 16, "SAddrCursor layout");
PEV_STATIC_ASSERT(offsetof(SAddrCursor, pLastAddrInfo) == 24, "SAddrCursor layout");
PEV_STATIC_ASSERT(sizeof(SAddrCursor) == 40, "SAddrCursor layout");

/* Makes the process ignore SIGPIPE and counts one network context for the thread; returns 1. */
PEV_API int32_t SGeneralClient_InitializeContext(void);
/* Drops one network context of the thread when it holds any. */
PEV_API void SGeneralClient_ReleaseContext(void);

/*
 * Initialises a session on a connected socket: copies the channel record, clamps heartBtInt,
 * resets counters and times, gives it a receive buffer of at least recvBufSize bytes (a larger
 * one is kept) and empties it, and sets the validity mark. Optionally zeroes apiData / extData.
 * 1, or 0 with errno: EINVAL for a record holding buffers without the mark (left untouched),
 * ERANGE or the allocator's errno when the buffer cannot be had.
 */
PEV_API int32_t SGeneralClient_InitBaseSessionData2(SSessionInfo *pSessionInfo,
        const SSocketChannelInfo *pConnectedChannel, int32_t recvBufSize, int32_t isResetApiData,
        int32_t isResetExtData);
PEV_API int32_t SGeneralClient_InitBaseSessionData(SSessionInfo *pSessionInfo,
        const SSocketChannelInfo *pConnectedChannel, int32_t recvBufSize);

/* Prepares the decompression buffer (at least codecBufSize bytes) and zeroes it; 1 or 0 with errno. */
PEV_API int32_t SGeneralClient_InitSessionCodecBuffer(SSessionInfo *pSessionInfo, int32_t codecBufSize);

/*
 * Opens the session's channel socket to the next candidate address of the list after the
 * cursor: every entry when targetHostNum is 0, else those numbered targetHostNum (an unnumbered
 * entry by its 1-based position). UDP multicast addresses open a joined receiving socket.
 * Results: 0 connected, 11 a non-blocking connect is pending (call again with the same cursor),
 * -22 bad arguments or a cursor of another list, -34 a resumed cursor already at the last entry,
 * -2 nothing could be connected. A walk started with a fresh cursor closes whatever socket an
 * abandoned earlier walk left in the session's channel record.
 */
PEV_API int32_t SGeneralClient_TryConnectToAddrList(SSessionInfo *pOutSessionInfo, const SAddrInfo *pAddrList,
        int32_t addrCnt, SAddrCursor *pAddrCursor, int32_t isUnblockAble, uint8_t targetHostNum,
        const SSocketOptionCfg *pSocketOptions);

/* Makes the cursor fresh; NULL is ignored. A pending socket stays with the session's channel
 * record, which closes it (SGeneralClient_Destory2) or hands it to the next fresh walk. */
PEV_API void SGeneralClient_ResetAddrCursor(SAddrCursor *pAddrCursor);

/* Closes the session's socket and releases its network context; frees or only empties the
 * buffers. The validity mark stays, so the record can be initialised again. NULL is ignored. */
PEV_API void SGeneralClient_Destory2(SSessionInfo *pSessionInfo, int32_t isFreeBuffers);
PEV_API void SGeneralClient_Destory(SSessionInfo *pSessionInfo);

/* Closes a channel record's socket (the session's own socketFd copy is left to the caller). */
PEV_API void SGeneralClient_CloseSocketChannel(SSocketChannelInfo *pChannelInfo);

#ifdef __cplusplus
}
#endif
#endif /* PEV_NET_GENERAL_CLIENT_ENV_GENERAL_CLIENT_ENV_H */
