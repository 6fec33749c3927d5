#ifndef PEV_PEV_API_PEV_API_LOGON_RECORDS_H
#define PEV_PEV_API_PEV_API_LOGON_RECORDS_H

#include <stdint.h>
#include "util/export.h"
#include "pev_api/pev_api_base_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The lowest server-side API version this client works with, and the client's own version value. */
#define PEV_API_MIN_APPL_VER_VALUE      1001511031
#define PEV_API_APPL_VER_VALUE          1001512001

/* encryptMethod of the logon: the MD5 text of the password, then DES. */
#define PEV_LOGON_ENCRYPT_METHOD        17
/* deviceType of a logon whose channel was assigned none. */
#define PEV_LOGON_DEFAULT_DEVICE_TYPE   3

#define PEV_APPL_VER_ID_SIZE            32
#define PEV_COMP_ID_SIZE                32
#define PEV_CLIENT_IP_SIZE              16
#define PEV_CLIENT_MAC_SIZE             20
#define PEV_CLIENT_DRIVER_ID_SIZE       24

/* Body of request 0xC9: the first step of every channel's handshake. */
typedef struct PevPreLogonReq {
    char            username[PEV_USERNAME_SIZE];        /* at most 31 characters; empty when none */
    char            applVerId[PEV_APPL_VER_ID_SIZE];    /* "0.15.12" */
    uint32_t        tokenId;            /* low 32 bits of (seconds ^ nanoseconds), top bit cleared */
    uint8_t         channelType;        /* PevChannelType */
    uint8_t         __filler1[3];
    int32_t         checkSum[4];        /* [0] from tokenId and the whole username field; others 0 */
    int32_t         minApplVerValue;    /* PEV_API_MIN_APPL_VER_VALUE */
    uint8_t         __reserve[28];
} PevPreLogonReq;
PEV_STATIC_ASSERT(sizeof(PevPreLogonReq) == 120, "wire layout");
PEV_ASSERT_OFFSET(PevPreLogonReq, username, 0);
PEV_ASSERT_OFFSET(PevPreLogonReq, applVerId, 32);
PEV_ASSERT_OFFSET(PevPreLogonReq, tokenId, 64);
PEV_ASSERT_OFFSET(PevPreLogonReq, channelType, 68);
PEV_ASSERT_OFFSET(PevPreLogonReq, checkSum, 72);
PEV_ASSERT_OFFSET(PevPreLogonReq, minApplVerValue, 88);
PEV_ASSERT_OFFSET(PevPreLogonReq, __reserve, 92);

/* Body of the answer 0xC9, at most 152 bytes; the client reads only the named fields. */
typedef struct PevPreLogonRsp {
    uint8_t         __reserve1[32];
    char            applVerId[PEV_APPL_VER_ID_SIZE];    /* the server's version text */
    char            minVerId[PEV_APPL_VER_ID_SIZE];     /* the lowest client version it accepts */
    int16_t         clientId;
    uint8_t         __reserve2[14];
    uint64_t        sessionId;          /* enters the DES key of the logon's password */
    uint8_t         __reserve3[32];
} PevPreLogonRsp;
PEV_STATIC_ASSERT(sizeof(PevPreLogonRsp) == 152, "wire layout");
PEV_ASSERT_OFFSET(PevPreLogonRsp, applVerId, 32);
PEV_ASSERT_OFFSET(PevPreLogonRsp, minVerId, 64);
PEV_ASSERT_OFFSET(PevPreLogonRsp, clientId, 96);
PEV_ASSERT_OFFSET(PevPreLogonRsp, sessionId, 112);

/* Body of request 0xCA. */
typedef struct PevLogonReq {
    int32_t         encryptMethod;      /* PEV_LOGON_ENCRYPT_METHOD */
    int32_t         heartBtInt;         /* seconds asked for */
    char            username[PEV_USERNAME_SIZE];
    char            password[PEV_PASSWORD_SIZE];        /* MD5 text, DES-enciphered over all 40 bytes */
    char            applVerId[PEV_APPL_VER_ID_SIZE];
    char            senderCompId[PEV_COMP_ID_SIZE];
    char            targetCompId[PEV_COMP_ID_SIZE];     /* "PEV" */
    int8_t          clEnvId;
    uint8_t         sourceType;
    uint8_t         channelType;
    uint8_t         deviceType;
    uint32_t        protocolHints;
    int64_t         lastInMsgSeq;
    int64_t         lastOutMsgSeq;
    char            clientIp[PEV_CLIENT_IP_SIZE];
    char            clientMac[PEV_CLIENT_MAC_SIZE];
    char            clientDriverId[PEV_CLIENT_DRIVER_ID_SIZE];  /* at most 20 characters */
    int32_t         assignedInternatPort;                       /* 0 none */
    char            assignedInternatIp[PEV_CLIENT_IP_SIZE];     /* empty none */
    uint8_t         __reserve1[16];
    int32_t         minApplVerValue;
    int32_t         businessType;       /* PevBusinessType, sign-extended from 8 bits */
    uint8_t         __reserve2[24];
} PevLogonReq;
PEV_STATIC_ASSERT(sizeof(PevLogonReq) == 328, "wire layout");
PEV_ASSERT_OFFSET(PevLogonReq, heartBtInt, 4);
PEV_ASSERT_OFFSET(PevLogonReq, username, 8);
PEV_ASSERT_OFFSET(PevLogonReq, password, 40);
PEV_ASSERT_OFFSET(PevLogonReq, applVerId, 80);
PEV_ASSERT_OFFSET(PevLogonReq, senderCompId, 112);
PEV_ASSERT_OFFSET(PevLogonReq, targetCompId, 144);
PEV_ASSERT_OFFSET(PevLogonReq, clEnvId, 176);
PEV_ASSERT_OFFSET(PevLogonReq, sourceType, 177);
PEV_ASSERT_OFFSET(PevLogonReq, channelType, 178);
PEV_ASSERT_OFFSET(PevLogonReq, deviceType, 179);
PEV_ASSERT_OFFSET(PevLogonReq, protocolHints, 180);
PEV_ASSERT_OFFSET(PevLogonReq, lastInMsgSeq, 184);
PEV_ASSERT_OFFSET(PevLogonReq, lastOutMsgSeq, 192);
PEV_ASSERT_OFFSET(PevLogonReq, clientIp, 200);
PEV_ASSERT_OFFSET(PevLogonReq, clientMac, 216);
PEV_ASSERT_OFFSET(PevLogonReq, clientDriverId, 236);
PEV_ASSERT_OFFSET(PevLogonReq, assignedInternatPort, 260);
PEV_ASSERT_OFFSET(PevLogonReq, assignedInternatIp, 264);
PEV_ASSERT_OFFSET(PevLogonReq, __reserve1, 280);
PEV_ASSERT_OFFSET(PevLogonReq, minApplVerValue, 296);
PEV_ASSERT_OFFSET(PevLogonReq, businessType, 300);
PEV_ASSERT_OFFSET(PevLogonReq, __reserve2, 304);

