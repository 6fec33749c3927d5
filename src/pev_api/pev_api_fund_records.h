#ifndef PEV_PEV_API_PEV_API_FUND_RECORDS_H
#define PEV_PEV_API_PEV_API_FUND_RECORDS_H

#include <stdint.h>
#include "util/export.h"
#include "pev_api/pev_api_base_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The 120 bytes of a fund-transfer request; the fund-transfer rejection report begins with the
 * same bytes, so both records share this list.
 */
#define PEV_FUND_TRSF_REQ_FIELDS \
    int32_t         clSeqNo;            /* the client's sequence number */ \
    uint8_t         direct;             /* transfer direction, 0 or 1 */ \
    uint8_t         isAllotOnly;        /* passed to the server unchanged */ \
    uint8_t         __fundTrsfFiller[2]; \
    char            cashAcctId[PEV_CASH_ACCT_ID_SIZE];  /* must not be empty */ \
    char            trdPasswd[PEV_PASSWORD_SIZE];       /* DES-enciphered on the wire */ \
    char            trsfPasswd[PEV_PASSWORD_SIZE];      /* DES-enciphered on the wire */ \
    int64_t         occurAmt;           /* greater than 0 */ \
    uint64_t        userInfo            /* the caller's data */

/* The offsets of the request fields, checked on every record that begins with them. */
#define PEV_ASSERT_FUND_TRSF_REQ_FIELDS(type) \
    PEV_ASSERT_OFFSET(type, clSeqNo, 0); \
    PEV_ASSERT_OFFSET(type, direct, 4); \
    PEV_ASSERT_OFFSET(type, isAllotOnly, 5); \
    PEV_ASSERT_OFFSET(type, __fundTrsfFiller, 6); \
    PEV_ASSERT_OFFSET(type, cashAcctId, 8); \
    PEV_ASSERT_OFFSET(type, trdPasswd, 24); \
    PEV_ASSERT_OFFSET(type, trsfPasswd, 64); \
    PEV_ASSERT_OFFSET(type, occurAmt, 104); \
    PEV_ASSERT_OFFSET(type, userInfo, 112)

/* Body of message 0x21, cash into or out of the cash account. */
typedef struct PevFundTrsfReq {
    PEV_FUND_TRSF_REQ_FIELDS;
} PevFundTrsfReq;
PEV_STATIC_ASSERT(sizeof(PevFundTrsfReq) == 120, "wire layout");
PEV_ASSERT_FUND_TRSF_REQ_FIELDS(PevFundTrsfReq);

/* Body of request 0x22. The caller fills the passwords in plain text; the sender enciphers them. */
typedef struct PevChangePasswordReq {
    int32_t         encryptMethod;      /* 0 (plain) from the caller; the sender puts its own value */
    int32_t         __filler;
    char            username[PEV_USERNAME_SIZE];        /* the user name of the channel's logon */
    int64_t         userInfo;
    char            oldPassword[PEV_PASSWORD_SIZE];
    char            newPassword[PEV_PASSWORD_SIZE];
} PevChangePasswordReq;
PEV_STATIC_ASSERT(sizeof(PevChangePasswordReq) == 128, "wire layout");
PEV_ASSERT_OFFSET(PevChangePasswordReq, encryptMethod, 0);
PEV_ASSERT_OFFSET(PevChangePasswordReq, __filler, 4);
PEV_ASSERT_OFFSET(PevChangePasswordReq, username, 8);
PEV_ASSERT_OFFSET(PevChangePasswordReq, userInfo, 40);
PEV_ASSERT_OFFSET(PevChangePasswordReq, oldPassword, 48);
PEV_ASSERT_OFFSET(PevChangePasswordReq, newPassword, 88);

/* Body of response 0x22; a server may send fewer bytes, never more. */
typedef struct PevChangePasswordRsp {
    int32_t         encryptMethod;      /* as the server recorded it */
    int32_t         __filler1;
    char            username[PEV_USERNAME_SIZE];
    uint64_t        userInfo;           /* echo of the request's userInfo */
    int16_t         clientId;
    int8_t          clEnvId;
    uint8_t         __filler2;
    int32_t         transDate;          /* YYYYMMDD of the change */
    int32_t         transTime;          /* HHMMSSsss of the change */
    int32_t         rejReason;          /* set when the head's status is non-zero */
} PevChangePasswordRsp;
PEV_STATIC_ASSERT(sizeof(PevChangePasswordRsp) == 64, "wire layout");
PEV_ASSERT_OFFSET(PevChangePasswordRsp, encryptMethod, 0);
PEV_ASSERT_OFFSET(PevChangePasswordRsp, __filler1, 4);
PEV_ASSERT_OFFSET(PevChangePasswordRsp, username, 8);
PEV_ASSERT_OFFSET(PevChangePasswordRsp, userInfo, 40);
PEV_ASSERT_OFFSET(PevChangePasswordRsp, clientId, 48);
PEV_ASSERT_OFFSET(PevChangePasswordRsp, clEnvId, 50);
PEV_ASSERT_OFFSET(PevChangePasswordRsp, __filler2, 51);
PEV_ASSERT_OFFSET(PevChangePasswordRsp, transDate, 52);
PEV_ASSERT_OFFSET(PevChangePasswordRsp, transTime, 56);
PEV_ASSERT_OFFSET(PevChangePasswordRsp, rejReason, 60);

#ifdef __cplusplus
}
#endif
#endif /* PEV_PEV_API_PEV_API_FUND_RECORDS_H */
