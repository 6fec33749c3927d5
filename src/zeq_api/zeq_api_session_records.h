#ifndef PEV_ZEQ_API_ZEQ_API_SESSION_RECORDS_H
#define PEV_ZEQ_API_ZEQ_API_SESSION_RECORDS_H

#include <stddef.h>
#include <stdint.h>
#include "util/export.h"
#include "pev_api/pev_api_base_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What this client tells the market-data servers about itself. */
#define ZEQ_API_VERSION_TEXT            "0.15.12"
#define ZEQ_API_MIN_APPL_VER_VALUE      1001512001
#define ZEQ_API_APPL_VER_VALUE          1001512001
#define ZEQ_API_TARGET_COMP_ID          "ZEQ"
/* encryptMethod of the logon: the MD5 text of the password, then DES. */
#define ZEQ_LOGON_ENCRYPT_METHOD        17
/* deviceType of a logon whose channel was assigned none. */
#define ZEQ_LOGON_DEFAULT_DEVICE_TYPE   3

#define ZEQ_USERNAME_SIZE               32
#define ZEQ_PASSWORD_SIZE               40
#define ZEQ_APPL_VER_ID_SIZE            32
#define ZEQ_COMP_ID_SIZE                32
#define ZEQ_CLIENT_IP_SIZE              16
#define ZEQ_CLIENT_MAC_SIZE             20
#define ZEQ_CLIENT_DRIVER_ID_SIZE       24
#define ZEQ_TEST_REQ_ID_SIZE            32
#define ZEQ_TEST_REQ_TIME_SIZE          22

/* The longest answers of the handshake a client takes; longer ones break the protocol. */
#define ZEQ_PRE_LOGON_RSP_MAX_SIZE      152
#define ZEQ_LOGON_RSP_MAX_SIZE          248

/* Internal time stamps of the servers: 32-bit seconds and nanoseconds of the real-time clock. */
typedef PevTimespec32 ZeqTimespec32;

/* Body of request 0xC9, the first step of a TCP or query channel's handshake. */
typedef struct ZeqPreLogonReq {
    char            username[ZEQ_USERNAME_SIZE];        /* at most 31 characters */
    char            applVerId[ZEQ_APPL_VER_ID_SIZE];    /* "0.15.12" */
    uint32_t        tokenId;            /* from the real-time clock, top bit cleared */
    uint8_t         channelType;        /* ZeqChannelType: 11 or 13 */
    uint8_t         __filler1[3];
    int32_t         checkSum[4];        /* [0] from tokenId and the user name; the others 0 */
    int32_t         minApplVerValue;    /* ZEQ_API_MIN_APPL_VER_VALUE */
    uint8_t         __reserve[28];
} ZeqPreLogonReq;
PEV_STATIC_ASSERT(sizeof(ZeqPreLogonReq) == 120, "wire layout");
PEV_ASSERT_OFFSET(ZeqPreLogonReq, username, 0);
PEV_ASSERT_OFFSET(ZeqPreLogonReq, applVerId, 32);
PEV_ASSERT_OFFSET(ZeqPreLogonReq, tokenId, 64);
PEV_ASSERT_OFFSET(ZeqPreLogonReq, channelType, 68);
PEV_ASSERT_OFFSET(ZeqPreLogonReq, checkSum, 72);
PEV_ASSERT_OFFSET(ZeqPreLogonReq, minApplVerValue, 88);
PEV_ASSERT_OFFSET(ZeqPreLogonReq, __reserve, 92);

/* Body of the answer 0xC9 (120 bytes; a client accepts up to ZEQ_PRE_LOGON_RSP_MAX_SIZE). */
typedef struct ZeqPreLogonRsp {
    char            username[ZEQ_USERNAME_SIZE];        /* echoed */
    char            applVerId[ZEQ_APPL_VER_ID_SIZE];    /* the server's version text */
    char            minVerId[ZEQ_APPL_VER_ID_SIZE];     /* the lowest client version it accepts */
    int16_t         clientId;
    uint8_t         __reserve1[6];
    int32_t         tranDate;           /* YYYYMMDD */
    int32_t         tranTime;           /* HHMMSSsss */
    uint64_t        sessionId;          /* enters the DES key of the logon's password */
} ZeqPreLogonRsp;
PEV_STATIC_ASSERT(sizeof(ZeqPreLogonRsp) == 120, "wire layout");
PEV_ASSERT_OFFSET(ZeqPreLogonRsp, applVerId, 32);
PEV_ASSERT_OFFSET(ZeqPreLogonRsp, minVerId, 64);
PEV_ASSERT_OFFSET(ZeqPreLogonRsp, clientId, 96);
PEV_ASSERT_OFFSET(ZeqPreLogonRsp, tranDate, 104);
PEV_ASSERT_OFFSET(ZeqPreLogonRsp, tranTime, 108);
PEV_ASSERT_OFFSET(ZeqPreLogonRsp, sessionId, 112);