/* Body of the answer 0xCA, at most 248 bytes. */
typedef struct PevLogonRsp {
    int32_t         encryptMethod;
    int32_t         heartBtInt;         /* seconds granted */
    char            username[PEV_USERNAME_SIZE];
    char            applVerId[PEV_APPL_VER_ID_SIZE];
    char            minVerId[PEV_APPL_VER_ID_SIZE];
    char            senderCompId[PEV_COMP_ID_SIZE];
    char            targetCompId[PEV_COMP_ID_SIZE];
    uint8_t         setNum;
    uint8_t         hostNum;
    uint8_t         isLeader;           /* non-zero: this host leads its set */
    uint8_t         leaderHostNum;
    uint32_t        servSupportBusinessScope;   /* bit set of PevBusinessType values */
    int8_t          clEnvId;            /* granted */
    uint8_t         clientType;
    uint8_t         clientStatus;
    uint8_t         __filler1;
    uint32_t        protocolHints;
    uint8_t         __reserve1[16];
    int64_t         lastInMsgSeq;       /* the last sequence number the server received */
    int64_t         lastOutMsgSeq;      /* the last sequence number the server sent */
    uint32_t        businessType;       /* granted */
    uint32_t        queryServerPort;
    uint8_t         __reserve2[24];
} PevLogonRsp;
PEV_STATIC_ASSERT(sizeof(PevLogonRsp) == 248, "wire layout");
PEV_ASSERT_OFFSET(PevLogonRsp, heartBtInt, 4);
PEV_ASSERT_OFFSET(PevLogonRsp, username, 8);
PEV_ASSERT_OFFSET(PevLogonRsp, applVerId, 40);
PEV_ASSERT_OFFSET(PevLogonRsp, minVerId, 72);
PEV_ASSERT_OFFSET(PevLogonRsp, senderCompId, 104);
PEV_ASSERT_OFFSET(PevLogonRsp, targetCompId, 136);
PEV_ASSERT_OFFSET(PevLogonRsp, setNum, 168);
PEV_ASSERT_OFFSET(PevLogonRsp, hostNum, 169);
PEV_ASSERT_OFFSET(PevLogonRsp, isLeader, 170);
PEV_ASSERT_OFFSET(PevLogonRsp, leaderHostNum, 171);
PEV_ASSERT_OFFSET(PevLogonRsp, servSupportBusinessScope, 172);
PEV_ASSERT_OFFSET(PevLogonRsp, clEnvId, 176);
PEV_ASSERT_OFFSET(PevLogonRsp, clientType, 177);
PEV_ASSERT_OFFSET(PevLogonRsp, clientStatus, 178);
PEV_ASSERT_OFFSET(PevLogonRsp, protocolHints, 180);
PEV_ASSERT_OFFSET(PevLogonRsp, lastInMsgSeq, 200);
PEV_ASSERT_OFFSET(PevLogonRsp, lastOutMsgSeq, 208);
PEV_ASSERT_OFFSET(PevLogonRsp, businessType, 216);
PEV_ASSERT_OFFSET(PevLogonRsp, queryServerPort, 220);
PEV_ASSERT_OFFSET(PevLogonRsp, __reserve2, 224);

/*
 * What the cluster logon hands to PevApi_LogonWithConnected for each node it tries. Zero it, then
 * fill it; an int8 of -1 means "not set" for the explicit clEnvId and businessType.
 */
typedef struct PevApiLogonParams {
    const char      *pUsername;         /* explicit, or NULL */
    const char      *pPassword;         /* explicit (may carry a "scheme:" prefix), or NULL */
    const char      *pCfgUsername;      /* the channel's configured one, or NULL */
    const char      *pCfgPassword;
    int32_t         heartBtInt;         /* seconds */
    uint8_t         channelType;        /* PevChannelType */
    int8_t          cfgClEnvId;
    int8_t          cfgBusinessType;
    int8_t          clEnvId;
    int8_t          businessType;
    uint8_t         __filler[7];
} PevApiLogonParams;

#ifdef __cplusplus
}
#endif
#endif /* PEV_PEV_API_PEV_API_LOGON_RECORDS_H */
