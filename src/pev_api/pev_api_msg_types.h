#ifndef PEV_PEV_API_PEV_API_MSG_TYPES_H
#define PEV_PEV_API_PEV_API_MSG_TYPES_H

#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The msgId values of the order side. Every body is the native-order byte image of the record
 * named beside the code; report bodies 0x12 to 0x19 start with the 16-byte report head.
 */
typedef enum PevMsgType {
    /* Order channel requests */
    PEV_MSGTYPE_ORD_NEW_ORDER               = 0x01,     /* PevOrdReq */
    PEV_MSGTYPE_ORD_CANCEL_REQUEST          = 0x02,     /* PevOrdCancelReq */
    PEV_MSGTYPE_ORD_BATCH_ORDERS            = 0x03,     /* PevBatchOrdersHead + itemCount x PevOrdReq */

    /* Report stream */
    PEV_MSGTYPE_RPT_MARKET_STATE            = 0x10,     /* market-state item, no report head */
    PEV_MSGTYPE_RPT_SYNCHRONIZATION         = 0x11,     /* PevRptSyncReq, both directions */
    PEV_MSGTYPE_RPT_BUSINESS_REJECT         = 0x12,     /* report head + order rejection */
    PEV_MSGTYPE_RPT_ORDER_INSERT            = 0x13,     /* report head + PevOrdCnfm */
    PEV_MSGTYPE_RPT_ORDER_REPORT            = 0x14,     /* report head + PevOrdCnfm */
    PEV_MSGTYPE_RPT_TRADE_REPORT            = 0x15,     /* report head + PevTrdCnfm */
    PEV_MSGTYPE_RPT_FUND_TRSF_REJECT        = 0x16,     /* report head + fund-transfer rejection */
    PEV_MSGTYPE_RPT_FUND_TRSF_REPORT        = 0x17,     /* report head + fund-transfer report */
    PEV_MSGTYPE_RPT_CASH_ASSET_VARIATION    = 0x18,     /* report head + cash-asset item */
    PEV_MSGTYPE_RPT_STOCK_HOLDING_VARIATION = 0x19,     /* report head + stock-holding item */
    /* 0x1A to 0x1E reach the caller unchanged; this library never reads their bodies. */
    PEV_MSGTYPE_RPT_OPTION_HOLDING_VARIATION        = 0x1A,
    PEV_MSGTYPE_RPT_OPTION_UNDERLYING_HOLDING_VARIATION = 0x1B,
    PEV_MSGTYPE_RPT_OPTION_SETTLEMENT_CONFIRMED     = 0x1C,
    PEV_MSGTYPE_RPT_CREDIT_CONTRACT_VARIATION       = 0x1D,
    PEV_MSGTYPE_RPT_NOTIFY_INFO                     = 0x1E,

    /* Non-trading requests on the order channel */
    PEV_MSGTYPE_NONTRD_FUND_TRSF            = 0x21,     /* PevFundTrsfReq */
    PEV_MSGTYPE_NONTRD_CHANGE_PASSWORD      = 0x22,     /* PevChangePasswordReq / PevChangePasswordRsp */

    /* Query channel */
    PEV_MSGTYPE_QRY_CLIENT_OVERVIEW         = 0x30,
    PEV_MSGTYPE_QRY_ORD                     = 0x31,
    PEV_MSGTYPE_QRY_TRD                     = 0x32,
    PEV_MSGTYPE_QRY_CASH_ASSET              = 0x33,
    PEV_MSGTYPE_QRY_STK_HOLDING             = 0x34,
    PEV_MSGTYPE_QRY_CUST_INFO               = 0x36,
    PEV_MSGTYPE_QRY_COMMISSION_RATE         = 0x38,
    PEV_MSGTYPE_QRY_FUND_TRANSFER_SERIAL    = 0x39,
    PEV_MSGTYPE_QRY_ETF                     = 0x3B,
    PEV_MSGTYPE_QRY_LOT_WINNING             = 0x3F,
    PEV_MSGTYPE_QRY_TRADING_DAY             = 0x40,
    PEV_MSGTYPE_QRY_MARKET_STATE            = 0x41,
    PEV_MSGTYPE_QRY_COUNTER_CASH            = 0x42,
    PEV_MSGTYPE_QRY_BROKER_PARAMS           = 0x48,
    PEV_MSGTYPE_QRY_INV_ACCT                = 0x51,
    PEV_MSGTYPE_QRY_ISSUE                   = 0x57,
    PEV_MSGTYPE_QRY_STOCK                   = 0x58,
    PEV_MSGTYPE_QRY_ETF_COMPONENT           = 0x59,
    PEV_MSGTYPE_QRY_APPL_UPGRADE_INFO       = 0x73,

    /* Session messages, any channel */
    PEV_MSGTYPE_SESS_PRE_LOGON              = 0xC9,
    PEV_MSGTYPE_SESS_LOGON                  = 0xCA,
    PEV_MSGTYPE_SESS_HEARTBEAT              = 0xFA,     /* empty body */
    PEV_MSGTYPE_SESS_TEST_REQUEST           = 0xFB,     /* PevTestRequestReq / PevTestRequestRsp */
    PEV_MSGTYPE_SESS_LOGOUT                 = 0xFE      /* empty body */
} PevMsgType;

/* The first and last report codes that carry the report head. */
#define PEV_MSGTYPE_RPT_WITH_HEAD_FIRST     PEV_MSGTYPE_RPT_BUSINESS_REJECT
#define PEV_MSGTYPE_RPT_WITH_HEAD_LAST      PEV_MSGTYPE_RPT_STOCK_HOLDING_VARIATION

/* The channelType byte of an order-side session and of the pre-logon and logon requests. */
typedef enum PevChannelType {
    PEV_CHANNEL_TYPE_ORDER                  = 1,
    PEV_CHANNEL_TYPE_REPORT                 = 2,
    PEV_CHANNEL_TYPE_QUERY                  = 3
} PevChannelType;

/* The business a session trades; the server's supported scope is a bit set of these values. */
typedef enum PevBusinessType {
    PEV_BUSINESS_TYPE_DEFAULT               = 0,        /* the server chooses */
    PEV_BUSINESS_TYPE_STOCK                 = 1,
    PEV_BUSINESS_TYPE_OPTION                = 2,
    PEV_BUSINESS_TYPE_CREDIT                = 4         /* margin trading */
} PevBusinessType;

/* Orders per batch message: the body is 8 + 72 x n bytes, at most 36,008. */
#define PEV_BATCH_ORDERS_MIN_COUNT          1
#define PEV_BATCH_ORDERS_MAX_COUNT          500

/* The error number of a rejected response: status x 100 + detail status (10, 9 gives 1009). */
#define PEV_ERROR_NUMBER(status, detailStatus) \
    ((int32_t) (uint8_t) (status) * 100 + (int32_t) (uint8_t) (detailStatus))

#ifdef __cplusplus
}
#endif
#endif /* PEV_PEV_API_PEV_API_MSG_TYPES_H */