/* Body of request 0xCA. */
typedef struct ZeqLogonReq {
    int32_t         encryptMethod;      /* ZEQ_LOGON_ENCRYPT_METHOD */
    int32_t         heartBtInt;         /* seconds asked for */
    char            username[ZEQ_USERNAME_SIZE];
    char            password[ZEQ_PASSWORD_SIZE];        /* MD5 text, DES-enciphered over all 40 bytes */
    char            applVerId[ZEQ_APPL_VER_ID_SIZE];
    char            senderCompId[ZEQ_COMP_ID_SIZE];
    char            targetCompId[ZEQ_COMP_ID_SIZE];     /* "ZEQ" */
    int8_t          clEnvId;            /* 0 */
    uint8_t         sourceType;
    uint8_t         channelType;        /* ZeqChannelType: 11 or 13 */
    uint8_t         deviceType;
    uint32_t        protocolHints;      /* 0 */
    int64_t         lastInMsgSeq;       /* 0 */
    int64_t         lastOutMsgSeq;      /* 0 */
    char            clientIp[ZEQ_CLIENT_IP_SIZE];
    char            clientMac[ZEQ_CLIENT_MAC_SIZE];     /* "XX:XX:XX:XX:XX:XX" */
    char            clientDriverId[ZEQ_CLIENT_DRIVER_ID_SIZE];  /* at most 20 characters */
    int32_t         assignedInternatPort;
    char            assignedInternatIp[ZEQ_CLIENT_IP_SIZE];
    uint8_t         __reserve1[16];
    int32_t         minApplVerValue;    /* ZEQ_API_MIN_APPL_VER_VALUE */
    uint8_t         __reserve2[28];
} ZeqLogonReq;
PEV_STATIC_ASSERT(sizeof(ZeqLogonReq) == 328, "wire layout");
PEV_ASSERT_OFFSET(ZeqLogonReq, username, 8);
PEV_ASSERT_OFFSET(ZeqLogonReq, password, 40);
PEV_ASSERT_OFFSET(ZeqLogonReq, applVerId, 80);
PEV_ASSERT_OFFSET(ZeqLogonReq, senderCompId, 112);
PEV_ASSERT_OFFSET(ZeqLogonReq, targetCompId, 144);
PEV_ASSERT_OFFSET(ZeqLogonReq, clEnvId, 176);
PEV_ASSERT_OFFSET(ZeqLogonReq, sourceType, 177);
PEV_ASSERT_OFFSET(ZeqLogonReq, channelType, 178);
PEV_ASSERT_OFFSET(ZeqLogonReq, deviceType, 179);
PEV_ASSERT_OFFSET(ZeqLogonReq, protocolHints, 180);
PEV_ASSERT_OFFSET(ZeqLogonReq, lastInMsgSeq, 184);
PEV_ASSERT_OFFSET(ZeqLogonReq, lastOutMsgSeq, 192);
PEV_ASSERT_OFFSET(ZeqLogonReq, clientIp, 200);
PEV_ASSERT_OFFSET(ZeqLogonReq, clientMac, 216);
PEV_ASSERT_OFFSET(ZeqLogonReq, clientDriverId, 236);
PEV_ASSERT_OFFSET(ZeqLogonReq, assignedInternatPort, 260);
PEV_ASSERT_OFFSET(ZeqLogonReq, assignedInternatIp, 264);
PEV_ASSERT_OFFSET(ZeqLogonReq, __reserve1, 280);
PEV_ASSERT_OFFSET(ZeqLogonReq, minApplVerValue, 296);
PEV_ASSERT_OFFSET(ZeqLogonReq, __reserve2, 300);

