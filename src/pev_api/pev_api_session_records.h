#ifndef PEV_PEV_API_PEV_API_SESSION_RECORDS_H
#define PEV_PEV_API_PEV_API_SESSION_RECORDS_H

#include <stdint.h>
#include "util/export.h"
#include "pev_api/pev_api_base_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Body of request 0xFB. testReqId is copied as given: an id of 32 bytes or more fills the field
 * without a terminator. sendTime is "%d%02d%02d-%02d:%02d:%02d.%03d" at UTC+8.
 */
typedef struct PevTestRequestReq {
    char            testReqId[PEV_TEST_REQ_ID_SIZE];
    char            sendTime[PEV_TEST_REQ_TIME_SIZE];
    uint8_t         __filler[2];
} PevTestRequestReq;
PEV_STATIC_ASSERT(sizeof(PevTestRequestReq) == 56, "wire layout");
PEV_ASSERT_OFFSET(PevTestRequestReq, testReqId, 0);
PEV_ASSERT_OFFSET(PevTestRequestReq, sendTime, 32);
PEV_ASSERT_OFFSET(PevTestRequestReq, __filler, 54);

/*
 * Body of the server's echo 0xFB, at most 104 bytes. Its texts come from the peer and need not be
 * terminated: a reader terminates each at its last byte before using it.
 */
typedef struct PevTestRequestRsp {
    char            testReqId[PEV_TEST_REQ_ID_SIZE];      /* echo of the request's id */
    char            origSendTime[PEV_TEST_REQ_TIME_SIZE]; /* echo of the request's sendTime */
    uint8_t         __filler1[2];
    char            respTime[PEV_TEST_REQ_TIME_SIZE];     /* the server's response time, same form */
    uint8_t         __filler2[2];
    PevTimespec32   __recvTime;         /* the server received the request */
    PevTimespec32   __collectedTime;    /* the server's collector took it */
    PevTimespec32   __pushingTime;      /* the server pushed the echo */
} PevTestRequestRsp;
PEV_STATIC_ASSERT(sizeof(PevTestRequestRsp) == 104, "wire layout");
PEV_ASSERT_OFFSET(PevTestRequestRsp, testReqId, 0);
PEV_ASSERT_OFFSET(PevTestRequestRsp, origSendTime, 32);
PEV_ASSERT_OFFSET(PevTestRequestRsp, __filler1, 54);
PEV_ASSERT_OFFSET(PevTestRequestRsp, respTime, 56);
PEV_ASSERT_OFFSET(PevTestRequestRsp, __filler2, 78);
PEV_ASSERT_OFFSET(PevTestRequestRsp, __recvTime, 80);
PEV_ASSERT_OFFSET(PevTestRequestRsp, __collectedTime, 88);
PEV_ASSERT_OFFSET(PevTestRequestRsp, __pushingTime, 96);

/* Body of message 0x11 in both directions: where the report stream (re)starts and what it carries. */
typedef struct PevRptSyncReq {
    int64_t         lastRptSeqNum;      /* the server sends the reports after this sequence number */
    int8_t          subscribeEnvId;     /* the client environment whose reports are wanted */
    uint8_t         __filler[3];
    int32_t         subscribeRptTypes;  /* bit set of the wanted report types */
} PevRptSyncReq;
PEV_STATIC_ASSERT(sizeof(PevRptSyncReq) == 16, "wire layout");
PEV_ASSERT_OFFSET(PevRptSyncReq, lastRptSeqNum, 0);
PEV_ASSERT_OFFSET(PevRptSyncReq, subscribeEnvId, 8);
PEV_ASSERT_OFFSET(PevRptSyncReq, __filler, 9);
PEV_ASSERT_OFFSET(PevRptSyncReq, subscribeRptTypes, 12);

#ifdef __cplusplus
}
#endif
#endif /* PEV_PEV_API_PEV_API_SESSION_RECORDS_H */