/* Body of the answer 0xCA (216 bytes; a client accepts up to ZEQ_LOGON_RSP_MAX_SIZE). */
typedef struct ZeqLogonRsp {
    int32_t         encryptMethod;
    int32_t         heartBtInt;         /* seconds granted; kept in the session */
    char            username[ZEQ_USERNAME_SIZE];
    char            applVerId[ZEQ_APPL_VER_ID_SIZE];    /* the server's version text */
    char            minVerId[ZEQ_APPL_VER_ID_SIZE];
    char            senderCompId[ZEQ_COMP_ID_SIZE];
    char            targetCompId[ZEQ_COMP_ID_SIZE];
    uint8_t         setNum;
    uint8_t         hostNum;            /* the answering node */
    uint8_t         isLeader;           /* 1 when the answering node leads its set */
    uint8_t         leaderHostNum;
    uint8_t         __reserve1[4];
    int8_t          clEnvId;
    uint8_t         clientType;
    uint8_t         clientStatus;
    uint8_t         __reserve2;
    uint32_t        protocolHints;
    int32_t         clEnvConnected;     /* connections of this client environment */
    int32_t         totalConnected;     /* connections of the client in all */
    int32_t         tranDate;           /* YYYYMMDD */
    int32_t         tranTime;           /* HHMMSSsss */
    int64_t         lastInMsgSeq;
    int64_t         lastOutMsgSeq;
} ZeqLogonRsp;
PEV_STATIC_ASSERT(sizeof(ZeqLogonRsp) == 216, "wire layout");
PEV_ASSERT_OFFSET(ZeqLogonRsp, username, 8);
PEV_ASSERT_OFFSET(ZeqLogonRsp, applVerId, 40);
PEV_ASSERT_OFFSET(ZeqLogonRsp, minVerId, 72);
PEV_ASSERT_OFFSET(ZeqLogonRsp, senderCompId, 104);
PEV_ASSERT_OFFSET(ZeqLogonRsp, targetCompId, 136);
PEV_ASSERT_OFFSET(ZeqLogonRsp, setNum, 168);
PEV_ASSERT_OFFSET(ZeqLogonRsp, leaderHostNum, 171);
PEV_ASSERT_OFFSET(ZeqLogonRsp, clEnvId, 176);
PEV_ASSERT_OFFSET(ZeqLogonRsp, clientType, 177);
PEV_ASSERT_OFFSET(ZeqLogonRsp, clientStatus, 178);
PEV_ASSERT_OFFSET(ZeqLogonRsp, protocolHints, 180);
PEV_ASSERT_OFFSET(ZeqLogonRsp, clEnvConnected, 184);
PEV_ASSERT_OFFSET(ZeqLogonRsp, totalConnected, 188);
PEV_ASSERT_OFFSET(ZeqLogonRsp, tranDate, 192);
PEV_ASSERT_OFFSET(ZeqLogonRsp, tranTime, 196);
PEV_ASSERT_OFFSET(ZeqLogonRsp, lastInMsgSeq, 200);
PEV_ASSERT_OFFSET(ZeqLogonRsp, lastOutMsgSeq, 208);

/* Body of request 0x02 from the client. */
typedef struct ZeqTestRequestReq {
    char            testReqId[ZEQ_TEST_REQ_ID_SIZE];    /* 32 bytes of an id fill it without a NUL */
    char            sendTime[ZEQ_TEST_REQ_TIME_SIZE];   /* "YYYYMMDD-HH:MM:SS.sss", UTC+8 */
    uint8_t         __filler[2];
} ZeqTestRequestReq;
PEV_STATIC_ASSERT(sizeof(ZeqTestRequestReq) == 56, "wire layout");
PEV_ASSERT_OFFSET(ZeqTestRequestReq, sendTime, 32);
PEV_ASSERT_OFFSET(ZeqTestRequestReq, __filler, 54);

/* Body of the server's answer 0x02; it reaches the caller's receive callback. */
typedef struct ZeqTestRequestRsp {
    char            testReqId[ZEQ_TEST_REQ_ID_SIZE];    /* echoed, not necessarily NUL-terminated */
    char            origSendTime[ZEQ_TEST_REQ_TIME_SIZE];
    uint8_t         __filler1[2];
    char            respTime[ZEQ_TEST_REQ_TIME_SIZE];
    uint8_t         __filler2[2];
    ZeqTimespec32   __recvTime;
    ZeqTimespec32   __collectedTime;
    ZeqTimespec32   __pushingTime;
} ZeqTestRequestRsp;
PEV_STATIC_ASSERT(sizeof(ZeqTestRequestRsp) == 104, "wire layout");
PEV_ASSERT_OFFSET(ZeqTestRequestRsp, origSendTime, 32);
PEV_ASSERT_OFFSET(ZeqTestRequestRsp, respTime, 56);
PEV_ASSERT_OFFSET(ZeqTestRequestRsp, __recvTime, 80);
PEV_ASSERT_OFFSET(ZeqTestRequestRsp, __collectedTime, 88);
PEV_ASSERT_OFFSET(ZeqTestRequestRsp, __pushingTime, 96);

/* The head of every multicast datagram; headed messages follow back to back. */
typedef struct ZeqUdpPktHead {
    int32_t         msgCnt;             /* messages in the datagram; logged only */
    int32_t         pktSiz;             /* logged only */
    uint64_t        pktSeq;             /* sequence number of the stream; gaps are losses */
} ZeqUdpPktHead;
PEV_STATIC_ASSERT(sizeof(ZeqUdpPktHead) == 16, "wire layout");
PEV_ASSERT_OFFSET(ZeqUdpPktHead, pktSiz, 4);
PEV_ASSERT_OFFSET(ZeqUdpPktHead, pktSeq, 8);

/*
 * What the cluster logon hands to ZeqApi_LogonWithConnected for each node it tries. Zero it, then
 * fill it.
 */
typedef struct ZeqApiLogonParams {
    const char      *pUsername;         /* explicit, or NULL */
    const char      *pPassword;         /* explicit (may carry a "scheme:" prefix), or NULL */
    const char      *pCfgUsername;      /* the channel's configured one, or NULL */
    const char      *pCfgPassword;
    int32_t         heartBtInt;         /* seconds */
    uint8_t         channelType;        /* ZeqChannelType: 11 or 13 */
    uint8_t         __filler[3];
} ZeqApiLogonParams;

#ifdef __cplusplus
}
#endif
#endif /* PEV_ZEQ_API_ZEQ_API_SESSION_RECORDS_H */
